/*
 * Checks what was typed for a mail account and returns the first refusal, in the order mailbox,
 * server, password. The texts are trimmed in the caller's account first, so the checks see what
 * will be kept.
 */
#include "restore_console/folders/MailAccount.h"

#include <cctype>

#include "platform/win/Text.h"

namespace restore {

namespace {

// A host name or address with an optional port: no blanks, no scheme, no path.
bool IsServerText(const std::string& server) {
  if (server.empty()) return true;
  for (const char c : server) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u) || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#') return false;
  }
  const std::size_t colon = server.rfind(':');
  // Without a colon there is no port to check; a leading '[' marks a bracketed address, whose
  // inner colons are not port separators.
  if (colon == std::string::npos || server.front() == '[') return server.front() != ':';
  const std::string port = server.substr(colon + 1);
  // At most five digits keep std::stoi in range; "mail:993" passes, "mail:0" and "mail:65536" do
  // not.
  if (colon == 0 || port.empty() || port.size() > 5) return false;
  for (const char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return std::stoi(port) > 0 && std::stoi(port) < 65536;
}

}  // namespace

std::string MailAccountOnOK(rdo::MailAccount& account, bool adding) {
  account.mailbox = win::Trim(account.mailbox);
  account.server = win::Trim(account.server);
  account.logonUser = win::Trim(account.logonUser);
  if (account.mailbox.empty()) return kEnterMailboxAddress;
  if (account.mailbox.find('@') == std::string::npos) return kMailboxAddressLike;
  if (!IsServerText(account.server)) return kAccountServerForm;
  if (adding && account.password.empty()) return kEnterAccountPassword;
  return std::string();
}

}  // namespace restore
