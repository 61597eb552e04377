// The two report panes and the failed items dialog on the screen, fed from report files written
// with the report manager's own code in a private program folder.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <memory>

#include "common/html/HtmlReportWriter.h"
#include "backup_console/reports/ReportPanes.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "common/JobReportFolder.h"
#include "common/jobs/JobDefinition.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/win/OleDateTime.h"
#include "common/paths/PathFunctions.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

// The frame's relay: the mailbox pane's selection reaches the folder pane.
class RelayFrame : public IConsoleFrame {
 public:
  // The check for null covers the span in SetUp where the mailbox pane already holds this relay
  // but the folder pane has not been made; a request sent then is dropped.
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override {
    if (folders) folders->ShowMailboxFolders(request);
  }
  void SetListedDirectory(const std::string&) override {}
  void ActivateTab(int) override {}
  void ShowNotAvailable(const std::string&) override {}
  void ShowHelpFile(const std::string&) override {}
  // Not owned: it points into the fixture's `folders` and is set once both panes exist.
  IFolderReportPane* folders = nullptr;
};

// An error text far wider than its column.
constexpr const char* kLongError =
    "Network lost: the connection to the mail server was reset while the folder \"Inbox/Projects/2026\" was read, "
    "and it could not be opened again within two minutes";

// Where a cell of a report grid is on the screen: a point `fromRight` pixels left of its right edge,
// halfway down. The grid shows the filter bar above the rows.
wxPoint CellPointOnScreen(ui::ReportGrid* grid, ui::RowId row, int column, int fromRight) {
  wxGrid* g = grid->GetGrid();
  const int line = grid->LineOfRow(row) + 1;
  // Scrolling comes first because the conversion below uses the current scroll position; a cell
  // outside the visible part would give a point outside the window.
  g->MakeCellVisible(line, column);
  const wxRect cell = g->CellToRect(line, column);
  int x = 0, y = 0;
  g->CalcScrolledPosition(cell.GetRight() - fromRight, cell.y + cell.height / 2, &x, &y);
  // Cell rectangles are relative to the inner window that holds the cells. Converting through the
  // wxGrid itself would shift the point by the size of its label areas.
  return g->GetGridWindow()->ClientToScreen(wxPoint(x, y));
}

