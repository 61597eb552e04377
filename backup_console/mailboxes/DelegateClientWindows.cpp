// The delegate-rights dialog's client with its boxes over the dialog.
#include "backup_console/mailboxes/OstervalDelegateClient.h"

#include "backup_console/mailboxes/MailboxDialogs.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"

namespace {

// The client's own boxes, on the user-interface thread whichever thread asks.
class DialogPrompts : public IOstervalPrompts {
 public:
  // The owner is only kept here and handed to each box; it has to outlive this object.
  explicit DialogPrompts(wxWindow* owner) : owner_(owner) {}
  void ShowOstervalMessage(const std::string& text) override {
    ui::SendToUiThread([&] { ui::MessageBox(owner_, text); });
  }
  bool AskOstervalConfirmation(const std::string& text) override {
    bool yes = false;
    // The answer is written into a local by reference and returned on the next line, so this
    // relies on the call coming back only once the box is closed.
    ui::SendToUiThread([&] { yes = ui::AskConfirmation(owner_, text); });
    return yes;
  }

 private:
  wxWindow* owner_;
};

// Pairs the client with its own prompts and hands each call through unchanged, so the dialog's
// logic depends only on the interface.
class DialogClient : public IDelegateRightsClient {
 public:
  explicit DialogClient(wxWindow* owner) : prompts_(owner), client_(&prompts_) {}
  bool EnsureOstervalRunning() override { return client_.EnsureOstervalRunning(); }
  bool OpenOstervalSession(const std::string& user, const std::string& password, std::string& error,
                           const std::string& server) override {
    return client_.OpenOstervalSession(user, password, error, server);
  }
  bool AddFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return client_.AddFullAccessRights(delegate, mailbox, error);
  }
  bool RemoveFullAccessRights(const std::string& delegate, const std::string& mailbox, std::string& error) override {
    return client_.RemoveFullAccessRights(delegate, mailbox, error);
  }

 private:
  // Declared before client_, which is given its address: members are built in this order and
  // destroyed in reverse, so the prompts are there for the client's whole life.
  DialogPrompts prompts_;
  COstervalDelegateClient client_;
};

}  // namespace

std::unique_ptr<IDelegateRightsClient> MakeDelegateRightsClient(wxWindow* owner) {
  return std::make_unique<DialogClient>(owner);
}
