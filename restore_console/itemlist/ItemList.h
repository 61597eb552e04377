#pragma once
// The item list of the restore console's main view (CQZItemList) as a plain class: its columns,
// the rows it makes from the item records a back end sends (WM_EXPORT_ITEM), the preview that
// follows the selection, the context menu's rules and the launchers of the item-list actions.
// The wx view (wx/ItemListView.h) draws the grid model and forwards the user's clicks and keys.
//
// Records arrive on the user-interface thread, sent by a fetch worker that waits until the row is
// in; the record lives on the worker's stack, so the row keeps copies only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/RDOItemInformation.h"
#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/itemlist/ListActionRequest.h"
#include "restore_console/shell/RestoreShell.h"

// Item records from the back ends to list windows. The list takes every wparam but these two.
inline constexpr win::UINT WM_SHOW_LIST_MENU = win::WM_USER + 305;
inline constexpr win::WPARAM kExportItemIgnoredA = 1123;
inline constexpr win::WPARAM kExportItemIgnoredB = 1125;

// The item list's columns.
enum ItemListColumn : int {
  kColImportance = 0, kColIcon = 1, kColAttachment = 2, kColFrom = 3, kColSubject = 4, kColDateTime = 5,
  kColMessageClass = 6, kColEntryId = 7, kColDataBid = 8, kColDataBidSub = 9, kColSubjectPrefix = 10,
  kColImportanceValue = 11, kColRead = 12, kColItemFlag = 13, kColFlagStatus = 14, kColInternetMessageId = 15,
  kColDeletedStatus = 16, kColCreationDate = 17, kItemListColumnCount = 18,
};

// Row pictures (the strip of bitmap 163): the item kinds at their codes (ItemKind.h), and these.
inline constexpr int kRowImageHighImportance = 2;
inline constexpr int kRowImageLowImportance = 3;
inline constexpr int kRowImageAttachment = 5;
inline constexpr int kRowImageCount = 19;
// Header pictures (bitmap 164): 0 kind, 1 importance, 2 attachment.
inline constexpr int kHeaderImageCount = 3;

// Commands of the item list (ribbon and context menu 172).
enum ItemListCommand : int {
  ID_ITEMLIST_OPEN = 32856,
  ID_ITEMLIST_SELECT_ALL = 32860,
  ID_ITEMLIST_SAVE_ITEM = 32861,
  ID_ITEMLIST_SAVE_ATTACH = 32862,
  ID_SAVE_LIST_ITEM_MSGUNICODE = 32902,
  ID_SAVE_LIST_ITEM_MSG = 32903,
  ID_SAVE_LIST_ITEM_EML = 32904,
  ID_SAVE_LIST_ITEM_HTML = 32905,
  ID_SAVE_LIST_ITEM_RTF = 32906,
  ID_SAVE_LIST_ITEM_CAL = 32907,
  ID_SAVE_LIST_ITEM_VCAL = 32908,
  ID_SAVE_LIST_ITEM_VCARD = 32909,
  ID_ITEMLIST_EXPORT_IN_PST = 32962,
  ID_ITEMLIST_EXPORT_IN_OFFICE365 = 32963,
};

inline constexpr const char kSelectOneItem[] = "Please select at least one item from the list";
inline constexpr const char kSelectOneMessage[] = "Please select at least one message from the list.";
inline constexpr const char kDeletedText[] = "Deleted";
// The Deleted Status of an item its folder lists but that cannot be read (a damaged backup).
inline constexpr const char kUnreadableText[] = "Cannot be read";

// The 18 columns as the first initial update inserts them (captions, widths, header pictures,
// locked widths).
std::vector<ui::GridColumn> ItemListColumns();

using restore::SaveTypeOfCommand;

