#pragma once
// The restore console's main frame as the item list, the fetch, the preview and the search see it,
// without a window: the source lookups over the Backup List's tree and one backup store session,
// and a record of what the panes asked. The restore fuzz drives its readers through it as well.
#include <string>
#include <vector>

#include "restore_console/fetch/FolderTreeWalks.h"
#include "restore_console/itemlist/ItemView.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/store/BackupStoreSession.h"

namespace restore_list_test {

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

// The same frame where node 0 (what the frame is asked for without a node) is the tree's
// selection, as the console's frame takes it: the search and the preview ask so.
class SelectionFrame : public RecordingFrame {
 public:
  SelectionFrame(ui::TreeModel& tree, CBackupStoreSession* session) : RecordingFrame(tree, session), tree_(tree) {}
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override {
    return RecordingFrame::GetStoreSessionOfItem(item ? item : tree_.GetSelectedItem());
  }
  restore::ListRowRef GetSelectedListRow() override { return selectedRow; }

  restore::ListRowRef selectedRow;

 private:
  ui::TreeModel& tree_;
};

}  // namespace restore_list_test
