#include "restore_console/folders/CustomFolderSelection.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/paths/PathFunctions.h"
#include "platform/win/Text.h"

namespace restore {

namespace {

// The built-in rows' names stand out in this colour.
constexpr ui::Rgb kBuiltInTextColour{28, 16, 248};

// A row's text may be at most this long in the file; longer texts are taken for damage.
constexpr int32_t kMaxRowBytes = 1 << 20;

bool ReadInt(std::FILE* file, int32_t& value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  value = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                               uint32_t{bytes[3]} << 24);
  return true;
}

void PutInt(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

}  // namespace

const std::vector<std::string>& BuiltInCustomFolders() {
  static const std::vector<std::string> names = {"NON_IPM_SUBTREE", "IPM_COMMON_VIEWS", "IPM_VIEWS", "Other Folders",
                                                 "Sync Issues",     "Search Root",      "Rss Feeds"};
  return names;
}

std::string GetCustomFolderFilePath() {
  const std::string folder = EnsureLastFolderLevel(GetExeFolderPath() + "/Setting");
  return folder + "/EDBFolders.dat";
}

bool ReadCustomFolderFile(const std::string& path, std::vector<CustomFolderRow>& rows, int32_t& choice) {
  rows.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::fseek(file.get(), 0, SEEK_END);
  const long size = std::ftell(file.get());
  std::fseek(file.get(), 0, SEEK_SET);
  int32_t count = 0;
  if (!ReadInt(file.get(), count) || count < 1) return false;
  int32_t fileChoice = 0;
  if (!ReadInt(file.get(), fileChoice)) return false;
  choice = fileChoice;
  for (int32_t i = 0; i < count; ++i) {
    int32_t bytes = 0, checked = 0, kind = 0;
    if (!ReadInt(file.get(), bytes) || !ReadInt(file.get(), checked) || !ReadInt(file.get(), kind) || bytes < 0 ||
        bytes > kMaxRowBytes || bytes > size - std::ftell(file.get())) {
      rows.clear();
      return false;
    }
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0 && std::fread(raw.data(), 1, raw.size(), file.get()) != raw.size()) {
      rows.clear();
      return false;
    }
    std::u16string units;
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(raw[at]) | static_cast<uint8_t>(raw[at + 1]) << 8);
      if (unit == 0) break;
      units.push_back(unit);
    }
    const std::string name = win::Utf16ToUtf8(units);
    if ((checked != 0 && checked != 1) || (kind != kFolderRowBuiltIn && kind != kFolderRowAdded) || name.empty()) {
      rows.clear();
      return false;
    }
    rows.push_back({name, checked == 1, kind});
  }
  return true;
}

bool WriteCustomFolderFile(const std::string& path, const std::vector<CustomFolderRow>& rows, int32_t choice) {
  std::string out;
  PutInt(out, static_cast<int32_t>(rows.size()));
  PutInt(out, choice);
  for (const CustomFolderRow& row : rows) {
    const std::u16string units = win::Utf8ToUtf16(row.name);
    PutInt(out, static_cast<int32_t>(2 * (units.size() + 1)));
    PutInt(out, row.checked ? 1 : 0);
    PutInt(out, row.kind);
    for (char16_t unit : units) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
    out.append(2, '\0');
  }
  // Written beside and renamed over the old file, so that a failed write never leaves half a list.
  const std::string temporary = path + ".new";
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return false;
    if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size() || std::fflush(file.get()) != 0) {
      file.reset();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

CCustomFolderSelection::CCustomFolderSelection(ui::GridModel& folders, ui::GridModel& mailboxes)
    : folders_(folders), mailboxes_(mailboxes) {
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
  const ui::RowId row = folders_.AddRow({ui::Cell(ui::CellValue(trimmed)), ui::Cell(ui::CellValue(kind))});
  folders_.SetReadOnly(row, 0, true);
  folders_.SetCheck(row, checked ? 1 : 0);
  if (kind == kFolderRowBuiltIn) folders_.SetCellColours(row, 0, std::nullopt, kBuiltInTextColour);
}

void CCustomFolderSelection::UseBuiltInRows() {
  folders_.RemoveAllRows();
  for (const std::string& name : BuiltInCustomFolders()) AddFolderRow(name, kFolderRowBuiltIn, false);
}

void CCustomFolderSelection::OnInitDialog(const std::string& filePath) {
  std::vector<CustomFolderRow> rows;
  folders_.RemoveAllRows();
  if (ReadCustomFolderFile(filePath, rows, choice)) {
    for (const CustomFolderRow& row : rows) AddFolderRow(row.name, row.kind, row.checked);
  } else {
    UseBuiltInRows();
  }
  mailboxes_.RemoveAllRows();
  for (const std::string& name : allMailboxes) {
    const ui::RowId row = mailboxes_.AddRow({ui::Cell(ui::CellValue(name))});
    mailboxes_.SetReadOnly(row, 0, true);
    bool selected = false;
    for (const std::string& wanted : selectedMailboxes) selected |= Folded(wanted) == Folded(name);
    mailboxes_.SetCheck(row, selected ? 1 : 0);
  }
}

std::string CCustomFolderSelection::CleanEditText(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && std::strchr(" \t\n\v\f\r", text[start]) != nullptr) ++start;
  return text.substr(start);
}

