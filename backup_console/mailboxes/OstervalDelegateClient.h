#pragma once
// The delegate-rights dialog's client: the suite's client of the delegate-rights program
// (COffice365MailboxFetcher). Its own boxes (the missing program file) go to the prompts.
#include "backup_console/mailboxes/DelegateRightsLogic.h"
#include "common/office365/Office365MailboxFetcher.h"

class COstervalDelegateClient : public IDelegateRightsClient {
 public:
  // The prompts (none: not shown) outlive the client.
  explicit COstervalDelegateClient(IOstervalPrompts* prompts)
      : fetcher_(OstervalClientKind::BackupConsole, prompts) {}
  bool EnsureOstervalRunning() override { return fetcher_.EnsureOstervalRunning(); }
  bool OpenOstervalSession(const std::string& user, const std::string& password, std::string& error,
                           const std::string& server) override {
    return fetcher_.OpenOstervalSession(user, password, error, server);
  }
  bool AddFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return fetcher_.AddFullAccessRights(delegate, mailbox, error);
  }
  bool RemoveFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return fetcher_.RemoveFullAccessRights(delegate, mailbox, error);
  }

 private:
  COffice365MailboxFetcher fetcher_;  // ends the program's session when the dialog goes
};