// One run of the job "Nightly" is on disk before the panes are built, so a test fills the mailbox
// pane with a single ShowJob. From there a click on a mailbox row travels through the relay to the
// folder pane. Ann is the one mailbox with a folder report and failed items behind her row, both
// filed under `key`.
class ReportPanesGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.strJobName = "Nightly";
    job.strJobId = CreateGUIDText();
    key = CreateGUIDText();
    // The folder's name is the run's identity: the panes turn "12-17-2026 10_15_30" into the
    // caption time "12-17-2026 10:15:30". The returned path is the base of the report files
    // written next.
    run = CreateFolderChain(GetJobReportFolder(job.strJobId), "12-17-2026 10_15_30");
    WriteReports();

    frame = gui_test::TestFrame("report panes", 1100, 640);
    auto factories = MakeReportPaneFactories();
    // Keeps the commands a pane hands on instead of handling itself, with the pane's id, in the
    // order they come.
    auto toPage = [this](std::intptr_t command, std::intptr_t pane) { pageCommands.emplace_back(command, pane); };
    mailboxes = factories.mailboxReport(frame, relay, toPage);
    folders = factories.folderReport(frame, relay, toPage);
    relay.folders = folders.get();
    // Both panes get an empty function before any job is shown, so whatever they do through this
    // hook has no effect in the tests.
    mailboxPane()->ensureScheduler = [] {};
    folderPane()->ensureScheduler = [] {};
    // The panes share the 640 pixel high frame without overlap, 0 to 300 and 310 to 640, because
    // the mouse tests click real screen positions and must hit the intended pane.
    mailboxes->Window()->SetSize(0, 0, 1100, 300);
    folders->Window()->SetSize(0, 310, 1100, 330);
    gui_test::Settle();
  }
  // The hooks outlive a test, while the lambdas set by the tests capture the fixture or local
  // variables by reference. Left in place, a later box would call into objects that are gone.
  void TearDown() override {
    ui::SetChooserHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    ui::SetOpenHook(nullptr);
  }

  // Writes what the panes read: the job report with three mailboxes, Ann's folder report, and her
  // failed items in two levels, an index and a log. Paths come from the same functions the panes'
  // data is looked up with, so nothing here depends on file names.
  void WriteReports() {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    const struct {
      const char* mail;
      int32_t status;
      const char* message;
    } mailboxes[] = {{"ann@x.com", kReportStatusCompleted, ""},
                     {"bob@x.com", kReportStatusFailed, kLongError},
                     {"cy@x.com", kReportStatusRunning, ""}};
    for (const auto& m : mailboxes) {
      auto r = std::make_unique<ST_MAILBOX_REPORT_DETAIL>();
      r->strMailbox[0] = m.mail;
      // The email column shows this slot; the tooltip test finds Bob's row by it.
      r->strMailbox[3] = m.mail;
      // Ann's record must carry the fixture's key, since her folder and failed item files are
      // named by it. The others get fresh keys, so a search by `key` finds her row alone.
      r->strMailboxKey = std::string(m.mail) == "ann@x.com" ? key : CreateGUIDText();
      r->nExported = 120;
      r->nFailed = 2;
      r->nStatus = m.status;
      r->strMessage = m.message;
      r->dtStart = COleDateTime(2026, 12, 17, 10, 15, 30).m_dt;
      r->dtEnd = COleDateTime(2026, 12, 17, 10, 42, 0).m_dt;
      r->backupFiles = {"/backup/" + std::string(m.mail) + ".pst"};
      report.mailboxes.push_back(std::move(r));
    }
    std::string error;
    ASSERT_TRUE(SaveJobReportFile(GetJobReportFilePath(run), report, error)) << error;

    FolderReportList folders;
    for (const char* path : {"Top<<VSFOLDERTag>>Inbox", "Top<<VSFOLDERTag>>Sent Items"}) {
      auto f = std::make_unique<ST_FOLDER_REPORT_DETAIL>();
      f->strFolderPath = path;
      f->strBackupFile = "/backup/ann@x.com.pst";
      f->nExported = 60;
      f->nFailed = 1;
      f->nStatus = kReportStatusRunning;  // the mailbox has completed: the pane finishes them
      folders.push_back(std::move(f));
    }
    ASSERT_TRUE(SaveFolderReportFile(GetFolderReportFilePath(run, key), folders, error)) << error;

    // The index maps a folder path (first text) to the log with its items (second text); the log
    // holds a subject and an error for each item. Both are lists of the same record type and are
    // saved by the same function.
    const std::string log = NewFailedItemLogPath(run);
    FailedItemList index, items;
    index.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
    index.back()->strText1 = "Top<<VSFOLDERTag>>Inbox";
    index.back()->strText2 = log;
    items.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
    items.back()->strText1 = "Quarterly figures <draft>";
    items.back()->strText2 = "The item is larger than the backup file allows.";
    // This item has no subject, which the dialog has to show as "Unknown Subject". The angle
    // brackets in the item before it check the escaping in the saved page.
    items.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
    items.back()->strText2 = "The item cannot be read.";
    ASSERT_TRUE(SaveFailedItemList(GetFailedItemPathFile(run, key), index, error)) << error;
    ASSERT_TRUE(SaveFailedItemList(log, items, error)) << error;
  }

  // The factories return interfaces, but the tests need the grids and hooks of the concrete panes.
  // The unchecked casts hold as long as the factories make exactly these classes.
  CDlgBackupJobMBReportDeshboard* mailboxPane() { return static_cast<CDlgBackupJobMBReportDeshboard*>(mailboxes.get()); }
  CDlgBackupJobMBFolderReportDeshboard* folderPane() {
    return static_cast<CDlgBackupJobMBFolderReportDeshboard*>(folders.get());
  }

  // Members are destroyed in reverse order, so the folder, the job and the relay outlive the panes
  // that use them. Declaring a pane above them would break that.
  testing_support::ProgramFolderScope programFolder;
  testing_support::TempDir exports;
  ST_JOB_NAME job;
  std::string key;
  std::string run;
  wxFrame* frame = nullptr;
  RelayFrame relay;
  std::unique_ptr<IMailboxReportPane> mailboxes;
  std::unique_ptr<IFolderReportPane> folders;
  std::vector<std::pair<std::intptr_t, std::intptr_t>> pageCommands;
};

