/*
 * Works out a chooser's title, start folder and filter from what the caller passes. The start
 * folder is found by walking up from the wanted path until a directory exists, with the user's
 * home as the last resort. Filters are split at "|" and ";", their patterns are rewritten for
 * letter case according to the chooser kind, and the pieces are joined again in the same order.
 */
#include "platform/ui/logic/ChooserRules.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Settings.h"

namespace ui {
namespace {

// Empty pieces are kept, so "a||b" gives three parts and Join restores the text exactly; an empty
// text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, char separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// Each letter outside brackets becomes a two-letter class, so "*.[ch]x" turns into "*.[ch][xX]";
// digits, dots and wildcards pass through.
std::string LetterClasses(const std::string& pattern) {
  std::string out;
  bool inClass = false;  // a class the pattern has of its own is left as written
  for (const char c : pattern) {
    // The character functions need an unsigned value; a negative char would be undefined
    // behaviour.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '[') inClass = true;
    if (c == ']') inClass = false;
    if (!inClass && std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string Cased(const std::string& text, bool upper) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
  }
  return out;
}

// The pattern list with the lower- and upper-case forms of each pattern after it, once each.
std::string WithBothCases(const std::string& patterns) {
  std::vector<std::string> out;
  const auto add = [&out](const std::string& pattern) {
    // A pattern equal to one of its own forms is not repeated: "*.Pst" gives three entries,
    // "*.pst" only two.
    for (const std::string& p : out)
      if (p == pattern) return;
    out.push_back(pattern);
  };
  for (const std::string& pattern : Split(patterns, ';')) {
    add(pattern);
    add(Cased(pattern, false));
    add(Cased(pattern, true));
  }
  return Join(out, ';');
}

}  // namespace

std::string ChooserTitle(ChooserKind kind, const std::string& title) {
  if (!title.empty()) return title;
  switch (kind) {
    case ChooserKind::OpenFile: return "Open";
    case ChooserKind::SaveFile: return "Save As";
    case ChooserKind::Folder: break;
  }
  return "Select Folder";
}

std::string ChooserStartFolder(const std::string& folder, const std::string& path, bool pathIsFolder) {
  std::string start = folder;
  if (start.empty() && !path.empty()) {
    start = path;
    // A path that is an existing directory is kept whole even when the caller expects a file;
    // otherwise its last component is cut off.
    if (!pathIsFolder && !win::IsExistingDirectory(start)) {
      const std::size_t slash = start.find_last_of('/');
      start = slash == std::string::npos ? std::string() : start.substr(0, slash);
    }
  }
  // A relative path is the program's current folder's, as the chooser would read it.
  if (!start.empty() && start[0] != '/') {
    std::error_code error;
    // With the error code given, a failure yields an empty path instead of an exception, and the
    // home folder is used.
    start = std::filesystem::absolute(start, error).string();
  }
  // Each round drops one component: for "/data/mail/old" with only "/data" present, it tries
  // "/data/mail" and stops at "/data". The root is tested too before giving up.
  while (!start.empty() && !win::IsExistingDirectory(start)) {
    const std::size_t slash = start.find_last_of('/');
    if (slash == std::string::npos || start == "/") {
      start.clear();
    } else {
      start = slash == 0 ? "/" : start.substr(0, slash);
    }
  }
  return start.empty() ? win::GetUserHomeFolder() : start;
}

std::string AnyCaseFilter(const std::string& filter, ChooserKind kind) {
  if (filter.empty()) return filter;
  // In "Web|*.htm;*.html" index 0 is the shown text and index 1 the patterns, so only odd indexes
  // are rewritten.
  std::vector<std::string> parts = Split(filter, '|');
  // Texts and patterns alternate; a lone part is a pattern list.
  for (std::size_t i = parts.size() == 1 ? 0 : 1; i < parts.size(); i += 2) {
    if (kind == ChooserKind::OpenFile) {
      std::vector<std::string> patterns = Split(parts[i], ';');
      for (std::string& pattern : patterns) pattern = LetterClasses(pattern);
      parts[i] = Join(patterns, ';');
    } else {
      parts[i] = WithBothCases(parts[i]);
    }
  }
  return Join(parts, '|');
}

}  // namespace ui
