#include "backup_console/mailboxes/CsvMailboxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace {

// Stands for a pair of double quotes while a line is cut into fields; never reaches the grid.
const char kQuotePairToken[] = "<<@56Ridado~-++Ridado>>";

bool IsAtext(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsLabelChar(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The earliest line end of the text from `from` on: its position and length (CR LF is one line
// end); npos when there is none.
template <typename Text>
std::size_t FindLineEnd(const Text& text, std::size_t from, std::size_t& length) {
  using Char = typename Text::value_type;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == Char('\n')) {
      length = 1;
      return i;
    }
    if (text[i] == Char('\r')) {
      length = (i + 1 < text.size() && text[i + 1] == Char('\n')) ? 2 : 1;
      return i;
    }
  }
  return Text::npos;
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
      if (local[i + 1] == '.') return false;
    } else if (!IsAtext(c)) {
      return false;
    }
  }
  std::size_t labels = 0;
  std::size_t start = 0;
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
  m_strFilePath = path;
  ReadCsvFile(host);
}

void CCsvMailboxFile::BrowseAndWriteCsvFile(ICsvFileHost& host) {
  if (m_columnMap.empty()) return;
  std::string path;
  if (!host.ChooseCsvFile(true, path)) return;
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExtension || !win::EqualsNoCase(std::string_view(path).substr(dot + 1), "csv")) path += ".csv";
  m_strFilePath = path;
  WriteCsvFile(host);
}

void CCsvMailboxFile::ReadCsvFile(ICsvFileHost& host) {
  m_bUtf16 = 0;
  utf8_ = false;
  ended_ = false;
  win::UniqueFd fd(::open(m_strFilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    host.ShowCsvMessage(win::ErrnoText(errno));
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    host.ShowCsvMessage(win::ErrnoText(EINVAL));
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kCsvMaxFileBytes) {
    host.ShowCsvMessage(kCsvTooLargeText);
    return;
  }
  if (size <= 1) return;

  auto readSome = [&](std::string& piece, std::size_t want) -> bool {
    piece.resize(want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd.get(), piece.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    piece.resize(got);
    return true;
  };

  std::string head;
  if (!readSome(head, size >= 3 ? 3 : 2)) {
    host.ShowCsvMessage(win::ErrnoText(errno));
    return;
  }
  off_t start = 0;
  if (head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    utf8_ = true;
    start = 3;
  } else if (head.size() >= 3 && head.compare(0, 2, "\xFF\xFE") == 0) {
    m_bUtf16 = 1;
    start = 2;
  } else if (head.size() >= 3 && head.compare(0, 2, "\xEF\xBB") == 0) {
    utf8_ = true;
  }
  if (::lseek(fd.get(), start, SEEK_SET) != start) {
    host.ShowCsvMessage(win::ErrnoText(errno));
    return;
  }

  std::string carried;
  std::u16string carried16;
  std::string piece;
  std::string odd;  // a UTF-16 byte that waits for its partner in the next piece
  scanned_ = 0;
  for (;;) {
    if (!readSome(piece, kCsvPieceBytes)) {
      host.ShowCsvMessage(win::ErrnoText(errno));
      break;
    }
    if (piece.empty()) break;
    if (m_bUtf16) {
      piece.insert(0, odd);
      odd.clear();
      if (piece.size() % 2) {
        odd = piece.substr(piece.size() - 1);
        piece.pop_back();
      }
      for (std::size_t i = 0; i + 1 < piece.size(); i += 2)
        carried16.push_back(static_cast<char16_t>(static_cast<unsigned char>(piece[i]) |
                                                  (static_cast<unsigned char>(piece[i + 1]) << 8)));
      ProcessCsvText(carried16, false);
    } else {
      carried += piece;
      ProcessCsvText(carried, false);
    }
    if (ended_) break;
  }
  if (!ended_) {
    if (m_bUtf16)
      ProcessCsvText(carried16, true);
    else
      ProcessCsvText(carried, true);
  }
  if (m_pGrid) m_pGrid->NotifyChanged();
  host.ShowCsvMessage(kCsvImportDoneText);
}

template <typename Text>
void CCsvMailboxFile::ProcessLines(Text& carried, bool last) {
  using Char = typename Text::value_type;
  std::size_t begin = 0;
  std::size_t from = scanned_;
  while (!ended_) {
    std::size_t length = 0;
    const std::size_t end = FindLineEnd(carried, from, length);
    if (end == Text::npos) break;
    // A CR at the very end may be the first half of CR LF: the next piece tells.
    if (!last && length == 1 && carried[end] == Char('\r') && end + 1 == carried.size()) break;
    Text line = carried.substr(begin, end - begin);
    if constexpr (sizeof(Char) == 2)
      HandleLine(win::Utf16ToUtf8(line));
    else
      HandleLine(line);
    begin = end + length;
    from = begin;
  }
  carried.erase(0, begin);
  // What was searched without finding a line end need not be searched again (a CR kept at the
  // end is looked at again).
  scanned_ = carried.empty() ? 0 : carried.size() - 1;
  if (last) {
    scanned_ = 0;
    if (ended_) {
      carried.clear();
      return;
    }
    while (!carried.empty() && (carried.back() == Char('\r') || carried.back() == Char('\n'))) carried.pop_back();
    if (!carried.empty()) {
      if constexpr (sizeof(Char) == 2)
        HandleLine(win::Utf16ToUtf8(carried));
      else
        HandleLine(carried);
    }
    carried.clear();
  }
}

void CCsvMailboxFile::ProcessCsvText(std::string& carried, bool last) { ProcessLines(carried, last); }
void CCsvMailboxFile::ProcessCsvText(std::u16string& carried, bool last) { ProcessLines(carried, last); }

void CCsvMailboxFile::HandleLine(const std::string& raw) {
  if (utf8_) {
    // A UTF-8 file ends at its first empty line.
    if (raw.empty()) {
      ended_ = true;
      return;
    }
    if (!IsValidUtf8(raw)) return;
    AddCsvLineToGrid(raw);
  } else if (m_bUtf16) {
    AddCsvLineToGrid(raw);
  } else {
    // Control characters are refused before the text is decoded (a long run of them is cheap to
    // turn away).
    for (char c : raw)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return;
    AddCsvLineToGrid(win::Windows1252ToUtf8(raw));
  }
}

bool CCsvMailboxFile::AddCsvLineToGrid(const std::string& line) {
  std::string rest = win::Trim(line);
  if (rest.empty()) return false;
  // Control characters never reach a mailbox record (TAB only separates fields of a UTF-16 file).
  if (HasControlCharacter(m_bUtf16 ? win::RemoveChars(rest, "\t") : rest)) return false;
  std::vector<std::string> fields;
  while (!rest.empty()) fields.push_back(TakeCsvField(rest));
  if (fields.empty()) return false;

  std::string key;
  bool hasAddress = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string compare = win::ToLower(win::Trim(fields[i]));
    if (static_cast<int32_t>(i + 1) == m_nKeyField) key = compare;
    if (compare.empty()) return false;
    if (m_bAddressCheck == 1) {
      const std::size_t at = compare.find('@');
      if (at != std::string::npos && at > 0) {
        if (!IsSmtpAddress(compare)) return false;
        hasAddress = true;
      }
    }
  }
  if (!hasAddress) return false;
  if (IsCsvKeyInGrid(key)) return false;
  if (!m_pGrid) return false;

  const int columns = m_pGrid->GetColumnCount();
  std::vector<ui::Cell> cells(static_cast<std::size_t>(columns));
  for (std::size_t j = 0; j < m_columnMap.size() && j < fields.size(); ++j) {
    const int32_t column = m_columnMap[j];
    if (column >= 0 && column < columns) cells[static_cast<std::size_t>(column)] = ui::Cell(fields[j]);
  }
  m_pGrid->AddRow(std::move(cells), false);
  return true;
}

std::string CCsvMailboxFile::TakeCsvField(std::string& rest) const {
  std::string field;
  if (m_bUtf16) {
    rest = win::ReplaceAll(rest, "\"\"", kQuotePairToken);
    const std::size_t tab = rest.find('\t');
    if (tab == std::string::npos) {
      field = rest;
      rest.clear();
    } else {
      field = rest.substr(0, tab);
      rest.erase(0, tab + 1);
    }
  } else if (rest.empty() || rest.front() != '"') {
    rest = win::ReplaceAll(rest, "\"\"", kQuotePairToken);
    const std::size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      field = rest;
      rest.clear();
    } else {
      field = rest.substr(0, comma);
      rest.erase(0, comma + 1);
    }
  } else {
    rest.erase(0, 1);
    rest = win::ReplaceAll(rest, "\"\"", kQuotePairToken);
    const std::size_t end = rest.find("\",");
    if (end == std::string::npos) {
      field = rest;
      rest.clear();
    } else {
      field = rest.substr(0, end);
      rest.erase(0, end + 2);
    }
  }
  rest = win::ReplaceAll(rest, kQuotePairToken, "\"\"");
  field = win::RemoveChars(field, "\"");
  field = win::ReplaceAll(field, kQuotePairToken, "\"\"");
  field = win::ReplaceAll(field, "\"\"", "\"");
  return field;
}

