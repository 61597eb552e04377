/*
 * Lists the children of the tree's top-level nodes as rows to tick, turns the ticked rows into
 * node and kind pairs, and closes those sources. Fill writes the pair into the two hidden columns
 * and OnOK reads it back from there, so both must agree on the column order. CloseSources takes
 * the pairs from the dialog runner and clears the views if the selected store node has gone.
 */
#include "restore_console/directories/CloseSource.h"

#include <algorithm>

#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

void CCloseSourceChoice::SetupGrid(ui::GridModel& grid, int width) {
  grid.SetCheckBoxes(true);
  // The name column takes what the type column leaves, but at least 100: a width of 400 gives 300,
  // a width of 150 gives 100.
  grid.InsertColumn(ui::GridColumn{"Source Name", std::max(width - 100, 100), false, -1});
  grid.InsertColumn(ui::GridColumn{"Source Type", 80, false, -1});
  grid.InsertColumn(ui::GridColumn{"", 0, true, -1});
  grid.InsertColumn(ui::GridColumn{"", 0, true, -1});
}

// The rows are added to those already in the grid, and a null tree adds none.
void CCloseSourceChoice::Fill(const ui::TreeModel* tree) {
  if (!tree) return;
  for (ui::TreeItem top : tree->GetChildren(0)) {
    const std::string type = tree->GetItemText(top);
    for (ui::TreeItem child : tree->GetChildren(top)) {
      const ui::RowId row = grid_.AddRow({ui::Cell(tree->GetItemText(child)), ui::Cell(type),
                                          ui::Cell(std::to_string(child)),
                                          ui::Cell(static_cast<int32_t>(tree->GetItemData(child)))});
      grid_.SetCheck(row, 0);
      for (int col = 0; col < 4; ++col) grid_.SetReadOnly(row, col, true);
    }
  }
}

bool CCloseSourceChoice::OnOK(const std::function<bool(const std::string&)>& askConfirmation,
                              const std::function<void(const std::string&)>& showMessage) {
  picked_.clear();
  for (ui::RowId row : grid_.GetRows()) {
    if (grid_.GetCheck(row) != 1) continue;
    CloseSourcePick pick;
    // The node was stored as decimal text, so it is parsed back; text that is no number gives 0
    // and the row is dropped below.
    pick.node = std::strtoull(grid_.GetText(row, 2).c_str(), nullptr, 10);
    const ui::CellValue kind = grid_.GetValue(row, 3);
    if (const int32_t* value = std::get_if<int32_t>(&kind)) pick.kind = *value;
    if (pick.node != 0 && pick.kind != 0) picked_.push_back(pick);
  }
  if (picked_.empty()) {
    showMessage(kCloseSourceNonePicked);
    return false;
  }
  // On a No the picks stay in picked_ until the next OK clears them, so Picked() counts only after
  // a true result.
  return askConfirmation(kCloseSourceQuestion);
}

void CloseSources(IRestoreFrame& frame, ISourceManager& sources, CFoldersTreeLogic& tree,
                  const CloseSourceDialogRunner& runDialog) {
  if (tree.CountSourceChildren() == 0) return;
  ui::TreeItem storeNode = 0;
  frame.GetSelectedStoreNode(storeNode);
  std::vector<CloseSourcePick> picked;
  if (!runDialog(picked)) return;
  // A directory's close takes its PST file nodes with it: the selected store node may go that way.
  const bool storeHadNode = storeNode != 0 && tree.Tree().Exists(storeNode);
  // Existence was noted after the dialog but before this loop, so only a node that goes during the
  // closing resets the views.
  for (const CloseSourcePick& pick : picked) sources.CloseSourceOfKind(pick.node, pick.kind);
  if (storeHadNode && !tree.Tree().Exists(storeNode)) {
    frame.ResetPreview();
    frame.ResetItemList();
  }
}

}  // namespace restore
