#pragma once
// Folder names as callers give and see them, and the levels a server keeps. The server's hierarchy
// delimiter ("/" on Dovecot and Exchange, "." on some other servers) ends a level, so a name that
// holds it would make a new level by accident: inside a name it is kept as a look-alike character
// ("/" U+2215 DIVISION SLASH, "." U+2024 ONE DOT LEADER, "\" U+2216 SET MINUS), and a level shows
// that character as the delimiter again. A folder that another client named with the look-alike
// itself therefore shows with the delimiter too, and a name asked for with the look-alike finds it.
// A server whose delimiter has no look-alike here takes no name that holds it.
#include <string>
#include <string_view>

namespace imap {

// The level a server keeps for a name; false when the name holds the delimiter and it has no
// look-alike.
bool FolderLevelOfName(std::string_view name, char delimiter, std::string& level);
// The name a level shows.
std::string NameOfFolderLevel(std::string_view level, char delimiter);

}  // namespace imap
