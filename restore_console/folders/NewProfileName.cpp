/*
 * Lists the existing mail profiles and checks a new profile's name against them, giving the
 * message to show or an empty text.
 */
#include "restore_console/folders/NewProfileName.h"

#include "common/session/TempProfile.h"
#include "common/targets/ConsoleOutlookSession.h"
#include "platform/win/Text.h"

namespace restore {

std::list<std::string> ListMAPIProfileNames() {
  std::list<std::string> names;
  std::string defaultProfile, error;  // neither is used: an unlistable store offers every name
  CLiveMailboxTarget target;
  FillOutlookProfileNames(target, names, defaultProfile, error);
  return names;
}

std::string NewProfileNameOnOK(std::string& name, const std::list<std::string>& profiles) {
  name = win::Trim(name);
  if (name.empty()) return kEnterProfileName;
  if (IsTempPSTProfileName(name)) return kProfileNameReserved;
  // Only lower-case copies are compared, so `name` keeps its typed case; an empty list refuses
  // nothing as a duplicate.
  const std::string wanted = win::ToLower(name);
  for (const std::string& profile : profiles)
    if (win::ToLower(profile) == wanted) return kProfileNameExists;
  return std::string();
}

}  // namespace restore
