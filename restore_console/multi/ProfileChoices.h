#pragma once
// The mail profiles that a page of the multi-mailbox export offers in its "Select Profile" lists,
// with the page's "Refresh", "New", "Edit" and "Remove" buttons, without a display. The list never
// holds a temporary profile of the suite (CLiveMailboxTarget::ListMAPIProfiles leaves them out).
// Each operation runs on a live target made for it alone, on the page's thread; the profile's
// account dialogs are modal to the page's window meanwhile.
#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace restore {

// The question of "Remove", with the profile's name in it.
std::string RemoveProfileQuestion(const std::string& profileName);

class CProfileChoices {
 public:
  // Lists the profiles again: the non-empty names in order, the default one selected (compared
  // exactly), else the first.
  void Refresh();
  const std::list<std::string>& Names() const { return names_; }
  // The position to select (0 also when the list is empty) and the name there (empty: none).
  int SelectedIndex() const { return selected_; }
  std::string SelectedName() const;
  bool IsEmpty() const { return names_.empty(); }

  // "New": `askName` runs the "Profile Name" dialog and gives the name back trimmed (false:
  // cancelled, nothing happens); the profile is made, its add-account dialog shown over `window`
  // while it has no account, and the list read again with the new profile selected.
  bool New(const std::function<bool(std::string& name)>& askName, int32_t window);
  // "Edit": the account settings of `profileName` over `window`; the list stays as it is.
  void Edit(const std::string& profileName, int32_t window);
  // "Remove": `confirm` asks RemoveProfileQuestion (true: Yes); then the profile goes and the list
  // is read again with its first entry selected. False when nothing was removed.
  bool Remove(const std::string& profileName, const std::function<bool(const std::string& question)>& confirm);

 private:
  std::list<std::string> names_;
  int selected_ = 0;
};

}  // namespace restore
