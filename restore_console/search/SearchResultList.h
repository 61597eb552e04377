#pragma once
// The search dialog's result grid (CQZSearchItemList) as a plain class: the item list's 18
// columns plus the three folder columns, the rows made from a matching item's record and its
// folder, and the row actions (open, select all, save items, save attachments, the two exports)
// that act on the selected rows while no search runs. The wx dialog draws the model and forwards
// clicks, keys and the context menu; the rows are added on the user-interface thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/RDOItemInformation.h"
#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/GridModel.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/itemlist/ListActionRequest.h"
#include "restore_console/shell/RestoreShell.h"

// The columns after the item list's own.
enum SearchResultColumn : int {
  kColFolderName = 18,        // the item's folder, store level included, levels joined by "\"
  kColCreateFolderName = 19,  // the same path joined by the folder path separator
  kColTreeFolder = 20,        // the folder's node in the main folder tree (also the row's data)
  kSearchResultColumnCount = 21,
};

// The 21 columns: the item list's (its hidden ones hidden here too) and the three folder columns.
std::vector<ui::GridColumn> SearchResultColumns();

// Where a matching item was found: the folder path from the store level on (levels joined by the
// folder path separator) and the folder's node in the main folder tree.
struct SearchHitFolder {
  std::string pathFromStore;
  uint64_t treeFolder = 0;
};

// The cells of one result row: the item list's cells of the record and the folder columns.
std::vector<ui::Cell> MakeSearchRowCells(const ST_RDO_ITEM_INFORMATION& record, const SearchHitFolder& folder);

class CQZSearchItemList {
 public:
  explicit CQZSearchItemList(restore::IRestoreFrame* frame);

  ui::GridModel& Model() { return *m_model; }
  std::shared_ptr<ui::GridModel> SharedModel() { return m_model; }

  void SetupColumns();
  void EnableActions(bool allowed) { m_bActionsAllowed = allowed; }
  bool ActionsAllowed() const { return m_bActionsAllowed; }

  // One matching item; the row data keeps the folder's tree node whole.
  ui::RowId AddResultRow(std::vector<ui::Cell> cells, uint64_t treeFolder);

  void OpenFirstSelectedItem();
  void SelectAllRows();
  void SaveSelectedItems(int command);
  void SaveSelectedAttachments();
  void ExportSelectedToPst();
  void ExportSelectedToOffice365();
  // A command of the context menu or of the dialog's result buttons; unknown ones do nothing.
  void OnListCommand(int command);

  // The user on the grid. While a search runs the double click and the context menu are
  // swallowed and the preview stays; idle, the preview follows the selection.
  void OnDoubleClick();
  void OnRButtonUp();
  void OnSelectionChanged();

  // The source kind of the store searched (17 for a backup directory): handed to every action.
  int32_t m_nSourceKind = 0;

  // The dialog's parts: a message box with the application's caption; menu 172 greyed by the
  // selection, returning the chosen command (0 for none).
  std::function<void(const std::string&)> showMessage;
  std::function<int()> showListMenu;
  // Opens an item-list action dialog modally for the request (from the search results, over this
  // grid's selected rows, with the source kind); unset, the frame says the window is not there.
  std::function<void(const restore::ListActionRequest&)> openListAction;

 private:
  bool NeedSelection();
  void RunAction(restore::ListActionKind kind, int32_t saveType);
  restore::ListRowRef RowRef(ui::RowId row) const { return restore::ListRowRef{m_model.get(), row}; }

  restore::IRestoreFrame* m_frame;
  std::shared_ptr<ui::GridModel> m_model;
  bool m_bActionsAllowed = true;
  ui::RowId m_lastPreviewedRow = 0;
};
