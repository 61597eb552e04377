/*
 * Shows the item list in the kit's report grid and turns the grid's clicks and selection changes
 * into calls on the plain list. Grid and list share one model, so what the list changes there
 * needs no copying. The other way, the list reaches the screen through callbacks for layout,
 * messages and the context menu. The constructor wires both directions, and the handlers refer to
 * this window and to the list inside its m_view.
 */
#include "restore_console/itemlist/wx/ItemListView.h"

#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "platform/ui/wx/Theme.h"
#include "restore_console/itemlist/ItemKind.h"

namespace {

// One small picture: a coloured square with a letter.
wxBitmap Picture(int size, const wxColour& colour, const char* letter) {
  ui::MarkPictureStyle style;
  style.fill = colour;
  style.border = colour.ChangeLightness(70);
  // The letter is 5 smaller than the square: 11 in a row picture of 16, 7 in a header picture of
  // 12.
  style.textHeight = size - 5;
  return ui::MarkPicture(size, style, wxString::FromUTF8(letter));
}

}  // namespace

// The row strip: every item kind at its code, the two importance pictures and the attachment.
std::vector<wxBitmap> ItemRowPictures() {
  // Slots without a picture of their own keep this blank grey square. The constants below are
  // indexes into the vector, so each must stay below kRowImageCount.
  std::vector<wxBitmap> pictures(kRowImageCount, Picture(16, wxColour(200, 200, 200), ""));
  pictures[kItemKindUnread] = Picture(16, wxColour(230, 160, 20), "M");
  pictures[kItemKindRead] = Picture(16, wxColour(120, 140, 170), "M");
  pictures[kRowImageHighImportance] = Picture(16, wxColour(200, 30, 30), "!");
  pictures[kRowImageLowImportance] = Picture(16, wxColour(40, 90, 200), "v");
  pictures[kRowImageAttachment] = Picture(16, wxColour(90, 90, 90), "@");
  pictures[kItemKindAppointment] = Picture(16, wxColour(60, 130, 60), "A");
  pictures[kItemKindJournal] = Picture(16, wxColour(130, 80, 160), "J");
  pictures[kItemKindStickyNote] = Picture(16, wxColour(210, 190, 40), "N");
  pictures[kItemKindTask] = Picture(16, wxColour(40, 140, 150), "T");
  pictures[kItemKindContact] = Picture(16, wxColour(170, 100, 60), "C");
  pictures[kItemKindDistList] = Picture(16, wxColour(150, 70, 90), "D");
  return pictures;
}

// The header strip: 0 kind, 1 importance, 2 attachment.
std::vector<wxBitmap> ItemHeaderPictures() {
  return {Picture(12, wxColour(120, 140, 170), "M"), Picture(12, wxColour(200, 30, 30), "!"),
          Picture(12, wxColour(90, 90, 90), "@")};
}

CQZItemViewWindow::CQZItemViewWindow(wxWindow* parent, restore::IRestoreFrame& frame)
    : wxPanel(parent, wxID_ANY), m_view(frame) {
  CQZItemList& list = m_view.List();
  m_grid = new ui::ReportGrid(this, wxID_ANY, list.SharedModel());
  m_grid->SetRowHeaderWidth(0);
  m_grid->SetHeaderImages(ItemHeaderPictures());
  m_grid->SetRowImages(ItemRowPictures());
  // Inserts the columns, so it has to run before they are fitted to the width.
  m_view.OnInitialUpdate();
  m_grid->FitColumnsToWidth(true);

  list.adjustLayout = [this] { m_grid->AdjustLayout(); };
  list.showMessage = [this](const std::string& text) { ui::MessageBox(this, text); };
  list.showListMenu = [this] { return ShowListMenu(); };
  m_grid->onClick = [&list](ui::RowId row) { list.OnLButtonUp(row); };
  m_grid->onSelectionChanged = [&list] { list.OnKeyUp(); };
  m_grid->onDoubleClick = [&list](ui::RowId) { list.OnLButtonDblClk(); };
  m_grid->onContextMenu = [&list](ui::RowId, const wxPoint&) { list.OnRButtonUp(); };
  // The grid tells clicks on rows only; a click below the rows still lets the preview follow the
  // selection (cleared when nothing is selected) and gives the list the focus.
  m_grid->GetGrid()->GetGridWindow()->Bind(wxEVT_LEFT_UP, [this, &list](wxMouseEvent& event) {
    // Skip passes the click on to the grid's own handling as well. Row 0 means no row was hit, so
    // a click on a row is not reported twice.
    event.Skip();
    if (m_grid->RowAtPoint(event.GetPosition()) == 0) list.OnLButtonUp(0);
  });

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_grid, 1, wxEXPAND);
  SetSizer(sizer);
}

int CQZItemViewWindow::ShowListMenu() {
  // The table is filled from the model at each opening, so the entries match the list as it is
  // then.
  ui::CommandTable menu;
  EnableListMenuEntries(m_view.List().Model(), menu);
  return ui::ShowPopupMenu(this, ItemListMenu(), &menu, wxGetMousePosition());
}