TEST_F(ReportPanesGuiTest, ShowsARunItsMailboxFoldersAndFailedItems) {
  mailboxes->ShowJob(&job);
  ui::ReportGrid* grid = mailboxPane()->Grid();
  // The model has its rows as soon as ShowJob returns; the lines of the wxGrid may come later,
  // hence the wait that follows.
  ASSERT_EQ(grid->Model().GetRowCount(), 3u);
  // The run is a group line above its three rows.
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid->GetGrid()->GetNumberRows() >= 4; }));

  // Choosing Ann's row shows her folders, finished with her mailbox's status.
  grid->ClickLine(grid->LineOfRow(grid->Model().FindRow({{kMbColKey, key}})));
  ui::ReportGrid* folderGrid = folderPane()->Grid();
  ASSERT_EQ(folderGrid->Model().GetRowCount(), 2u);
  // The file says Running for both folders, so "Completed" can only have come from the mailbox's
  // status.
  for (ui::RowId row : folderGrid->Model().GetRows()) {
    EXPECT_EQ(folderGrid->Model().GetText(row, kFdColStatus), "Completed");
  }
  // Reading the file again shows that the new status was also written back to disk and not just
  // displayed.
  FolderReportList file;
  std::string error;
  ASSERT_TRUE(LoadFolderReportFile(GetFolderReportFilePath(run, key), file, error)) << error;
  EXPECT_EQ(file.front()->nStatus, kReportStatusCompleted);
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(frame, "report-panes").empty());

  // The failed items of the Inbox.
  CDlgShowReport dialog(frame, {"Top<<VSFOLDERTag>>Inbox", run, key});
  ASSERT_TRUE(dialog.LoadFailedItems());
  dialog.Show();
  gui_test::Settle();
  EXPECT_EQ(ui::FromWx(dialog.FolderText()->GetLabel()), "Top\\Inbox");
  ASSERT_EQ(dialog.Grid()->Model().GetRowCount(), 2u);
  EXPECT_EQ(dialog.Grid()->Model().GetText(dialog.Grid()->Model().GetRowAt(1), 0), "Unknown Subject");
  EXPECT_FALSE(gui_test::Screenshot(&dialog, "failed-items-report").empty());

  // Save Report writes the list under the folder's heading.
  ui::SetChooserHook([this](const ui::ChooserRequest&, std::string& path) {
    // The chosen name has no extension, yet the page is read from "failed.html": saving adds it.
    // In the export test the name already ends in ".html" and stays as it is.
    path = exports / "failed";
    return true;
  });
  ui::SetMessageBoxHook([](const ui::MessageBoxRequest&) { return ui::IDNO; });
  dialog.OnSaveReport();
  const auto bytes = testing_support::ReadFileBytes(exports / "failed.html");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("<h3>Folder Name:  &quot;Top\\Inbox&quot;</h3>"), std::string::npos);
  EXPECT_NE(page.find("Quarterly figures &lt;draft&gt;"), std::string::npos);
  dialog.Hide();
}

TEST_F(ReportPanesGuiTest, StripCommandsExportOrGoToThePage) {
  std::vector<std::string> messages;
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return ui::IDNO;
  });
  // Nothing shown yet: nothing to export.
  mailboxPane()->OnInfoBoxCommand(kReportCommandExport);
  folderPane()->OnInfoBoxCommand(kReportCommandExport);
  EXPECT_EQ(messages, (std::vector<std::string>{"Mailbox Report is Empty", "Folder Report is Empty"}));

  // Refresh is not done by the pane: it passes the command to the page with its own id, so the
  // page knows which pane asked.
  mailboxPane()->OnInfoBoxCommand(kReportCommandRefresh);
  folderPane()->OnInfoBoxCommand(kReportCommandRefresh);
  EXPECT_EQ(pageCommands, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{
                              {kReportCommandRefresh, kPaneMailboxReport}, {kReportCommandRefresh, kPaneFolderReport}}));

  mailboxes->ShowJob(&job);
  ui::SetChooserHook([this](const ui::ChooserRequest&, std::string& path) {
    path = exports / "mailboxes.html";
    return true;
  });
  mailboxPane()->OnInfoBoxCommand(kReportCommandExport);
  const auto bytes = testing_support::ReadFileBytes(exports / "mailboxes.html");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("<h2 align=\"center\">Mailbox&#39;s Backup Report of &quot;Nightly&quot;</h2>"),
            std::string::npos);
  EXPECT_NE(page.find("<h4>Job &quot;Nightly&quot; backup at &quot;12-17-2026 10:15:30&quot;</h4>"),
            std::string::npos);
  EXPECT_NE(page.find("Network lost"), std::string::npos);
  // The dates as the pane shows them.
  const ui::GridModel& shown = mailboxPane()->Grid()->Model();
  // FindRow gives 0 when no row matches, so 0 is not a valid row id.
  const ui::RowId ann = shown.FindRow({{kMbColKey, key}});
  ASSERT_NE(ann, 0u);
  for (int column : {kMbColStart, kMbColEnd}) {
    // The expected date is taken from the grid's own formatting, so the check is that report and
    // pane agree, whatever the format.
    const std::string date = ui::GridCellText(shown, ann, column);
    EXPECT_FALSE(date.empty());
    EXPECT_NE(page.find("<td align=\"center\">" + date + "</td>"), std::string::npos) << date << " is not in the report";
  }
}

