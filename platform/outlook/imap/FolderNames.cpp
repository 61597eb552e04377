#include "platform/outlook/imap/FolderNames.h"

namespace imap {
namespace {

// The characters that end a level on some server, each with the look-alike (UTF-8) a name keeps
// in its place.
struct LookAlike {
  char character;
  std::string_view alike;
};
constexpr LookAlike kLookAlikes[] = {
    {'/', "\xE2\x88\x95"},   // U+2215 DIVISION SLASH
    {'.', "\xE2\x80\xA4"},   // U+2024 ONE DOT LEADER
    {'\\', "\xE2\x88\x96"},  // U+2216 SET MINUS
};

const LookAlike* LookAlikeOf(char character) {
  for (const LookAlike& l : kLookAlikes)
    if (l.character == character) return &l;
  return nullptr;
}

}  // namespace

bool FolderLevelOfName(std::string_view name, char delimiter, std::string& level) {
  level.clear();
  const LookAlike* alike = delimiter ? LookAlikeOf(delimiter) : nullptr;
  for (char c : name) {
    if (delimiter && c == delimiter) {
      if (!alike) return false;
      level += alike->alike;
    } else {
      level += c;
    }
  }
  return true;
}

bool FolderLevelWithLookAlikes(std::string_view level, std::string& alike) {
  alike.clear();
  bool changed = false;
  for (char c : level) {
    if (const LookAlike* l = LookAlikeOf(c)) {
      alike += l->alike;
      changed = true;
    } else {
      alike += c;
    }
  }
  return changed;
}

std::string NameOfFolderLevel(std::string_view level) {
  std::string name;
  for (std::size_t i = 0; i < level.size();) {
    const LookAlike* found = nullptr;
    for (const LookAlike& l : kLookAlikes)
      if (level.substr(i, l.alike.size()) == l.alike) found = &l;
    if (found) {
      name += found->character;
      i += found->alike.size();
    } else {
      name += level[i++];
    }
  }
  return name;
}

}  // namespace imap
