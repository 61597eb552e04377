// The run host with a worker kind of the test's own that copies numbered items on real copy
// threads from the restore workers' slot pool. The copy threads wait until the worker procedure
// has returned before they finish, so a completion notice sent before the worker's own things are
// released would meet copies still running. The page's stop question is answered through a window
// on the worker thread, which only a worker waiting in its pause handles: the answer therefore
// always arrives while the worker is paused.
#include "restore_console/export/run/ExportRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/logic/UiThread.h"
#include "platform/win/Waits.h"
#include "restore_console/workers/WorkerSlot.h"

namespace {

enum class Action {
  None,
  AskThenGoOn,    // the page pauses at the item and the user answers No
  AskThenStop,    // the page pauses at the item and the user answers Yes
  SelfStop,       // the worker cannot go on at the item and stops itself
  AskAtEnd,       // the question opens as the procedure ends; the user answers later
  RefuseStart,    // the worker's preparation fails: no procedure runs
};

// What the run did, seen by the test after the worker is gone.
struct RunLog {
  std::mutex lock;
  std::vector<int> copied;
  std::atomic<int> copiesRunning{0};
  std::atomic<int> copiesStarted{0};
  std::atomic<bool> answered{false};
  bool closedBeforeAnswer = false;
  std::atomic<bool> promptOnUiThread{false};
};

struct Script {
  int items = 0;
  Action action = Action::None;
  int actAt = -1;
  int32_t answer = kRunStateRun;
};

constexpr win::UINT kAnswerNote = win::WM_USER + 901;

// The window through which the page's answer reaches a paused worker.
class AnswerWindow : public win::CMessageWindow {
 public:
  explicit AnswerWindow(CExportRunControl& control) : m_control(control) { Create(); }
  ~AnswerWindow() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) override {
    if (message == kAnswerNote) Answer(m_control, static_cast<int32_t>(wParam));
    return 0;
  }
  static void Answer(CExportRunControl& control, int32_t answer) {
    if (answer == kRunStateStop) control.RequestWorkerStop();
    control.SetStopProcessFlag(answer);
  }

 private:
  CExportRunControl& m_control;
};

class CopyingWorker : public CExportWorkerDialog {
 public:
  CopyingWorker(const Script& script, RunLog& log) : m_script(script), m_log(log) {}

 protected:
  bool OnInitDialog() override {
    if (!CExportWorkerDialog::OnInitDialog() || m_script.action == Action::RefuseStart) return false;
    m_pool = std::make_unique<CWorkerSlotPool>(kMaxWorkerSlots);
    return true;
  }

  void ExportWorkerProc() override {
    AnswerWindow answers(*RunControl);
    std::thread page;
    for (int i = 0; i < m_script.items; ++i) {
      if (i == m_script.actAt) Act(answers, page);
      if (IsStopRequested() || WaitWhileWorkerPaused() != kRunStateRun) break;
      CWorkerSlot& slot = m_pool->AcquireFreeSlot();
      slot.m_event.ResetEvent();
      ++m_log.copiesStarted;
      ++m_log.copiesRunning;
      m_copies.push_back(win::BeginWorkerThread([this, &slot, i] {
        CSlotFreeGuard<CWorkerSlot> free(slot);
        win::WaitForEvent(m_procEnded, win::INFINITE);
        {
          std::lock_guard<std::mutex> hold(m_log.lock);
          m_log.copied.push_back(i);
        }
        --m_log.copiesRunning;
        return 0;
      }));
    }
    if (page.joinable()) page.join();
    const int answer = Prompt("Items copied", "", ui::MsgButtons::Ok);
    EXPECT_EQ(answer, ui::IDOK);
    if (m_script.action == Action::AskAtEnd) SetStopProcessFlag(kRunStatePaused);
    m_procEnded.SetEvent();
  }

