#pragma once
// The temporary mail profile of a PST target: a profile named by a new GUID text, holding one
// Personal Folders service on a temporary PST file, made through the profile manager and deleted
// again as soon as the target's store is open. The temporary PST is the target's alone: a new
// GUID-named file in the user's private temporary folder, which the target removes once its
// session has let it go.
#include <string>
#include <string_view>

#include "common/session/RDOFolderHelper.h"

// The temporary PST's name for a caller that keeps it in a private folder of its own (the restore
// console's backup store session, which removes the folder with the profile), and that folder's
// name below the temporary folder: the prefix and six random characters (win::CreatePrivateTempFolder).
inline constexpr const char* kTempPstFileName = "ZOLTTempPst.pst";
inline constexpr const char* kTempPstFolderPrefix = "storesession";

// Makes the profile. `profileName` is trimmed; an empty one becomes a new GUID text; it is emptied
// when the profile could not be set up (and whatever was made is deleted). An empty `pstPath`
// becomes "<private temporary folder>/<new GUID>.pst" and is written back, so that the caller can
// remove the file the profile's logon makes; with no private temporary folder nothing is made. An
// empty `displayName` gives the store "Personal Folders". `error` gets the text of every failure,
// so the last one wins; it is not cleared on success; `errorCode` (when given) gets the code of the
// failure whose text it holds. The helper only turns failures into texts. No password goes into
// the profile.
bool CreateTempPSTProfile(CRDOFolderHelper& helper, std::string& profileName, std::string& pstPath,
                          std::string displayName, std::string& error, SCODE* errorCode = nullptr);

// Whether a profile is one of the temporary profiles CreateTempPSTProfile makes: its name, blanks
// aside, is a GUID text in braces, as each of them is named. Such a profile and its PST live only
// as long as the session or target that made them, so nothing may restore into its store: the
// profile lists never offer one, and no logon to one is made for a restore.
bool IsTempPSTProfileName(std::string_view profileName);

// Deletes the first profile whose name, trimmed and lower-cased, equals the given one treated the
// same way. An empty name does nothing; failures are dropped.
void RemovePSTProfileByName(CRDOFolderHelper& helper, std::string profileName);

// Removes what programs of the suite that were killed left of their temporary profiles, and only
// that, by name: each profile named by a GUID text whose one service is a Personal Folders file
// among the suite's temporary PSTs ("<private temporary folder>/<GUID>.pst", or kTempPstFileName
// in a kTempPstFolderPrefix folder of the temporary folder) that no process has open, with its
// file (a default profile among them is default no longer); and such files left without a
// profile. A file some process writes, and a profile whose file is being made, stay. Failures are
// dropped: the next start tries again.
void RemoveStaleTemporaryProfiles();

// The same removal under the restore side's name.
inline void RemoveMAPIProfile(CRDOFolderHelper& helper, const std::string& profileName) {
  RemovePSTProfileByName(helper, profileName);
}
