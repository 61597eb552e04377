#pragma once
// The restore console's main view (CQZItemView) as a plain class: the caption over the item list
// and the item list itself, as the frame sees them (restore::IItemListPane).
#include <string>

#include "restore_console/itemlist/ItemList.h"
#include "restore_console/shell/RestoreShell.h"

class CQZItemView : public restore::IItemListPane {
 public:
  explicit CQZItemView(restore::IRestoreFrame& frame);

  // The first initial update makes the columns; later ones change nothing.
  void OnInitialUpdate();

  CQZItemList& List() { return m_list; }

  // restore::IItemListPane
  ui::GridModel& Grid() override { return m_list.Model(); }
  std::string GetCaption() const override { return m_caption; }
  // An empty text keeps the caption; the caption is shown in the frame's caption bar either way.
  void SetCaption(const std::string& text) override;
  void ResetCaption() override { m_caption = kItemListCaption; }
  void SetSourceKind(int kind) override { m_list.m_nSourceKind = kind; }
  void SelectFirstRow() override { m_list.SelectFirstRow(); }
  void ExecuteListCommand(int command) override { m_list.OnContextCommand(command); }
  win::HWND NotifyWindow() override { return m_list.GetSafeHwnd(); }

 private:
  restore::IRestoreFrame& m_frame;
  std::string m_caption = kItemListCaption;
  bool m_bFirstUpdate = true;
  CQZItemList m_list;
};

// The frame's reset of the item view: caption "Item List", no rows, nothing previewed, and the
// caption bar showing "Item List".
void ResetItemListPane(restore::IItemListPane& pane);