  win::LRESULT OnMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == WM_EXPORT_COMPLETE && m_script.action == Action::AskAtEnd) {
      // The answer queues behind the end: only a close that waits for it lets it through.
      win::PostMessage(GetSafeHwnd(), kAnswerNote, 0, 0);
      CExportWorkerDialog::OnMessage(message, wParam, lParam);
      m_log.closedBeforeAnswer = !m_log.answered;
      return 0;
    }
    if (message == kAnswerNote) {
      m_log.answered = true;
      AnswerWindow::Answer(*RunControl, m_script.answer);
      return 0;
    }
    return CExportWorkerDialog::OnMessage(message, wParam, lParam);
  }

 private:
  void Act(AnswerWindow& answers, std::thread& page) {
    switch (m_script.action) {
      case Action::AskThenGoOn:
      case Action::AskThenStop: {
        SetStopProcessFlag(kRunStatePaused);
        const win::HWND target = answers.m_hWnd;
        const int32_t answer = m_script.answer;
        // Handled only while this thread waits in its pause.
        page = std::thread([target, answer] { win::SendMessage(target, kAnswerNote, static_cast<win::WPARAM>(answer), 0); });
        break;
      }
      case Action::SelfStop:
        SetStopProcessFlag(kRunStateStop);
        RequestWorkerStop();
        break;
      default:
        break;
    }
  }

  Script m_script;
  RunLog& m_log;
  win::CEvent m_procEnded{true, false};
  // Declared before the pool so that they are joined after it has waited for every slot.
  std::vector<std::unique_ptr<win::CWinThread>> m_copies;
  std::unique_ptr<CWorkerSlotPool> m_pool;
};

constexpr int kFakeProcess = kProcessSaveItems;

CExportWorkerKinds KindsFor(const Script& script, RunLog& log) {
  CExportWorkerKinds kinds;
  kinds.Add({kFakeProcess, "CopyingWorker", 287, [&script, &log] { return std::make_unique<CopyingWorker>(script, log); }});
  return kinds;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> values;
  for (int i = from; i < to; ++i) values.push_back(i);
  return values;
}

class ExportRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ui::BecomeUiThread()); }
  void TearDown() override { ui::LeaveUiThread(); }
};

TEST_F(ExportRunTest, StopProtocolEndsEveryRunWithOneNoticeAfterEveryCopy) {
  struct Case {
    const char* name;
    Script script;
    std::vector<int> copied;
    int32_t endState;
    bool stopRequested;
  };
  const Case cases[] = {
      {"runs through", {8, Action::None, -1, kRunStateRun}, Range(0, 8), kRunStateRun, false},
      {"no items", {0, Action::None, -1, kRunStateRun}, {}, kRunStateRun, false},
      {"pause then No skips nothing", {8, Action::AskThenGoOn, 3, kRunStateRun}, Range(0, 8), kRunStateRun, false},
      {"pause then Yes stops at the poll", {8, Action::AskThenStop, 3, kRunStateStop}, Range(0, 3), kRunStateStop, true},
      {"pause at the first item then Yes", {8, Action::AskThenStop, 0, kRunStateStop}, {}, kRunStateStop, true},
      {"worker stops itself", {8, Action::SelfStop, 5, kRunStateStop}, Range(0, 5), kRunStateStop, true},
      {"ends while asking, then No", {4, Action::AskAtEnd, -1, kRunStateRun}, Range(0, 4), kRunStateRun, false},
      {"ends while asking, then Yes", {4, Action::AskAtEnd, -1, kRunStateStop}, Range(0, 4), kRunStateStop, true},
      {"preparation fails", {4, Action::RefuseStart, -1, kRunStateRun}, {}, kRunStateRun, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLog log;
    const CExportWorkerKinds kinds = KindsFor(c.script, log);
    std::shared_ptr<CExportRunControl> control;
    int runningAtNotice = -1;
    size_t copiedAtNotice = 0;
    const ExportRunResult result = RunExportHeadless(
        kinds, kFakeProcess,
        [&](CExportWorkerDialog& worker) {
          control = worker.RunControl;
          worker.Prompt = MakeUiThreadPrompt([&log](const std::string&, const std::string&, ui::MsgButtons) {
            log.promptOnUiThread = ui::IsUiThread();
            return static_cast<int>(ui::IDOK);
          });
        },
        [&] {
          runningAtNotice = log.copiesRunning;
          std::lock_guard<std::mutex> hold(log.lock);
          copiedAtNotice = log.copied.size();
        });
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.completions, 1);
    EXPECT_EQ(runningAtNotice, 0);
    EXPECT_EQ(copiedAtNotice, static_cast<size_t>(log.copiesStarted.load()));
    std::sort(log.copied.begin(), log.copied.end());
    EXPECT_EQ(log.copied, c.copied);
    EXPECT_EQ(log.promptOnUiThread.load(), c.script.action != Action::RefuseStart);
    // The page's copy of the stop words outlives the worker and holds the answer.
    ASSERT_TRUE(control);
    EXPECT_EQ(control->GetStopProcessState(), c.endState);
    EXPECT_EQ(control->IsStopRequested(), c.stopRequested);
    if (c.script.action == Action::AskAtEnd) {
      EXPECT_TRUE(log.answered);
      EXPECT_FALSE(log.closedBeforeAnswer);
    }
  }
}

