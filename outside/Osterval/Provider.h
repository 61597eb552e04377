#pragma once
// What the delegate-rights program asks of a mail system: its mailboxes, and full access to one
// mailbox for one account. One provider per kind of server (ProviderSettings picks it by the
// server of the session); every call may take long and looks at the stop flag between its steps.
#include <memory>
#include <string>
#include <vector>

#include "common/office365/OstervalProtocol.h"
#include "outside/Osterval/StopFlag.h"

namespace osterval {

// A failed call leaves one line of text for the reply file; it never holds a password.
class IMailboxProvider {
 public:
  virtual ~IMailboxProvider() = default;
  // Proves the administrator's name and password against the server.
  virtual bool CheckCredentials(const std::string& user, const std::string& password, std::string& error) = 0;
  virtual bool ListMailboxes(std::vector<MailboxRecord>& mailboxes, StopFlag& stop, std::string& error) = 0;
  virtual bool GrantFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                               std::string& error) = 0;
  virtual bool RemoveFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                                std::string& error) = 0;
};

constexpr const char* kStoppedText = "Stopped by the user.";

}  // namespace osterval
