/*
 * Turns item records into grid rows and the user's clicks and commands into calls on the frame or
 * the action launcher. Records arrive as window messages at the list's own window, become cells
 * and are added to the shared grid model, which is laid out again at a cadence that thins out as
 * the list grows. Once a fill is over, SelectFirstRow lays out the remaining rows, previews the
 * first one and resets the cadence for the next fill. Commands from the context menu pass through
 * OnContextCommand, and the export and save actions check for a selection before a request is
 * made.
 */
#include "restore_console/itemlist/ItemList.h"

#include "common/grid/GridDateCell.h"
#include "restore_console/itemlist/ItemKind.h"
#include "restore_console/store/BackupStoreSession.h"

namespace {

constexpr ui::Rgb kDeletedTextColour = ui::RGB(255, 0, 0);
constexpr ui::Rgb kUnreadableTextColour = ui::RGB(128, 128, 128);

}  // namespace

// The order must match ItemListColumn, because cells are filled by index and not by caption: the
// second "Icon", at index 7, holds the entry id. Columns of width 0 carry data for the actions
// without being seen. The last value is the header picture, -1 for none.
std::vector<ui::GridColumn> ItemListColumns() {
  // Captions as the item-list actions and the column state know them; a header picture hides
  // its caption. Only From, Subject, Date/Time and Deleted Status follow the grid's width.
  return {
      {"Importance", 20, true, 1},     {"Icon", 20, true, 0},          {"Attachment", 20, true, 2},
      {"From", 200, false, -1},        {"Subject", 200, false, -1},    {"Date/Time", 200, false, -1},
      {"Message Class", 0, true, -1},  {"Icon", 0, true, -1},          {"ITEM_DATA_BID", 0, true, -1},
      {"ITEM_DATA_BID_SUB", 0, true, -1}, {"Subject Prifiex", 0, true, -1}, {"Impotence", 0, true, -1},
      {"Read", 0, true, -1},           {"Item Flag", 0, true, -1},     {"Flag Status", 0, true, -1},
      {"CPID", 0, true, -1},           {"Deleted Status", 80, false, -1}, {"Creation Date", 0, true, -1},
  };
}

std::vector<ui::MenuItemSpec> ItemListMenu() {
  const auto item = [](int id, const char* text) {
    ui::MenuItemSpec entry;
    entry.id = id;
    entry.text = text;
    entry.prompt = restore::CommandPrompt(id);
    return entry;
  };
  return {
      item(ID_ITEMLIST_OPEN, "Open Item"),
      ui::MenuItemSpec::Separator(),
      item(ID_ITEMLIST_EXPORT_IN_PST, "Export in PST"),
      item(ID_ITEMLIST_EXPORT_IN_OFFICE365, "Export in Office 365"),
      ui::MenuItemSpec::Separator(),
      ui::MenuItemSpec::Popup("Save Item",
                              {item(ID_SAVE_LIST_ITEM_MSGUNICODE, "Msg Unicode"), item(ID_SAVE_LIST_ITEM_MSG, "Msg"),
                               item(ID_SAVE_LIST_ITEM_EML, "Eml"), item(ID_SAVE_LIST_ITEM_HTML, "HTML"),
                               item(ID_SAVE_LIST_ITEM_RTF, "Rtf"), item(ID_SAVE_LIST_ITEM_CAL, "Cal"),
                               item(ID_SAVE_LIST_ITEM_VCAL, "VCal"), item(ID_SAVE_LIST_ITEM_VCARD, "VCard")}),
      item(ID_ITEMLIST_SAVE_ATTACH, "Save Attchment"),
      ui::MenuItemSpec::Separator(),
      item(ID_ITEMLIST_SELECT_ALL, "Select All"),
  };
}

void EnableListMenuEntries(const ui::GridModel& grid, ui::CommandTable& menu) {
  // The handlers keep a reference to the grid and read the selection when they run, so the grid
  // must outlive the command table.
  const auto anySelected = [&grid](ui::CommandUi& state) { state.enabled = grid.GetSelectedCount() > 0; };
  for (int id : {ID_ITEMLIST_OPEN, ID_SAVE_LIST_ITEM_MSGUNICODE, ID_SAVE_LIST_ITEM_MSG, ID_SAVE_LIST_ITEM_EML,
                 ID_SAVE_LIST_ITEM_HTML, ID_SAVE_LIST_ITEM_RTF, ID_SAVE_LIST_ITEM_CAL, ID_SAVE_LIST_ITEM_VCAL,
                 ID_SAVE_LIST_ITEM_VCARD, ID_ITEMLIST_SAVE_ATTACH}) {
    menu.SetHandler(id, [] {});
    menu.SetUpdateHandler(id, anySelected);
  }
  for (int id : {ID_ITEMLIST_EXPORT_IN_PST, ID_ITEMLIST_EXPORT_IN_OFFICE365}) {
    menu.SetHandler(id, [] {});
    // The exports stay enabled without a selection; choosing one then leads to the message from
    // NeedSelection.
    menu.SetUpdateHandler(id, [](ui::CommandUi& state) { state.enabled = true; });
  }
  menu.SetHandler(ID_ITEMLIST_SELECT_ALL, [] {});
  menu.SetUpdateHandler(ID_ITEMLIST_SELECT_ALL, [&grid](ui::CommandUi& state) {
    // Every shown row selected, an empty list included: nothing is left to select.
    state.enabled = grid.GetSelectedCount() != grid.GetOrderedRows().size();
  });
}

