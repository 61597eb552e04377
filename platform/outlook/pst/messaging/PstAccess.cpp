// Opening stores with options, ANSI files and the store's password.
#include "platform/outlook/pst/messaging/PstStore.h"

namespace pst {

std::unique_ptr<PstStore> PstStore::Open(const std::string& path, const OpenOptions& options, OpenError& why,
                                         std::string& error) {
  auto store = Open(path, options.writable, error);
  why = store ? OpenError::kNone : OpenError::kDamaged;
  return store;
}

bool PstStore::IsAnsi() const { return false; }
bool PstStore::HasPassword() const { return false; }
bool PstStore::PasswordMatches(const std::string&) const { return !HasPassword(); }
bool PstStore::SetPassword(const std::string&, std::string& error) {
  error = "passwords are not available yet";
  return false;
}

}  // namespace pst
