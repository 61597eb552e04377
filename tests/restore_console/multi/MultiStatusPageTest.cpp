// The multi-mailbox status page without a display: what keeps a run from starting, what reaches
// the mapped-mailbox worker, and a run on the real host thread whose worker loses an item and is
// held by the stop question: the end text says both, and the worker heard every stop state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <mutex>

#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/multi/MultiStatusPage.h"

namespace {

using namespace restore;

// Stands in for the mapped-mailbox worker: one folder row with a failed item, then it waits for
// the page's stop words as the real walker does between items.
class FailingWorker : public CExportWorkerDialog {
 public:
  // The page creates the worker through a factory, so the test has no instance to talk to; these
  // members are static for that reason. The flag is atomic because the test sets it and the worker
  // reads it on the host thread.
  static inline std::atomic<bool> waitForStop{false};
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline std::vector<int32_t> heard;  // the stop states it saw, each change once

 protected:
  // The seven cells match the seven columns the page sets up. The 1 among the counts is the failed
  // item that the end text must report, even though the row itself is marked completed.
  void ExportWorkerProc() override {
    StatusGrid->AddRow({ui::Cell(std::string("From Source \"a.pst\" To Target\"anna\" ")), ui::Cell(std::string("Inbox")),
                        ui::Cell(int32_t{3}), ui::Cell(int32_t{2}), ui::Cell(int32_t{0}), ui::Cell(int32_t{1}),
                        ui::Cell(std::string(kStatusRowCompleted))});
    StatusTextWnd->Set(FormatProcessCounter(3, 3));
    // With waitForStop off the loop is skipped and the run ends by itself; with it on, only a stop
    // request ends it.
    while (waitForStop && !IsStopRequested()) {
      {
        // The lock covers just the recording and is released before the pause below. The stop
        // question waits on the same lock, so a worker holding it while paused would block the
        // test for good.
        std::lock_guard<std::mutex> guard(lock);
        const int32_t state = GetStopProcessState();
        // Comparing with the last entry keeps the list short while the loop spins, yet a state
        // that comes back after another one is recorded again.
        if (heard.empty() || heard.back() != state) heard.push_back(state);
      }
      changed.notify_all();
      WaitWhileWorkerPaused();
      std::this_thread::yield();
    }
  }
};

// Turns the completion message into a callback. It runs on the thread that dispatches the window's
// messages, here the test's own, so the callback can write to local variables without a lock.
class EndWindow : public win::CMessageWindow {
 public:
  explicit EndWindow(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  // Destroying the window in this destructor body means the callback member still exists if a
  // message arrives during it.
  ~EndWindow() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == WM_EXPORT_COMPLETE) onEnd_();
    return 0;
  }

 private:
  std::function<void()> onEnd_;
};

class MultiStatusPageTest : public ::testing::Test {
 protected:
  // Registering FailingWorker under the live multi-mailbox kind makes the page create it through
  // its normal path, so the page code under test needs no special case.
  MultiStatusPageTest() {
    rdo::RegisterOutlookObjects();
    kinds_.Add({kProcessLiveMultiMailbox, "CDlgExportPSTMultipleInLEMultiMailbox", 290,
                [] { return std::make_unique<FailingWorker>(); }});
  }
  MultiStatusInputs Inputs() {
    MultiStatusInputs inputs;
    // StartRun refuses a null store session, so any non-null address will do. The pointer does not
    // lead to a real object and must not be followed.
    inputs.StoreSession = reinterpret_cast<CBackupStoreSession*>(&session_);
    inputs.SourceTree = reinterpret_cast<CSourceFolderTree*>(&session_);
    inputs.TargetOwner = [this] { return &target_; };
    inputs.MappingGrid = &mapping_;
    inputs.FolderList = {"Inbox"};
    inputs.FolderListSwitch = 1;
    inputs.ServerName = "Office 365";
    return inputs;
  }
  // Keeps a copy of what the page hands to the worker, for the test to compare later, and returns
  // true so that the run goes on.
  bool Apply(CExportWorkerDialog&, const LiveRunOptions& options) {
    applied_ = options;
    return true;
  }

  CExportWorkerKinds kinds_;
  int session_ = 0;  // the worker of these tests touches neither
  CLiveMailboxTarget target_;
  CMailboxMappingGrid mapping_;
  LiveRunOptions applied_;
  ui::GridModel grid_;
  ui::SharedText status_;
};

