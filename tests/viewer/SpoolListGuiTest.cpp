#include <QAction>
#include <algorithm>
#include <map>
#include <optional>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "foundation/settings/ColumnLayout.h"
#include "foundation/settings/ConfigSettings.h"
#include "foundation/forms/Configuration1.h"
#include "foundation/Helpers1.h"
#include "foundation/host/HostRequests.h"
#include "foundation/settings/RegistryUtils.h"
#include "tests/support/Screenshot.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/SpoolListModel.h"

// The spooled-file list of the viewer against the simulator: the six
// kinds, the host's answers and failures, grouping, layouts, sorting, the
// value lists behind the value box, and the enabling of the actions by the
// selection.

namespace {

using namespace viewertest;
using Strings = std::vector<std::string>;

class SpoolListTest : public ViewerFixture {
 protected:
  TMain& SignedOn() {
    if (!main) Show();
    EXPECT_EQ(SignOn("JSMITH", "secret1"), 0);
    return *main;
  }
  // Picks the kind, types the value and runs the selection.
  void Run(const std::string& Kind, const std::string& Value) {
    main->FuncBox->setCurrentText(QString::fromStdString(Kind));
    main->ChoiceBox->setCurrentText(QString::fromStdString(Value));
    MarkList();
    main->GoBtnClick();
  }
  static bool IsList(const hostsim::TRequestRecord& R) {
    return R.Word.rfind("SPL", 0) == 0 || R.Word.rfind("JOBLST", 0) == 0;
  }
  static std::size_t ListCount(const std::vector<hostsim::TSessionRecord>& Sessions) {
    std::size_t n = 0;
    for (const auto& s : Sessions) n += static_cast<std::size_t>(std::count_if(s.Requests.begin(), s.Requests.end(), IsList));
    return n;
  }
  // Before a list is asked for: ListBytes waits for a list request after
  // this point (the simulator records a request once it has answered it,
  // which may be after the window has read the answer; so may the mark's
  // own count, of the lists before).
  void MarkList() {
    sim->Sim->WaitAnswered();
    listMark_ = ListCount(sim->Sim->Sessions());
  }
  // The last list request of the last connection, once one has come
  // after MarkList: the request and every "Done" after it.
  std::string ListBytes() {
    EXPECT_TRUE(sim->Sim->WaitAnswered(
        [this](const std::vector<hostsim::TSessionRecord>& s) { return ListCount(s) > listMark_; }));
    const auto sessions = sim->Sim->Sessions();
    for (auto r = sessions.back().Requests.rbegin(); r != sessions.back().Requests.rend(); ++r)
      if (IsList(*r)) return r->Bytes;
    return {};
  }
  std::size_t listMark_ = 0;
  static std::size_t Dones(const std::string& Bytes) {
    std::size_t n = 0;
    for (std::size_t at = Bytes.find("Done      "); at != std::string::npos; at = Bytes.find("Done      ", at + 1)) ++n;
    return n;
  }
  std::size_t Selected(const std::string& Request) { return sim->Store->SelectFiles(Request).Entries.size(); }
  Strings TopTexts(int Column) {
    Strings out;
    const TSpoolListModel* m = main->SpoolModel;
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, Column).data().toString().toStdString());
    return out;
  }
  static void SetGrouping(bool On) {
    TRegistry reg;
    ASSERT_EQ(WriteRegBool(reg, HKEY_CURRENT_USER, cfgkey::SplDisplay, "GroupFirstColumn", On), 0);
  }
  // The stored layout with View's slots changed, loaded by the window.
  void ChangeLayout(int View, const std::function<void(TViewColumns&)>& Change) {
    TColumnLayout layout = main->Configuration->ColumnLayout();
    Change(layout[static_cast<std::size_t>(View)]);
    ASSERT_TRUE(SaveColumnLayout(layout));
    main->Configuration->LoadColumns();
  }
};

