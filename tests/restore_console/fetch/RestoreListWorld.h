#pragma once
// What the fetch and item-list tests share: a backup PST written by our engine (folders with
// messages), the Backup List's tree over it (root, directory, PST file node), a real backup store
// session with that file added, and a main frame that records what the panes ask of it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/fetch/FolderTreeWalks.h"
#include "restore_console/itemlist/ItemView.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/store/BackupStoreSession.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace restore_list_test {

inline uint64_t FileTime(double ole) { return static_cast<uint64_t>((ole + 109205.0) * 864000000000.0); }

inline mapi::MessageData Message(const std::string& folder, int index) {
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(folder + " " + std::to_string(index));
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Sender " + std::to_string(index));
  m.props[mapi::PidTagImportance] = mapi::PropValue::Long(index % 3);
  m.props[mapi::PidTagMessageDeliveryTime] =
      mapi::PropValue::SysTime(FileTime(COleDateTime(2024, 3, 1 + index % 28, 9, 30, 0).m_dt));
  return m;
}

// A backup PST whose top folder holds the given folders, each with that many messages.
inline void WritePst(const std::string& path, const std::vector<std::pair<std::string, int>>& folders) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Backup", error);
  ASSERT_TRUE(store) << error;
  for (const auto& [name, count] : folders) {
    pst::NID folder = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), name, "IPF.Note", folder, error)) << error;
    for (int i = 0; i < count; ++i) {
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(folder, Message(name, i), nid, error)) << error;
    }
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

// The main frame as the item list and the fills see it: the source lookups over the tree and the
// session, and a record of what was asked.
class RecordingFrame : public restore::IRestoreFrame {
 public:
  RecordingFrame(ui::TreeModel& tree, CBackupStoreSession* session) : tree_(tree), session_(session) {}

  restore::IItemListPane* pane = nullptr;  // reset by ResetItemList
  std::vector<ui::RowId> previews;          // 0: the empty preview
  std::vector<ui::RowId> opened;            // through the item list's entry point
  std::vector<ui::RowId> openedFromSearch;  // through the search results' (which logs on first)
  std::vector<std::string> notAvailable;
  std::vector<std::string> captionBar;
  int resets = 0;
  int focusedPane = -1;

  int GetFocusedPane() const override { return focusedPane; }
  void SetFocusedPane(int p) override { focusedPane = p; }
  // The type of the node's ancestor just below the top level (the node's own at the top level).
  int GetSourceNodeType(ui::TreeItem item) override {
    if (item == 0) item = tree_.GetSelectedItem();
    if (item == 0) return 0;
    while (tree_.GetParentItem(item) != 0 && tree_.GetParentItem(tree_.GetParentItem(item)) != 0) {
      item = tree_.GetParentItem(item);
    }
    return static_cast<int>(tree_.GetItemData(item));
  }
  // The session with the store of the node's backup PST file made current.
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override {
    const ui::TreeItem file = fetch_walks::FindNodeOfTypeAtOrAbove(tree_, item, fetch_walks::kNodeBackupPstFile);
    if (file == 0 || session_ == nullptr) return nullptr;
    std::string error;
    session_->OpenBackupStore(error, 0, tree_.GetItemText(file));
    return session_;
  }
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem&, ui::TreeItem&, ui::TreeItem&, int&) override {
    return nullptr;
  }
  int GetSelectedStoreNode(ui::TreeItem&) override { return 0; }
  std::string GetSelectedFolderPath() override { return {}; }
  void ResetPreview() override { previews.push_back(0); }
  void ResetItemList() override {
    ++resets;
    if (pane) ResetItemListPane(*pane);
  }
  void SetCaptionBarText(const std::string& text) override { captionBar.push_back(text); }
  restore::ListRowRef GetSelectedListRow() override { return {}; }
  void RefreshBackupList() override {}
  void RefreshBackupDirectory() override {}
  void LoadSubFolders(ui::TreeItem, std::string, bool) override {}
  void FillItemList(ui::TreeItem) override {}
  void PreviewItem(restore::ListRowRef row) override { previews.push_back(row ? row.row : 0); }
  void OpenListItemInDefaultProgram(restore::ListRowRef row) override { opened.push_back(row.row); }
  void OpenItemInDefaultProgram(restore::ListRowRef row) override { openedFromSearch.push_back(row.row); }
  void OpenAttachment(const std::string&, int) override {}
  void ShowNotAvailable(const std::string& what) override { notAvailable.push_back(what); }

 private:
  ui::TreeModel& tree_;
  CBackupStoreSession* session_;
};

// The Backup List's tree down to one backup PST file node (with its placeholder child).
struct BackupTree {
  ui::TreeModel tree;
  ui::TreeItem root = 0, directory = 0, file = 0;
  explicit BackupTree(const std::string& pstPath) {
    root = tree.InsertItem("Backup Directory", 16, 16);
    tree.SetItemData(root, 16);
    directory = tree.InsertItem("Backups - (/backups)", 17, 17, root);
    tree.SetItemData(directory, 17);
    file = tree.InsertItem(pstPath, 25, 25, directory);
    tree.SetItemData(file, 25);
    tree.InsertItem("", 13, 13, file);
  }
  // The folder node of that name below the store root folder (0 when not loaded).
  ui::TreeItem Folder(const std::string& name) const {
    const ui::TreeItem storeRoot = tree.GetChildItem(file);
    for (ui::TreeItem child : tree.GetChildren(storeRoot))
      if (tree.GetItemText(child) == name) return child;
    return 0;
  }
};

}  // namespace restore_list_test