std::string CCustomFolderSelection::OnAdd(std::string& editText) {
  const std::string name = win::Trim(editText);
  if (name.empty()) return std::string();
  for (ui::RowId row : folders_.GetRows())
    if (Folded(folders_.GetText(row, 0)) == Folded(name)) return kFolderAlreadyExist;
  AddFolderRow(name, kFolderRowAdded, true);
  editText.clear();
  return std::string();
}

bool CCustomFolderSelection::IsRemoveEnabled() const {
  const ui::RowId row = folders_.GetFirstSelectedRow();
  const ui::CellValue kind = row ? folders_.GetValue(row, 1) : ui::CellValue();
  return std::holds_alternative<int32_t>(kind) && std::get<int32_t>(kind) == kFolderRowAdded;
}

void CCustomFolderSelection::OnRemove() {
  if (IsRemoveEnabled()) folders_.RemoveRow(folders_.GetFirstSelectedRow());
}

std::vector<CustomFolderRow> CCustomFolderSelection::FolderRows() const {
  std::vector<CustomFolderRow> rows;
  for (ui::RowId row : folders_.GetRows()) {
    const ui::CellValue kind = folders_.GetValue(row, 1);
    rows.push_back({folders_.GetText(row, 0), folders_.GetCheck(row) == 1,
                    std::holds_alternative<int32_t>(kind) ? std::get<int32_t>(kind) : 0});
  }
  return rows;
}

std::string CCustomFolderSelection::OnOK(const std::string& filePath, bool& close) {
  close = false;
  checkedFolders_.clear();
  for (const CustomFolderRow& row : FolderRows())
    if (row.checked && !row.name.empty()) checkedFolders_.push_back(row.name);
  if (checkedFolders_.empty()) return kSelectOneFolder;
  std::vector<std::string> mailboxes;
  for (ui::RowId row : mailboxes_.GetRows()) {
    const std::string name = mailboxes_.GetText(row, 0);
    if (mailboxes_.GetCheck(row) == 1 && !name.empty()) mailboxes.push_back(name);
  }
  selectedMailboxes = mailboxes;
  if (selectedMailboxes.empty()) return kSelectOneMailbox;
  // A file that cannot be written keeps the dialog open without a message; Cancel still works.
  close = WriteCustomFolderFile(filePath, FolderRows(), choice);
  return std::string();
}

void CCustomFolderSelection::GetSelection(std::vector<std::string>& folders, std::vector<std::string>& mailboxes) const {
  folders.insert(folders.end(), checkedFolders_.begin(), checkedFolders_.end());
  mailboxes.insert(mailboxes.end(), selectedMailboxes.begin(), selectedMailboxes.end());
}

}  // namespace restore
