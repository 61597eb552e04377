#pragma once
// Backup PST files written by our engine for the save runs' tests: folders (hostile names welcome)
// with messages, added to a real backup store session, and the wizard's check tree over them as
// the source page builds it (backup directory, its PST files, each store's top folder and folders).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/export/ExportKinds.h"
#include "restore_console/export/disk/DiskSaveOptions.h"
#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace disk_test {

inline mapi::Bytes Bytes(const std::string& text) { return mapi::Bytes(text.begin(), text.end()); }

// 12:00 UTC of a day as a PST keeps times (100 ns steps since 1601).
inline uint64_t Noon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return (static_cast<uint64_t>(::timegm(&tm)) + 11644473600ULL) * 10000000ULL;
}

inline mapi::MessageData Note(const std::string& subject, uint64_t received = 0) {
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Ann Sender");
  m.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body of " + subject);
  if (received != 0) m.props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(received);
  return m;
}

// One folder of a backup file: its path of names below the store's top folder and its messages.
struct FolderFixture {
  std::vector<std::string> path;
  std::vector<mapi::MessageData> messages;
};

class DiskSaveWorld : public rdo_test::RdoTest {
 protected:
  // Writes a backup PST (display name `storeName`) with the folders and adds it to the session;
  // `change` (when given) changes the written file before (damages it, say).
  std::string WriteBackup(const std::string& fileName, const std::string& storeName,
                          const std::vector<FolderFixture>& folders,
                          const std::function<void(const std::string& path)>& change = {}) {
    const std::string path = Path(fileName);
    std::string error;
    auto store = pst::PstStore::Create(path, storeName, error);
    EXPECT_TRUE(store) << error;
    if (!store) return path;
    std::map<std::string, pst::NID> made;
    for (const FolderFixture& folder : folders) {
      pst::NID parent = store->IpmSubtree();
      std::string key;
      for (const std::string& name : folder.path) {
        key += "\x1f" + name;
        auto found = made.find(key);
        if (found == made.end()) {
          pst::NID nid = 0;
          EXPECT_TRUE(store->CreateFolder(parent, name, "IPF.Note", nid, error)) << error;
          found = made.emplace(key, nid).first;
        }
        parent = found->second;
      }
      for (const mapi::MessageData& message : folder.messages) {
        pst::NID nid = 0;
        EXPECT_TRUE(store->AddMessage(parent, message, nid, error)) << error;
      }
    }
    EXPECT_TRUE(store->Close(error)) << error;
    if (change) change(path);
    EXPECT_TRUE(session_.AddBackupStore(path, error)) << error;
    return path;
  }

  // The items of a folder of the current store, by its path of names.
  std::vector<COleDispatchDriver> FolderItems(const std::string& pstPath, const std::vector<std::string>& names) {
    std::string error;
    EXPECT_TRUE(session_.OpenBackupStore(error, 0, pstPath)) << error;
    std::string path;
    for (const std::string& name : names) path += name + kStoreFolderSeparator;
    COleDispatchDriver folder;
    EXPECT_TRUE(session_.StoreSessionOpenFolder(path, folder, kStoreFolderSeparator, error)) << error;
    std::vector<COleDispatchDriver> items;
    if (folder.m_lpDispatch == nullptr) return items;
    COleDispatchDriver collection = rdo_test::Object(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET);
    int32_t count = 0;
    collection.InvokeHelper(rdo::Items::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
    for (int32_t i = 1; i <= count; ++i)
      items.push_back(rdo_test::Object(collection, rdo::Items::Item, DISPATCH_METHOD, {i}));
    return items;
  }

  // The check tree of the source page: the backup directory and its files, each file's folders
  // as the store lists them. Nothing is checked.
  ui::TreeItem BuildSourceTree(const std::vector<std::string>& pstPaths) {
    ui::TreeModel& tree = sourceTree_.Tree();
    const ui::TreeItem directory = AddNode(0, "Backups - (" + Path("") + ")", restore::kNodeBackupDirectory);
    for (const std::string& pstPath : pstPaths) {
      const ui::TreeItem file = AddNode(directory, pstPath, restore::kNodeBackupPstFile);
      std::string error;
      if (session_.OpenBackupStore(error, 0, pstPath)) {
        EXPECT_TRUE(session_.RefreshStoreFolderTree(&tree, file, error)) << error;
      }
    }
    return directory;
  }

  ui::TreeItem AddNode(ui::TreeItem parent, const std::string& text, int code) {
    ui::TreeModel& tree = sourceTree_.Tree();
    const ui::TreeItem item = tree.InsertItem(text, code, code, parent);
    tree.SetItemData(item, code);
    return item;
  }

  // The node of a path of texts below `from`.
  ui::TreeItem Node(ui::TreeItem from, const std::vector<std::string>& texts) {
    const ui::TreeModel& tree = sourceTree_.Tree();
    ui::TreeItem node = from;
    for (const std::string& text : texts) {
      ui::TreeItem next = 0;
      for (ui::TreeItem child : tree.GetChildren(node))
        if (tree.GetItemText(child) == text) next = child;
      EXPECT_NE(next, 0u) << text;
      node = next;
    }
    return node;
  }

  CBackupStoreSession session_;
  ui::TreeModel treeModel_;
  restore::CSourceFolderTree sourceTree_{treeModel_};
};

// The save runs hosted as the status page hosts them, headless: the page's grid and status lines,
// the filter page's settings, a target folder.
inline mapi::MessageData OfClass(mapi::MessageData message, const char* messageClass) {
  message.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(messageClass);
  return message;
}

// Every file below a folder, by its path below it.
inline std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.insert(std::filesystem::relative(it->path(), folder).string());
  }
  return files;
}

