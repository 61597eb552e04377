// The fetch-progress dialogs without a window: the stop question with a real pause in the backup
// store session's listing loop, an end that arrives while the question is open, the error routing
// (message box or LastStatusText), the bar and count arithmetic, and the folder loading of a
// backup PST file node through the folder dialog.
#include "restore_console/fetch/FetchProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/ui/logic/UiThread.h"
#include "restore_console/fetch/LastStatusText.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"

namespace {

using restore_list_test::BackupTree;
using restore_list_test::RecordingFrame;

// Counts the records a listing sends; on the chosen record it posts itself a note that asks the
// dialog's stop question, as a click on Cancel would, once the record has been taken.
class CountingList : public win::CMessageWindow {
 public:
  CountingList() { Create(); }
  ~CountingList() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == WM_EXPORT_ITEM && ++records == cancelAt) win::PostMessage(m_hWnd, kCancelNote, 0, 0);
    if (message == kCancelNote && dialog) dialog->Cancel();
    return 0;
  }
  static constexpr win::UINT kCancelNote = win::WM_USER + 900;
  std::atomic<int> records{0};
  int cancelAt = -1;
  CFetchProgressDialog* dialog = nullptr;
};

class FetchTest : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::BecomeUiThread());
    pst_ = Path("Backup.pst");
    restore_list_test::WritePst(pst_, {{"Inbox", 120}, {"Small", 3}, {"Empty", 0}});
    std::string error;
    ASSERT_TRUE(session_.AddBackupStore(pst_, error)) << error;
    ASSERT_TRUE(session_.OpenBackupStore(error, 0, pst_)) << error;
  }
  void TearDown() override { ui::LeaveUiThread(); }

  void Prepare(CGetItemProgressLogic& dialog, const std::string& folder) {
    dialog.m_pSession = &session_;
    dialog.m_nSourceNodeType = kSourceBackupDirectory;
    dialog.m_hNotifyWindow = list_.m_hWnd;
    dialog.m_strFolderPath = folder + kStoreFolderSeparator;
    list_.dialog = &dialog;
  }

  std::string pst_;
  CBackupStoreSession session_;
  CountingList list_;
  CHeadlessFetchRunner runner_;
};

// While the question is open the session's loop really waits; No lets it go on from where it
// paused, Yes ends it early. Either way the state is back to run afterwards.
TEST_F(FetchTest, TheStopQuestionPausesTheListingAndTheAnswerDecides) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Yes" : "No");
    list_.records = 0;
    list_.cancelAt = 10;
    int duringQuestion = -1;
    int32_t stateDuringQuestion = -1;
    runner_.askStop = [&](CFetchProgressDialog& dialog) {
      stateDuringQuestion = session_.GetStoreSessionState();
      EXPECT_EQ(GetProcessStopState(dialog), kStoreSessionPause);
      const int before = list_.records;
      win::PumpingSleep(800);  // the user reads the question; the thread keeps its messages going
      duringQuestion = list_.records - before;
      return stop;
    };
    CGetItemProgressLogic dialog;
    Prepare(dialog, "Inbox");
    const int result = runner_.RunItemProgress(dialog);
    EXPECT_EQ(stateDuringQuestion, kStoreSessionPause);
    EXPECT_LE(duringQuestion, 1) << "at most the record already on its way";
    EXPECT_EQ(result, stop ? kFetchResultCancel : kFetchResultOk);
    EXPECT_EQ(GetProcessStopState(dialog), kStoreSessionRun);
    EXPECT_EQ(session_.GetStoreSessionState(), kStoreSessionRun);
    EXPECT_EQ(dialog.m_nTotal, 120);
    EXPECT_EQ(dialog.m_nCount, list_.records.load());
    EXPECT_EQ(dialog.GetCountText(), std::to_string(list_.records.load()));
    if (stop) {
      EXPECT_LT(list_.records, 120);
      EXPECT_GT(dialog.GetProgressPos(), 0) << "stopped below the total: the bar shows how far";
    } else {
      EXPECT_EQ(list_.records, 120);
      EXPECT_EQ(dialog.GetProgressPos(), 0) << "the count reached the total";
    }
    EXPECT_TRUE(runner_.errors.empty());
  }
}

