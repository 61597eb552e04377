/*
 * Builds the picker's rows, keeps them through adding, removing and ticking, and turns them into
 * the answer and the saved file. Init must run first; it lists built-in classes, then the file's,
 * then the caller's. Ok writes the answer back into m_strSelectedClasses, the same field Init read
 * the caller's classes from.
 */
#include "common/filter/MessageClassPicker.h"

#include "common/filter/FilterSteps.h"
#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

bool IsValidUtf8(const std::string& text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80)
      extra = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      extra = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      extra = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else
      return false;
    // A sequence cut off by the end of the text is not UTF-8: a last byte 0xE9 wants 2 more bytes
    // with n - i = 1, so the line is taken as Windows-1252.
    if (extra >= n - i) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Does not read "ipm." as "ipf.", unlike the filter's comparison, so IPM.Note and IPF.Note are two
// different rows here.
std::string NameKey(const std::string& name) { return win::ToLower(win::Trim(name)); }

// The ";"-separated text with blanks around the whole dropped, every non-empty piece.
std::vector<std::string> Pieces(const std::string& text) { return SplitMessageClassText(win::Trim(text)); }

}  // namespace

std::string GetMessageClassFilePath() {
  const std::string folder = CreateOutputSubFolder(GetExeFolderPath(), "Setting");
  return folder + "/MessageClass.dat";
}

bool ReadMessageClassLine(const std::string& path, std::string& line, std::string* problem) {
  std::string bytes, error;
  bool missing = false;
  if (!win::ReadSettingsFile(path, bytes, error, &missing, kMaxMessageClassFileBytes)) {
    // A missing file is no problem to report, only an empty list of own classes.
    if (problem) *problem = missing ? std::string() : error;
    return false;
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Without a line end find_first_of gives npos, and substr then keeps the whole text.
  bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
  line = IsValidUtf8(bytes) ? bytes : win::Windows1252ToUtf8(bytes);
  return true;
}

bool WriteMessageClassFile(const std::string& path, const std::string& text, std::string& error) {
  return win::WriteFileAtomically(path, text, 0644, error);
}

void CMessageClassPickerLogic::AddClassRow(const std::string& name, int kind, bool checked) {
  const std::string trimmed = win::Trim(name);
  if (trimmed.empty()) return;
  m_rows.push_back(MessageClassRow{trimmed, kind, checked});
}

bool CMessageClassPickerLogic::IsClassListed(const std::string& name) const {
  const std::string key = NameKey(name);
  for (const auto& row : m_rows)
    if (NameKey(row.name) == key) return true;
  return false;
}

void CMessageClassPickerLogic::CheckClassRow(const std::string& name) {
  const std::string key = NameKey(name);
  for (auto& row : m_rows)
    if (NameKey(row.name) == key) {
      row.checked = true;
      return;
    }
}

void CMessageClassPickerLogic::Init() {
  m_rows.clear();
  for (const char* name : kBuiltInMessageClasses) AddClassRow(name, kClassKindBuiltIn, false);
  std::string line;
  // A successful read leaves the problem text untouched, so one from an earlier Init has to go
  // here.
  m_strFileProblem.clear();
  if (ReadMessageClassLine(GetMessageClassFilePath(), line, &m_strFileProblem))
    for (const auto& piece : Pieces(line)) AddClassRow(piece, kClassKindOwn, false);
  for (const auto& piece : Pieces(m_strSelectedClasses)) {
    // A caller's class that is nowhere listed becomes an own row, so Ok will save it to the file
    // too.
    if (!IsClassListed(piece)) AddClassRow(piece, kClassKindOwn, false);
    CheckClassRow(piece);
  }
}

void CMessageClassPickerLogic::SetChecked(std::size_t row, bool checked) {
  if (row < m_rows.size()) m_rows[row].checked = checked;
}

bool CMessageClassPickerLogic::AddClass(const std::string& text, const Tell& tell) {
  if (text.empty()) return false;
  if (IsClassListed(text)) {
    if (tell) tell(m_strClassExistsText);
    return false;
  }
  const std::size_t before = m_rows.size();
  AddClassRow(text, kClassKindOwn, true);
  // AddClassRow drops a text of blanks only, so the row count tells whether a row was really
  // added.
  return m_rows.size() > before;
}

bool CMessageClassPickerLogic::CanRemove(int row) const {
  return row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<std::size_t>(row)].kind == kClassKindOwn;
}

void CMessageClassPickerLogic::RemoveClass(int row) {
  if (CanRemove(row)) m_rows.erase(m_rows.begin() + row);
}

// With IPM.Note ticked and an own class IPM.Foo unticked, the answer is "IPM.Note" and the file
// gets "IPM.Foo": own classes are saved whether ticked or not. A refusal changes neither the
// answer nor the file.
bool CMessageClassPickerLogic::Ok(const Tell& tell) {
  std::string selected;
  std::string own;
  for (const auto& row : m_rows) {
    if (row.checked && !row.name.empty()) selected += (selected.empty() ? "" : ";") + row.name;
    if (row.kind == kClassKindOwn) own += (own.empty() ? "" : ";") + row.name;
  }
  if (selected.empty()) {
    if (tell) tell(kSelectMessageClassText);
    return false;
  }
  m_strSelectedClasses = selected;
  std::string error;
  WriteMessageClassFile(GetMessageClassFilePath(), own, error);  // an unsaved list still answers
  return true;
}
