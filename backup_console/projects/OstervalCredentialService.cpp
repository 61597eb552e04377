/*
 * Gives the project dialogs their credential service by passing each call on to a
 * COffice365MailboxFetcher. Each service owns its own fetcher, so what is set on one, such as the
 * skip-fetch flag, is kept for that dialog's later calls.
 */
#include "backup_console/projects/OstervalCredentialService.h"

#include "common/office365/Office365MailboxFetcher.h"

namespace {

// One client per dialog: its destruction ends the program's session.
class COstervalCredentialService : public IProjectCredentialService {
 public:
  explicit COstervalCredentialService(IOstervalPrompts* prompts)
      : fetcher_(OstervalClientKind::BackupConsole, prompts) {}

  bool FetchMailboxes(const std::string& user, const std::string& password, std::string& errorText,
                      ExchangeList& list, IOstervalPrompts* prompts, const std::string& server) override {
    // These prompts are given for this call and are separate from the ones the constructor handed
    // to the fetcher.
    return fetcher_.FetchOffice365Mailboxes(user, password, errorText, list, prompts, server);
  }
  bool EnsureRunning() override { return fetcher_.EnsureOstervalRunning(); }
  bool OpenSession(const std::string& user, const std::string& password, std::string& errorText,
                   const std::string& server) override {
    return fetcher_.OpenOstervalSession(user, password, errorText, server);
  }
  void ClearRecords() override { fetcher_.ClearOstervalRecords(); }
  void Stop() override { fetcher_.SendOstervalRequest2069(); }
  // Clears the skip-fetch setting on this fetcher, then sends the reset, which is a static call
  // and so isn't tied to this object.
  void EndCheck() override {
    fetcher_.SetSkipFetch(0);
    COffice365MailboxFetcher::SendOstervalReset();
  }

 private:
  COffice365MailboxFetcher fetcher_;
};

}  // namespace

std::unique_ptr<IProjectCredentialService> MakeOstervalCredentialService(IOstervalPrompts* prompts) {
  return std::make_unique<COstervalCredentialService>(prompts);
}
