#pragma once
// The fixed-name scratch files of the outside libraries ("Pellorin.Pst" of the PST session
// library, "Lomvard.Pst" of the Outlook mail library) in the user's private temporary folder.
//
// A scratch file is always made anew, never taken over: what an earlier run left under the name
// is removed first, but only when it is this user's own regular file (not a link, not a folder)
// and no open store holds its writer's lock; anything else under the name is refused with a text.
// The file itself is then created by the PST engine, which never replaces an existing file.
#include <string>

namespace outside {

bool ClearScratchFile(const std::string& path, std::string& error);

}  // namespace outside
