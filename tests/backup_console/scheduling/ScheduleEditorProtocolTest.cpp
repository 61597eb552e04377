// The console's launcher and the real schedule editor Tandrel, in a private program folder and
// runtime folder: a fresh editor gets the look and then the request, a running one only the
// request; a missing program gives its message; the editor writes only schedule files in its
// schedule folder and takes only whole requests; the launcher's wait ends when the editor's
// process is gone. Tandrel answers its dialog through its test aid (TANDREL_TEST_ANSWER) and logs
// what it received (TANDREL_TEST_LOG).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "backup_console/scheduling/OpenScheduler.h"
#include "common/schedule/ScheduleEditRequest.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kLookOffice2007Blue = 32825;

class ScheduleEditorProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("TANDREL_TEST_LOG", log_.c_str(), 1);
    ::setenv("TANDREL_TEST_ANSWER", "ok", 1);
    ui::SetApplicationName("Ridado Quorvast");  // the console's, which the editor takes for its boxes
    ASSERT_TRUE(win::CreateDirectory(program_ / "SchData"));
    schedule_ = program_ / "SchData/{11111111-2222-3333-4444-555555555555}.dat";
  }
  void TearDown() override {
    ::unsetenv("TANDREL_TEST_LOG");
    ::unsetenv("TANDREL_TEST_ANSWER");
    for (int pid : pids_) {
      if (win::IsProcessRunning(pid)) ::kill(pid, SIGKILL);
      win::WaitForProcess(pid, 5000);
    }
  }
  void Install() {
    ASSERT_TRUE(win::CopyFile(QV_TANDREL_PROGRAM, program_ / "Tandrel", false));
    ASSERT_EQ(::chmod((program_ / "Tandrel").c_str(), 0755), 0);
  }
  // Starts the editor as the launcher would and waits for its window.
  win::HWND StartEditor() {
    int pid = 0;
    std::string error;
    EXPECT_TRUE(win::StartSuiteProgram("Tandrel", {}, &pid, error)) << error;
    pids_.push_back(pid);
    win::HWND window{};
    EXPECT_TRUE(gui_test::RunUntil([&] { return static_cast<bool>(window = win::FindWindowByTitle(kScheduleEditorWindowTitle)); }, 15000));
    return window;
  }
  std::string Log() {
    if (!win::PathExists(log_)) return std::string();
    const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(log_);
    return std::string(bytes.begin(), bytes.end());
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir temp_;
  std::string log_ = temp_ / "tandrel.log";
  std::string schedule_;
  std::vector<int> pids_;
};

TEST_F(ScheduleEditorProtocol, AFreshEditorGetsTheLookThenTheRequestAndWritesTheSchedule) {
  Install();
  CDlgOpenScheduler launcher(kLookOffice2007Blue, "", schedule_);
  launcher.DoModal();
  // The launcher's own window carried the title the editor looked for as its dialog's owner.
  EXPECT_EQ(Log(), "look|32825|5\ndialog|ok|owner:1\nrequest|edited|8196\n");
  ScheduleRecord saved;
  std::string error;
  ASSERT_TRUE(LoadScheduleFile(schedule_, saved, error)) << error;
  EXPECT_EQ(saved.kind, kScheduleDaily);
  // The copy served its one request and ends.
  EXPECT_TRUE(gui_test::RunUntil([] { return !win::FindWindowByTitle(kScheduleEditorWindowTitle); }));
}

TEST_F(ScheduleEditorProtocol, ARunningEditorGetsOnlyTheRequest) {
  Install();
  win::HWND editor = StartEditor();
  ASSERT_TRUE(editor);
  const int pid = win::GetWindowProcessId(editor);
  CDlgOpenScheduler launcher(kLookOffice2007Blue, "", schedule_);
  launcher.DoModal();
  EXPECT_EQ(Log(), "dialog|ok|owner:1\nrequest|edited|8196\n");
  EXPECT_EQ(win::WaitForProcess(pid, 10000), win::ProcessWaitResult::Exited);
}

TEST_F(ScheduleEditorProtocol, AMissingEditorGivesItsMessage) {
  std::vector<std::string> boxes;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDOK;
  });
  CDlgOpenScheduler launcher(kLookOffice2007Blue, "", schedule_);
  launcher.DoModal();
  // Without a schedule path nothing is started and nothing is said.
  CDlgOpenScheduler empty(kLookOffice2007Blue, "", "");
  empty.DoModal();
  ui::SetMessageBoxHook(previous);
  EXPECT_EQ(boxes, std::vector<std::string>{"Can not find \"Tandrel\". Please reinstall the software"});
  EXPECT_FALSE(win::PathExists(schedule_));
}

TEST_F(ScheduleEditorProtocol, TheEditorRefusesPathsOutsideItsScheduleFolderAndPartialRequests) {
  Install();
  win::HWND editor = StartEditor();
  ASSERT_TRUE(editor);
  const int pid = win::GetWindowProcessId(editor);
  ScheduleEditRequest request;
  request.applicationName = "Ridado Quorvast";
  request.newTitle = kScheduleEditorWindowTitle;
  request.schedulePath = temp_ / "outside.dat";
  const auto bytes = request.ToBytes();
  win::LRESULT unused = 0;
  // One byte short: no request, the editor stays.
  ASSERT_TRUE(win::SendCopyData(editor, kScheduleEditRequestCode, bytes.data(), 8195, &unused));
  ASSERT_TRUE(win::SendCopyData(editor, kScheduleEditRequestCode, bytes.data(), 8196, &unused));
  EXPECT_EQ(Log(), "request|ignored|8195\nrequest|path-refused|8196\n");
  EXPECT_FALSE(win::PathExists(request.schedulePath));
  EXPECT_EQ(win::WaitForProcess(pid, 10000), win::ProcessWaitResult::Exited);
}

TEST_F(ScheduleEditorProtocol, TheLaunchersWaitEndsWhenTheEditorIsGone) {
  Install();
  ::unsetenv("TANDREL_TEST_ANSWER");  // the dialog stays open on the screen
  win::HWND editor = StartEditor();
  ASSERT_TRUE(editor);
  const int pid = win::GetWindowProcessId(editor);
  // Once the request has renamed the editor's window its dialog is open; then the editor dies.
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (win::FindWindowByTitle(kScheduleEditorWindowTitle) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(200ms);
    killed = ::kill(pid, SIGKILL) == 0;
  });
  CDlgOpenScheduler launcher(kLookOffice2007Blue, "", schedule_);
  launcher.DoModal();
  killer.join();
  EXPECT_TRUE(killed);
  EXPECT_EQ(Log(), "");  // it died with its dialog open: nothing answered, nothing written
  EXPECT_FALSE(win::PathExists(schedule_));
}

}  // namespace