TEST_F(ExportRunTest, OnlyTypesInTheTableMakeAWorker) {
  Script script{1};
  RunLog log;
  const CExportWorkerKinds kinds = KindsFor(script, log);
  for (int type : {0, kProcessExportPstFiles, kProcessSaveAttachments, 6, -1}) {
    SCOPED_TRACE(type);
    CThreadExportPSTMultiple host(kinds);
    ASSERT_TRUE(host.CreateThread(true));
    EXPECT_FALSE(host.SetProcessType(type));
    EXPECT_EQ(host.GetWorker(), nullptr);
    EXPECT_EQ(host.GetProcessType(), type);
    EXPECT_FALSE(RunExportHeadless(kinds, type, nullptr).started);
  }
  CThreadExportPSTMultiple host(kinds);
  EXPECT_TRUE(host.SetProcessType(kFakeProcess));
  EXPECT_NE(dynamic_cast<CopyingWorker*>(host.GetWorker()), nullptr);
  // A kind is in the table once.
  CExportWorkerKinds table = kinds;
  EXPECT_FALSE(table.Add({kFakeProcess, "Again", 287, [] { return std::unique_ptr<CExportWorkerDialog>(); }}));
  EXPECT_FALSE(table.Add({9, "NoFactory", 0, nullptr}));
}

TEST(ExportRunControlTest, AFolderStartClearsOnlyTheWorkersOwnStop) {
  struct Case {
    int32_t before;
    int32_t after;
  };
  for (const Case& c : {Case{kRunStateRun, kRunStateRun}, Case{kRunStateStop, kRunStateRun},
                        Case{kRunStatePaused, kRunStatePaused}}) {
    SCOPED_TRACE(c.before);
    CExportRunControl control;
    std::vector<int32_t> forwarded;
    control.SetForward([&forwarded](int32_t state) { forwarded.push_back(state); });
    control.SetStopProcessFlag(c.before);
    control.RequestWorkerStop();
    control.ClearStopAtFolderStart();
    EXPECT_EQ(control.GetStopProcessState(), c.after);
    EXPECT_EQ(forwarded.back(), c.after);  // the session follows the state
    EXPECT_TRUE(control.IsStopRequested());  // a confirmed stop is never lost
  }
}

TEST(ExportRunControlTest, WaitWhilePausedReturnsTheAnswerAndKeepsTheThreadsWindowsAnswering) {
  CExportRunControl control;
  EXPECT_EQ(control.WaitWhileWorkerPaused(), kRunStateRun);  // not paused: at once
  control.SetStopProcessFlag(kRunStatePaused);
  AnswerWindow answers(control);
  // The answer is a message sent to this thread's window: it is handled only by the wait's pump.
  std::thread page([target = answers.m_hWnd] {
    win::SendMessage(target, kAnswerNote, static_cast<win::WPARAM>(kRunStateStop), 0);
  });
  EXPECT_EQ(control.WaitWhileWorkerPaused(), kRunStateStop);
  page.join();
  EXPECT_TRUE(control.IsStopRequested());
}

}  // namespace
