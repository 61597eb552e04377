// A build without the client of the delegate-rights program: the dialog says so when asked to run.
#include "backup_console/mailboxes/MailboxDialogs.h"
#include "platform/ui/wx/Dialogs.h"

namespace {

class NoClient : public IDelegateRightsClient {
 public:
  explicit NoClient(wxWindow* owner) : owner_(owner) {}
  bool EnsureOstervalRunning() override {
    ui::MessageBox(owner_, "The delegate-rights program is not part of this build yet.");
    return false;
  }
  bool OpenOstervalSession(const std::string&, const std::string&, std::string&, const std::string&) override {
    return false;
  }
  bool AddFullAccessRights(const std::string&, const std::string&, std::string&) override { return false; }
  bool RemoveFullAccessRights(const std::string&, const std::string&, std::string&) override { return false; }

 private:
  wxWindow* owner_;
};

}  // namespace

std::unique_ptr<IDelegateRightsClient> MakeDelegateRightsClient(wxWindow* owner) {
  return std::make_unique<NoClient>(owner);
}
