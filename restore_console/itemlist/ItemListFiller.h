#pragma once
// The main frame's fill of the item list (CMainFrame::FillItemList and FillItemListFromStore) as a
// plain class: a new folder always starts from an empty list under "Item List" with the empty
// preview; a folder of a backup PST is listed under the item progress dialog, whose worker sends
// the rows to the item list, and the caption then ends with the item count.
#include <string>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/shell/RestoreShell.h"

class CItemListFiller {
 public:
  CItemListFiller(restore::IRestoreFrame& frame, restore::IItemListPane& pane, ui::TreeModel& tree,
                  IFetchDialogRunner& dialogs);

  void FillItemList(ui::TreeItem item);
  void FillItemListFromStore(ui::TreeItem item);

  // "<label>: <Item Count = <rows>>", and " - <n> cannot be read" when the folder lists items
  // that could not be read.
  static std::string MakeCountCaption(const std::string& label, std::size_t rows, int32_t unreadable = 0);

 private:
  restore::IRestoreFrame& m_frame;
  restore::IItemListPane& m_pane;
  ui::TreeModel& m_tree;
  IFetchDialogRunner& m_dialogs;
};
