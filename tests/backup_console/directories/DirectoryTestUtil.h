#pragma once
// What the Backup Directory tests share: a host that records what the pane shows, a loop for the
// test thread (which plays the user-interface thread), real PST files and catalogue files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backup_console/directories/DirectoryPaneLogic.h"
#include "common/records/BackupDirectory.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/Text.h"
#include "tests/support/TestSupport.h"

namespace directories_test {

// Handles the test thread's messages until done() holds; false when the time passed first.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    win::PumpWaitingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

class FakeHost : public IDirectoryPaneHost {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskConfirmation(const std::string& text) override {
    questions.push_back(text);
    return answerYes;
  }
  void RunAddDialog() override {
    if (addDialog) addDialog();
  }
  void OpenFolder(const std::string& path) override { opened.push_back(path); }
  bool WaitPumping(win::CEvent& event, uint32_t timeoutMs) override {
    return win::WaitForEvent(event, timeoutMs, true) == win::WAIT_OBJECT_0;
  }
  void ListedDirectoryChanged(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    listed.push_back(path);
  }
  std::vector<std::string> Listed() {
    std::lock_guard<std::mutex> lock(mutex);
    return listed;
  }

  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<std::string> opened;
  bool answerYes = true;
  std::function<void()> addDialog;
  std::mutex mutex;
  std::vector<std::string> listed;
};

// The pane over its two grids with a recording host, in a private program folder and a private
// tree of folders; the test thread plays its user-interface thread.
class DirectoryPaneTest : public ::testing::Test {
 protected:
  testing_support::ProgramFolderScope program_;
  testing_support::TempDir tree_;
  FakeHost host_;
  std::shared_ptr<ui::GridModel> dirs_ = std::make_shared<ui::GridModel>();
  std::shared_ptr<ui::GridModel> files_ = std::make_shared<ui::GridModel>();
  std::unique_ptr<CDirectoryPaneLogic> pane_;

  void SetUp() override {
    SetupDirectoryGridColumns(*dirs_);
    SetupBackupFileGridColumns(*files_);
    pane_ = std::make_unique<CDirectoryPaneLogic>(dirs_, files_, host_);
  }
  void TearDown() override { pane_.reset(); }
};

// A blank PST file written by our PST engine; returns its size in bytes.
inline int64_t WritePst(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  auto store = pst::PstStore::Create(path, "Backup", error);
  EXPECT_TRUE(store) << error;
  if (store) {
    EXPECT_TRUE(store->Close(error)) << error;
  }
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

inline std::unique_ptr<ST_BACKUP_DIRECTORY_NAME> Directory(const std::string& name, const std::string& path) {
  auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
  entry->strName = name;
  entry->strIdentifier = "{00000000-0000-0000-0000-000000000000}";
  entry->strPath = path;
  return entry;
}

// Replaces "CEBD.dat" of the current program folder with these (name, path) entries.
inline void WriteCatalog(const std::vector<std::pair<std::string, std::string>>& entries) {
  CBackupDirectoryCatalog catalog;
  for (const auto& [name, path] : entries) catalog.AddEntry(Directory(name, path));
  std::string error;
  ASSERT_TRUE(catalog.Save(error)) << error;
}

inline std::vector<std::pair<std::string, std::string>> ReadCatalog() {
  CBackupDirectoryCatalog catalog;
  std::string error;
  catalog.Load(error);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : catalog.GetEntries()) entries.emplace_back(entry->strName, entry->strPath);
  return entries;
}

// The texts of one column, in the order the rows were added.
inline std::vector<std::string> ColumnTexts(const ui::GridModel& grid, int col) {
  std::vector<std::string> texts;
  for (ui::RowId row : grid.GetRows()) texts.push_back(grid.GetText(row, col));
  return texts;
}

}  // namespace directories_test
