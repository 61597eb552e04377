#pragma once
// The restore console's main view on the screen: the kit's report grid over the item list's model,
// with the header and row pictures, the filter bar, header sorting and column dragging. Clicks,
// keys and the context menu go to the plain item list (ItemList.h); the view only draws.
#include <wx/bitmap.h>
#include <wx/panel.h>

#include <vector>

#include "platform/ui/logic/LayoutStore.h"
#include "platform/ui/wx/ReportGrid.h"
#include "restore_console/itemlist/ItemView.h"

// The pictures of item rows (bitmap 163) and of the item columns' headers (bitmap 164); the
// search result grid shows the same.
std::vector<wxBitmap> ItemRowPictures();
std::vector<wxBitmap> ItemHeaderPictures();

class CQZItemViewWindow : public wxPanel {
 public:
  CQZItemViewWindow(wxWindow* parent, restore::IRestoreFrame& frame);

  CQZItemView& View() { return m_view; }
  ui::ReportGrid& GridWindow() { return *m_grid; }
  // Saves the columns' state on the way out (the view's WM_DESTROY).
  bool SaveState(ui::LayoutStore& store) { return m_grid->SaveState(store, "ItemList"); }
  bool LoadState(const ui::LayoutStore& store) { return m_grid->LoadState(store, "ItemList"); }

 private:
  int ShowListMenu();

  CQZItemView m_view;
  ui::ReportGrid* m_grid = nullptr;
};