std::vector<ui::Cell> MakeItemRowCells(const ST_RDO_ITEM_INFORMATION& record) {
  // Every cell starts as an empty text, so columns the record does not fill, such as Read or
  // Creation Date, still hold a valid value.
  std::vector<ui::Cell> cells(kItemListColumnCount, ui::Cell(std::string()));
  // Importance 0 and 2 get a picture; the value 1 leaves the cell without one.
  if (record.nImportance == 0) cells[kColImportance].image = kRowImageLowImportance;
  if (record.nImportance == 2) cells[kColImportance].image = kRowImageHighImportance;
  cells[kColIcon].image = ItemKindFromMessageClass(record.strMessageClass, record.nUnread != 1);
  if (record.bHasAttachments) cells[kColAttachment].image = kRowImageAttachment;
  cells[kColFrom].value = record.strSenderName;
  cells[kColSubject].value = record.strSubject;
  // The item's date: delivery, else submit, else creation time; no date leaves an empty text.
  for (double date : {record.dtReceivedTime, record.dtSentTime, record.dtCreationTime}) {
    if (date != 0.0) {
      // This replaces the whole cell, not just its value, so the colours below must be set after
      // it.
      cells[kColDateTime] = CMyBCGPGridDateTimeItem(date);
      break;
    }
  }
  cells[kColMessageClass].value = record.strMessageClass;
  cells[kColSubjectPrefix].value = record.strSubjectPrefix;
  cells[kColImportanceValue].value = int32_t{record.nImportance};
  cells[kColInternetMessageId].value = record.strInternetMessageId;
  cells[kColDeletedStatus].value = std::string(record.bDeleted ? kDeletedText : "");
  cells[kColEntryId].value = record.strEntryId;
  if (record.bDeleted) {
    for (ui::Cell& cell : cells) cell.foreground = kDeletedTextColour;
  }
  // An item its folder lists but that cannot be read shows what the folder knows of it, greyed.
  if (record.bUnreadable) {
    cells[kColDeletedStatus].value = std::string(kUnreadableText);
    for (ui::Cell& cell : cells) cell.foreground = kUnreadableTextColour;
  }
  return cells;
}

// ------------------------------------------------------------------ CQZItemList

CQZItemList::CQZItemList(restore::IRestoreFrame& frame) : m_frame(frame), m_model(std::make_shared<ui::GridModel>()) {
  m_window.Create();
}

// Members are destroyed in reverse order, so m_window, declared last, goes first and its window is
// destroyed while the model and the callbacks still exist.
CQZItemList::~CQZItemList() = default;

win::LRESULT CQZItemList::Window::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == WM_EXPORT_ITEM) return m_owner.OnAddRDOItem(wParam, lParam);
  if (message == WM_SHOW_LIST_MENU) {
    // The menu returns the chosen command, which is carried out here; 0, for a menu closed without
    // a choice, passes through without effect.
    if (m_owner.showListMenu) m_owner.OnContextCommand(m_owner.showListMenu());
    return 0;
  }
  return 0;
}

void CQZItemList::InsertColumns() {
  // A second call does nothing; without this test the columns would be inserted twice and the
  // indexes would no longer describe the whole grid.
  if (m_model->GetColumnCount() > 0) return;
  for (ui::GridColumn& column : ItemListColumns()) m_model->InsertColumn(std::move(column));
  m_model->SetFilterBar(true, "<all>");
}

// Makes rows added without redraw visible. Without a view's callback the model just reports a
// change.
void CQZItemList::AdjustLayout() {
  if (adjustLayout) {
    adjustLayout();
  } else {
    m_model->NotifyChanged();
  }
}

// The counter starts at 1, so the 39th row brings it to 40: bulk mode begins and the counter goes
// back to 0. The next layouts follow at rows 2039 and 4039. Laying out after every row would make
// long fills slow.
win::LRESULT CQZItemList::OnAddRDOItem(win::WPARAM wParam, win::LPARAM lParam) {
  if (wParam == kExportItemIgnoredA || wParam == kExportItemIgnoredB || lParam == 0) return 0;
  const auto& record = *reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam);
  // The record belongs to the sender and is valid only during this call, so the row must be built
  // from copies before returning.
  m_model->AddRow(MakeItemRowCells(record), false);
  ++m_nRelayoutCounter;
  if (!m_bBulk) {
    AdjustLayout();
    if (m_nRelayoutCounter == kEarlyLayouts) {
      m_bBulk = true;
      m_nRelayoutCounter = 0;
    }
  } else if (m_nRelayoutCounter == kBulkLayoutEvery) {
    AdjustLayout();
    m_nRelayoutCounter = 0;
  }
  return 0;
}

