#include "restore_console/multi/ProfileChoices.h"

#include <iterator>

#include "common/targets/LiveMailboxTarget.h"

namespace restore {

namespace {

// Lists the profiles into `names`; `select` (when found, exactly) or else the default is the
// position handed back, 0 when neither is there.
int ListProfiles(std::list<std::string>& names, const std::string& select) {
  CLiveMailboxTarget lister;
  std::list<std::string> listed;
  std::string defaultProfile, errorText;
  lister.ListMAPIProfiles(listed, defaultProfile, errorText);  // a failure leaves the lists empty
  names.clear();
  for (const std::string& name : listed)
    if (!name.empty()) names.push_back(name);
  const std::string& wanted = select.empty() ? defaultProfile : select;
  int index = 0;
  for (const std::string& name : names) {
    if (name == wanted) return index;
    ++index;
  }
  return 0;
}

}  // namespace

std::string RemoveProfileQuestion(const std::string& profileName) {
  return "Are you sure you want to remove \"" + profileName + "\" Profile?";
}

void CProfileChoices::Refresh() { selected_ = ListProfiles(names_, std::string()); }

std::string CProfileChoices::SelectedName() const {
  if (names_.empty() || selected_ < 0 || static_cast<std::size_t>(selected_) >= names_.size()) return std::string();
  return *std::next(names_.begin(), selected_);
}

bool CProfileChoices::New(const std::function<bool(std::string& name)>& askName, int32_t window) {
  std::string name;
  if (!askName || !askName(name) || name.empty()) return false;
  std::string errorText;  // not shown: the list tells what became of the profile
  CLiveMailboxTarget().AddMAPIProfile(name, errorText, window);
  selected_ = ListProfiles(names_, name);
  return true;
}

void CProfileChoices::Edit(const std::string& profileName, int32_t window) {
  if (profileName.empty()) return;
  std::string errorText;
  CLiveMailboxTarget().EditMAPIProfile(profileName, errorText, window);
}

bool CProfileChoices::Remove(const std::string& profileName,
                             const std::function<bool(const std::string& question)>& confirm) {
  if (profileName.empty() || !confirm || !confirm(RemoveProfileQuestion(profileName))) return false;
  CLiveMailboxTarget().DeleteLiveTargetProfile(profileName);
  names_.clear();
  ListProfiles(names_, std::string());
  selected_ = 0;  // the first entry: nothing is selected by name
  return true;
}

}  // namespace restore
