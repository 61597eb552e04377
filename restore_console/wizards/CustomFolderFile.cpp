/*
 * Reads and writes the custom folder list as a small binary file. Writing lays the whole list out
 * in one string and hands it to an atomic write; reading loads the whole file and walks it with
 * Reader in the same field order, so the two sides must change together. The rows read replace the
 * built-in ones only after the last row has passed its checks.
 */
#include "restore_console/wizards/CustomFolderFile.h"

#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace restore {

namespace {

// Writes the low byte first whatever the machine's own order: 11 becomes the bytes 0B 00 00 00.
void PutInt(std::string& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Keeps a reference to the bytes, which must outlive it. Int checks for the end itself, but Text
// does not: its caller must compare the count with Left first.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Int(int32_t& value) {
    if (bytes_.size() - pos_ < 4) return false;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    value = static_cast<int32_t>(bits);
    return true;
  }
  std::size_t Left() const { return bytes_.size() - pos_; }
  // The UTF-16LE text of the next `count` bytes up to the first zero unit.
  std::string Text(std::size_t count) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes_[pos_ + i]) |
                                                  (static_cast<unsigned char>(bytes_[pos_ + i + 1]) << 8));
      if (unit == 0) break;
      units.push_back(unit);
    }
    // Skips the whole count even when a zero unit ended the text early, so the next row is read
    // from its proper start.
    pos_ += count;
    return win::Utf16ToUtf8(units);
  }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<CustomFolderRow> BuiltInCustomFolderRows() {
  std::vector<CustomFolderRow> rows;
  for (const char* name : {"NON_IPM_SUBTREE", "IPM_COMMON_VIEWS", "IPM_VIEWS", "Other Folders", "Sync Issues",
                           "Search Root", "Rss Feeds"})
    rows.push_back({name, false, kCustomFolderBuiltIn});
  return rows;
}

std::string GetCustomFolderFilePath() {
  return EnsureLastFolderLevel(GetExeFolderPath() + "/Setting") + "/EDBFolders.dat";
}

CustomFolderList ReadCustomFolderFile(const std::string& path) {
  CustomFolderList list;
  list.rows = BuiltInCustomFolderRows();
  std::string bytes;
  bool missing = false;
  if (!win::ReadSettingsFile(path, bytes, list.problem, &missing, kMaxCustomFolderFileBytes)) {
    // A file that does not exist yet is a normal start, not a problem to report.
    if (missing) list.problem.clear();
    return list;
  }
  Reader reader(bytes);
  int32_t count = 0;
  if (!reader.Int(count) || count < 1) return list;
  int32_t choice = 0;
  if (!reader.Int(choice)) return list;
  list.choice = choice;
  std::vector<CustomFolderRow> rows;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0, checked = 0, kind = 0;
    // A count too large for the file ends here at the first missing row; no memory is reserved
    // from it beforehand.
    if (!reader.Int(length) || !reader.Int(checked) || !reader.Int(kind)) return list;
    if (length < 0 || static_cast<std::size_t>(length) > reader.Left()) return list;
    const std::string name = reader.Text(static_cast<std::size_t>(length));
    if ((checked != 0 && checked != 1) || (kind != kCustomFolderBuiltIn && kind != kCustomFolderAdded) || name.empty())
      return list;
    const std::string trimmed = win::Trim(name);
    // A name of blanks alone passes the empty test above, so it does not reject the file; its row
    // is left out, and the list may be shorter than the count.
    if (!trimmed.empty()) rows.push_back({trimmed, checked == 1, kind});
  }
  list.rows = std::move(rows);
  return list;
}

std::string CustomFolderFileBytes(const CustomFolderList& list) {
  std::string out;
  PutInt(out, static_cast<int32_t>(list.rows.size()));
  PutInt(out, list.choice);
  for (const CustomFolderRow& row : list.rows) {
    const std::u16string units = win::Utf8ToUtf16(row.name);
    // "Rss Feeds" has 9 units, so its length is 2 x (9 + 1) = 20 bytes, with the zero unit
    // included.
    PutInt(out, static_cast<int32_t>(2 * (units.size() + 1)));
    PutInt(out, row.checked ? 1 : 0);
    PutInt(out, row.kind);
    for (char16_t unit : units) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    out.append(2, '\0');
  }
  return out;
}

bool WriteCustomFolderFile(const std::string& path, const CustomFolderList& list, std::string& error) {
  return win::WriteFileAtomically(path, CustomFolderFileBytes(list), 0644, error);
}

}  // namespace restore