// The last record asks the question: the worker ends while it is open. The dialog stays open
// until the answer, and then closes as cancelled even on No.
TEST_F(FetchTest, AnEndDuringTheQuestionClosesAsCancelledAfterTheAnswer) {
  list_.cancelAt = 3;
  bool endedDuringQuestion = true;
  runner_.askStop = [&](CFetchProgressDialog& dialog) {
    win::PumpingSleep(600);  // the worker has long posted its end
    endedDuringQuestion = dialog.IsEnded();
    return false;
  };
  CGetItemProgressLogic dialog;
  Prepare(dialog, "Small");
  EXPECT_EQ(runner_.RunItemProgress(dialog), kFetchResultCancel);
  EXPECT_FALSE(endedDuringQuestion);
  EXPECT_EQ(list_.records, 3);
  EXPECT_EQ(GetProcessStopState(dialog), kStoreSessionRun);
}

// A folder the store does not have: the item dialog shows the session's text in a box and closes
// with OK; an empty folder keeps the bar and the count at 0.
TEST_F(FetchTest, ItemFetchFailureAndEmptyFolder) {
  {
    CGetItemProgressLogic dialog;
    Prepare(dialog, "Nowhere");
    EXPECT_EQ(runner_.RunItemProgress(dialog), kFetchResultOk);
    ASSERT_EQ(runner_.errors.size(), 1u);
    EXPECT_EQ(runner_.errors[0], kFailedToAccessFolder);
  }
  CGetItemProgressLogic dialog;
  Prepare(dialog, "Empty");
  EXPECT_EQ(runner_.RunItemProgress(dialog), kFetchResultOk);
  EXPECT_EQ(dialog.GetProgressPos(), 0);
  EXPECT_EQ(dialog.GetCountText(), "0");
  EXPECT_EQ(runner_.errors.size(), 1u) << runner_.errors.back();
}

// A source that no worker serves (the type a dialog has before its opener sets one) ends the
// dialog at once instead of leaving it open for good.
TEST_F(FetchTest, ADialogWithoutAWorkerEndsAtOnce) {
  CGetItemProgressLogic dialog;
  Prepare(dialog, "Inbox");
  dialog.m_nSourceNodeType = kSourceUnset;
  EXPECT_EQ(runner_.RunItemProgress(dialog), kFetchResultOk);
  EXPECT_EQ(list_.records, 0);
}

TEST(FetchArithmetic, ItemBarAndFolderActivityBar) {
  const struct {
    int64_t count, total;
    int pos;
  } items[] = {
      {0, 10, 0}, {1, 0, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 0}, {4, 3, 0},
      {999, 1000, 99},
      // Past 2^31 / 100 items a 32-bit product would overflow.
      {30'000'000, 40'000'000, 75}, {2'147'483'000, 2'147'483'647, 99},
  };
  for (const auto& c : items) EXPECT_EQ(CGetItemProgressLogic::ProgressPosFor(c.count, c.total), c.pos) << c.count;

  std::vector<int> run;
  for (int pos = 0, i = 0; i < 23; ++i) run.push_back(pos = CGetFolderProgressLogic::NextTimerPos(pos));
  const std::vector<int> expected = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60,
                                     65, 70, 75, 80, 85, 90, 95, 99, 10, 15, 20};
  EXPECT_EQ(run, expected);
}

