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
#include <memory>
#include <thread>

#include "backup_console/app/ConsoleLogic.h"
#include "common/paths/PathFunctions.h"
#include "common/records/BackupDirectory.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/Files.h"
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

// The working files of a console that was killed: its session's temporary profile (which had become
// the default) with its PST, and the folders of its last preview and opened items, are removed by
// the next start, and only they.
TEST_F(PellorinProgram, TheNextStartRemovesWhatAKilledConsoleLeftBehind) {
  // A backup directory the catalogue knows, with one backup PST: start-up inserts it, and the
  // session that reads it logs on through a temporary profile of its own.
  const std::string backups = program_ / "Sicherung";
  ASSERT_TRUE(win::CreateDirectory(backups));
  {
    std::string error;
    auto store = pst::PstStore::Create(backups + "/anna@qv.test.pst", "anna@qv.test", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
    CBackupDirectoryCatalog catalog;
    auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
    entry->strName = "Anna";
    entry->strPath = backups;
    catalog.AddEntry(std::move(entry));
    ASSERT_TRUE(catalog.Save(error)) << error;
  }
  // The temporary profiles of the suite, and a profile of the user's own that must stay.
  const auto suiteProfiles = [] {
    std::vector<profiles::Profile> found;
    profiles::ProfileList list;
    std::string error;
    if (!profiles::ProfileStore().Load(list, error)) return found;
    for (const profiles::Profile& p : list.profiles)
      if (p.name.size() == 38 && p.name.front() == '{') found.push_back(p);
    return found;
  };
  std::string error;
  ASSERT_TRUE(profiles::ProfileStore().Change(
      [](profiles::ProfileList& list, std::string&) {
        profiles::Profile own;
        own.id = CreateGUIDText();
        own.name = "Outlook";
        list.profiles.push_back(own);
        return true;
      },
      error))
      << error;

  int first = 0;
  ASSERT_TRUE(win::StartSuiteProgram("Pellorin", {}, &first, error)) << error;
  consoles_.push_back(first);
  std::vector<profiles::Profile> left;
  ASSERT_TRUE(WaitUntil([&] {
    left = suiteProfiles();
    return left.size() == 1 && !left[0].services.empty() && win::PathExists(left[0].services[0].pstPath);
  }, 60s)) << "the first console's session never logged on";
  const std::string leftPst = left[0].services[0].pstPath;
  // What its last preview and opened item left in the private temporary folder.
  const std::string preview = GetTempFolderPath() + "/VexmoorPreview";
  const std::string opened = GetTempFolderPath() + "/OpenLiveItem";
  ASSERT_TRUE(win::CreateDirectory(preview) && win::CreateDirectory(opened));
  testing_support::WriteFileText(preview + "/{body}.mht", "body");
  testing_support::WriteFileText(opened + "/{item}.msg", "item");

  ASSERT_TRUE(win::TerminateSuiteProcess(first));
  ASSERT_EQ(win::WaitForProcess(first, 20000), win::ProcessWaitResult::Exited);
  // Killed: all of it is still there, the profile as the default.
  {
    profiles::ProfileList list;
    ASSERT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    EXPECT_EQ(list.defaultName, left[0].name);
    ASSERT_TRUE(win::PathExists(leftPst));
  }

  int second = 0;
  ASSERT_TRUE(win::StartSuiteProgram("Pellorin", {}, &second, error)) << error;
  consoles_.push_back(second);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<profiles::Profile> now = suiteProfiles();
    return now.size() == 1 && now[0].name != left[0].name && !now[0].services.empty() &&
           win::PathExists(now[0].services[0].pstPath);
  }, 60s)) << "the second console's session never logged on in place of the first's";
  EXPECT_FALSE(win::PathExists(leftPst));
  EXPECT_FALSE(win::PathExists(leftPst.substr(0, leftPst.rfind('/'))));
  EXPECT_FALSE(win::PathExists(preview));
  EXPECT_FALSE(win::PathExists(opened));
  profiles::ProfileList list;
  ASSERT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
  EXPECT_NE(list.FindByName("Outlook"), nullptr) << "the user's own profile stays";
  EXPECT_NE(list.defaultName, left[0].name);
}

}  // namespace
