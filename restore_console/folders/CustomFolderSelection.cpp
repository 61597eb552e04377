/*
 * Keeps a choice of folders and mailboxes in two check-box grids. OnInitDialog fills them from the
 * folder file and the mailbox names, OnAdd and OnRemove edit the folder rows, and OnOK reads the
 * grids back and writes the file. GetSelection hands out what the last OnOK gathered, so it has to
 * come after it. The zero-width second folder column carries each row's kind, which decides
 * whether the row can be removed.
 */
#include "restore_console/folders/CustomFolderSelection.h"

#include <cstring>

#include "common/paths/PathFunctions.h"
#include "platform/win/Text.h"

namespace restore {

namespace {

// The built-in rows' names stand out in this colour.
constexpr ui::Rgb kBuiltInTextColour{28, 16, 248};

// The key for comparing names: " Inbox" and "INBOX" count as the same.
std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

}  // namespace

CCustomFolderSelection::CCustomFolderSelection(ui::GridModel& folders, ui::GridModel& mailboxes)
    : folders_(folders), mailboxes_(mailboxes) {
  // Columns are added only to a grid that has none, so a second selection over the same grids does
  // not double them.
  if (folders_.GetColumnCount() == 0) {
    folders_.InsertColumn({"Folder Name", 200});
    folders_.InsertColumn({"Default", 0});
  }
  if (mailboxes_.GetColumnCount() == 0) mailboxes_.InsertColumn({"Mailbox Name", 200});
  folders_.SetCheckBoxes(true);
  mailboxes_.SetCheckBoxes(true);
}

void CCustomFolderSelection::AddFolderRow(const std::string& name, int32_t kind, bool checked) {
  const std::string trimmed = win::Trim(name);
  if (trimmed.empty()) return;
  // The kind goes in as an int32_t, the type IsRemoveEnabled and FolderRows look for when they
  // read the cell back.
  const ui::RowId row = folders_.AddRow({ui::Cell(ui::CellValue(trimmed)), ui::Cell(ui::CellValue(kind))});
  folders_.SetReadOnly(row, 0, true);
  folders_.SetCheck(row, checked ? 1 : 0);
  if (kind == kFolderRowBuiltIn) folders_.SetCellColours(row, 0, std::nullopt, kBuiltInTextColour);
}

void CCustomFolderSelection::OnInitDialog(const std::string& filePath) {
  // A file that cannot be read whole gives the built-in rows; a choice it gave stays.
  const CustomFolderList list = ReadCustomFolderFile(filePath);
  fileProblem = list.problem;
  choice = list.choice;
  folders_.RemoveAllRows();
  for (const CustomFolderRow& row : list.rows) AddFolderRow(row.name, row.kind, row.checked);
  mailboxes_.RemoveAllRows();
  for (const std::string& name : allMailboxes) {
    const ui::RowId row = mailboxes_.AddRow({ui::Cell(ui::CellValue(name))});
    mailboxes_.SetReadOnly(row, 0, true);
    bool selected = false;
    // Matching ignores case and outer blanks. A selected name that is not in allMailboxes gets no
    // row, so the next OnOK drops it from the selection.
    for (const std::string& wanted : selectedMailboxes) selected |= Folded(wanted) == Folded(name);
    mailboxes_.SetCheck(row, selected ? 1 : 0);
  }
}

// Strips white space at the start only: "  My Folder " becomes "My Folder ", so a blank typed at
// the end stays.
std::string CCustomFolderSelection::CleanEditText(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && std::strchr(" \t\n\v\f\r", text[start]) != nullptr) ++start;
  return text.substr(start);
}

std::string CCustomFolderSelection::OnAdd(std::string& editText) {
  const std::string name = win::Trim(editText);
  // A blank name adds nothing and gives no message, as an empty return means there is nothing to
  // show.
  if (name.empty()) return std::string();
  // A duplicate returns before the edit text is cleared, so the user can correct the name.
  for (ui::RowId row : folders_.GetRows())
    if (Folded(folders_.GetText(row, 0)) == Folded(name)) return kFolderAlreadyExist;
  AddFolderRow(name, kFolderRowAdded, true);
  editText.clear();
  return std::string();
}

bool CCustomFolderSelection::IsRemoveEnabled() const {
  const ui::RowId row = folders_.GetFirstSelectedRow();
  const ui::CellValue kind = row ? folders_.GetValue(row, 1) : ui::CellValue();
  // Only rows the user added can go; OnRemove asks here again before it deletes.
  return std::holds_alternative<int32_t>(kind) && std::get<int32_t>(kind) == kFolderRowAdded;
}

void CCustomFolderSelection::OnRemove() {
  if (IsRemoveEnabled()) folders_.RemoveRow(folders_.GetFirstSelectedRow());
}

std::vector<CustomFolderRow> CCustomFolderSelection::FolderRows() const {
  std::vector<CustomFolderRow> rows;
  for (ui::RowId row : folders_.GetRows()) {
    const ui::CellValue kind = folders_.GetValue(row, 1);
    // Unchecked rows are returned too, so the saved list keeps them; a kind cell without a number
    // gives 0.
    rows.push_back({folders_.GetText(row, 0), folders_.GetCheck(row) == 1,
                    std::holds_alternative<int32_t>(kind) ? std::get<int32_t>(kind) : 0});
  }
  return rows;
}

std::string CCustomFolderSelection::OnOK(const std::string& filePath, bool& close) {
  close = false;
  // Emptied first, so that an OK refused for want of a folder leaves no folders from an earlier
  // one.
  checkedFolders_.clear();
  for (const CustomFolderRow& row : FolderRows())
    if (row.checked && !row.name.empty()) checkedFolders_.push_back(row.name);
  if (checkedFolders_.empty()) return kSelectOneFolder;
  std::vector<std::string> mailboxes;
  for (ui::RowId row : mailboxes_.GetRows()) {
    const std::string name = mailboxes_.GetText(row, 0);
    if (mailboxes_.GetCheck(row) == 1 && !name.empty()) mailboxes.push_back(name);
  }
  // Replaced before the check, so an OK refused here leaves the mailbox selection empty while the
  // grid keeps its checks.
  selectedMailboxes = mailboxes;
  if (selectedMailboxes.empty()) return kSelectOneMailbox;
  // A file that cannot be written keeps the dialog open and says why; Cancel still works. The
  // choice would otherwise be lost at the next run without a word.
  CustomFolderList list;
  // The choice kept since OnInitDialog is written along with the rows, or saving would lose it.
  list.choice = choice;
  list.rows = FolderRows();
  std::string error;
  close = WriteCustomFolderFile(filePath, list, error);
  return close ? std::string() : std::string(kFolderListNotSaved) + error;
}

void CCustomFolderSelection::GetSelection(std::vector<std::string>& folders, std::vector<std::string>& mailboxes) const {
  // Appends to both lists, so entries the caller already has stay in front. The folders are there
  // even when the last OnOK could not write its file.
  folders.insert(folders.end(), checkedFolders_.begin(), checkedFolders_.end());
  mailboxes.insert(mailboxes.end(), selectedMailboxes.begin(), selectedMailboxes.end());
}

}  // namespace restore
