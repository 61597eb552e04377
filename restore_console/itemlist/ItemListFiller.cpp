/*
 * Empties the item list when a tree node is chosen and, for a folder of a backup directory, fills
 * it again through a progress dialog. The dialog logic gets the pane's window as the target for
 * the records; when the run returns, the first row is selected and the caption is set from the row
 * count.
 */
#include "restore_console/itemlist/ItemListFiller.h"

#include "restore_console/tree/FoldersTreeLogic.h"

CItemListFiller::CItemListFiller(restore::IRestoreFrame& frame, restore::IItemListPane& pane, ui::TreeModel& tree,
                                 IFetchDialogRunner& dialogs)
    : m_frame(frame), m_pane(pane), m_tree(tree), m_dialogs(dialogs) {}

// For "Inbox" with 12 rows, 2 of them unreadable, the result is "Inbox: <Item Count = 12> - 2
// cannot be read".
std::string CItemListFiller::MakeCountCaption(const std::string& label, std::size_t rows, int32_t unreadable) {
  std::string caption = label + ": <Item Count = " + std::to_string(rows) + ">";
  if (unreadable > 0) caption += " - " + std::to_string(unreadable) + " cannot be read";
  return caption;
}

void CItemListFiller::FillItemList(ui::TreeItem item) {
  m_frame.ResetPreview();
  m_frame.ResetItemList();
  m_pane.Grid().RemoveAllRows();
  const int kind = m_frame.GetSourceNodeType(item);
  m_pane.SetSourceKind(kind);
  // The list is already empty and the source kind set, so a node that is no folder leaves an empty
  // list.
  if (item == 0 || !restore::CFoldersTreeLogic(m_tree).IsFolderNode(item)) return;
  // Other source kinds (OST/PST files, Exchange databases) have no source in this console.
  if (kind == kSourceBackupDirectory) FillItemListFromStore(item);
}

void CItemListFiller::FillItemListFromStore(ui::TreeItem item) {
  m_frame.ResetPreview();
  m_frame.ResetItemList();
  CBackupStoreSession* session = m_frame.GetStoreSessionOfItem(item);
  if (session == nullptr) return;

  CGetItemProgressLogic dialog;
  dialog.m_pSession = session;
  dialog.m_nSourceNodeType = kSourceBackupDirectory;
  dialog.m_hNotifyWindow = m_pane.NotifyWindow();
  dialog.m_hFolderNode = item;
  std::string classes;
  dialog.m_strFolderPath = restore::CFoldersTreeLogic(m_tree).GetFolderPath(item, classes) + kStoreFolderSeparator;
  dialog.m_strSeparator = kStoreFolderSeparator;
  // The row count and m_nUnreadable are read below, so the run must have ended when this returns.
  m_dialogs.RunItemProgress(dialog);

  m_pane.SelectFirstRow();
  const std::string label = m_tree.GetItemText(item);
  if (!label.empty()) m_pane.SetCaption(MakeCountCaption(label, m_pane.Grid().GetRowCount(), dialog.m_nUnreadable));
}
