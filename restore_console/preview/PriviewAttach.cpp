/*
 * Lists an item's attachments in a grid and opens or saves the selected ones. A row keeps only the
 * attachment's position, so a command first fetches the item by the entry id in the item list,
 * then its collection, then the attachment at that position. Both commands reserve an empty file,
 * save over it, and delete it when the save fails. They act only while the source kind is the
 * backup directory's, which ShowItemAttachments sets from its caller and ClearItemAttachments
 * takes away.
 */
#include "restore_console/preview/PriviewAttach.h"

#include <set>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"
#include "restore_console/preview/FileTypeKinds.h"
#include "restore_console/preview/WorkingFolder.h"
#include "restore_console/store/BackupStoreSession.h"

namespace {

// True means the collection was obtained, even if its count could not be read; count is then 0, so
// loops and range tests on it let nothing through. On false, count is 0 as well.
bool GetCollection(COleDispatchDriver& item, COleDispatchDriver& collection, int32_t& count) {
  count = 0;
  if (item.m_lpDispatch == nullptr) return false;
  if (!CallForObject(item, rdo::Item::Attachments, DISPATCH_PROPERTYGET, collection) ||
      collection.m_lpDispatch == nullptr)
    return false;
  int32_t value = 0;
  if (CallAndCatch([&] { collection.InvokeHelper(rdo::Attachments::Count, DISPATCH_PROPERTYGET, VT_I4, &value); }))
    count = value;
  return true;
}

// Positions start at 1. A call that succeeds without giving an object counts as a failure.
bool GetAttachment(COleDispatchDriver& collection, int32_t position, COleDispatchDriver& attachment) {
  return CallForObject(collection, rdo::Attachments::Item, DISPATCH_PROPERTYGET, attachment, {position}).ok() &&
         attachment.m_lpDispatch != nullptr;
}

bool SaveAttachment(COleDispatchDriver& attachment, const std::string& path) {
  const bool saved = CallAndCatch([&] {
                       attachment.InvokeHelper(rdo::Attachment::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr, {path});
                     }).ok();
  // Done whether or not the save succeeded, since a failed save may already have written part of
  // the file.
  DropExecuteBits(path);
  return saved;
}

}  // namespace

// With five rows of which two are selected, `selected` becomes 2 and the result is 5.
int CountCheckedGridRows(const ui::GridModel& grid, int& selected) {
  selected = 0;
  for (ui::RowId row : grid.GetRows())
    if (grid.IsSelected(row)) ++selected;
  return static_cast<int>(grid.GetRowCount());
}

bool IsRiskyAttachmentName(const std::string& name) {
  // Either test is enough: the file type table may call a name executable although its extension
  // is not in the list below.
  if (GetFileTypeKind(name) == FileTypeKind::Executable) return true;
  static const std::set<std::string> kRisky = {
      "appimage", "application", "bat", "bash", "bin", "cmd", "com", "cpl", "csh", "deb", "desktop", "dll",
      "exe", "gadget", "hta", "inf", "jar", "js", "jse", "ksh", "lnk", "msc", "msi", "msp", "pif", "pl",
      "ps1", "ps2", "psm1", "py", "pyw", "rb", "reg", "rpm", "run", "scf", "scr", "sh", "so", "url",
      "vb", "vbe", "vbs", "ws", "wsc", "wsf", "wsh", "zsh"};
  // The list is in lower case, so the extension is lowered before the lookup.
  return kRisky.count(win::ToLower(FileNameExtension(name))) != 0;
}

std::string RiskyAttachmentWarning(const std::string& name) {
  return "The attachment \"" + name +
         "\" is of a type that can run programs on this computer. Open it only when you trust its sender.\n\n"
         "Do you want to open it?";
}

std::string ReserveAttachmentPath(const std::string& folder, std::string fileName) {
  return ReserveUniqueAttachmentPath(folder, fileName);
}

CQZPriviewAttach::CQZPriviewAttach(restore::IRestoreFrame& frame, const PreviewDesktop& desktop)
    : frame_(frame), desktop_(desktop), grid_(std::make_shared<ui::GridModel>()) {
  // The columns have to be added in the order of PriviewAttachColumn, because PositionOfRow reads
  // its cell by that index.
  grid_->InsertColumn({"", 20, true});
  // The name, not the size at the right end, takes the room the pane leaves the columns.
  ui::GridColumn name{"Name", 100};
  name.takesRoomLeft = true;
  grid_->InsertColumn(name);
  grid_->InsertColumn({"Type", 80});
  grid_->InsertColumn({"Size", 80});
  grid_->InsertColumn({"", 0, true});
}

