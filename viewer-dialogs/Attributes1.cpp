/*
 * Builds the spooled-file attribute dialog around a two-column property grid: row 0 is the title
 * and the attribute rows follow from row 1. The caller empties the grid with ClearAttributes and
 * fills it with one AddAttribute call per attribute. Each showing widens the label column to fit
 * the longest label. It then makes current the row that ShowOnRow set, for that one showing only,
 * or row 1 otherwise. OK stores the value still being edited before the dialog accepts, so the
 * caller reads every row's value after the dialog returns.
 */
#include "viewer-dialogs/Attributes1.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/PrpGrid.h"
#include "foundation/forms/DialogButtons.h"
#include "foundation/forms/HelpContexts.h"
#include "foundation/forms/ShowHelp.h"

namespace {

constexpr int kHelpContext = 130;
// The least width of the label column and the fixed width of the value column. FormShow widens the
// form by as much as the label column grows beyond it.
constexpr int kNameColWidth = 150;
// A label is drawn 2 pixels into its cell; a few more keep it off the line.
constexpr int kLabelPadding = 8;
// The form's starting width. FormShow adds the label column's growth to this.
constexpr int kFormWidth = 360;

}  // namespace

TAttributes::TAttributes(QWidget* Parent) : QDialog(Parent) {
  setObjectName("Attributes");
  setWindowTitle("Attributes");
  LoadHelpPointers(HelpPointers);

  AttrGrid = new TPropertyGrid(this);
  AttrGrid->setObjectName("AttrGrid");
  AttrGrid->setFrameShape(QFrame::StyledPanel);
  AttrGrid->SetColor(palette().color(QPalette::Button));
  AttrGrid->SetShowCheckColumn(false);
  AttrGrid->SetValueColAutoSize(false);
  AttrGrid->SetDefaultNameColWidth(kNameColWidth);
  AttrGrid->SetDefaultRowHeight(19);
  AttrGrid->SetGridLineWidth(0);
  AttrGrid->SetOptions({goTitle, goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goColSizing,
                        goEditing, goAlwaysShowEditor});
  // The title row plus one empty row, which the first AddAttribute fills in place of adding a row.
  AttrGrid->SetRowCount(2);
  AttrGrid->PropGridTitle().SetAlignment(taLeftJustify);
  AttrGrid->PropGridTitle().SetTitleNameText("Attribute");
  AttrGrid->PropGridTitle().SetTitleValueText("Value");
  QFont bold = AttrGrid->font();
  bold.setBold(true);
  AttrGrid->PropGridTitle().SetFont(bold);
  AttrGrid->SetColWidths(0, kNameColWidth);
  AttrGrid->SetColWidths(1, kNameColWidth);

  TDialogButtons buttons = MakeDialogButtons(this);
  OKBtn = buttons.Ok;
  CancelBtn = buttons.Cancel;
  HelpBtn = buttons.Help;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(AttrGrid);
  layout->addLayout(buttons.Row);
  SetHelpContext(this, kHelpContext);

  connect(OKBtn, &QPushButton::clicked, this, &TAttributes::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TAttributes::HelpBtnClick);
  InstallHelpKey(this, &HelpPointers);
  resize(kFormWidth, 480);
}

void TAttributes::ClearAttributes() {
  AttrGrid->PropValues().Clear();
  // The same two rows as in the constructor, so that the first AddAttribute after clearing reuses
  // row 1.
  AttrGrid->SetRowCount(2);
  // Restarting the count makes the next AddAttribute take row 1 again.
  filled_ = 0;
}

TCellValueProp* TAttributes::AddAttribute(const QString& Label, const QString& Value) {
  TCellValueProps& rows = AttrGrid->PropValues();
  // Example: after ClearAttributes, the first call raises filled_ to 1 and reuses item 1. The
  // second call makes filled_ 2 and appends a new item. The Count check guards a grid whose empty
  // row is gone.
  TCellValueProp* item = ++filled_ == 1 && rows.Count() > 1 ? rows.Items(1) : rows.Add();
  item->SetPropertyLabel(Label);
  item->SetPropertyValue(Value);
  return item;
}

void TAttributes::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TAttributes::FormShow() {
  // The label column takes the longest label at the grid's font, and the
  // window widens by as much, so no label is cut.
  const QFontMetrics metrics(AttrGrid->font());
  int widest = 0;
  const TCellValueProps& rows = AttrGrid->PropValues();
  // Starts at 1 so that the title row's text is not measured.
  for (int i = 1; i < rows.Count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(rows.Items(i)->PropertyLabel()));
  // Example: a widest label of 170 px gives a column of 178. The form then becomes at least 360 +
  // 178 - 150 = 388 wide. Labels narrower than 142 px keep the column at 150.
  const int labels = std::max(kNameColWidth, widest + kLabelPadding);
  AttrGrid->SetDefaultNameColWidth(labels);
  AttrGrid->SetColWidths(0, labels);
  AttrGrid->SetColWidths(1, kNameColWidth);
  resize(std::max(width(), kFormWidth + labels - kNameColWidth), height());

  // A row outside the grid falls back to row 1. Resetting showRow_ limits ShowOnRow to one
  // showing.
  const int row = showRow_ > 0 && showRow_ < AttrGrid->RowCount() ? showRow_ : 1;
  showRow_ = 1;
  // With only the title row left there is no attribute row to make current.
  if (AttrGrid->RowCount() > 1) AttrGrid->SetRow(row);
  AttrGrid->setFocus();
}

void TAttributes::ShowOnRow(int Row) { showRow_ = Row; }

void TAttributes::OKBtnClick() {
  // Commits the text in the open cell editor first; otherwise a value typed but not yet confirmed
  // would be lost at accept.
  AttrGrid->UpdateText();
  accept();
}

void TAttributes::HelpBtnClick() { ShowHelpTopic(HelpContextOf(HelpBtn), HelpPointers, kHelpFileName); }