// Menu 172, popup "Item List".
std::vector<ui::MenuItemSpec> ItemListMenu();
// Greys the menu's entries by the grid's selection: every entry but the two exports needs a
// selected row; "Select All" is greyed when every row is selected (also when there is none). The
// menu's commands are given do-nothing handlers: the menu returns the chosen command.
void EnableListMenuEntries(const ui::GridModel& grid, ui::CommandTable& menu);

// The cells of one row made from an item record, in the columns above. `dateCell` is false when
// the record has no date (the Date/Time cell then stays an empty text cell).
std::vector<ui::Cell> MakeItemRowCells(const ST_RDO_ITEM_INFORMATION& record);

class CQZItemList {
 public:
  // The window that receives the records is made on the calling (user-interface) thread.
  explicit CQZItemList(restore::IRestoreFrame& frame);
  ~CQZItemList();
  CQZItemList(const CQZItemList&) = delete;
  CQZItemList& operator=(const CQZItemList&) = delete;

  ui::GridModel& Model() { return *m_model; }
  std::shared_ptr<ui::GridModel> SharedModel() { return m_model; }
  win::HWND GetSafeHwnd() const { return m_window.m_hWnd; }

  // The columns; the view calls it once, on its first initial update.
  void InsertColumns();

  // WM_EXPORT_ITEM: one row from the record (none for wparam 1123 or 1125 or a null record).
  win::LRESULT OnAddRDOItem(win::WPARAM wParam, win::LPARAM lParam);

  // Lays the grid out once more, selects row 0 alone and previews it; the relayout cadence starts
  // again.
  void SelectFirstRow();
  // The preview follows the first selected row; the same row is not previewed twice.
  void ShowSelectedItem();
  // Left button up with the row under the pointer (0: empty space); the item list takes the focus.
  void OnLButtonUp(ui::RowId rowUnderCursor);
  void OnKeyUp() { ShowSelectedItem(); }
  void OnLButtonDblClk() { OpenSelectedItem(); }
  // Right button up: the context menu is shown from the list's own message (WM_SHOW_LIST_MENU).
  void OnRButtonUp();

  void OpenSelectedItem();
  void SelectAllRows();
  void ExportSelectedInOffice365();
  void ExportSelectedInPST();
  void SaveSelectedAttachments();
  void SaveSelectedItems(int command);
  // A command chosen in the context menu or routed from the ribbon; 0 and unknown ids do nothing.
  void OnContextCommand(int command);

  // The source whose folder is listed (a node type code); handed to each action.
  int32_t m_nSourceKind = 0;
  int32_t m_nRelayoutCounter = 1;
  bool m_bBulk = false;
  ui::RowId m_lastPreviewedRow = 0;

  // The view's parts: the grid's "adjust layout" (shows rows added without redraw) and the kit's
  // message box with the application's caption.
  std::function<void()> adjustLayout;
  std::function<void(const std::string&)> showMessage;
  // Shows menu 172 (greyed by EnableListMenuEntries) and returns the chosen command, 0 for none.
  std::function<int()> showListMenu;
  // Opens an item-list action dialog modally for the request (the console's launcher); without
  // one the frame is told the window is not available.
  std::function<void(const restore::ListActionRequest&)> openListAction;

  // The relayout cadence: after each of the first 39 rows of a fill, then after every 2000th.
  static constexpr int32_t kEarlyLayouts = 40;
  static constexpr int32_t kBulkLayoutEvery = 2000;

 private:
  class Window : public win::CMessageWindow {
   public:
    explicit Window(CQZItemList& owner) : m_owner(owner) {}
    ~Window() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

   private:
    CQZItemList& m_owner;
  };

  void AdjustLayout();
  bool NeedSelection(const char* text);
  // The request for one action over this list's selection, handed to the launcher.
  void OpenListAction(restore::ListActionKind kind, int32_t saveType);
  restore::ListRowRef RowRef(ui::RowId row) const { return restore::ListRowRef{m_model.get(), row}; }

  restore::IRestoreFrame& m_frame;
  std::shared_ptr<ui::GridModel> m_model;
  Window m_window{*this};
};
