#pragma once
// Folder names as callers give and see them, and the levels a server keeps. The server's hierarchy
// delimiter ("/" on Dovecot and Exchange, "." on some other servers) ends a level, so a name that
// holds it would make a new level by accident: inside a name it is kept as a look-alike character
// ("/" U+2215 DIVISION SLASH, "." U+2024 ONE DOT LEADER, "\" U+2216 SET MINUS). A server may also
// refuse one of these characters inside a name although it is not its delimiter (Dovecot's
// Maildir++ layout refuses "." with "[CANNOT] Character not allowed in mailbox name"): the name
// is then kept with the look-alikes of all three. A level shows every look-alike as its character,
// so the name reads back as it was given. A folder that another client named with a look-alike
// itself therefore shows with the character too, and a name asked for with the look-alike finds
// it. A server whose delimiter has no look-alike here takes no name that holds it.
#include <string>
#include <string_view>

namespace imap {

// The level a server keeps for a name; false when the name holds the delimiter and it has no
// look-alike.
bool FolderLevelOfName(std::string_view name, char delimiter, std::string& level);
// A level with every character that has a look-alike written as its look-alike, for a server that
// refused the level; false when the level holds none of them (there is nothing else to try).
bool FolderLevelWithLookAlikes(std::string_view level, std::string& alike);
// The name a level shows: every look-alike as its character.
std::string NameOfFolderLevel(std::string_view level);

}  // namespace imap
