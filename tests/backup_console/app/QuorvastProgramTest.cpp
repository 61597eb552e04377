// Quorvast as a real program under the private X display, in a private program folder with a
// private configuration and runtime folder (a fresh machine: no settings and no data files). It
// shows each tab and leaves a picture of each page in the build's screenshots folder; the tab
// activations start the scheduler installed beside it; a second start says "Another instance
// running." and ends, and a start after the first console ended succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "common/control/SchedulerLink.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class QuorvastProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_SKIP_WITHOUT_DISPLAY();
    program_.Install("Quorvast", QV_CONSOLE_PROGRAM);
    program_.Install("Durnik", QV_SCHEDULER_PROGRAM);
  }
  void TearDown() override {
    // The consoles first (a tab switch would start the scheduler again), then the scheduler, while
    // its file is still there: only a process of a program in the program folder may be ended.
    for (int pid : consoles_) {
      if (win::IsProcessRunning(pid)) {
        EXPECT_TRUE(win::EndSuiteProcess(pid, {"Quorvast"}, 3000));
      }
    }
    if (win::HWND window = win::FindWindowByTitle(kSchedulerWindowTitle)) {
      EXPECT_TRUE(win::EndSuiteProcess(win::GetWindowProcessId(window), {"Durnik"}, 3000));
    }
  }
  // Runs the console to its end; its exit code, or -1 when it did not end normally.
  int RunToEnd(const std::vector<std::string>& args) {
    std::string command = "timeout 120 '" + program_ / "Quorvast" + "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " > '" + out_ / "out.txt" + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int StartConsole(const std::vector<std::string>& args) {
    int pid = 0;
    std::string error;
    EXPECT_TRUE(win::StartSuiteProgram("Quorvast", args, &pid, error)) << error;
    consoles_.push_back(pid);
    return pid;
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
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir out_;
  std::vector<int> consoles_;
};

TEST_F(QuorvastProgram, EveryTabIsShownAndPicturedAndTheTabsStartTheScheduler) {
  const std::string folder = std::string(QV_SCREENSHOT_FOLDER) + "/quorvast";
  std::filesystem::remove_all(folder);
  const std::string log = out_ / "console.log";
  ASSERT_EQ(RunToEnd({"--screenshots", folder, "--test-log", log}), 0) << ReadText(out_ / "out.txt");

  // Each page on a small screen and on a common desktop's.
  const auto names = testing_support::ListNames(folder);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "quorvast-1024x768-0-dashboard.png", "quorvast-1024x768-1-connect-office-365.png",
                       "quorvast-1024x768-2-backup-directory.png", "quorvast-1024x768-3-backup-jobs.png",
                       "quorvast-1400x900-0-dashboard.png", "quorvast-1400x900-1-connect-office-365.png",
                       "quorvast-1400x900-2-backup-directory.png", "quorvast-1400x900-3-backup-jobs.png"}));
  for (const auto& name : names) EXPECT_GT(std::filesystem::file_size(folder + "/" + name), 1000u) << name;
  // The frame carries the application's name as its title. On a machine without data, the Connect
  // Office 365 tab asks for a first project, the Backup Directory tab for a first directory, and the
  // Backup Jobs tab for a first job with the create-job wizard (once on each screen).
  const std::string asked = "dialog|Create Project\ndialog|Add Backup Directory\ndialog|Create New Backup Job\n";
  EXPECT_EQ(ReadText(log), "title|Ridado Quorvast\n" + asked + asked);
  // Switching to the working tabs made sure the scheduler runs.
  EXPECT_TRUE(WaitUntil([] { return static_cast<bool>(win::FindWindowByTitle(kSchedulerWindowTitle)); }));
}

TEST_F(QuorvastProgram, TheConnectTabListsAProjectMadeOnDiskAndAsksForNoNewOne) {
  // A project with its mailbox list, written as the console writes them.
  std::string error;
  ExchangeList mailboxes;
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = "Office 365";
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strDisplayName = "Alice";
  mailbox->strEmailAddress = "alice@contoso.example";
  entry->mailboxes.push_back(std::move(mailbox));
  mailboxes.push_back(std::move(entry));
  auto project = std::make_unique<ST_PROJECT_NAME>();
  project->strProjectName = "Contoso";
  project->strProjectId = "{00000000-0000-0000-0000-000000000001}";
  project->strServer = "https://outlook.office365.com";
  project->strUserName = "admin@contoso.example";
  project->strPassword = "secret";
  project->strMailboxListPath = NewProjectMailboxListPath();
  project->dtCreated = project->dtModified = 46000.5;
  ASSERT_TRUE(SaveMailboxListFile(project->strMailboxListPath, mailboxes, error)) << error;
  ProjectList projects;
  projects.projects.push_back(std::move(project));
  ASSERT_TRUE(SaveProjectListFile(GetProjectListFilePath(), projects, error)) << error;

  const std::string folder = std::string(QV_SCREENSHOT_FOLDER) + "/quorvast-with-project";
  std::filesystem::remove_all(folder);
  const std::string log = out_ / "console.log";
  ASSERT_EQ(RunToEnd({"--screenshots", folder, "--test-log", log}), 0) << ReadText(out_ / "out.txt");
  EXPECT_GT(std::filesystem::file_size(folder + "/quorvast-1024x768-1-connect-office-365.png"), 1000u);
  EXPECT_EQ(ReadText(log).find("Create Project"), std::string::npos) << ReadText(log);
}

TEST_F(QuorvastProgram, ASecondStartSaysAnotherInstanceRunsAndEnds) {
  const std::string firstLog = out_ / "first.log";
  const int first = StartConsole({"--test-log", firstLog});
  ASSERT_TRUE(WaitUntil([&] { return ReadText(firstLog) == "title|Ridado Quorvast\n"; })) << ReadText(firstLog);

  const std::string secondLog = out_ / "second.log";
  EXPECT_NE(RunToEnd({"--test-log", secondLog}), 0);
  EXPECT_EQ(ReadText(secondLog), "box|Ridado Quorvast|Another instance running.\n");
  EXPECT_TRUE(win::IsProcessRunning(first));  // the running console is not touched
  EXPECT_EQ(ReadText(firstLog), "title|Ridado Quorvast\n");

  ASSERT_TRUE(win::EndSuiteProcess(first, {"Quorvast"}, 5000));
  const std::string thirdLog = out_ / "third.log";
  StartConsole({"--test-log", thirdLog});
  EXPECT_TRUE(WaitUntil([&] { return ReadText(thirdLog) == "title|Ridado Quorvast\n"; })) << ReadText(thirdLog);
}

}  // namespace
