#pragma once
// The runner's temporary mail profile: a profile named by a new GUID text, holding one Personal
// Folders service on a temporary PST file, made through the profile manager and deleted again as
// soon as the PST target's store is open.
#include <string>

#include "common/session/RDOFolderHelper.h"

// The temporary PST file every temporary profile of the runner uses when no path is given.
inline constexpr const char* kTempPstFileName = "ZOLTTempPst.pst";

// Makes the profile. `profileName` is trimmed; an empty one becomes a new GUID text; it is emptied
// when the profile could not be set up (and whatever was made is deleted). An empty `pstPath` is
// the temporary PST file in the temporary folder; an empty `displayName` gives the store
// "Personal Folders". `error` gets the text of every failure, so the last one wins; it is not
// cleared on success; `errorCode` (when given) gets the code of the failure whose text it holds.
// The helper only turns failures into texts.
bool CreateTempPSTProfile(CRDOFolderHelper& helper, std::string& profileName, std::string pstPath,
                          std::string displayName, std::string& error, SCODE* errorCode = nullptr);

// Deletes the first profile whose name, trimmed and lower-cased, equals the given one treated the
// same way. An empty name does nothing; failures are dropped.
void RemovePSTProfileByName(CRDOFolderHelper& helper, std::string profileName);