class DiskSaveRunWorld : public DiskSaveWorld {
 protected:
  // The console's own table of worker kinds, as the status pages use it.
  DiskSaveRunWorld() : kinds_(restore::RestoreExportWorkerKinds()) {}

  // The status page's grid of the run kind.
  static void MakeGrid(ui::GridModel& grid, int processType) {
    const std::vector<std::string> captions =
        processType == kProcessSaveItems
            ? std::vector<std::string>{"", "Source Folder", "Target Folder", "Item Count", "Filtered Items",
                                       "Copied Items", "Failed Items", "Status"}
            : std::vector<std::string>{"", "Source Folder", "Target Folder", "Item Count", "Processed Items",
                                       "Filtered Items", "Copied Attachments", "Failed Items", "Status"};
    for (const std::string& caption : captions) grid.InsertColumn({caption, 100});
    grid.SetGroupColumn(0);
  }
  void MakeGrid(int processType) { MakeGrid(grid_, processType); }

  // Runs the worker of the kind over the tree and returns the number of completion notices.
  int Run(int processType, const std::function<void(CDiskSaveWorker&)>& options) {
    return RunOn(grid_, processType, options);
  }
  int RunOn(ui::GridModel& grid, int processType, const std::function<void(CDiskSaveWorker&)>& options) {
    if (grid.GetColumnCount() == 0) MakeGrid(grid, processType);
    // What the status page hands the run; the test's own options go on top.
    restore::RestoreRunOptions run;
    run.StoreSession = &session_;
    run.SourceTree = &sourceTree_;
    run.FilterSettings = &filter_;
    run.AttachmentTextWnd = &attachmentText_;
    if (processType == kProcessSaveItems) {
      restore::SaveItemsTargetOptions target;
      target.TargetFolderPath = out_;
      target.HierarchyByFolderName = 0;
      run.Target = target;
    } else {
      restore::SaveAttachTargetOptions target;
      target.TargetFolderPath = out_;
      target.HierarchyByFolderName = 0;
      run.Target = target;
    }
    const ExportRunResult result = RunExportHeadless(kinds_, processType, [&](CExportWorkerDialog& dialog) {
      EXPECT_TRUE(SetDiskSaveRunOptions(dialog, run));
      auto& worker = dynamic_cast<CDiskSaveWorker&>(dialog);
      worker.StatusGrid = &grid;
      worker.StatusTextWnd = &status_;
      worker_ = &worker;
      options(worker);
    });
    EXPECT_TRUE(result.started);
    return result.completions;
  }

  // Columns 1 to the last of each row, joined by "|".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (ui::RowId row : grid_.GetRows()) {
      std::string text;
      for (int column = 1; column < grid_.GetColumnCount(); ++column)
        text += (column > 1 ? "|" : "") + grid_.GetText(row, column);
      rows.push_back(text);
    }
    return rows;
  }

  void Check(ui::TreeItem item) { sourceTree_.Tree().SetCheck(item, true); }

  CExportWorkerKinds kinds_;
  ui::GridModel grid_;
  ui::SharedText status_, attachmentText_;
  ST_EXPORT_FILTER_SETTING filter_;
  std::string out_ = Path("Out");
  CDiskSaveWorker* worker_ = nullptr;
};

}  // namespace disk_test
