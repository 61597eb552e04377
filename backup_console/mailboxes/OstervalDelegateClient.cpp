// The delegate-rights dialog's client: the suite's client of the delegate-rights program.
#include "backup_console/mailboxes/MailboxDialogs.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"

namespace {

// The client's own boxes (the missing program file) over the dialog, on the user-interface thread.
class DialogPrompts : public IOstervalPrompts {
 public:
  explicit DialogPrompts(wxWindow* owner) : owner_(owner) {}
  void ShowOstervalMessage(const std::string& text) override {
    // The lambda refers to the caller's text, so this relies on the send returning only after the
    // box has closed.
    ui::SendToUiThread([&] { ui::MessageBox(owner_, text); });
  }
  bool AskOstervalConfirmation(const std::string& text) override {
    // Set by the lambda and read right after the send, which must therefore wait for the user's
    // answer.
    bool yes = false;
    ui::SendToUiThread([&] { yes = ui::AskConfirmation(owner_, text); });
    return yes;
  }

 private:
  wxWindow* owner_;
};

class OstervalDelegateClient : public IDelegateRightsClient {
 public:
  // prompts_ is declared before fetcher_, so it exists when its address is handed over and is
  // destroyed after the fetcher that refers to it. Swapping the two members would break both.
  explicit OstervalDelegateClient(wxWindow* owner) : prompts_(owner), fetcher_(OstervalClientKind::BackupConsole, &prompts_) {}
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
  DialogPrompts prompts_;
  COffice365MailboxFetcher fetcher_;  // ends the program's session when the dialog goes
};

}  // namespace

// NoDelegateRightsClient.cpp defines the same function, so a program links just one of the two.
// The owner is kept as a plain pointer and must outlive the client.
std::unique_ptr<IDelegateRightsClient> MakeDelegateRightsClient(wxWindow* owner) {
  return std::make_unique<OstervalDelegateClient>(owner);
}