void CQZPriviewAttach::ShowItemAttachments(COleDispatchDriver& item, int sourceKind) {
  // Set before the item is tested, so the kind is the caller's even when no rows follow.
  SetSourceKind(sourceKind);
  grid_->RemoveAllRows();
  COleDispatchDriver collection;
  int32_t count = 0;
  if (!GetCollection(item, collection, count)) return;
  for (int32_t position = 1; position <= count; ++position) {
    COleDispatchDriver attachment;
    // A skipped attachment does not shift the others: if the second of three cannot be read, the
    // two rows hold positions 1 and 3.
    if (!GetAttachment(collection, position, attachment)) continue;
    std::string type;
    const std::string name = CRDOFolderHelper::MakeAttachmentFileName(attachment, type);
    int32_t size = 0;
    CallAndCatch([&] { attachment.InvokeHelper(rdo::Attachment::Size, DISPATCH_PROPERTYGET, VT_I4, &size); });
    ui::Cell icon;
    icon.image = GetFileTypeSmallIconIndex(name);
    // The position goes in as a number, not as text like the size, because PositionOfRow accepts
    // only an int32_t cell.
    grid_->AddRow({icon, ui::Cell(name), ui::Cell(type), ui::Cell(std::to_string(size)), ui::Cell(position)}, false);
    ReleaseDispatchSafe(attachment);
  }
  ReleaseDispatchSafe(collection);
  grid_->NotifyChanged();
}

void CQZPriviewAttach::ClearItemAttachments() {
  SetSourceKind(kSourceKindCleared);
  grid_->RemoveAllRows();
}

std::vector<ui::MenuItemSpec> AttachmentMenu() {
  return {{ID_ATTACHMENTLIST_OPEN, "Open", {}}, {ID_ATTACHMENTLIST_SAVE, "Save", {}},
          {ID_ATTACHMENTLIST_SELECTALL, "Salect All", {}}};
}

ui::CommandTable AttachmentMenuCommands(const CQZPriviewAttach::ButtonStates& states) {
  ui::CommandTable commands;
  for (const auto& [id, enabled] : {std::pair{ID_ATTACHMENTLIST_OPEN, states.open},
                                    std::pair{ID_ATTACHMENTLIST_SAVE, states.save},
                                    std::pair{ID_ATTACHMENTLIST_SELECTALL, states.selectAll}}) {
    // The handlers do nothing themselves; whoever shows the menu has to act on the chosen id.
    commands.SetHandler(id, [] {});
    // The state is captured by value, so a table describes the selection at the time it was built
    // and a later menu needs a new one.
    commands.SetUpdateHandler(id, [enabled](ui::CommandUi& ui) { ui.enabled = enabled; });
  }
  return commands;
}

CQZPriviewAttach::ButtonStates CQZPriviewAttach::UpdateAttachmentButtons() const {
  int selected = 0;
  const int rows = CountCheckedGridRows(*grid_, selected);
  ButtonStates states;
  states.open = states.save = grid_->GetFirstSelectedRow() != 0;
  // An empty grid compares 0 with 0 and leaves "Select All" disabled.
  states.selectAll = selected != rows;
  return states;
}

void CQZPriviewAttach::CheckAllRows() { grid_->SelectAll(); }

void CQZPriviewAttach::OnClick() { frame_.SetFocusedPane(restore::kPaneAttachmentGrid); }

int32_t CQZPriviewAttach::PositionOfRow(ui::RowId row) const {
  const ui::CellValue value = grid_->GetValue(row, kAttachColumnPosition);
  const int32_t* position = std::get_if<int32_t>(&value);
  // 0 is never a valid position, so callers turn it away with their range test.
  return position ? *position : 0;
}

