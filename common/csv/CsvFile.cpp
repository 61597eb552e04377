#include "common/csv/CsvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace {

// The code unit at a position: one byte, or a little-endian UTF-16 unit.
inline unsigned UnitAt(std::string_view bytes, std::size_t pos, std::size_t unit) {
  const auto low = static_cast<unsigned char>(bytes[pos]);
  if (unit == 1) return low;
  return low | (static_cast<unsigned>(static_cast<unsigned char>(bytes[pos + 1])) << 8);
}

// Reads up to `want` bytes; false (errno set) on a failure of the system.
bool ReadSome(int fd, std::string& piece, std::size_t want) {
  piece.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, piece.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  piece.resize(got);
  return true;
}

}  // namespace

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

const char* CsvEncodingName(CsvEncoding encoding) {
  switch (encoding) {
    case CsvEncoding::Utf8: return "UTF-8";
    case CsvEncoding::Utf16: return "UTF-16";
    case CsvEncoding::Ansi: break;
  }
  return "ANSI";
}

bool CsvLine::Decode(std::string& text) const {
  switch (encoding) {
    case CsvEncoding::Ansi:
      // Plain ASCII, the usual list, is the same text in both.
      if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        text.assign(bytes);
      else
        text = win::Windows1252ToUtf8(bytes);
      return true;
    case CsvEncoding::Utf8:
      if (IsValidUtf8(bytes)) {
        text.assign(bytes);
        return true;
      }
      text = win::Utf16ToUtf8(win::Utf8ToUtf16(bytes));
      return false;
    case CsvEncoding::Utf16: {
      std::u16string units;
      units.reserve(bytes.size() / 2);
      bool valid = bytes.size() % 2 == 0;  // an odd byte: the file ends inside a character
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(UnitAt(bytes, i, 2)));
      for (std::size_t i = 0; i < units.size() && valid; ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
          else
            valid = false;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          valid = false;
        }
      }
      text = win::Utf16ToUtf8(units);
      if (bytes.size() % 2) text += "\xEF\xBF\xBD";
      return valid;
    }
  }
  return false;
}

std::size_t FindLastLineBreak(std::string_view bytes, std::size_t unit, std::size_t& length) {
  const std::size_t whole = bytes.size() - bytes.size() % unit;
  if (unit == 1) {
    // A plain byte loop: the long lines of big files pass through here.
    const char* begin = bytes.data();
    const char* p = begin + bytes.size();
    while (p > begin && p[-1] != '\r' && p[-1] != '\n') --p;
    if (p == begin) return std::string_view::npos;
    const std::size_t pos = static_cast<std::size_t>(p - 1 - begin);
    length = (bytes[pos] == '\n' && pos > 0 && bytes[pos - 1] == '\r') ? 2 : 1;
    return length == 2 ? pos - 1 : pos;
  }
  for (std::size_t end = whole; end >= unit; end -= unit) {
    const std::size_t pos = end - unit;
    const unsigned c = UnitAt(bytes, pos, unit);
    if (c == '\n') {
      if (pos >= unit && UnitAt(bytes, pos - unit, unit) == '\r') {
        length = 2 * unit;
        return pos - unit;
      }
      length = unit;
      return pos;
    }
    if (c == '\r') {
      // Seen from the end, a CR met before any LF is not followed by one.
      length = unit;
      return pos;
    }
  }
  return std::string_view::npos;
}

bool TakeNextLine(std::string_view& text, std::size_t unit, std::string_view& line) {
  const std::size_t whole = text.size() - text.size() % unit;
  if (unit == 1) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p == end) return false;
    const std::size_t pos = static_cast<std::size_t>(p - begin);
    const std::size_t length = (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    line = text.substr(0, pos);
    text.remove_prefix(pos + length);
    return true;
  }
  for (std::size_t pos = 0; pos < whole; pos += unit) {
    const unsigned c = UnitAt(text, pos, unit);
    if (c != '\n' && c != '\r') continue;
    std::size_t length = unit;
    if (c == '\r' && pos + unit < whole && UnitAt(text, pos + unit, unit) == '\n') length = 2 * unit;
    line = text.substr(0, pos);
    text.remove_prefix(pos + length);
    return true;
  }
  return false;
}

