// The save dialogs over what the backup side really writes: the runner backs a mailbox of the
// private mail server up, every item of the backup is listed as search results are (each row with
// its folder path), and both dialogs save them all: each MSG file reads back as its item, every
// attachment is a file. Skipped without the test mail server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/restore_console/listactions/ListActionWorld.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using disk_test::FilesBelow;

class ListActionsLive : public listactions_test::ListActionWorld {
 protected:
  // One row per item of every folder below `node`, with the folder's path in the row.
  void AddFolderRows(ui::TreeItem node, const std::vector<std::string>& names) {
    const ui::TreeModel& tree = sourceTree_.Tree();
    for (ui::TreeItem child : tree.GetChildren(node)) {
      std::vector<std::string> path = names;
      path.push_back(tree.GetItemText(child));
      std::string joined;
      for (const std::string& name : path) joined += (joined.empty() ? "" : kStoreFolderSeparator) + name;
      for (ui::RowId row : AddRows(frame_.pst, path, joined)) {
        subjects_.push_back(grid_.GetText(row, kListColSubject));
        COleDispatchDriver item;
        std::string error;
        ASSERT_TRUE(session_.GetStoreItemByEntryID(item, grid_.GetText(row, kListColEntryId), error)) << error;
        COleDispatchDriver collection = rdo_test::Object(item, rdo::Item::Attachments, DISPATCH_PROPERTYGET);
        int32_t count = 0;
        collection.InvokeHelper(rdo::Attachments::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
        attachments_ += count;
      }
      AddFolderRows(child, path);
    }
  }

  std::vector<std::string> subjects_;
  int attachments_ = 0;
};

TEST_F(ListActionsLive, SavesEveryItemAndAttachmentOfARunnersBackup) {
  if (testing_support::Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  testing_support::RuntimeFolderScope runtime;
  testing_support::ProgramFolderScope program;
  testing_support::PrepareRunnerWorld(program, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);

  testing_support::RunnerBackupJob job;
  job.backupRoot = program / "Sicherung";
  job.mailboxes = {"anna@qv.test"};
  job.folderNames = {"Inbox", "Projekte\\Übersicht 2024", "R&D"};
  job.splitMegabytes = 1024;  // one backup file: the rows of one search lie in one store
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(testing_support::RunRunnerBackup(job, files, error)) << error;
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) ASSERT_TRUE(session_.AddBackupStore(file, error)) << error;
  const ui::TreeItem directory = BuildSourceTree({files.front()});
  frame_.pst = files.front();
  const ui::TreeItem file = sourceTree_.Tree().GetChildItem(directory);
  AddFolderRows(sourceTree_.Tree().GetChildItem(file), {});
  ASSERT_GT(subjects_.size(), 10u);
  ASSERT_GT(attachments_, 0);
  const std::string total = std::to_string(subjects_.size());

  // Items as Unicode MSG files, each below its own folder's levels.
  CListItemSaveLogic items(Request(restore::ListActionKind::kItemSave, true, 0), &frame_);
  items.m_strTargetFolder = Path("Items");
  EXPECT_EQ(Run(items), kListEndDone);
  EXPECT_EQ(items.GetProgressText(), "Process " + total + " of " + total + " Item");
  std::vector<std::string> readBack;
  for (const std::string& saved : FilesBelow(Path("Items"))) {
    mapi::ItemMessage message;
    ASSERT_TRUE(items::ImportItem(Path("Items") + "/" + saved, 9, message, error)) << saved << ": " << error;
    readBack.push_back(mapi::GetText(message.data.props, 0x0037));
  }
  std::sort(subjects_.begin(), subjects_.end());
  std::sort(readBack.begin(), readBack.end());
  EXPECT_EQ(readBack, subjects_);

  // Attachments, below a level per subject.
  CListAttachmentSaveLogic attachments(Request(restore::ListActionKind::kAttachmentSave, true), &frame_);
  attachments.m_strTargetFolder = Path("Attachments");
  attachments.m_nBySubject = 1;
  EXPECT_EQ(Run(attachments), kListEndDone);
  EXPECT_EQ(attachments.GetAttachmentText(), std::to_string(attachments_) + " Attachment Saved");
  EXPECT_EQ(FilesBelow(Path("Attachments")).size(), static_cast<std::size_t>(attachments_));
}

}  // namespace
