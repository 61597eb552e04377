#include "common/csv/CsvFile.h"

#include <algorithm>
#include <array>

#include "platform/win/FileLarge.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

// The code unit at a position: one byte, or a little-endian UTF-16 unit.
inline unsigned UnitAt(std::string_view bytes, std::size_t pos, std::size_t unit) {
  const auto low = static_cast<unsigned char>(bytes[pos]);
  if (unit == 1) return low;
  return low | (static_cast<unsigned>(static_cast<unsigned char>(bytes[pos + 1])) << 8);
}

// Reads up to `want` bytes of the file into the piece; false when the system failed the read (the
// file's error text says why). Fewer bytes without a failure: the file ended sooner.
bool ReadPiece(CFileLarge& file, std::string& piece, std::size_t want) {
  piece.resize(want);
  const uint32_t got = file.Read(piece.data(), static_cast<uint32_t>(want));
  piece.resize(got);
  return got == want || file.GetErrorText().empty();
}

// Whether the bytes hold anything but blanks and line ends (and the zero bytes of UTF-16 units).
bool HoldsText(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    switch (c) {
      case '\0': case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': return false;
      default: return true;
    }
  });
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
      // Text without a signature: what is valid UTF-8 is UTF-8 (the lists spreadsheets and web
      // tools write without one), anything else 8-bit text of the ANSI code page. Plain ASCII, the
      // usual list, is the same text in all of them. Real Windows-1252 text is next to never valid
      // UTF-8: its letters beyond ASCII stand alone, where UTF-8 needs them in lead-and-follow runs.
      if (IsValidUtf8(bytes))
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
  // The large-file reader: 64-bit lengths, the system's text for every failure, and only regular
  // files (a FIFO in the file's place is refused, never waited on).
  CFileLarge file;
  if (!file.Open(path, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr)) {
    result.kind = CsvReadResult::kNotOpened;
    result.errorText = file.GetErrorText();
    return result;
  }
  const int64_t length = file.GetLength();
  if (length < 0) {
    result.kind = CsvReadResult::kReadFailed;
    result.errorText = file.GetErrorText();
    return result;
  }
  const uint64_t size = static_cast<uint64_t>(length);
  if (size > kCsvMaxFileBytes) {
    result.kind = CsvReadResult::kTooLarge;
    return result;
  }
  if (size <= 1) {
    result.kind = CsvReadResult::kTooShort;
    return result;
  }

  std::string head;
  if (!ReadPiece(file, head, size >= 3 ? 3 : 2)) {
    result.kind = CsvReadResult::kReadFailed;
    result.errorText = file.GetErrorText();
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
  if (file.Seek(static_cast<int64_t>(start), win::FILE_BEGIN) != static_cast<int64_t>(start)) {
    result.kind = CsvReadResult::kReadFailed;
    result.errorText = file.GetErrorText();
    return result;
  }
  const std::size_t unit = result.encoding == CsvEncoding::Utf16 ? 2 : 1;

  CsvLine line;
  line.encoding = result.encoding;
  bool stopped = false;
  std::string_view afterStop;  // what follows, in the text handed over, the line that stopped it
  // Hands on every line of a text that ends with a line end; with `last`, the rest too.
  auto handLines = [&](std::string_view text, bool last) {
    std::string_view one;
    while (!stopped && TakeNextLine(text, unit, one)) {
      line.bytes = one;
      line.number = ++result.lines;
      stopped = !onLine(line);
    }
    if (stopped) {
      afterStop = text;
    } else if (last && !text.empty()) {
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
    if (!ReadPiece(file, piece, static_cast<std::size_t>(std::min<uint64_t>(left, kCsvPieceBytes)))) {
      result.kind = CsvReadResult::kReadFailed;
      result.errorText = file.GetErrorText();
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
    if (stopped) {
      result.textAfterStop = HoldsText(afterStop) || HoldsText(std::string_view(pending).substr(complete));
      break;
    }
    pending.erase(0, complete);
  }
  if (!stopped) {
    handLines(pending, true);
    result.textAfterStop = stopped && HoldsText(afterStop);
  }
  if (stopped) {
    result.stoppedAt = line.number;
    // The rest of the file, as far as it takes to find text: a list that ended early says so.
    while (!result.textAfterStop && left > 0 &&
           ReadPiece(file, piece, static_cast<std::size_t>(std::min<uint64_t>(left, kCsvPieceBytes))) &&
           !piece.empty()) {
      left -= piece.size();
      result.textAfterStop = HoldsText(piece);
    }
  }
  return result;
}

std::string SplitCsvField(std::string_view& rest, bool tabSeparated) {
  // One pass over the field: a doubled quote reads as one quote, any other quote is dropped, and
  // the field ends at the separator (a quoted field: at a quote followed by ","). The rest of the
  // line is not touched, so a line is cut into its fields in time that grows with its length only.
  std::string field;
  const char separator = tabSeparated ? '\t' : ',';
  const bool quoted = !tabSeparated && !rest.empty() && rest.front() == '"';
  std::size_t i = quoted ? 1 : 0;
  const std::size_t size = rest.size();
  while (i < size) {
    const char c = rest[i];
    if (c == '"') {
      if (i + 1 < size && rest[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      if (quoted && i + 1 < size && rest[i + 1] == ',') {
        rest.remove_prefix(i + 2);
        return field;
      }
      ++i;  // a lone quote
      continue;
    }
    if (!quoted && c == separator) {
      rest.remove_prefix(i + 1);
      return field;
    }
    field += c;
    ++i;
  }
  rest = std::string_view();
  return field;
}

namespace {

// The placeholder of a pair of quotes is read as the pair it stands for, wherever a file holds it.
std::string WithoutQuotePairTokens(std::string_view text) {
  if (text.find(kCsvQuotePairToken) == std::string_view::npos) return std::string(text);
  return win::ReplaceAll(text, kCsvQuotePairToken, "\"\"");
}

}  // namespace

std::string SplitCsvField(std::string& rest, bool tabSeparated) {
  const std::string text = WithoutQuotePairTokens(rest);
  std::string_view view(text);
  std::string field = SplitCsvField(view, tabSeparated);
  rest.assign(view);
  return field;
}

std::vector<std::string> SplitCsvLine(std::string_view line, bool tabSeparated) {
  const std::string text = WithoutQuotePairTokens(win::Trim(line));
  std::string_view rest(text);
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

namespace {

constexpr std::size_t kNamedLines = 10;

// The numbers of some lines of many: "2, 4 and 9", "2, 4, 9 and 3 more".
std::string LineNumberList(const std::vector<uint64_t>& first, uint64_t count) {
  std::string text;
  const uint64_t more = count > first.size() ? count - first.size() : 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) text += (i + 1 == first.size() && more == 0) ? " and " : ", ";
    text += std::to_string(first[i]);
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

}  // namespace

void CsvImportReport::Leave(LeftOut why, uint64_t line) {
  Lines& lines = leftOut_[static_cast<std::size_t>(why)];
  if (lines.first.size() < kNamedLines) lines.first.push_back(line);
  ++lines.count;
}

void CsvImportReport::Finish(const CsvReadResult& result) {
  encoding_ = result.encoding;
  endedAt_ = result.stoppedAt > 0 && result.textAfterStop ? result.stoppedAt : 0;
}

std::string CsvImportReport::Text() const {
  std::string text = kCsvImportDoneText;
  text += "\n";
  if (taken_ == 0)
    text += "No mailbox was imported.";
  else if (taken_ == 1)
    text += "1 mailbox was imported.";
  else
    text += std::to_string(taken_) + " mailboxes were imported.";
  // What each kind of line is, said of one line and of several.
  const std::string notText = std::string("not valid ") + CsvEncodingName(encoding_) + " text";
  const std::array<std::pair<std::string, std::string>, kKinds> kinds = {{
      {"is " + notText, "are " + notText},
      {"holds no e-mail address", "hold no e-mail address"},
      {"holds an e-mail address that is not valid", "hold an e-mail address that is not valid"},
      {"has an empty field", "have an empty field"},
      {"holds a control character", "hold a control character"},
      {"names a mailbox already in the list", "name a mailbox already in the list"},
  }};
  for (std::size_t k = 0; k < kKinds; ++k) {
    const Lines& lines = leftOut_[k];
    if (lines.count == 0) continue;
    text += "\n";
    if (lines.count == 1)
      text += "Line " + std::to_string(lines.first.front()) + " " + kinds[k].first + " and was not imported.";
    else
      text += std::to_string(lines.count) + " lines " + kinds[k].second + " and were not imported: " +
              LineNumberList(lines.first, lines.count) + ".";
  }
  if (endedAt_ > 0)
    text += "\nThe list ends at the empty line " + std::to_string(endedAt_) + ": the lines after it were not imported.";
  return text;
}

std::string CsvReadFailedText(uint64_t lines, const std::string& errorText) {
  if (lines == 0) return "The file could not be read: " + errorText;
  return "The file could not be read after line " + std::to_string(lines) + ": " + errorText;
}