void CQZItemList::SelectFirstRow() {
  if (m_model->GetRowCount() > 0) {
    // Rows added since the last periodic layout are not laid out yet, so this comes before the
    // order is read.
    AdjustLayout();
    const std::vector<ui::RowId> shown = m_model->GetOrderedRows();
    m_model->ClearSelection();
    // The grid can have rows while none is shown, for instance when the filter bar hides them all;
    // the selection then stays empty.
    if (!shown.empty()) {
      m_model->SetSelected(shown.front(), true);
      m_model->SetCaretRow(shown.front());
    }
  }
  // Also called for an empty grid, where it clears the preview.
  ShowSelectedItem();
  m_nRelayoutCounter = 1;
  m_bBulk = false;
}

void CQZItemList::ShowSelectedItem() {
  const ui::RowId row = m_model->GetFirstSelectedRow();
  if (row == 0) {
    // Forgetting the row lets the same row be previewed again when it is selected later.
    m_lastPreviewedRow = 0;
    m_frame.PreviewItem(restore::ListRowRef{});
    return;
  }
  if (row == m_lastPreviewedRow) return;
  m_frame.PreviewItem(RowRef(row));
  m_lastPreviewedRow = row;
}

void CQZItemList::OnLButtonUp(ui::RowId rowUnderCursor) {
  // A click on the row already previewed is skipped; a click on empty space is not, because the
  // selection may have changed.
  if (rowUnderCursor == 0 || rowUnderCursor != m_lastPreviewedRow) ShowSelectedItem();
  m_frame.SetFocusedPane(restore::kPaneItemList);
}

// Posted, not sent, so the mouse handler returns before the menu opens.
void CQZItemList::OnRButtonUp() { win::PostMessage(m_window.m_hWnd, WM_SHOW_LIST_MENU, 0, 0); }

void CQZItemList::OpenSelectedItem() {
  // With several rows selected, only the first is opened.
  const ui::RowId row = m_model->GetFirstSelectedRow();
  if (row != 0) m_frame.OpenListItemInDefaultProgram(RowRef(row));
}

void CQZItemList::SelectAllRows() { m_model->SelectAll(); }

// Returns false after showing the text, which makes the caller drop the action; without a message
// callback it refuses silently.
bool CQZItemList::NeedSelection(const char* text) {
  if (m_model->GetFirstSelectedRow() != 0) return true;
  if (showMessage) showMessage(text);
  return false;
}

void CQZItemList::ExportSelectedInOffice365() {
  if (NeedSelection(kSelectOneItem)) OpenListAction(restore::ListActionKind::kItemExportInOffice365, 0);
}

void CQZItemList::ExportSelectedInPST() {
  if (NeedSelection(kSelectOneItem)) OpenListAction(restore::ListActionKind::kItemExportInPst, 0);
}

void CQZItemList::SaveSelectedAttachments() {
  if (NeedSelection(kSelectOneMessage)) OpenListAction(restore::ListActionKind::kAttachmentSave, 0);
}

void CQZItemList::SaveSelectedItems(int command) {
  const int saveType = SaveTypeOfCommand(command);
  // A command that is not a save command ends here, before the selection check, so it brings up no
  // message.
  if (saveType < 0) return;
  if (NeedSelection(kSelectOneItem)) OpenListAction(restore::ListActionKind::kItemSave, saveType);
}

void CQZItemList::OpenListAction(restore::ListActionKind kind, int32_t saveType) {
  if (!openListAction) {
    m_frame.ShowNotAvailable(restore::ListActionTitle(kind));
    return;
  }
  restore::ListActionRequest request;
  request.kind = kind;
  request.sourceKind = m_nSourceKind;
  request.fromSearchResults = false;
  // The request borrows the model by plain pointer, so it must not be kept beyond the life of the
  // list.
  request.grid = m_model.get();
  request.saveType = saveType;
  openListAction(request);
}

void CQZItemList::OnContextCommand(int command) {
  switch (command) {
    case ID_ITEMLIST_OPEN: OpenSelectedItem(); break;
    case ID_ITEMLIST_EXPORT_IN_PST: ExportSelectedInPST(); break;
    case ID_ITEMLIST_EXPORT_IN_OFFICE365: ExportSelectedInOffice365(); break;
    case ID_ITEMLIST_SAVE_ATTACH: SaveSelectedAttachments(); break;
    case ID_ITEMLIST_SELECT_ALL: SelectAllRows(); break;
    default:
      if (SaveTypeOfCommand(command) >= 0) SaveSelectedItems(command);
      break;
  }
}