// Opening a backup PST file node loads the store root folder and the whole hierarchy under it;
// loading again from a folder below replaces them, never doubles them. The folder bar moves on
// its timer while the dialog is open.
TEST_F(FetchTest, FolderLoadingFillsTheFileNodeOnceAndReloadsWithoutDuplicates) {
  BackupTree world(pst_);
  RecordingFrame frame(world.tree, &session_);
  ASSERT_TRUE(world.tree.DeleteItem(world.tree.GetChildItem(world.file)));  // the frame drops the placeholder
  SetLastStatusText("an earlier failure");
  LoadBackupStoreFolders(frame, world.tree, runner_, world.file, pst_, true);
  ASSERT_EQ(world.tree.GetChildCount(world.file), 1u);
  const ui::TreeItem storeRoot = world.tree.GetChildItem(world.file);
  EXPECT_EQ(world.tree.GetItemData(storeRoot), kNodeStore);
  ASSERT_NE(world.Folder("Inbox"), 0u);
  EXPECT_EQ(world.tree.GetChildCount(storeRoot), 4u);  // Deleted Items, Inbox, Small, Empty
  EXPECT_EQ(GetLastStatusText(), "") << "the folder fetch starts from a clear status";

  LoadBackupStoreFolders(frame, world.tree, runner_, world.Folder("Small"), "Small", true);
  ASSERT_EQ(world.tree.GetChildCount(world.file), 1u);
  EXPECT_EQ(world.tree.GetChildCount(world.tree.GetChildItem(world.file)), 4u);
  EXPECT_TRUE(runner_.errors.empty());

  // A node with no backup PST file above it loads nothing.
  LoadBackupStoreFolders(frame, world.tree, runner_, world.directory, "", true);
  EXPECT_EQ(world.tree.GetChildCount(world.directory), 1u);

  // The activity bar, on its 400 ms timer: held open by an unanswered question long enough.
  int positionWhileOpen = 0;
  runner_.askStop = [&](CFetchProgressDialog& dialog) {
    win::PumpingSleep(900);
    positionWhileOpen = dialog.GetProgressPos();
    return false;
  };
  runner_.started = [](CFetchProgressDialog& dialog) { dialog.Cancel(); };
  LoadBackupStoreFolders(frame, world.tree, runner_, world.file, pst_, true);
  EXPECT_GE(positionWhileOpen, 5);
}

// A folder worker's failure: a message box when its opener asked for one, else only the status
// text. The fetch here is a stand-in worker that fails with a text.
class FailingFolderFetch : public CGetFolderProgressLogic {
 protected:
  void Work(std::string& error) override { error = "Failed to open the store."; }
};

TEST_F(FetchTest, FolderFailureGoesToABoxOrToTheStatusText) {
  for (const bool show : {true, false}) {
    CHeadlessFetchRunner runner;
    FailingFolderFetch dialog;
    ui::TreeModel tree;
    dialog.m_pTree = &tree;
    dialog.m_pSession = &session_;
    dialog.m_nSourceNodeType = kSourceBackupDirectory;
    dialog.m_bShowErrors = show;
    SetLastStatusText("");
    EXPECT_EQ(runner.RunFolderProgress(dialog), kFetchResultOk);
    EXPECT_EQ(runner.errors.size(), show ? 1u : 0u);
    EXPECT_EQ(GetLastStatusText(), show ? "" : "Failed to open the store.");
  }
}

}  // namespace

namespace {

// The loading's walk to the backup PST file node: the node itself or its nearest ancestor of the
// type, the top level included.
TEST(FolderTreeWalks, NearestNodeOfATypeAtOrAbove) {
  ui::TreeModel tree;
  const auto add = [&tree](const std::string& text, int code, ui::TreeItem parent) {
    const ui::TreeItem item = tree.InsertItem(text, code, code, parent);
    tree.SetItemData(item, code);
    return item;
  };
  const ui::TreeItem root = add("Backup Directory", 16, 0);
  const ui::TreeItem directory = add("Backups - (/b)", 17, root);
  const ui::TreeItem file = add("/b/one.pst", 25, directory);
  const ui::TreeItem calendar = add("Dates", 1, add("Inbox", 3, add("Root", 12, file)));
  EXPECT_EQ(fetch_walks::FindNodeOfTypeAtOrAbove(tree, calendar, 25), file);
  EXPECT_EQ(fetch_walks::FindNodeOfTypeAtOrAbove(tree, file, 25), file);
  EXPECT_EQ(fetch_walks::FindNodeOfTypeAtOrAbove(tree, calendar, 16), root);
  EXPECT_EQ(fetch_walks::FindNodeOfTypeAtOrAbove(tree, directory, 25), 0u);
  EXPECT_EQ(fetch_walks::FindNodeOfTypeAtOrAbove(tree, 0, 25), 0u);
}

}  // namespace
