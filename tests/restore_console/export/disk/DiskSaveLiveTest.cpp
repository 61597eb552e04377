// The save runs over what the backup side really writes: the runner backs a mailbox of the private
// mail server up into PST files, and every folder of them is saved as MSG files and as attachment
// files. Each MSG file reads back as the item it was made from; the rows count every item and
// attachment. Skipped without the test mail server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/restore_console/export/disk/DiskSaveWorld.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/TestSupport.h"

namespace {

using disk_test::FilesBelow;

class DiskSaveLive : public disk_test::DiskSaveRunWorld {
 protected:
  // Subjects of the items of every folder, and the number of their attachments, as the store has them.
  void CountStore(ui::TreeItem node, const std::string& pstPath, std::vector<std::string> names,
                  std::vector<std::string>& subjects, int& attachments) {
    const ui::TreeModel& tree = sourceTree_.Tree();
    for (ui::TreeItem child : tree.GetChildren(node)) {
      std::vector<std::string> path = names;
      path.push_back(tree.GetItemText(child));
      for (COleDispatchDriver& item : FolderItems(pstPath, path)) {
        ST_RDO_ITEM_INFORMATION header;
        CBackupStoreSession::GetStoreItemHeader(item, header);
        subjects.push_back(header.strSubject);
        COleDispatchDriver collection = rdo_test::Object(item, rdo::Item::Attachments, DISPATCH_PROPERTYGET);
        int32_t count = 0;
        collection.InvokeHelper(rdo::Attachments::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
        attachments += count;
      }
      CountStore(child, pstPath, path, subjects, attachments);
    }
  }
};

TEST_F(DiskSaveLive, SavesEveryItemAndAttachmentOfARunnersBackup) {
  if (testing_support::Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  testing_support::RuntimeFolderScope runtime;
  testing_support::ProgramFolderScope program;
  testing_support::PrepareRunnerWorld(program, QV_RUNNER_PROGRAM, QV_NORVICK_LIBRARY, QV_REPORT_MANAGER_PROGRAM);

  testing_support::RunnerBackupJob job;
  job.backupRoot = program / "Sicherung";
  job.mailboxes = {"anna@qv.test"};
  job.folderNames = {"Inbox", "Projekte\\Übersicht 2024"};
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(testing_support::RunRunnerBackup(job, files, error)) << error;
  for (const std::string& file : files) ASSERT_TRUE(session_.AddBackupStore(file, error)) << error;
  const ui::TreeItem directory = BuildSourceTree(files);
  sourceTree_.Tree().SetCheckRecursive(directory, true);

  std::vector<std::string> subjects;
  int attachments = 0;
  for (ui::TreeItem file : sourceTree_.Tree().GetChildren(directory)) {
    const ui::TreeItem store = sourceTree_.Tree().GetChildItem(file);
    CountStore(store, sourceTree_.Tree().GetItemText(file), {}, subjects, attachments);
  }
  ASSERT_GT(subjects.size(), 10u);
  ASSERT_GT(attachments, 0);

  // Items as Unicode MSG files, one level per folder.
  const std::string items = Path("Items");
  out_ = items;
  ASSERT_EQ(Run(kProcessSaveItems, [](CDiskSaveWorker& worker) { worker.HierarchyByFolderName = 1; }), 1);
  int counted = 0;
  for (ui::RowId row : grid_.GetRows()) {
    EXPECT_EQ(grid_.GetText(row, 7), "Completed") << grid_.GetText(row, 1);
    EXPECT_EQ(grid_.GetText(row, 5), grid_.GetText(row, 3)) << grid_.GetText(row, 1);
    EXPECT_EQ(grid_.GetText(row, 6), "0");
    counted += std::stoi(grid_.GetText(row, 3));
  }
  EXPECT_EQ(counted, static_cast<int>(subjects.size()));
  std::vector<std::string> readBack;
  for (const std::string& file : FilesBelow(items)) {
    mapi::ItemMessage message;
    ASSERT_TRUE(items::ImportItem(items + "/" + file, 9, message, error)) << file << ": " << error;
    readBack.push_back(mapi::GetText(message.data.props, 0x0037));
  }
  std::sort(subjects.begin(), subjects.end());
  std::sort(readBack.begin(), readBack.end());
  EXPECT_EQ(readBack, subjects);

  // Attachments, below a level per subject.
  ui::GridModel grid;
  const std::string saved = Path("Attachments");
  out_ = saved;
  ASSERT_EQ(RunOn(grid, kProcessSaveAttachments,
                  [](CDiskSaveWorker& worker) {
                    dynamic_cast<CDlgExportPSTMultipleAttachInDisk&>(worker).HierarchyBySubject = 1;
                  }),
            1);
  int copied = 0;
  for (ui::RowId row : grid.GetRows()) {
    EXPECT_EQ(grid.GetText(row, 8), "Completed");
    EXPECT_EQ(grid.GetText(row, 7), "0");
    copied += std::stoi(grid.GetText(row, 6));
  }
  EXPECT_EQ(copied, attachments);
  EXPECT_EQ(FilesBelow(saved).size(), static_cast<std::size_t>(attachments));
}

}  // namespace
