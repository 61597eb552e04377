#pragma once
// "Setting/EDBFolders.dat" under the program folder: the folder list of the custom folder
// selection (the seven built-in names and those the user added, each with its check) and the
// include/exclude choice, kept between runs. Binary, little-endian, no archive framing:
//
//   int32 N (rows), int32 choice (0 include, 1 exclude), then N rows of
//   int32 B (bytes of the name with its terminating zero: 2 x (UTF-16 units + 1)),
//   int32 checked (0 or 1), int32 kind (10 built-in, 11 added by the user),
//   B bytes: the name in UTF-16LE and one zero code unit.
//
// Nothing else in the suite reads the file. A file that cannot be read whole falls back to the
// built-in rows, so a damaged file never shows part of a list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace restore {

inline constexpr int32_t kCustomFolderBuiltIn = 10;
inline constexpr int32_t kCustomFolderAdded = 11;

struct CustomFolderRow {
  std::string name;
  bool checked = false;
  int32_t kind = kCustomFolderBuiltIn;
  bool operator==(const CustomFolderRow&) const = default;
};

struct CustomFolderList {
  int32_t choice = 1;  // exclude until the file or the user says otherwise
  std::vector<CustomFolderRow> rows;
  std::string problem;  // why the file was not read (a folder or FIFO in its place, too large); "" otherwise
};

// The file holds a few names; a larger one is no file of ours.
inline constexpr std::size_t kMaxCustomFolderFileBytes = 1u << 20;

// "NON_IPM_SUBTREE", "IPM_COMMON_VIEWS", "IPM_VIEWS", "Other Folders", "Sync Issues",
// "Search Root", "Rss Feeds": built-in, unchecked.
std::vector<CustomFolderRow> BuiltInCustomFolderRows();

// The program folder's "Setting/EDBFolders.dat"; makes the "Setting" folder when it is missing.
std::string GetCustomFolderFilePath();

// Reads the file as every settings file is read (a regular file of at most
// kMaxCustomFolderFileBytes, never waited for; `problem` says why another is not read). A missing
// file, a row count below 1, or any row that is cut short, has a length past the end, a check other
// than 0 or 1, a kind other than 10 or 11 or an empty name gives the built-in rows; a choice read
// before such a fault stays. Names are trimmed.
CustomFolderList ReadCustomFolderFile(const std::string& path);
// The bytes of the file for a list, and writing them whole or not at all. False, with `error`,
// when the file cannot be written.
std::string CustomFolderFileBytes(const CustomFolderList& list);
bool WriteCustomFolderFile(const std::string& path, const CustomFolderList& list, std::string& error);

}  // namespace restore
