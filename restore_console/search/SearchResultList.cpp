/*
 * Builds the rows of the search result grid and runs the actions on the selected ones. Rows and
 * columns extend those of the item list and match by position. The save and export actions share
 * one path: the actions flag, then the selection, then a request to the dialog's opener. Opening
 * and previewing go to the frame instead. Clearing the flag blocks actions and preview but not the
 * adding of rows, so a running search can still fill the grid.
 */
#include "restore_console/search/SearchResultList.h"

#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"

std::vector<ui::GridColumn> SearchResultColumns() {
  // The item list's own: what it keeps only for the program (ITEM_DATA_BID, ITEM_DATA_BID_SUB, the
  // entry id) stays out of sight here too.
  std::vector<ui::GridColumn> columns = ItemListColumns();
  // These three must follow the item list's 18 columns in this order, to land on positions 18 to
  // 20 of SearchResultColumn.
  columns.push_back({"Folder Name", 100, false, -1});
  columns.push_back({"Create Folder Name", 0, true, -1});
  columns.push_back({"ITEM_TREE_FOLDER", 0, true, -1});
  return columns;
}

std::vector<ui::Cell> MakeSearchRowCells(const ST_RDO_ITEM_INFORMATION& record, const SearchHitFolder& folder) {
  std::vector<ui::Cell> cells = MakeItemRowCells(record);
  // Widens the row from the item list's cells to 21, so that the folder positions below exist
  // before they are written.
  cells.resize(kSearchResultColumnCount, ui::Cell(std::string()));
  cells[kColFolderName] = ui::Cell(win::ReplaceAll(folder.pathFromStore, kStoreFolderSeparator, "\\"));
  cells[kColCreateFolderName] = ui::Cell(folder.pathFromStore);
  if (record.bDeleted) {
    cells[kColFolderName].foreground = ui::RGB(255, 0, 0);
    cells[kColCreateFolderName].foreground = ui::RGB(255, 0, 0);
  }
  // The node is written as decimal text here; AddResultRow keeps the number itself as row data.
  cells[kColTreeFolder] = ui::Cell(std::to_string(folder.treeFolder));
  return cells;
}

CQZSearchItemList::CQZSearchItemList(restore::IRestoreFrame* frame)
    : m_frame(frame), m_model(std::make_shared<ui::GridModel>()) {}

void CQZSearchItemList::SetupColumns() {
  // A repeated call must not append a second set, which would make 42 columns.
  if (m_model->GetColumnCount() > 0) return;
  for (ui::GridColumn& column : SearchResultColumns()) m_model->InsertColumn(std::move(column));
  m_model->SetFilterBar(true, "<all>");
}

ui::RowId CQZSearchItemList::AddResultRow(std::vector<ui::Cell> cells, uint64_t treeFolder) {
  const ui::RowId row = m_model->AddRow(std::move(cells), false);
  m_model->SetRowData(row, treeFolder);
  return row;
}

bool CQZSearchItemList::NeedSelection() {
  // Row id 0 means that no row is selected.
  if (m_model->GetFirstSelectedRow() != 0) return true;
  if (showMessage) showMessage(kSelectOneItem);
  return false;
}

void CQZSearchItemList::RunAction(restore::ListActionKind kind, int32_t saveType) {
  // The flag is tested first, so an action blocked by a running search does not ask for a
  // selection either.
  if (!m_bActionsAllowed || !NeedSelection()) return;
  if (!openListAction) {
    if (m_frame) m_frame->ShowNotAvailable(restore::ListActionTitle(kind));
    return;
  }
  restore::ListActionRequest request;
  request.kind = kind;
  request.sourceKind = m_nSourceKind;
  request.fromSearchResults = true;
  // The request only borrows the model, which stays owned by this list and its shared holders.
  request.grid = m_model.get();
  request.saveType = saveType;
  openListAction(request);
}

void CQZSearchItemList::OpenFirstSelectedItem() {
  if (!m_bActionsAllowed || !m_frame) return;
  const ui::RowId row = m_model->GetFirstSelectedRow();
  // With nothing selected this does nothing, without the message the save and export actions show.
  if (row != 0) m_frame->OpenItemInDefaultProgram(RowRef(row));
}

void CQZSearchItemList::SelectAllRows() {
  if (m_bActionsAllowed) m_model->SelectAll();
}

void CQZSearchItemList::SaveSelectedItems(int command) {
  // The Save Item button used without its drop-down, and any command that is no save type,
  // saves Unicode MSG files.
  const int saveType = restore::SaveTypeOfCommand(command);
  RunAction(restore::ListActionKind::kItemSave, saveType < 0 ? 0 : saveType);
}

void CQZSearchItemList::SaveSelectedAttachments() {
  RunAction(restore::ListActionKind::kAttachmentSave, 0);
}

void CQZSearchItemList::ExportSelectedToPst() { RunAction(restore::ListActionKind::kItemExportInPst, 0); }

void CQZSearchItemList::ExportSelectedToOffice365() {
  RunAction(restore::ListActionKind::kItemExportInOffice365, 0);
}

void CQZSearchItemList::OnListCommand(int command) {
  switch (command) {
    case ID_ITEMLIST_OPEN: OpenFirstSelectedItem(); break;
    case ID_ITEMLIST_SELECT_ALL: SelectAllRows(); break;
    case ID_ITEMLIST_SAVE_ATTACH: SaveSelectedAttachments(); break;
    case ID_ITEMLIST_EXPORT_IN_PST: ExportSelectedToPst(); break;
    case ID_ITEMLIST_EXPORT_IN_OFFICE365: ExportSelectedToOffice365(); break;
    default:
      // The test is needed because SaveSelectedItems turns an unknown command into save type 0.
      // Without it, a menu closed without a choice could start a save.
      if (restore::SaveTypeOfCommand(command) >= 0) SaveSelectedItems(command);
      break;
  }
}

void CQZSearchItemList::OnDoubleClick() { OpenFirstSelectedItem(); }

void CQZSearchItemList::OnRButtonUp() {
  // The flag comes first, so the menu does not even open during a search.
  if (m_bActionsAllowed && showListMenu) OnListCommand(showListMenu());
}

// Returns before recording the row while actions are blocked, so a selection made during a search
// is not taken as already previewed.
void CQZSearchItemList::OnSelectionChanged() {
  // While a search runs its thread reads through the store session: the preview waits for the end.
  if (!m_frame || !m_bActionsAllowed) return;
  const ui::RowId row = m_model->GetFirstSelectedRow();
  // Extending a selection below its first row changes nothing here and does not load the same
  // preview again.
  if (row == m_lastPreviewedRow) return;
  m_lastPreviewedRow = row;
  // An empty reference tells the frame that no row is selected.
  m_frame->PreviewItem(row != 0 ? RowRef(row) : restore::ListRowRef{});
}
