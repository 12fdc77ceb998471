#pragma once

// Checks of the suite's context help for tests: the help contexts a form's
// controls carry, and whether each leads to an existing page and anchor of
// the help pages in the source tree (documentation/Vellx/).

#include <string>
#include <vector>

class QWidget;

struct HelpUse {
  int Context;
  std::string Where;  // the objectName path of the control, from the root
};

// Every help context that Root and the widgets inside it carry (their own,
// through foundation/forms/HelpContexts), including pages of tab widgets and
// stacked widgets not shown.
std::vector<HelpUse> CollectHelpContexts(QWidget* Root);

// Empty when Context resolves through the suite's help table to an existing
// page and anchor (an id="..." in that page) under the documentation
// folder's Vellx/ folder; otherwise a one-line reason naming the context,
// page and anchor.
std::string HelpTopicProblem(int Context);
