#pragma once

// Context help. Every control carries a help context number; the help-topic
// table (item 0 of a form's HelpPointers storage) maps the number to a page
// of the help, which opens in the user's browser. The help of a help file
// name such as "Vellx.chm" is the folder of HTML pages named after it
// (without the extension) in the documentation folder:
//   <documentation folder>/Vellx/<page>#<anchor>
// When the page (or the whole folder) is missing the user is told so.

#include <string>

class QWidget;
class TqvStorage;

// The name every caller passes for the suite's help.
inline const std::string kHelpFileName = "Vellx.chm";
// The page shown for a context that is not in the table.
inline const std::string kHelpDefaultPage = "index.htm";

// The topic of HelpContext in item 0 of Storage: the value of the table
// line whose name is the decimal number (with its trailing blanks), or
// empty when there is none.
std::string HelpTopicFor(int HelpContext, TqvStorage& Storage);

// The page file that the topic of HelpContext names in the help ChmName
// (the default page for a context that is not in the table), and the anchor
// within it.
struct THelpPage {
  std::string Path;
  std::string Anchor;
};
THelpPage HelpPageFor(int HelpContext, TqvStorage& Storage, const std::string& ChmName);

// Hands Page to the browser. Empty when it did; otherwise what went wrong,
// for the user: "Help page not found: <page>" when the file (or the help
// folder) is missing.
std::string OpenHelpPage(const THelpPage& Page);

// Shows the topic of HelpContext from the help ChmName. True when a page
// was handed to the browser; otherwise the user is told why in a message box
// of Parent (the active window when none is given) that does not wait.
bool ShowHelpTopic(int HelpContext, TqvStorage& Storage, const std::string& ChmName, QWidget* Parent = nullptr);

// Puts the suite's help-topic table into Storage as its item 0 (named
// "HelpPointers"), unless Storage already has items.
void LoadHelpPointers(TqvStorage& Storage);

// The documentation folder: the one that was set (an installation that keeps
// its help elsewhere, or a test), else DocumentationFolderFor the program's
// folder.
std::string DocumentationFolder();
// The documentation folder of a program in ProgramDir (with a trailing
// slash): the folder "documentation" beside it, else, when it exists, the
// folder an install puts the help into (share/hgsd/documentation/ of the
// program's prefix). With a trailing slash.
std::string DocumentationFolderFor(const std::string& ProgramDir);
void SetDocumentationFolder(const std::string& Folder);
