#pragma once
// What the list-action tests share: backup PSTs written by our engine in a real backup store
// session (DiskSaveWorld), a main frame that hands the dialogs that session and a selected folder
// path, and a result grid whose rows are made from the items' own headers as the item list makes
// them (the search result grid's folder columns added).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "restore_console/itemlist/ItemList.h"
#include "restore_console/listactions/ListSaveDialogs.h"
#include "tests/restore_console/export/disk/DiskSaveWorld.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"

namespace listactions_test {

// The frame: the session with the given file made current (none when `pst` is empty), and the
// tree's selected folder as the console's frame gives it ("/" between the levels).
class ListFrame : public restore_list_test::RecordingFrame {
 public:
  explicit ListFrame(CBackupStoreSession& session) : RecordingFrame(tree_, &session), session_(session) {}
  std::string pst;                                // the file of the tree's selected item
  std::map<ui::TreeItem, std::string> nodeFiles;  // the file of other tree nodes
  std::string folderPath;
  std::vector<ui::TreeItem> asked;                // the nodes asked about, 0 for the selection
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override {
    asked.push_back(item);
    const std::string file = item == 0 ? pst : nodeFiles[item];
    if (file.empty()) return nullptr;
    std::string error;
    session_.OpenBackupStore(error, 0, file);
    return &session_;
  }
  std::string GetSelectedFolderPath() override { return folderPath; }

 private:
  ui::TreeModel tree_;
  CBackupStoreSession& session_;
};

class ListActionWorld : public disk_test::DiskSaveWorld {
 protected:
  ListActionWorld() {
    for (ui::GridColumn& column : ItemListColumns()) grid_.InsertColumn(std::move(column));
    grid_.InsertColumn({"Folder Name", 0});
    grid_.InsertColumn({"Create Folder Name", 0});
  }

  // One selected row per item of the folder, in the folder's order; `createFolder` goes into the
  // search grid's "Create Folder Name" column.
  std::vector<ui::RowId> AddRows(const std::string& pst, const std::vector<std::string>& folder,
                                 const std::string& createFolder = std::string(), uint64_t treeNode = 0) {
    std::vector<ui::RowId> rows;
    for (COleDispatchDriver& item : FolderItems(pst, folder)) {
      ST_RDO_ITEM_INFORMATION header;
      CBackupStoreSession::GetStoreItemHeader(item, header);
      std::vector<ui::Cell> cells = MakeItemRowCells(header);
      cells.resize(kListColCreateFolderName + 1, ui::Cell(std::string()));
      cells[kListColCreateFolderName].value = createFolder;
      const ui::RowId row = grid_.AddRow(std::move(cells));
      grid_.SetRowData(row, treeNode);
      grid_.SetSelected(row, true);
      rows.push_back(row);
    }
    return rows;
  }

  restore::ListActionRequest Request(restore::ListActionKind kind, bool search = false, int saveType = 0) {
    restore::ListActionRequest request;
    request.kind = kind;
    request.sourceKind = 17;
    request.fromSearchResults = search;
    request.grid = &grid_;
    request.saveType = saveType;
    return request;
  }

  // Opens the dialog (unless it is open already) and runs it once to its end; the end text.
  std::string Run(CListActionDialog& dialog, bool open = true) {
    dialog.m_hooks.showMessage = [this](const std::string& text) { messages_.push_back(text); };
    if (open) dialog.InitDialog();
    EXPECT_TRUE(RunListActionHeadless(dialog));
    return dialog.GetEndText();
  }

  ListFrame frame_{session_};
  ui::GridModel grid_;
  std::vector<std::string> messages_;
  std::string out_ = Path("Out");
};

}  // namespace listactions_test
