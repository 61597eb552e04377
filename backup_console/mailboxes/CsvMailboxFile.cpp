/*
 * Moves rows between a CSV file and a grid, checking each imported line on the way in. On import
 * the shared reader calls HandleLine per line, which decodes it and passes it to AddCsvLineToGrid;
 * refusals are collected in one report shown at the end. The object's public fields (grid, column
 * map, key settings, file path) steer both directions and must be set before a call, while
 * m_bUtf16 is overwritten during reading and decides how lines are split.
 */
#include "backup_console/mailboxes/CsvMailboxFile.h"

#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

bool IsAtext(unsigned char c) {
  // High bytes pass one by one here; whether they form valid UTF-8 is settled at the end of
  // IsSmtpAddress.
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsLabelChar(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

bool IsSmtpAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64 || at + 1 >= address.size()) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.front() == '.' || local.back() == '.') return false;
  for (std::size_t i = 0; i < local.size(); ++i) {
    const auto c = static_cast<unsigned char>(local[i]);
    if (c == '.') {
      // Reading one further is in range: the last character is known not to be a dot.
      if (local[i + 1] == '.') return false;
    } else if (!IsAtext(c)) {
      return false;
    }
  }
  std::size_t labels = 0;
  std::size_t start = 0;
  // The "<=" gives a trailing dot an empty last label to fail on: for "a.b." start reaches 4, the
  // size. For "a.b" start goes 0, 2, 4 and the loop ends with two labels.
  while (start <= domain.size()) {
    std::size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    const std::string_view label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsLabelChar(static_cast<unsigned char>(c))) return false;
    ++labels;
    start = end + 1;
  }
  return labels >= 2 && IsValidUtf8(address);
}

bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      // The second byte alone proves nothing: 89 is a control character after C2, but part of a
      // letter in C3 89.
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

void CCsvMailboxFile::BrowseAndReadCsvFile(ICsvFileHost& host) {
  if (m_columnMap.empty()) return;
  std::string path;
  if (!host.ChooseCsvFile(false, path)) return;
  // The path is stored only after a choice, so a cancelled chooser keeps the previous one.
  m_strFilePath = path;
  ReadCsvFile(host);
}

void CCsvMailboxFile::BrowseAndWriteCsvFile(ICsvFileHost& host) {
  if (m_columnMap.empty()) return;
  std::string chosen;
  if (!host.ChooseCsvFile(true, chosen)) return;
  const std::string path = CsvSaveName(chosen);
  // The chooser asked about the name as given; the file that is replaced is asked about too.
  if (path != chosen && win::PathExists(path) && !host.ConfirmCsvReplace(path)) return;
  m_strFilePath = path;
  WriteCsvFile(host);
}

void CCsvMailboxFile::ReadCsvFile(ICsvFileHost& host) {
  m_bUtf16 = 0;
  CsvImportReport report;
  const CsvReadResult result =
      ReadCsvFileLines(m_strFilePath, [&](const CsvLine& line) { return HandleLine(line, report); });
  switch (result.kind) {
    case CsvReadResult::kNotOpened:
      host.ShowCsvMessage(result.errorText);
      return;
    case CsvReadResult::kTooLarge:
      host.ShowCsvMessage(kCsvTooLargeText);
      return;
    case CsvReadResult::kTooShort:
      return;
    case CsvReadResult::kReadFailed:
      // Lines handled before the failure may already have added rows, so the grid is told of the
      // change here too.
      if (m_pGrid) m_pGrid->NotifyChanged();
      host.ShowCsvMessage(CsvReadFailedText(result.lines, result.errorText));
      return;
    case CsvReadResult::kRead:
      break;
  }
  if (m_pGrid) m_pGrid->NotifyChanged();
  report.Finish(result);
  host.ShowCsvMessage(report.Text());
}

