/*
 * Keeps the caption over the item list and shows it in the frame's caption bar, makes the list's
 * columns once, and empties the pane on a reset.
 */
#include "restore_console/itemlist/ItemView.h"

CQZItemView::CQZItemView(restore::IRestoreFrame& frame) : m_frame(frame), m_list(frame) {}

void CQZItemView::OnInitialUpdate() {
  if (!m_bFirstUpdate) return;
  m_bFirstUpdate = false;
  m_list.InsertColumns();
}

void CQZItemView::SetCaption(const std::string& text) {
  if (!text.empty()) m_caption = text;
  m_frame.SetCaptionBarText(m_caption);
}

void ResetItemListPane(restore::IItemListPane& pane) {
  pane.ResetCaption();
  pane.Grid().RemoveAllRows();
  pane.SelectFirstRow();
  pane.SetCaption("");
  pane.SelectFirstRow();
}