// Each case starts from the complete inputs and spoils one thing. The order matters: the target is
// logged on only in the last case, since doing it earlier would leave "a target not logged on"
// without its reason to fail.
TEST_F(MultiStatusPageTest, RunThatCannotStartSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(MultiStatusInputs&)> change;
    std::string reason;
  };
  const Case cases[] = {
      {"another source kind", [](MultiStatusInputs& in) { in.SourceKind = 25; }, kMultiNoSourceText},
      {"no store session", [](MultiStatusInputs& in) { in.StoreSession = nullptr; }, kMultiNoSourceText},
      {"no target", [](MultiStatusInputs& in) { in.TargetOwner = nullptr; }, kMultiNoTargetText},
      {"a target not logged on", [](MultiStatusInputs&) {}, kMultiNoTargetText},
      {"no mapping", [this](MultiStatusInputs& in) {
         // The target check comes before the mapping check, so without this logon the reason would
         // be the missing target. A failing ASSERT leaves only this lambda, not the whole test.
         ASSERT_TRUE(target_.Session.CreateDispatch(rdo::kSessionProgId));
         in.MappingGrid = nullptr;
       },
       kMultiNoMappingText},
  };
  for (const Case& c : cases) {
    CExportMultipleMailboxInLiveStatusPage page(kinds_, [this](CExportWorkerDialog& w, const LiveRunOptions& o) {
      return Apply(w, o);
    });
    MultiStatusInputs inputs = Inputs();
    c.change(inputs);
    std::string reason;
    // The page is new for each case, so a refused start cannot affect the next one.
    EXPECT_FALSE(page.StartRun(inputs, grid_, status_, {}, nullptr, reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_EQ(page.IsRunFinished(), 1) << c.what << ": the wizard may close";
    EXPECT_EQ(status_.Get(), "Process 0 of 0 Item");
  }
}

TEST_F(MultiStatusPageTest, RunOnTheHostThreadEndsWithItsFailuresAndHearsTheStopQuestion) {
  ASSERT_TRUE(target_.Session.CreateDispatch(rdo::kSessionProgId));
  // The grid gets columns but no rows: that is enough to start a run, and the lookup further down
  // must then find no target.
  mapping_.Model().InsertColumn({"PST File", 100});
  mapping_.Model().InsertColumn({"Target Mailbox", 100});
  struct Case {
    const char* what;
    bool stopWithYes;
    std::string end;
  };
  const Case cases[] = {
      {"the run ends by itself", false, "Process completed with errors (failed items: 1, folders with errors: 0)"},
      {"the user stops it", true, "Process has been stopped by the user (failed items: 1, folders with errors: 0)"},
  };
  for (const Case& c : cases) {
    // Both statics are set before StartRun, because the worker may read them as soon as its thread
    // runs.
    FailingWorker::waitForStop = c.stopWithYes;
    FailingWorker::heard.clear();
    ui::GridModel grid;
    CExportMultipleMailboxInLiveStatusPage page(kinds_, [this](CExportWorkerDialog& w, const LiveRunOptions& o) {
      return Apply(w, o);
    });
    page.SetUpGrid(grid);
    ASSERT_EQ(grid.GetColumnCount(), 7);
    // The first column has zero width, so the row's source and target text is stored but not seen.
    // The report columns checked at the end, 1 to 6, leave it out as well.
    EXPECT_EQ(grid.GetColumn(0).width, 0);
    std::string end;
    // The end text is fetched when the completion message arrives, and a non-empty text is also
    // what ends the message loop below.
    EndWindow window([&] { end = page.OnExportComplete(grid); });
    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(page.ConfirmStopBeforeClose(nullptr)) << "nothing runs yet";
    std::string reason;
    ASSERT_TRUE(page.StartRun(Inputs(), grid, status_, window.m_hWnd, nullptr, reason)) << reason;
    EXPECT_EQ(applied_.Target, &target_);
    EXPECT_EQ(applied_.ExportMode, kTargetOffice365Mailbox);
    EXPECT_EQ(applied_.MappingGrid, &mapping_.Model());
    EXPECT_EQ(applied_.FolderList, std::vector<std::string>{"Inbox"});
    EXPECT_EQ(applied_.ServerName, "Office 365");
    ASSERT_TRUE(applied_.MappingLookup);
    // An id without a mapping must give an empty target, not some other mailbox.
    EXPECT_FALSE(applied_.MappingLookup(12345).target);

    if (c.stopWithYes) {
      std::vector<std::string> asked;
      // While the question is open the worker holds; Yes stops it and the wizard stays open.
      EXPECT_FALSE(page.ConfirmStopBeforeClose([&](const std::string& q) {
        asked.push_back(q);
        std::unique_lock<std::mutex> guard(FailingWorker::lock);
        FailingWorker::changed.wait(guard, [] { return !FailingWorker::heard.empty() && FailingWorker::heard.back() == 2; });
        return true;
      }));
      EXPECT_EQ(asked, std::vector<std::string>{kRestoreStopQuestion});
      EXPECT_FALSE(page.Buttons().cancelEnabled);
    }
    // Completion comes as a window message, so the end text stays empty until this thread
    // dispatches it. Waiting without this loop would never finish.
    win::MSG msg;
    while (end.empty() && win::GetMessage(msg)) win::DispatchMessage(msg);
    if (c.stopWithYes) {
      std::lock_guard<std::mutex> guard(FailingWorker::lock);
      const std::vector<int32_t>& heard = FailingWorker::heard;
      EXPECT_NE(std::find(heard.begin(), heard.end(), kRunStatePaused), heard.end()) << "held while asked";
    }
    // Both endings carry the same failure counts and differ only in their opening words, so a stop
    // by the user must not hide the failed item.
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(page.IsRunFinished(), 1);
    EXPECT_TRUE(page.ConfirmStopBeforeClose(nullptr)) << "a finished run lets the wizard close";
    EXPECT_EQ(status_.Get(), "Process 3 of 3 Item");
  }
  EXPECT_EQ(MultiStatusPageShape().reportColumns, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