bool CCsvMailboxFile::HandleLine(const CsvLine& line, CsvImportReport& report) {
  // Set before the line is split, because AddCsvLineToGrid takes the separator from it.
  m_bUtf16 = line.encoding == CsvEncoding::Utf16 ? 1 : 0;
  if (line.empty()) {
    // A UTF-8 file ends at its first empty line; the others pass over it.
    return line.encoding != CsvEncoding::Utf8;
  }
  if (line.encoding == CsvEncoding::Ansi) {
    // Control characters are refused before the text is decoded (a long run of them is cheap to
    // turn away).
    for (char c : line.bytes)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        report.Leave(CsvImportReport::LeftOut::ControlCharacter, line.number);
        return true;
      }
  }
  std::string text;
  // A line that is not text of the file's encoding never becomes a mailbox.
  if (!line.Decode(text)) {
    report.Leave(CsvImportReport::LeftOut::NotText, line.number);
    return true;
  }
  std::optional<CsvImportReport::LeftOut> why;
  // A false without a reason, as for a line of blanks, is counted neither as taken nor as left
  // out.
  if (AddCsvLineToGrid(text, &why))
    report.Taken();
  else if (why)
    report.Leave(*why, line.number);
  return true;
}

bool CCsvMailboxFile::AddCsvLineToGrid(const std::string& line, std::optional<CsvImportReport::LeftOut>* why) {
  using LeftOut = CsvImportReport::LeftOut;
  auto refuse = [why](LeftOut reason) {
    if (why) *why = reason;
    return false;
  };
  const std::string trimmed = win::Trim(line);
  if (trimmed.empty()) return false;
  // Control characters never reach a mailbox record (TAB only separates fields of a UTF-16 file).
  if (HasControlCharacter(m_bUtf16 ? win::RemoveChars(trimmed, "\t") : trimmed)) return refuse(LeftOut::ControlCharacter);
  const std::vector<std::string> fields = SplitCsvLine(trimmed, m_bUtf16 != 0);
  if (fields.empty()) return false;

  std::string key;
  bool hasAddress = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string compare = win::ToLower(win::Trim(fields[i]));
    // Field numbers start at 1: with m_nKeyField 2, the field at index 1 becomes the key.
    if (static_cast<int32_t>(i + 1) == m_nKeyField) key = compare;
    if (compare.empty()) return refuse(LeftOut::EmptyField);
    if (m_bAddressCheck == 1) {
      const std::size_t at = compare.find('@');
      if (at != std::string::npos && at > 0) {
        if (!IsSmtpAddress(compare)) return refuse(LeftOut::BadAddress);
        hasAddress = true;
      }
    }
  }
  if (!hasAddress) return refuse(LeftOut::NoAddress);
  // The check runs against the grid as it stands, so when the map fills the duplicate column, a
  // key repeated within the file is refused from its second line on.
  if (IsCsvKeyInGrid(key)) return refuse(LeftOut::Duplicate);
  if (!m_pGrid) return false;
  // The fields go on as they were split; the trimmed lower-case copies served only the checks.
  AddCsvFieldsToGrid(*m_pGrid, m_columnMap, fields);
  return true;
}

bool CCsvMailboxFile::IsCsvKeyInGrid(const std::string& key) const {
  const std::string wanted = win::ToLower(win::Trim(key));
  // An empty key is never a duplicate, and -1 in either setting turns the check off.
  if (wanted.empty() || m_nDuplicateColumn == -1 || m_nKeyField == -1 || !m_pGrid) return false;
  // Every row is scanned for each line, so import time grows with lines times rows.
  for (ui::RowId row : m_pGrid->GetRows())
    if (win::ToLower(win::Trim(m_pGrid->GetText(row, m_nDuplicateColumn))) == wanted) return true;
  return false;
}

std::string CCsvMailboxFile::BuildCsvLine(ui::RowId row) const {
  // The "::" reaches the shared function, which this member's name would otherwise hide.
  return m_pGrid ? ::BuildCsvLine(*m_pGrid, m_columnMap, row) : std::string();
}

bool CCsvMailboxFile::WriteCsvFile(ICsvFileHost& host) {
  // A missing grid is exported like a grid without rows, so both cases take the same path and
  // report errors alike.
  ui::GridModel empty;
  std::string error;
  if (!WriteCsvGridFile(m_strFilePath, m_pGrid ? *m_pGrid : empty, m_columnMap, error)) {
    // Not left unsaid: the user would otherwise look for a file that is not there.
    host.ShowCsvMessage(error);
    return false;
  }
  host.ShowCsvMessage(kCsvExportDoneText);
  return true;
}