TEST_F(SpoolListTest, EachKindSendsItsRequestAndFillsTheList) {
  TMain& m = SignedOn();
  struct {
    std::string Kind, Value, Request;
    bool ByEnter;
  } cases[] = {
      {"User", "*all", "SPLFLIST  *ALL", false},
      {"Queue", "qusrsys/accounts", "SPLOQLST  ACCOUNTS  QUSRSYS", false},
      {"Queue", "accounts", "SPLOQLST  ACCOUNTS  *LIBL", false},
      {"Job", "payroll/jsmith", "SPLJBLST  PAYROLL   JSMITH    *ALL  *ALL", false},
      {"UserData", "Notes", "SPLUDLST  Notes", true},
      {"FileName", "qprint", "SPLFNLST  QPRINT", true},
  };
  for (const auto& c : cases) {
    const std::string request = PadText(c.Request, 60);
    const std::size_t files = Selected(request);
    ASSERT_GT(files, 0u) << c.Value;
    m.FuncBox->setCurrentText(QString::fromStdString(c.Kind));
    m.ChoiceBox->setCurrentText(QString::fromStdString(c.Value));
    statusTexts.clear();
    MarkList();
    if (c.ByEnter)
      QTest::keyClick(m.ChoiceBox->lineEdit(), Qt::Key_Return);
    else
      m.GoBtnClick();
    const std::string bytes = ListBytes();
    EXPECT_EQ(bytes.substr(0, 60), request) << c.Value;
    // One "Done" per block of 12.
    EXPECT_EQ(Dones(bytes), (files + 11) / 12) << c.Value;
    EXPECT_EQ(m.SpoolModel->Rows().FileCount(), files) << c.Value;
    EXPECT_EQ(m.StatusText(0), "Ok. " + std::to_string(files) + " spool file entries retrieved.") << c.Value;
    EXPECT_EQ(m.StatusText(3), "") << c.Value;
    ASSERT_FALSE(statusTexts.empty());
    EXPECT_EQ(statusTexts.front(), "Retrieving list of spoolfiles...") << c.Value;
    EXPECT_EQ(statusTexts.back(), "Retrieving list of spoolfiles...(" + std::to_string(files) + ")") << c.Value;
    EXPECT_EQ(m.StatusForm, nullptr);
    EXPECT_EQ(m.CurrentListKind, c.Kind);
    // The value heads its list and is shown again.
    EXPECT_EQ(m.Values.Of(*ListKindFromName(c.Kind)).front(), c.Value);
    EXPECT_EQ(m.ChoiceBox->currentText().toStdString(), c.Value);
    EXPECT_TRUE(m.GoBtn->isEnabled() && m.FuncBox->isEnabled() && m.menuBar()->isEnabled());
  }
  // The whole list came in several blocks.
  EXPECT_GT(Selected(PadText("SPLFLIST  *ALL", 60)), 24u);
  // Queue values keep their descriptions beside them.
  EXPECT_EQ(m.Values.Queue.size(), m.Values.QueueDescriptions.size());
  // A row's cells and hidden cells.
  const QModelIndex first = m.SpoolModel->index(0, 0);
  EXPECT_EQ(first.data().toString(), "QPRINT");
  EXPECT_TRUE(m.SpoolTree->isColumnHidden(m.SpoolModel->Columns().KeyColumn()));
  EXPECT_TRUE(m.SpoolTree->isColumnHidden(m.SpoolModel->Columns().TypeColumn()));
  EXPECT_FALSE(m.SpoolTree->isColumnHidden(8));
  EXPECT_EQ(m.SpoolModel->headerData(7, Qt::Horizontal).toString(), "Date");
  EXPECT_EQ(m.StatusColumnIndex, 4);
}