TEST_F(ReportPanesGuiTest, TheFailedItemsButtonOfAFolderRowOpensItsFailedItems) {
  mailboxes->ShowJob(&job);
  ui::ReportGrid* grid = mailboxPane()->Grid();
  grid->ClickLine(grid->LineOfRow(grid->Model().FindRow({{kMbColKey, key}})));
  ui::ReportGrid* folderGrid = folderPane()->Grid();
  const ui::RowId inbox = folderGrid->Model().FindRow({{kFdColPath, "Top<<VSFOLDERTag>>Inbox"}});
  ASSERT_NE(inbox, 0u);
  // A row can be in the model before it has a line on the grid; until then LineOfRow is negative
  // and no screen position can be worked out.
  ASSERT_TRUE(gui_test::RunUntil([&] { return folderGrid->LineOfRow(inbox) >= 0; }));
  gui_test::Settle();

  // The user's click on the "..." at the right end of the Failed Items cell.
  std::vector<FailedItemsSource> opened;
  // Takes the place of the pane's own opening of the dialog. It records what the pane passed and
  // loads a dialog from that same source, which proves that the source leads to the failed items.
  folderPane()->runFailedItemsDialog = [&](const FailedItemsSource& source) {
    opened.push_back(source);
    // What the user sees opened: the dialog with the folder's failed items.
    CDlgShowReport dialog(frame, source);
    EXPECT_TRUE(dialog.LoadFailedItems());
    dialog.Show();
    gui_test::Settle();
    gui_test::Screenshot(&dialog, "failed-items-from-the-button");
    dialog.Hide();
    return true;
  };
  wxUIActionSimulator mouse;
  // Eight pixels from the right edge lies on the button; the later click, at 100 pixels, lies on
  // the number.
  ASSERT_TRUE(mouse.MouseMove(CellPointOnScreen(folderGrid, inbox, kFdColFailed, 8)));
  ASSERT_TRUE(mouse.MouseClick());
  ASSERT_TRUE(gui_test::RunUntil([&] { return !opened.empty(); })) << "the button opened nothing";
  EXPECT_EQ(opened.front().folderPath, "Top<<VSFOLDERTag>>Inbox");
  EXPECT_EQ(opened.front().runFolder, run);
  EXPECT_EQ(opened.front().mailboxKey, key);

  // A click on the cell's number selects the row and opens nothing.
  ASSERT_TRUE(mouse.MouseMove(CellPointOnScreen(folderGrid, inbox, kFdColFailed, 100)));
  ASSERT_TRUE(mouse.MouseClick());
  // Waiting for the selection proves that the second click has been handled. Without it the count
  // below could pass simply because the click had not arrived yet.
  ASSERT_TRUE(gui_test::RunUntil([&] { return folderGrid->Model().IsSelected(inbox); }));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ReportPanesGuiTest, AStatusTextTooWideForItsColumnIsReadWholeInTheTooltip) {
  mailboxes->ShowJob(&job);
  ui::ReportGrid* grid = mailboxPane()->Grid();
  ASSERT_TRUE(gui_test::RunUntil([&] { return grid->GetGrid()->GetNumberRows() >= 4; }));
  const ui::RowId ann = grid->Model().FindRow({{kMbColKey, key}});
  ui::RowId bob = 0;
  // Bob's key was made on the spot and not kept, so his row is found by address.
  for (ui::RowId row : grid->Model().GetRows())
    if (grid->Model().GetText(row, kMbColEmail) == "bob@x.com") bob = row;
  ASSERT_NE(bob, 0u);
  EXPECT_EQ(grid->Model().GetText(bob, kMbColStatus), kLongError);
  EXPECT_EQ(grid->GetCellTooltip(bob, kMbColStatus), kLongError);
  EXPECT_EQ(grid->GetCellTooltip(ann, kMbColStatus), "");  // "Completed" shows whole

  // The pointer over Bob's status gets the whole text, over Ann's none.
  wxUIActionSimulator mouse;
  wxWindow* cells = grid->GetGrid()->GetGridWindow();
  // Near the cells' left ends, so that the tooltip, which the desktop puts under the pointer, shows
  // in the frame's picture.
  ASSERT_TRUE(mouse.MouseMove(CellPointOnScreen(grid, ann, kMbColStatus, 270)));
  // An empty tooltip means something only once the pointer is over the cells; checked earlier, it
  // would pass before the grid had seen the mouse.
  ASSERT_TRUE(gui_test::RunUntil([&] { return cells->GetScreenRect().Contains(wxGetMousePosition()); }));
  gui_test::Settle();
  EXPECT_EQ(cells->GetToolTipText(), wxString());
  ASSERT_TRUE(mouse.MouseMove(CellPointOnScreen(grid, bob, kMbColStatus, 270)));
  ASSERT_TRUE(gui_test::RunUntil([&] { return ui::FromWx(cells->GetToolTipText()) == kLongError; }));
  // The picture shows the tooltip once the desktop has put it up.
  gui_test::WaitForPopupWindow();
  gui_test::Screenshot(frame, "report-panes-status-tooltip");
}

}  // namespace
