#pragma once
// Where a mailbox's IMAP server is: the profile's server, else the user's account settings, else
// the domain's DNS SRV record "_imaps._tcp.<domain>" (RFC 6186), else Exchange Online.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/outlook/imap/Imap.h"

namespace win {
class SettingsFile;
}

namespace imap {

inline constexpr const char* kDefaultServer = "outlook.office365.com";

struct ServerEndpoint {
  std::string host;
  uint16_t port = 993;
  Security security = Security::ImplicitTls;
  std::string source;  // "profile", "settings", "dns", "default"
};

struct SrvRecord {
  uint16_t priority = 0;
  uint16_t weight = 0;
  uint16_t port = 0;
  std::string target;
};
// SRV records of a name; false when there are none (or DNS cannot be asked).
using SrvLookup = std::function<bool(const std::string& name, std::vector<SrvRecord>& records)>;
bool LookupSrv(const std::string& name, std::vector<SrvRecord>& records);

// The per-user account settings: a key file section named after the address, else after its
// domain ("@example.com"), with the entries "Server", "Port" and "Security" ("tls", "starttls",
// "none").
inline constexpr const char* kAccountSettingsKey = "ImapAccounts";

// `profileServer` may carry a port ("host:993"). `settings` may be null (not consulted).
ServerEndpoint ResolveServer(const std::string& profileServer, const std::string& address, win::SettingsFile* settings,
                             const SrvLookup& lookup = LookupSrv);

}  // namespace imap