bool CCsvMailboxFile::IsCsvKeyInGrid(const std::string& key) const {
  const std::string wanted = win::ToLower(win::Trim(key));
  if (wanted.empty() || m_nDuplicateColumn == -1 || m_nKeyField == -1 || !m_pGrid) return false;
  for (ui::RowId row : m_pGrid->GetRows())
    if (win::ToLower(win::Trim(m_pGrid->GetText(row, m_nDuplicateColumn))) == wanted) return true;
  return false;
}

std::string CCsvMailboxFile::BuildCsvLine(ui::RowId row) const {
  std::string line;
  bool first = true;
  const int columns = m_pGrid ? m_pGrid->GetColumnCount() : 0;
  for (int32_t column : m_columnMap) {
    if (column < 0 || column >= columns) continue;
    std::string value = m_pGrid->GetText(row, column);
    if (!value.empty()) {
      value = win::ReplaceAll(value, "\"", "\"\"");
      if (value.find(',') != std::string::npos || value.find('"') != std::string::npos) value = "\"" + value + "\"";
    }
    if (!first) line += ',';
    line += value;
    first = false;
  }
  return line;
}

bool CCsvMailboxFile::WriteCsvFile(ICsvFileHost& host) {
  std::string bytes = "\xEF\xBB\xBF";
  if (m_pGrid) {
    const std::vector<ui::RowId> rows = m_pGrid->GetRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      bytes += BuildCsvLine(rows[i]);
      if (i + 1 < rows.size()) bytes += "\r\n";
    }
  }
  std::string error;
  if (!win::WriteFileAtomically(m_strFilePath, bytes, 0644, error)) {
    // Not left unsaid: the user would otherwise look for a file that is not there.
    host.ShowCsvMessage(error);
    return false;
  }
  host.ShowCsvMessage(kCsvExportDoneText);
  return true;
}