CsvReadResult ReadCsvFileLines(const std::string& path, const std::function<bool(const CsvLine&)>& onLine) {
  CsvReadResult result;
  win::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    result.kind = CsvReadResult::kNotOpened;
    result.osError = errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.kind = CsvReadResult::kNotOpened;
    result.osError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return result;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kCsvMaxFileBytes) {
    result.kind = CsvReadResult::kTooLarge;
    return result;
  }
  if (size <= 1) {
    result.kind = CsvReadResult::kTooShort;
    return result;
  }

  std::string head;
  if (!ReadSome(fd.get(), head, size >= 3 ? 3 : 2)) {
    result.kind = CsvReadResult::kReadFailed;
    result.osError = errno;
    return result;
  }
  uint64_t start = 0;
  if (head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    result.encoding = CsvEncoding::Utf8;
    start = 3;
  } else if (head.size() >= 3 && head.compare(0, 2, "\xFF\xFE") == 0) {
    result.encoding = CsvEncoding::Utf16;
    start = 2;
  } else if (head.size() >= 3 && head.compare(0, 2, "\xEF\xBB") == 0) {
    result.encoding = CsvEncoding::Utf8;
  }
  if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) != static_cast<off_t>(start)) {
    result.kind = CsvReadResult::kReadFailed;
    result.osError = errno;
    return result;
  }
  const std::size_t unit = result.encoding == CsvEncoding::Utf16 ? 2 : 1;

  CsvLine line;
  line.encoding = result.encoding;
  bool stopped = false;
  // Hands on every line of a text that ends with a line end; with `last`, the rest too.
  auto handLines = [&](std::string_view text, bool last) {
    std::string_view one;
    while (!stopped && TakeNextLine(text, unit, one)) {
      line.bytes = one;
      line.number = ++result.lines;
      stopped = !onLine(line);
    }
    if (!stopped && last && !text.empty()) {
      line.bytes = text;
      line.number = ++result.lines;
      stopped = !onLine(line);
    }
  };

  // The bytes after the last complete line end read so far: a line that a piece cut, waiting for
  // the rest of it. It holds no line end, but for a CR at its very end that waits for the next
  // piece to show whether an LF follows.
  std::string pending;
  std::string piece;
  uint64_t left = size - start;  // what the file held when it was opened is all that is read
  while (!stopped && left > 0) {
    if (!ReadSome(fd.get(), piece, static_cast<std::size_t>(std::min<uint64_t>(left, kCsvPieceBytes)))) {
      result.kind = CsvReadResult::kReadFailed;
      result.osError = errno;
      return result;
    }
    if (piece.empty()) break;  // the file became shorter
    left -= piece.size();
    const std::size_t before = pending.size();
    pending += piece;
    // Only the new bytes are searched, and the unit before them (a CR held back last time).
    std::size_t from = before - before % unit;
    if (from >= unit) from -= unit;
    const std::string_view fresh = std::string_view(pending).substr(from);
    std::size_t length = 0;
    std::size_t pos = FindLastLineBreak(fresh, unit, length);
    const std::size_t whole = fresh.size() - fresh.size() % unit;
    if (pos != std::string_view::npos && left > 0 && length == unit && pos + unit == whole &&
        UnitAt(fresh, pos, unit) == '\r')
      pos = FindLastLineBreak(fresh.substr(0, pos), unit, length);
    if (pos == std::string_view::npos) continue;
    const std::size_t complete = from + pos + length;
    handLines(std::string_view(pending).substr(0, complete), false);
    pending.erase(0, complete);
  }
  if (!stopped) handLines(pending, true);
  return result;
}

std::string SplitCsvField(std::string& rest, bool tabSeparated) {
  std::string field;
  if (!tabSeparated && !rest.empty() && rest.front() == '"') {
    rest.erase(0, 1);
    rest = win::ReplaceAll(rest, "\"\"", kCsvQuotePairToken);
    const std::size_t end = rest.find("\",");
    if (end == std::string::npos) {
      field.swap(rest);
      rest.clear();
    } else {
      field = rest.substr(0, end);
      rest.erase(0, end + 2);
    }
  } else {
    const char separator = tabSeparated ? '\t' : ',';
    rest = win::ReplaceAll(rest, "\"\"", kCsvQuotePairToken);
    const std::size_t at = rest.find(separator);
    if (at == std::string::npos) {
      field.swap(rest);
      rest.clear();
    } else {
      field = rest.substr(0, at);
      rest.erase(0, at + 1);
    }
  }
  rest = win::ReplaceAll(rest, kCsvQuotePairToken, "\"\"");
  if (field.find('"') != std::string::npos) field = win::RemoveChars(field, "\"");
  if (field.find(kCsvQuotePairToken) == std::string::npos) return field;
  field = win::ReplaceAll(field, kCsvQuotePairToken, "\"\"");
  return win::ReplaceAll(field, "\"\"", "\"");
}

std::vector<std::string> SplitCsvLine(std::string_view line, bool tabSeparated) {
  std::string rest = win::Trim(line);
  std::vector<std::string> fields;
  while (!rest.empty()) fields.push_back(SplitCsvField(rest, tabSeparated));
  return fields;
}

std::string QuoteCsvValue(std::string_view value) {
  if (value.empty()) return std::string();
  std::string quoted = win::ReplaceAll(value, "\"", "\"\"");
  if (quoted.find(',') != std::string::npos || quoted.find('"') != std::string::npos) quoted = "\"" + quoted + "\"";
  return quoted;
}

std::string BuildCsvLine(const ui::GridModel& grid, const std::vector<int32_t>& columnMap, ui::RowId row) {
  std::string line;
  bool first = true;
  const int columns = grid.GetColumnCount();
  for (int32_t column : columnMap) {
    if (column < 0 || column >= columns) continue;
    if (!first) line += ',';
    line += QuoteCsvValue(grid.GetText(row, column));
    first = false;
  }
  return line;
}

ui::RowId AddCsvFieldsToGrid(ui::GridModel& grid, const std::vector<int32_t>& columnMap,
                             const std::vector<std::string>& fields) {
  const int columns = grid.GetColumnCount();
  std::vector<ui::Cell> cells(static_cast<std::size_t>(columns));
  for (std::size_t k = 0; k < columnMap.size() && k < fields.size(); ++k) {
    const int32_t column = columnMap[k];
    if (column >= 0 && column < columns) cells[static_cast<std::size_t>(column)] = ui::Cell(fields[k]);
  }
  return grid.AddRow(std::move(cells), false);
}

std::string CsvSaveName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (hasExtension && win::EqualsNoCase(std::string_view(path).substr(dot + 1), "csv")) return path;
  return path + ".csv";
}

bool WriteCsvGridFile(const std::string& path, const ui::GridModel& grid, const std::vector<int32_t>& columnMap,
                      std::string& error) {
  std::string bytes = "\xEF\xBB\xBF";
  const std::vector<ui::RowId> rows = grid.GetRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bytes += BuildCsvLine(grid, columnMap, rows[i]);
    if (i + 1 < rows.size()) bytes += "\r\n";
  }
  return win::WriteFileAtomically(path, bytes, 0644, error);
}

std::string CsvReplaceQuestion(const std::string& path) {
  return path + " already exists.\nDo you want to replace it?";
}
