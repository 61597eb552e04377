#pragma once
// The provider of a Dovecot server: mailboxes and full access through the doveadm HTTP API, the
// administrator's password proved by an IMAP logon.
//
// Full access of an account to a mailbox is an ACL entry "user=<account>" with every right on each
// folder of the mailbox's private namespaces (the mailbox and its archive); a removal deletes that
// entry on each folder again. The server gives a folder without an ACL of its own the rights of
// INBOX (acl_defaults_from_inbox), so folders made after a grant are covered too.
#include <string>

#include "outside/Osterval/DoveadmClient.h"
#include "outside/Osterval/Provider.h"

namespace osterval {

struct DovecotSettings {
  std::string apiUrl;
  std::string apiKey;
  std::string imapHost;
  uint16_t imapPort = 0;
  bool imapTls = true;       // implicit TLS (IMAPS); without it only a loopback server is used
  std::string imapCaFile;    // trust anchor of the server's certificate (PEM), when not a public one
  std::string archivePrefix = "Archive/";
  std::string database = "Dovecot";
  // Waits before each mailbox of a list or grant; only the stop tests set it, through the
  // environment (QV_OSTERVAL_STEP_DELAY_MS), to make a list long enough to be stopped.
  int stepDelayMs = 0;
};

class DovecotProvider : public IMailboxProvider {
 public:
  explicit DovecotProvider(DovecotSettings settings);

  bool CheckCredentials(const std::string& user, const std::string& password, std::string& error) override;
  bool ListMailboxes(std::vector<MailboxRecord>& mailboxes, StopFlag& stop, std::string& error) override;
  bool GrantFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                       std::string& error) override;
  bool RemoveFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                        std::string& error) override;

  bool ListUsers(std::vector<std::string>& users, std::string& error);
  // The folders on which an ACL gives access to the mailbox: INBOX first, then every folder of
  // the mailbox and its archive (not the public or shared namespaces, nor namespace roots).
  bool ListPrivateFolders(const std::string& user, std::vector<std::string>& folders, std::string& error);

 private:
  bool ChangeAccess(bool grant, const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                    std::string& error);
  bool Step(StopFlag& stop, std::string& error);

  DovecotSettings settings_;
  DoveadmClient api_;
};

}  // namespace osterval