TEST_F(SpoolListTest, AnswersAndBreaksOfTheHost) {
  PutMachineInteger(kPellarGeneralKey, "AS400Timeout", 1);
  TMain& m = SignedOn();
  const std::string all = PadText("SPLFLIST  *ALL", 60);
  const std::size_t files = Selected(all);
  using Plan = hostsim::TSpoolStore::TListPlan;
  struct {
    const char* Name;
    std::string Value;
    std::optional<Plan> Planned;
    int CloseAtReply;  // > 0: the connection closes in this reply piece
    int StallAtReply;  // > 0: this reply piece comes after the client gave up
    std::string Status;
    bool Connected;
    std::size_t Rows;
    std::size_t Dones;
  } cases[] = {
      {"empty list", "NOBODY*", {}, 0, 0, "Ok. 0 spool file entries retrieved.", true, 0, 0},
      {"refused", "NOSUCHUSR", {}, 0, 0, "Error retrieving list of spool files: CPF2204", true, 0, 0},
      {"refused after the blocks", "*ALL", Plan{"SplListErr", "CPF3303", false}, 0, 0,
       "Error retrieving list of spool files: CPF3303", true, files, (files + 11) / 12},
      {"empty last block", "*ALL", Plan{"SplFCount ", "", true}, 0, 0,
       "Ok. " + std::to_string(files) + " spool file entries retrieved.", true, files, (files + 11) / 12 + 1},
      {"wrong end code", "*ALL", Plan{"BadEnd", "", false}, 0, 0, "Error downloading list of spoolfiles: BadEnd    ",
       false, 0, (files + 11) / 12},
      {"peer closes mid-list", "*ALL", {}, 3, 0, "Error downloading list of spoolfiles: ", false, 0, 1},
      {"host stops answering", "*ALL", {}, 0, 2, "Error downloading list of spoolfiles: ", false, 0, 0},
  };
  for (const auto& c : cases) {
    if (!m.Connected) SignedOn();
    Run("User", "*ALL");  // rows that the case must replace or remove
    ASSERT_EQ(m.SpoolModel->Rows().FileCount(), files) << c.Name;
    if (c.Planned) sim->Store->PlanNextList(*c.Planned);
    for (int piece = 1; piece <= std::max(c.CloseAtReply, c.StallAtReply); ++piece) {
      hostsim::TFault fault;
      fault.Word = "SPLFLIST  ";
      if (piece == c.CloseAtReply) fault.CloseAfter = 100;
      if (piece == c.StallAtReply) {
        fault.Hold = true;  // never let go: the host says nothing more
        fault.Delay = std::chrono::minutes(1);
      }
      sim->Sim->InjectFault(fault);
    }
    Run("User", c.Value);
    if (c.StallAtReply > 0) sim->Sim->ReleaseHeld();  // the rest comes after the client gave up
    if (c.CloseAtReply > 0 || c.StallAtReply > 0) {
      EXPECT_EQ(m.StatusText(0).rfind(c.Status, 0), 0u) << c.Name << ": " << m.StatusText(0);
    } else {
      EXPECT_EQ(m.StatusText(0), c.Status) << c.Name;
    }
    EXPECT_EQ(m.Connected, c.Connected) << c.Name;
    EXPECT_EQ(m.SpoolModel->Rows().FileCount(), c.Rows) << c.Name;
    if (c.Connected || (c.CloseAtReply == 0 && c.StallAtReply == 0)) {
      EXPECT_EQ(Dones(ListBytes()), c.Dones) << c.Name;
    }
    // The window works again; after a broken list the session's actions
    // are off and its rows gone.
    EXPECT_EQ(m.StatusForm, nullptr) << c.Name;
    EXPECT_TRUE(m.menuBar()->isEnabled() && m.PageController->isEnabled()) << c.Name;
    EXPECT_EQ(m.GoBtn->isEnabled(), c.Connected) << c.Name;
    EXPECT_EQ(m.FuncBox->isEnabled(), c.Connected) << c.Name;
    EXPECT_EQ(m.StatusText(3), "") << c.Name;
    if (!c.Connected) {
      EXPECT_EQ(m.StatusHint(), "Not connected to server") << c.Name;
      // Nothing that sends a request runs without a session (the broken
      // list's own request is recorded once its handler gives up).
      ASSERT_TRUE(sim->Sim->WaitAnswered()) << c.Name;
      const int before = static_cast<int>(sim->Sim->Sessions().back().Requests.size());
      m.GoBtnClick();
      m.LoadList("User", "*ALL");
      m.ChoiceBoxDropDown();
      EXPECT_EQ(static_cast<int>(sim->Sim->Sessions().back().Requests.size()), before) << c.Name;
    }
  }
}

