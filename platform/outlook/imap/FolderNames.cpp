#include "platform/outlook/imap/FolderNames.h"

namespace imap {
namespace {

// The look-alike (UTF-8) of a delimiter; null for one that has none.
const char* LookAlike(char delimiter) {
  switch (delimiter) {
    case '/': return "\xE2\x88\x95";   // U+2215 DIVISION SLASH
    case '.': return "\xE2\x80\xA4";   // U+2024 ONE DOT LEADER
    case '\\': return "\xE2\x88\x96";  // U+2216 SET MINUS
    default: return nullptr;
  }
}

}  // namespace

bool FolderLevelOfName(std::string_view name, char delimiter, std::string& level) {
  level.clear();
  const char* alike = delimiter ? LookAlike(delimiter) : nullptr;
  for (char c : name) {
    if (delimiter && c == delimiter) {
      if (!alike) return false;
      level += alike;
    } else {
      level += c;
    }
  }
  return true;
}

std::string NameOfFolderLevel(std::string_view level, char delimiter) {
  const char* alike = delimiter ? LookAlike(delimiter) : nullptr;
  if (!alike) return std::string(level);
  const std::string_view mark(alike);
  std::string name;
  for (std::size_t i = 0; i < level.size();) {
    if (level.substr(i, mark.size()) == mark) {
      name += delimiter;
      i += mark.size();
    } else {
      name += level[i++];
    }
  }
  return name;
}

}  // namespace imap
