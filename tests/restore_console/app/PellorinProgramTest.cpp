// Pellorin as a real program under the private X display, in a private program folder with a
// private configuration, runtime and temporary folder: it comes up titled "Ridado Pellorin" and
// leaves a picture of its main window; the backup console's restore command starts it, and a
// second start says "Another instance running." and ends without touching the first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "backup_console/app/ConsoleLogic.h"
#include "platform/win/process/Process.h"
#include "restore_console/bindings/KelbrinWrapper.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

class TempFolderScope : public testing_support::FolderVariableScope {
 public:
  TempFolderScope() : FolderVariableScope("TMPDIR") {}
};

class PellorinProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    program_.Install("Pellorin", QV_RESTORE_PROGRAM);
    program_.Install("Kelbrin.Dll", QV_KELBRIN_LIBRARY);
  }
  void TearDown() override {
    for (int pid : consoles_) {
      if (win::IsProcessRunning(pid)) {
        EXPECT_TRUE(win::EndSuiteProcess(pid, {"Pellorin"}, 3000));
      }
    }
  }
  // Runs the console to its end; its exit code, or -1 when it did not end normally.
  int RunToEnd(const std::vector<std::string>& args) {
    std::string command = "timeout 120 '" + program_ / "Pellorin" + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " > '" + out_ / "out.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  testing_support::RuntimeFolderScope runtime_;
  testing_support::ConfigHomeScope config_;
  TempFolderScope temp_;
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir out_;
  std::vector<int> consoles_;
};

TEST_F(PellorinProgram, ComesUpTitledWithTheProductAndPicturesItsMainWindow) {
  const std::string folder = std::string(QV_SCREENSHOT_FOLDER) + "/pellorin";
  std::filesystem::remove_all(folder);
  const std::string log = out_ / "console.log";
  ASSERT_EQ(RunToEnd({"--screenshots", folder, "--test-log", log}), 0) << testing_support::ReadTextFile(out_ / "out.txt");
  // The PST session opened (no Outlook message); with no backup directory known, start-up opens
  // the Add Backup Directory dialog by itself.
  EXPECT_EQ(testing_support::ReadTextFile(log), "dialog|Add Backup Directory\ntitle|Ridado Pellorin\n");
  for (const char* screen : {"1024x768", "1400x900"})
    EXPECT_GT(std::filesystem::file_size(folder + "/pellorin-" + screen + "-main.png"), 1000u) << screen;
}

TEST_F(PellorinProgram, TheBackupConsoleStartsItAndASecondStartSaysAnotherInstanceRuns) {
  int first = 0;
  FrameDesktop desktop;
  desktop.startProgram = [&](const std::string& program, std::string& error) {
    return win::StartSuiteProgram(program, {}, &first, error);
  };
  MainFrameLogic console(desktop);
  std::vector<std::string> notAvailable;
  console.StartRestoreConsole([&](const std::string& what) { notAvailable.push_back(what); });
  ASSERT_TRUE(notAvailable.empty());
  ASSERT_NE(first, 0);
  consoles_.push_back(first);

  // The first copy opens its PST session in the temporary folder once its window is up (and its
  // guard taken).
  ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(CKelbrinWrapper::GetScratchPstPath()); }));
  const std::string log = out_ / "second.log";
  EXPECT_NE(RunToEnd({"--test-log", log}), 0);
  EXPECT_EQ(testing_support::ReadTextFile(log), "box|Ridado Pellorin|Another instance running.\n");
  EXPECT_TRUE(win::IsProcessRunning(first));
}

}  // namespace