// Without a list row or a store session this fails silently; only a failed lookup that gives an
// error text is shown to the user. The caller releases the item.
bool CQZPriviewAttach::OpenListItem(COleDispatchDriver& item) {
  const restore::ListRowRef row = frame_.GetSelectedListRow();
  if (!row) return false;
  CBackupStoreSession* session = frame_.GetStoreSessionOfItem(0);
  if (session == nullptr) return false;
  std::string error;
  if (!session->GetStoreItemByEntryID(item, row.grid->GetText(row.row, kListColumnEntryId), error)) {
    if (!error.empty() && desktop_.showMessage) desktop_.showMessage(error);
    return false;
  }
  return true;
}

std::string CQZPriviewAttach::OpenCheckedAttachment() {
  if (sourceKind_ != kSourceKindBackupDirectory) return std::string();
  const ui::RowId row = grid_->GetFirstSelectedRow();
  if (row == 0) return std::string();
  COleDispatchDriver item;
  if (!OpenListItem(item)) return std::string();
  COleDispatchDriver collection;
  COleDispatchDriver attachment;
  int32_t count = 0;
  std::string path;
  const int32_t position = PositionOfRow(row);
  // The position dates from when the grid was filled, so it is tested against the count read now.
  if (GetCollection(item, collection, count) && position >= 1 && position <= count &&
      GetAttachment(collection, position, attachment)) {
    std::string type;
    const std::string name = CRDOFolderHelper::MakeAttachmentFileName(attachment, type);
    // Without a confirm callback a risky name counts as refused. A refusal leaves the folder
    // empty, so no file is reserved or written.
    const bool wanted = !IsRiskyAttachmentName(name) || (desktop_.confirm && desktop_.confirm(RiskyAttachmentWarning(name)));
    const std::string folder = wanted ? PrepareWorkingFolder(kLiveAttachFolderName) : std::string();
    if (!folder.empty()) {
      path = ReserveAttachmentPath(folder, name);
      // A copy that could not be written is not handed on: the opener would show a stale or empty file.
      if (!path.empty() && !SaveAttachment(attachment, path)) {
        DeleteFileIfExists(path);
        path.clear();
      }
    }
  }
  // The steps above have no early return once the item is open, so these releases run on every
  // outcome, and before the opener is called.
  ReleaseDispatchSafe(attachment);
  ReleaseDispatchSafe(collection);
  ReleaseDispatchSafe(item);
  if (!path.empty() && desktop_.openDocument) {
    std::string error;
    desktop_.openDocument(path, error);  // the desktop's opener says what it could not open
  }
  // The path is returned even if the opener failed; it is empty only when no file was written.
  return path;
}

std::vector<std::string> CQZPriviewAttach::SaveCheckedAttachments() {
  std::vector<std::string> written;
  if (sourceKind_ != kSourceKindBackupDirectory) return written;
  // The rows are noted before the folder chooser opens, so what gets saved is the selection at the
  // time of the command.
  std::vector<ui::RowId> rows;
  for (ui::RowId row : grid_->GetRows())
    if (grid_->IsSelected(row)) rows.push_back(row);
  if (rows.empty() || !desktop_.chooseFolder) return written;
  std::string folder;
  // The folder is asked for before the store is read, so cancelling costs no lookup.
  if (!desktop_.chooseFolder(kChooseTargetFolderTitle, folder) || folder.empty()) return written;
  COleDispatchDriver item;
  if (!OpenListItem(item)) return written;
  COleDispatchDriver collection;
  int32_t count = 0;
  // The result needs no test: a failure leaves count at 0, and the range test below then skips
  // every row.
  GetCollection(item, collection, count);
  for (ui::RowId row : rows) {
    const int32_t position = PositionOfRow(row);
    if (position < 1 || position > count) continue;
    COleDispatchDriver attachment;
    if (!GetAttachment(collection, position, attachment)) continue;
    std::string type;
    const std::string path = ReserveAttachmentPath(folder, CRDOFolderHelper::MakeAttachmentFileName(attachment, type));
    if (!path.empty()) {
      // A failed save drops only this attachment; the loop goes on with the next row.
      if (SaveAttachment(attachment, path))
        written.push_back(path);
      else
        DeleteFileIfExists(path);  // the empty reservation only
    }
    ReleaseDispatchSafe(attachment);
  }
  ReleaseDispatchSafe(collection);
  ReleaseDispatchSafe(item);
  return written;
}
