#pragma once
// The user's mail profiles: named sets of message services that a session logs on to.
//
// A profile holds services: "MSPST MS" (a PST file: its path and display name) or the live-mailbox
// service (a server and a mailbox). The store is one key file, "profiles.ini" in the suite's
// configuration folder ($XDG_CONFIG_HOME/quorvast), shared by every program and thread of the user:
//   - every change loads the file, changes the list and saves it under an exclusive lock on
//     "profiles.ini.lock", so that two programs adding profiles at once do not lose each other's;
//   - the file is saved atomically (temporary file, then rename; mode 0600), so a reader or a crash
//     sees the old list or the new one, never half of one;
//   - a file that exists but cannot be read is never overwritten: changes are refused, so profiles
//     that were not read are not dropped by the rewrite.
// Profile names compare without regard to letter case (Unicode case folding), as the platform's
// profile names do. A password is stored only as sealed by win::ProtectText, never in the clear.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace profiles {

// Service names as the profile manager takes them.
inline constexpr std::string_view kPstService = "MSPST MS";
inline constexpr std::string_view kLiveMailboxService = "MSEMS";

// Property tags a service is configured with (through the property bag).
inline constexpr uint32_t kTagPstPath = 0x6700001E;         // PST file path (8-bit or Unicode form)
inline constexpr uint32_t kTagDisplayName = 0x3001001E;     // display name of the store
inline constexpr uint32_t kTagHomeServer = 0x6602001E;      // live mailbox: server
inline constexpr uint32_t kTagProfileUser = 0x6603001E;     // live mailbox: mailbox (user) name
inline constexpr uint32_t kTagLogonUser = 0x6604001E;       // live mailbox: who logs on (empty: the mailbox)
inline constexpr uint32_t kTagLogonPassword = 0x6605001E;   // live mailbox: that user's password (stored sealed)

struct Service {
  std::string id;           // stable within the file (a GUID text)
  std::string kind;         // kPstService or kLiveMailboxService
  std::string displayName;
  std::string pstPath;      // PST service
  std::string server;       // live-mailbox service
  std::string mailbox;      // live-mailbox service
  std::string logonUser;    // live-mailbox service: who logs on; empty: the mailbox's own user
  std::string protectedPassword;  // live-mailbox service: win::ProtectText of the password, never the password
  bool configured = false;  // Configure has given it its properties
};

struct Profile {
  std::string id;  // stable within the file (a GUID text): objects keep it, not the position
  std::string name;
  std::vector<Service> services;
};

struct ProfileList {
  std::vector<Profile> profiles;  // in the order they were added
  std::string defaultName;        // empty: none

  Profile* FindByName(std::string_view name);
  Profile* FindById(std::string_view id);
  const Profile* FindById(std::string_view id) const;
};

class ProfileStore {
 public:
  // "<configuration folder>/profiles.ini", looked up at each call.
  static std::string DefaultPath();

  explicit ProfileStore(std::string path = DefaultPath());
  const std::string& Path() const { return path_; }

  // The list as last saved; a missing file is an empty list. False when the file cannot be read.
  bool Load(ProfileList& list, std::string& error) const;

  // Loads the list under the lock, runs `change` on it and saves the result when it returns true.
  // `change` reports its own failure through false and the error text; the file is left alone. A
  // file that cannot be saved leaves the system's error number in `osError` (when given): a full
  // disk says so in the system's words.
  bool Change(const std::function<bool(ProfileList& list, std::string& error)>& change, std::string& error,
              int* osError = nullptr);

 private:
  std::string path_;
};

}  // namespace profiles
