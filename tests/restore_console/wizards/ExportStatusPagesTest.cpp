// The status pages of the restore wizards without a display: the buttons through running,
// holding, stopping and finished; what reaches the run and that nothing does after its end; the end
// text, which says every failure and every stop; and the report's columns, headings and title.
#include "restore_console/wizards/ExportStatusPages.h"

#include <gtest/gtest.h>

namespace {

using namespace restore;

// Puts the whole button state in one string, so a single comparison covers every flag. "back "
// appears only while Back is enabled; none of the expected strings below has it, so Back must stay
// off throughout.
std::string Describe(const StatusPageButtons& b) {
  return std::string(b.backEnabled ? "back " : "") + (b.finishEnabled ? "finish" : "finish-off") + " " +
         b.cancelText + (b.cancelEnabled ? "" : "-off") + (b.closeEnabled ? " close" : " close-off") +
         (b.saveReportEnabled ? " report" : "");
}

const std::string kRunning = "finish-off Stop close";
const std::string kStopping = "finish-off Cancel-off close-off";
const std::string kFinished = "finish Cancel-off close report";

// Plays scripted steps against one page and checks buttons and end text after each step, then what
// the run's callbacks heard. State 2 holds the run while the question is open, 0 lets it go on,
// and 1 goes with the stop request.
TEST(RestoreStatusPage, ButtonsAndEndTextsThroughARun) {
  enum Step { Start, Ask, AnswerNo, AnswerYes, End, AskAfterEnd };
  struct Expect {
    Step step;
    std::string buttons;
    std::string endText;  // what the step gives to show; empty for nothing
  };
  struct Case {
    std::string name;
    std::vector<Expect> steps;
    std::vector<int> forwarded;  // the stop states the run heard
    int stopRequests;
  };
  // When the end arrives during the question, it shows nothing and the buttons stay as they were;
  // the answer then brings out the held end. Yes gives the stopped text although the run had
  // already finished, No gives the plain one. In the last case neither the hold nor the stop
  // reaches the callbacks, and a second end gives no text.
  const std::vector<Case> cases = {
      {"plain run", {{Start, kRunning, ""}, {End, kFinished, kStatusEndDone}}, {}, 0},
      {"stop, then No",
       {{Start, kRunning, ""}, {Ask, kRunning, ""}, {AnswerNo, kRunning, ""}, {End, kFinished, kStatusEndDone}},
       {2, 0},
       0},
      {"stop, then Yes",
       {{Start, kRunning, ""}, {Ask, kRunning, ""}, {AnswerYes, kStopping, ""}, {End, kFinished, kStatusEndStopped}},
       {2, 1},
       1},
      {"end while asked, then Yes",
       {{Start, kRunning, ""}, {Ask, kRunning, ""}, {End, kRunning, ""}, {AnswerYes, kFinished, kStatusEndStopped}},
       {2, 1},
       1},
      {"end while asked, then No",
       {{Start, kRunning, ""}, {Ask, kRunning, ""}, {End, kRunning, ""}, {AnswerNo, kFinished, kStatusEndDone}},
       {2, 0},
       0},
      {"nothing reaches a run that ended",
       {{Start, kRunning, ""}, {End, kFinished, kStatusEndDone}, {AskAfterEnd, kFinished, ""}, {End, kFinished, ""}},
       {},
       0},
  };
  for (const Case& c : cases) {
    CRestoreStatusPage page(RestoreSheetKind::ExportPst);
    ui::GridModel grid;
    page.SetUpGrid(grid);
    std::vector<int> forwarded;
    int stopRequests = 0;
    for (const Expect& e : c.steps) {
      std::string text;
      switch (e.step) {
        case Start:
          // The callbacks take the stop state, the stop request and, left null here, the reason
          // for an early end.
          page.OnRunStarted({[&](int32_t state) { forwarded.push_back(state); }, [&] { ++stopRequests; }, nullptr}, "/out");
          break;
        case Ask:
          page.SetStopProcessFlag(2);
          break;
        case AnswerNo:
          page.SetStopProcessFlag(0);
          // Empty unless an end was held back during the question, which is why "stop, then No"
          // expects no text at this step.
          text = page.TakeDeferredEndText();
          break;
        case AnswerYes:
          // Same order as a confirmed stop: the state first, then the request, so a run that hears
          // 1 also gets exactly one stop request.
          page.SetStopProcessFlag(1);
          page.StopProcess();
          text = page.TakeDeferredEndText();
          break;
        case End:
          text = page.OnExportComplete(grid);
          break;
        case AskAfterEnd:
          page.SetStopProcessFlag(2);
          page.StopProcess();
          break;
      }
      EXPECT_EQ(Describe(page.Buttons()), e.buttons) << c.name << " step " << e.step;
      EXPECT_EQ(text, e.endText) << c.name << " step " << e.step;
    }
    EXPECT_EQ(page.IsProcessComplete(), 1) << c.name;
    EXPECT_EQ(forwarded, c.forwarded) << c.name;
    EXPECT_EQ(stopRequests, c.stopRequests) << c.name;
  }
}

// Fills the grid as a finished run would leave it and checks the text built from its rows, the
// stop and the early end reason.
TEST(RestoreStatusPage, EndTextSaysEveryFailure) {
  struct Row {
    // May hold a number or text: "4" counts as 4, while "n/a" adds nothing to the sum.
    ui::CellValue failed;
    std::string status;
  };
  struct Case {
    RestoreSheetKind kind;
    bool stopped;
    std::vector<Row> rows;
    std::string text;
    std::string endReason = {};  // the failure that ended the run early
  };
  const std::string failed = std::string(kStatusEndFailed);
  const std::string full = "There is not enough space on the disk: No space left on device (/out)";
  const std::string stopped = std::string(kStatusEndStopped);
  // Failed items are summed over the rows, and a row whose status tells of an error counts as one
  // folder, so {0, "Completed"} with {7, full} gives 7 and 1. "Running" and "Process Skipped" are
  // not folder errors. Skipped rows get their own count, and only when the user did not stop the
  // run; after a stop they are expected and the plain stopped text remains. An end reason leads
  // the text even when every row is completed.
  const std::vector<Case> cases = {
      {RestoreSheetKind::ExportPst, false, {{0, "Completed"}, {0, "Completed"}}, kStatusEndDone},
      {RestoreSheetKind::ExportPst, false, {{0, "Completed"}, {3, "Completed"}},
       failed + " (failed items: 3, folders with errors: 0)"},
      {RestoreSheetKind::ExportPst, false, {{0, "Failed to access the folder."}, {0, "Completed"}},
       failed + " (failed items: 0, folders with errors: 1)"},
      // The worker gave up on its own (a split file it could not open): the skipped row says so.
      {RestoreSheetKind::ExportPst, false, {{0, "Completed"}, {0, "Process Skipped"}},
       failed + " (failed items: 0, folders with errors: 0, folders skipped: 1)"},
      {RestoreSheetKind::ExportPst, true, {{0, "Completed"}, {0, "Process Skipped"}}, kStatusEndStopped},
      {RestoreSheetKind::ExportPst, true, {{2, "Running"}}, stopped + " (failed items: 2, folders with errors: 0)"},
      {RestoreSheetKind::SaveItems, false, {{std::string("4"), "Completed"}, {std::string("n/a"), "Completed"}},
       failed + " (failed items: 4, folders with errors: 0)"},
      {RestoreSheetKind::SaveAttachments, false, {{1, "Completed"}}, failed + " (failed items: 1, folders with errors: 0)"},
      // A full disk ended the run: its words lead the text, whatever the rows say.
      {RestoreSheetKind::ExportPst, false, {{0, "Completed"}, {7, full}},
       "Process stopped: " + full + " (failed items: 7, folders with errors: 1)", full},
      {RestoreSheetKind::SaveItems, false, {{0, "Completed"}}, "Process stopped: " + full + " (failed items: 0, folders with errors: 0)",
       full},
  };
  for (const Case& c : cases) {
    CRestoreStatusPage page(c.kind);
    ui::GridModel grid;
    page.SetUpGrid(grid);
    for (const Row& row : c.rows) {
      // The columns come from the page's shape rather than fixed numbers, because the same rows
      // are used for several kinds of sheet.
      const ui::RowId id = grid.AddRow();
      grid.SetValue(id, page.Shape().failedColumn, row.failed);
      grid.SetValue(id, page.Shape().statusColumn, row.status);
    }
    // The state and stop callbacks are null, so the stop below also shows that the page copes
    // without them. The reason is asked for through a callback, as it is not known when a run
    // starts.
    page.OnRunStarted({nullptr, nullptr, [&] { return c.endReason; }}, "/out");
    // StopProcess alone, without a stop state before it, is enough for the stopped text.
    if (c.stopped) page.StopProcess();
    EXPECT_EQ(page.OnExportComplete(grid), c.text) << c.text;
  }
}

// Checks for each kind of sheet which grid columns reach the report and how its title and headings
// read. Column 0 groups the rows and has no width, so it is left out of the report, while the last
// grid column must close it.
TEST(RestoreStatusPage, ReportsHoldTheFailedColumnAndTheirTitles) {
  const COleDateTime when(2024, 3, 5, 14, 7, 0);
  struct Case {
    RestoreSheetKind kind;
    std::string saveFormat;
    std::string title;
    std::vector<std::string> headings;
  };
  // The save format is shown in capitals, so ".msg" becomes ".MSG". The attachment line appears
  // only for SaveAttachments, although every kind is given one below.
  const std::vector<Case> cases = {
      {RestoreSheetKind::ExportPst, "", "Export OST/PST at \"Tue 03/05/2024 02:07 PM\"",
       {"Target Folder: ", "Process 3 of 3 Item"}},
      {RestoreSheetKind::SaveItems, ".msg",
       "Save PST File Item on Disk at \"Tue 03/05/2024 02:07 PM\" save format \".MSG\"",
       {"Target Folder: /out", "Process 3 of 3 Item"}},
      {RestoreSheetKind::SaveAttachments, "", "Extract PST File Attachment on Disk at \"Tue 03/05/2024 02:07 PM\"",
       {"Target Folder: /out", "Process 3 of 3 Item", "2 Attachment saved"}},
  };
  for (const Case& c : cases) {
    CRestoreStatusPage page(c.kind);
    ui::GridModel grid;
    page.SetUpGrid(grid);
    EXPECT_EQ(grid.GetGroupColumn(), 0);
    EXPECT_EQ(grid.GetColumn(0).width, 0);
    EXPECT_TRUE(grid.GetColumn(0).fixedWidth);
    const int failedColumn = page.Shape().failedColumn;
    EXPECT_EQ(grid.GetColumn(failedColumn).caption, "Failed Items");
    EXPECT_GT(grid.GetColumn(failedColumn).width, 0);  // seen in the grid...
    const std::vector<int> columns = page.ReportColumns();
    EXPECT_NE(std::find(columns.begin(), columns.end(), failedColumn), columns.end());  // ...and in the report
    EXPECT_EQ(std::find(columns.begin(), columns.end(), 0), columns.end());
    EXPECT_EQ(columns.back(), grid.GetColumnCount() - 1);

    // ExportPst starts with an empty target to show that its folder heading stays, with nothing
    // after the colon.
    page.OnRunStarted({}, c.kind == RestoreSheetKind::ExportPst ? "" : "/out", c.saveFormat);
    EXPECT_EQ(page.ReportTitle(when), c.title);
    EXPECT_EQ(page.ReportHeadings("Process 3 of 3 Item", "2 Attachment saved"), c.headings);
    // Empty texts add no heading of their own; the target folder line is the one that remains, for
    // attachments too.
    EXPECT_EQ(page.ReportHeadings("", "").size(), 1u);
  }
  // The texts shown before a run has reported anything; both are static, so no page is needed.
  EXPECT_EQ(CRestoreStatusPage::InitialStatusText(), "Process 0 of 0 Item");
  EXPECT_EQ(CRestoreStatusPage::InitialAttachmentText(), "0 Attachment saved");
}

}  // namespace