TEST_F(SpoolListTest, GroupsCountsAndOneColumnLayouts) {
  SetGrouping(true);
  TMain& m = SignedOn();
  Run("User", "*ALL");
  // The groups of the first column (the file name) with their counts.
  std::map<std::string, int> byName;
  for (const TSplfListEntry& e : sim->Store->SelectFiles(PadText("SPLFLIST  *ALL", 60)).Entries)
    ++byName[std::string(TrimBlanks(e.FileName))];
  const Strings names = TopTexts(0), seconds = TopTexts(1);
  ASSERT_EQ(names.size(), byName.size());
  int groups = 0;
  for (std::size_t r = 0; r < names.size(); ++r) {
    const int n = byName[names[r]];
    const QModelIndex row = m.SpoolModel->index(static_cast<int>(r), 0);
    EXPECT_EQ(m.SpoolModel->IsGroup(row), n > 1) << names[r];
    if (n > 1) {
      ++groups;
      EXPECT_EQ(seconds[r], "(" + std::to_string(n) + ")") << names[r];
      EXPECT_EQ(m.SpoolModel->rowCount(row), n);
      EXPECT_FALSE(m.SpoolTree->isExpanded(row)) << "collapsed after the fill";
    }
  }
  EXPECT_GE(groups, 3);
  EXPECT_TRUE(m.SpoolTree->rootIsDecorated());

  // The picture of a grouped list: one group open, a held file among its
  // rows, one row selected.
  const QModelIndex invoices = m.SpoolModel->index(static_cast<int>(
      std::find(names.begin(), names.end(), "INVOICE") - names.begin()), 0);
  m.SpoolTree->expand(invoices);
  m.SpoolTree->selectionModel()->select(m.SpoolModel->index(0, 0, invoices),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  m.resize(900, 520);
  QCoreApplication::processEvents();
  testenv::SaveScreenshot(&m, "SpoolList");

  // One visible column: the count joins the group's first cell.
  ChangeLayout(0, [](TViewColumns& view) {
    for (std::size_t i = 1; i < view.size(); ++i) view[i].Visible = false;
  });
  Run("User", "*ALL");
  EXPECT_EQ(m.SpoolModel->columnCount(), 3);
  EXPECT_TRUE(m.SpoolTree->isColumnHidden(1) && m.SpoolTree->isColumnHidden(2));
  const Strings joined = TopTexts(0);
  EXPECT_NE(std::find(joined.begin(), joined.end(), "QPJOBLOG (" + std::to_string(byName["QPJOBLOG"]) + ")"),
            joined.end());
  EXPECT_EQ(m.StatusColumnIndex, -1);

  // Without grouping every file is a top row.
  SetGrouping(false);
  Run("User", "*ALL");
  EXPECT_EQ(m.SpoolModel->rowCount(), static_cast<int>(m.SpoolModel->Rows().FileCount()));
  EXPECT_EQ(m.SpoolModel->Rows().GroupCount(), 0u);
  EXPECT_FALSE(m.SpoolTree->rootIsDecorated());
}

TEST_F(SpoolListTest, SortingWidthsAndLayoutAcrossRefills) {
  TMain& m = SignedOn();
  Run("User", "*ALL");
  m.SpoolTree->sortByColumn(3, Qt::DescendingOrder);  // Pages
  auto pagesDescending = [&] {
    const Strings pages = TopTexts(3);
    for (std::size_t i = 1; i < pages.size(); ++i)
      if (CompareCellTexts(pages[i - 1], pages[i]) < 0) return false;
    return pages.size() > 1 && pages.front() != pages.back();
  };
  ASSERT_TRUE(pagesDescending());
  m.SpoolTree->header()->resizeSection(1, 123);

  // The same kind again: still sorted; no width is stored.
  Run("User", "*ALL");
  EXPECT_TRUE(pagesDescending());
  EXPECT_EQ(m.SpoolTree->header()->sortIndicatorSection(), 3);
  EXPECT_EQ(m.SpoolTree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(m.Configuration->ColumnLayout()[0][1].Width, 80);
  // The widths came back from the layout (the first column has room for
  // the row's picture besides).
  EXPECT_EQ(m.SpoolTree->header()->sectionSize(1), 80);
  EXPECT_GT(m.SpoolTree->header()->sectionSize(0), 80);
  m.SpoolTree->header()->resizeSection(1, 123);

  // Another kind: the User list's widths go to its layout; the sorting stays.
  Run("Queue", "QUSRSYS/ACCOUNTS");
  EXPECT_EQ(m.Configuration->ColumnLayout()[0][1].Width, 123);
  EXPECT_EQ(m.Configuration->ColumnLayout()[0][0].Width, 80);
  EXPECT_EQ(m.Configuration->ColumnLayout()[1][1].Width, 80);
  EXPECT_TRUE(pagesDescending());

  // A changed layout is applied at the next list: the third slot hidden
  // leaves two columns and the sort column is gone.
  ChangeLayout(1, [](TViewColumns& view) { view[2].Visible = false; });
  Run("Queue", "QUSRSYS/ACCOUNTS");
  EXPECT_EQ(m.SpoolModel->Columns().VisibleCount(), 2);
  EXPECT_EQ(m.SpoolModel->columnCount(), 4);
  EXPECT_EQ(m.SpoolModel->headerData(1, Qt::Horizontal).toString(), "User");
  EXPECT_EQ(m.SpoolTree->header()->sortIndicatorSection(), -1);
  EXPECT_EQ(m.StatusColumnIndex, -1);
  // Closing keeps what the list gave back, and the widths of the list
  // shown at the end.
  m.SpoolTree->header()->resizeSection(1, 141);
  m.close();
  TRegistry reg;
  TColumnLayout stored;
  LoadColumnLayout(reg, stored);
  EXPECT_EQ(stored[0][1].Width, 123);
  EXPECT_EQ(stored[1][1].Width, 141);
}

// At the built-in layout's widths every cell and caption shows whole at the
// list's font (dates with their time, the statuses the operations write);
// a width the user gave is kept as it is.
TEST_F(SpoolListTest, DefaultWidthsFitTheirContentAndAGivenWidthStays) {
  TMain& m = SignedOn();
  Run("User", "*ALL");
  ASSERT_GT(m.SpoolModel->rowCount(), 3);
  const QFontMetrics metrics(m.SpoolTree->font());
  const TListColumns& columns = m.SpoolModel->Columns();
  for (int c = 0; c < columns.VisibleCount(); ++c) {
    // The first column holds the row's picture besides.
    const int room = m.SpoolTree->header()->sectionSize(c) - (c == 0 ? m.style()->pixelMetric(QStyle::PM_SmallIconSize) + 6 : 0);
    for (const std::string& text : TopTexts(c))
      EXPECT_GE(room, metrics.horizontalAdvance(QString::fromStdString(text)) + 4) << text;
    EXPECT_GE(m.SpoolTree->header()->sectionSize(c), m.SpoolTree->header()->sectionSizeHint(c))
        << columns.Columns[static_cast<std::size_t>(c)].Caption;
  }
  const int status = m.StatusColumnIndex;
  ASSERT_GE(status, 0);
  EXPECT_GE(m.SpoolTree->header()->sectionSize(status), metrics.horizontalAdvance("*RELEASED") + 4);
  testenv::SaveScreenshot(&m, "SpoolListDefaultWidths");

  // The Date column of the User view made narrower by the user: kept.
  const int date = 7;
  ASSERT_EQ(columns.Columns[date].SlotName, "Date");
  ChangeLayout(0, [](TViewColumns& view) { view[7].Width = 60; });
  Run("User", "*ALL");
  EXPECT_EQ(m.SpoolTree->header()->sectionSize(date), 60);
}

TEST_F(SpoolListTest, JobDropDownAndQueueListModes) {
  TMain& m = SignedOn();
  m.FuncBox->setCurrentText("Job");
  m.ChoiceBox->setEditText("payroll");
  EXPECT_TRUE(m.JobValueChanged);
  MarkList();
  m.ChoiceBox->showPopup();
  m.ChoiceBox->hidePopup();
  EXPECT_EQ(ListBytes(), PadText("JOBLST    PAYROLL   *ALL      *ALL  *ALL", 60));
  EXPECT_EQ(m.Values.Job, (Strings{"PAYROLL/JSMITH/123456"}));
  EXPECT_EQ(m.ChoiceBox->count(), 1);
  EXPECT_EQ(m.ChoiceBox->currentText(), "payroll");  // the typed value stays
  EXPECT_EQ(m.StatusText(0), "Ok. 1 job entries retrieved.");
  EXPECT_FALSE(m.JobValueChanged);
  EXPECT_TRUE(m.GoBtn->isEnabled());
  // Opened again unchanged: not fetched again; edited: fetched.
  m.ChoiceBox->showPopup();
  m.ChoiceBox->hidePopup();
  EXPECT_EQ(sim->WaitCount("JOBLST", 1), 1);
  m.ChoiceBox->setEditText("*ALL");
  m.ChoiceBox->showPopup();
  EXPECT_EQ(sim->WaitCount("JOBLST", 2), 2);
  EXPECT_GT(m.Values.Job.size(), 3u);
  // The list is as wide as its longest job: no entry is cut.
  {
    QAbstractItemView* list = m.ChoiceBox->view();
    const QFontMetrics metrics(list->font());
    int longest = 0;
    for (const std::string& job : m.Values.Job)
      longest = std::max(longest, metrics.horizontalAdvance(QString::fromStdString(job)));
    EXPECT_GE(list->viewport()->width(), longest + 6);
    testenv::SaveScreenshot(list->window(), "JobDropDown");
  }
  m.ChoiceBox->hidePopup();
  // A job the host does not know.
  m.ChoiceBox->setEditText("NOSUCH/NOONE/999999");
  m.ChoiceBox->showPopup();
  m.ChoiceBox->hidePopup();
  EXPECT_EQ(m.StatusText(0), "Error retrieving list of jobs: CPF3342");
  EXPECT_TRUE(m.Connected);

  // The host's queue list: on entering the kind (1), on opening the box
  // (2), never (4).
  struct {
    int Mode;
    int OnEntry, OnDropDown;
  } modes[] = {{1, 1, 1}, {2, 0, 1}, {4, 0, 0}};
  for (const auto& c : modes) {
    m.LoadQsListWhen = c.Mode;
    m.QueueListLoaded = false;
    m.FuncBox->setCurrentText("User");
    const int before = sim->WaitCount("QueueLst", 0);
    m.FuncBox->setCurrentText("Queue");
    EXPECT_EQ(sim->WaitCount("QueueLst", before + c.OnEntry) - before, c.OnEntry) << c.Mode;
    m.ChoiceBox->showPopup();
    m.ChoiceBox->hidePopup();
    EXPECT_EQ(sim->WaitCount("QueueLst", before + c.OnDropDown) - before, c.OnDropDown) << c.Mode;
    if (c.OnDropDown) {
      EXPECT_TRUE(m.QueueListLoaded);
      EXPECT_NE(m.ChoiceBox->findText("QUSRSYS/ACCOUNTS"), -1) << c.Mode;
      EXPECT_EQ(m.StatusText(0).rfind("Ok. ", 0), 0u) << m.StatusText(0);
    }
  }
}

// The enabling of the actions: data-stream type of the first selected file
// x the user's rights x the selection x the page x the connection.
TEST_F(SpoolListTest, ActionsFollowTheSelection) {
  TMain& m = SignedOn();
  for (QAction* a : {m.OpenListPopMnu, m.EmailList1, m.HoldBtn, m.Hold1, m.AttributesBtn, m.PDFBtn, m.TIFBtn,
                     m.BramwickBtn, m.ViewBtn, m.SaveFileBtn})
    m.MarkReady(a);
  TSpoolRows rows(ListColumnsOf(DefaultViewColumns()), false);
  for (const char* type : {"*SCS", "*AFPDS", "*LINE", ""}) {
    TSplfListEntry e = *TSplfListEntry::Parse(std::string(143, ' '));
    e.FileName = PadText(std::string("F") + (type[0] ? type + 1 : "BLANK"), 10);
    e.DataStreamType = PadText(type, 10);
    rows.Add(e);
  }
  m.SpoolModel->SetRows(std::move(rows));
  auto* document = new QWidget;
  m.PageController->addTab(document, "Document");

  enum { kNone = -1, kScs = 0, kAfp = 1, kLine = 2, kBlank = 3 };
  struct {
    const char* Name;
    std::vector<int> Select;
    bool HoldRight, Connected, ListPage;
    bool View, Email, Hold, Attributes, Pdf, Tif, Go;
  } cases[] = {
      {"nothing selected", {}, true, true, true, false, false, false, false, false, false, true},
      {"*SCS", {kScs}, true, true, true, true, true, true, true, true, true, true},
      {"*AFPDS", {kAfp}, true, true, true, false, true, true, true, false, true, true},
      {"another type", {kLine}, true, true, true, false, false, true, false, false, false, true},
      {"empty type", {kBlank}, true, true, true, false, false, false, false, false, false, true},
      {"no hold right", {kScs}, false, true, true, true, true, false, true, true, true, true},
      {"mixed, *AFPDS first", {kAfp, kScs}, true, true, true, false, true, true, true, false, true, true},
      {"mixed, *SCS first", {kScs, kAfp}, true, true, true, true, true, true, true, true, true, true},
      {"not connected", {kScs}, true, false, true, false, false, false, false, false, false, false},
      {"document tab", {kScs}, true, true, false, false, false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    m.Rights.HoldRight = c.HoldRight;
    m.Connected = c.Connected;
    m.PageController->setCurrentIndex(0);
    m.SpoolTree->clearSelection();
    for (int row : c.Select)
      m.SpoolTree->selectionModel()->select(m.SpoolModel->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!c.ListPage) m.PageController->setCurrentWidget(document);
    m.SetButtons(c.ListPage);
    CatchUp(m);  // the posted selection change
    EXPECT_EQ(m.OpenListPopMnu->isEnabled(), c.View) << c.Name;
    EXPECT_EQ(m.ViewBtn->isEnabled(), c.View) << c.Name;
    EXPECT_EQ(m.EmailList1->isEnabled(), c.Email) << c.Name;
    EXPECT_EQ(m.SaveFileBtn->isEnabled(), c.Email || !c.ListPage) << c.Name;
    EXPECT_EQ(m.HoldBtn->isEnabled(), c.Hold) << c.Name;
    EXPECT_EQ(m.Hold1->isEnabled(), c.Hold) << c.Name;
    EXPECT_EQ(m.AttributesBtn->isEnabled(), c.Attributes) << c.Name;
    EXPECT_EQ(m.PDFBtn->isEnabled(), c.Pdf) << c.Name;
    EXPECT_EQ(m.TIFBtn->isEnabled(), c.Tif) << c.Name;
    EXPECT_EQ(m.BramwickBtn->isEnabled(), (c.ListPage ? c.Tif : c.Connected) && m.BramwickAvailable) << c.Name;
    EXPECT_EQ(m.GoBtn->isEnabled(), c.Go) << c.Name;
    // The items of the format submenus follow their submenus.
    if (c.ListPage) {
      for (int f : {ofPrn, ofPdf, ofRtf, ofHtml}) {
        EXPECT_EQ(m.FormatSaveAs[f]->isEnabled(), c.View) << c.Name << " " << f;
        EXPECT_EQ(m.FormatViewAs[f]->isEnabled(), c.View) << c.Name << " " << f;
      }
      EXPECT_EQ(m.FormatSaveAs[ofTif]->isEnabled(), c.Tif) << c.Name;
      EXPECT_EQ(m.FormatViewAs[ofTif]->isEnabled(), c.Tif) << c.Name;
    } else {
      // The document's popup saves it under another name.
      EXPECT_TRUE(m.SaveAsEditPopMnu->isEnabled()) << c.Name;
    }
    // Printing follows viewing, with or without a system printer (without
    // one it writes a PDF file).
    EXPECT_EQ(m.PrintList1->isEnabled(), c.View) << c.Name;
  }
  m.Connected = true;
}

// A view that counts its calls.
class TCountingMain : public TMain {
 public:
  using TMain::TMain;
  int Views = 0;
  void OpenListPopMnuClick() override { ++Views; }
};

TEST_F(SpoolListTest, LargeListSelectionOrderAndRowUpdates) {
  sim->Store->GenerateFiles(30000);
  SetGrouping(true);
  main = std::make_unique<TCountingMain>(&prompts);
  main->CreateForms();
  main->show();
  TMain& m = SignedOn();
  Run("User", "BULK*");
  EXPECT_EQ(m.StatusText(0), "Ok. 30000 spool file entries retrieved.");
  EXPECT_EQ(m.SpoolModel->Rows().FileCount(), 30000u);
  EXPECT_EQ(m.SpoolModel->rowCount(), 200);
  EXPECT_EQ(Dones(ListBytes()), 2500u);
  for (const std::string& count : TopTexts(1)) ASSERT_EQ(count, "(150)");

  // A group row and two files of another group, the later one first: the
  // keys come in selection order, without one for the group.
  const QModelIndex group0 = m.SpoolModel->index(0, 0), group1 = m.SpoolModel->index(1, 0);
  m.SpoolTree->expand(group1);
  auto select = [&](const QModelIndex& row) {
    m.SpoolTree->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  const QModelIndex a = m.SpoolModel->index(5, 0, group1), b = m.SpoolModel->index(2, 0, group1);
  select(group0);
  select(a);
  select(b);
  const TSpoolRows& rows = m.SpoolModel->Rows();
  EXPECT_EQ(m.SelectedKeys(), (Strings{rows.Key(m.SpoolModel->FileOf(a)), rows.Key(m.SpoolModel->FileOf(b))}));
  const auto files = m.SelectedSpoolFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Key.size(), 42u);
  EXPECT_EQ(files[0].Key.substr(0, 10), PadText(rows.FileCell(m.SpoolModel->FileOf(a), 0), 10));

  // A finished file is unselected; a status cell changes and colours the row.
  m.SetSpoolStatus(files[0].Row, "*HELD");
  m.UnselectSpoolRow(files[0].Row);
  EXPECT_EQ(m.SelectedKeys(), (Strings{files[1].Key}));
  EXPECT_EQ(m.SpoolModel->index(5, m.StatusColumnIndex, group1).data().toString(), "*HELD");
  EXPECT_EQ(m.SpoolModel->index(5, 0, group1).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 251, 240));

  // Ctrl+Enter on the list and a double click on a file view the files.
  auto& counting = static_cast<TCountingMain&>(m);
  m.SpoolTree->setFocus();
  QTest::keyClick(m.SpoolTree, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(counting.Views, 1);
  m.SpoolTree->scrollTo(b);
  const QPoint cell = m.SpoolTree->visualRect(b).center();
  QTest::mouseClick(m.SpoolTree->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(m.SpoolTree->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_EQ(counting.Views, 2);
}

}  // namespace
