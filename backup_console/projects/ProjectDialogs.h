#pragma once
// The project dialogs on the screen: "Create Project" (CDlgConnectOffice365) and "Edit Project"
// (CDlgEditOffice365Connection). They bind CProjectDialogLogic to their controls; the logic
// decides everything.
#include <wx/dialog.h>

#include <functional>
#include <memory>

#include "backup_console/projects/ProjectDialogLogic.h"
#include "common/office365/Office365MailboxFetcher.h"

class wxButton;
class wxComboBox;
class wxRadioButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// Makes the delegate-rights calls of one dialog; the prompts are the dialog's own.
using CredentialServiceFactory = std::function<std::unique_ptr<IProjectCredentialService>(IOstervalPrompts*)>;
// The one that talks to the delegate-rights program.
CredentialServiceFactory DefaultCredentialServiceFactory();

class CProjectDialogBase : public wxDialog, private IProjectDialogView, private IOstervalPrompts {
 public:
  CProjectDialogBase(wxWindow* parent, int dialogId, int mode, ST_PROJECT_NAME& project,
                     const CredentialServiceFactory& services);
  ~CProjectDialogBase() override;

  CProjectDialogLogic& Logic() { return *logic_; }
  // The controls' values as the dialog reads them at OK.
  ProjectDialogValues ReadControls() const;
  wxTextCtrl* ProjectNameEdit() { return name_; }
  wxTextCtrl* UserNameEdit() { return user_; }
  wxTextCtrl* PasswordEdit() { return password_; }
  wxComboBox* ServerCombo() { return server_; }
  wxButton* ConnectButton() { return ok_; }
  wxButton* CancelButton() { return cancel_; }
  wxStaticText* StatusLine() { return status_; }

 private:
  void OnAccountKind(int radioId);
  void RunOnUi(const std::function<void()>& call);

  // IProjectDialogView
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void SetRunControls(bool idle) override;
  void ShowStopping() override;
  void EndDialog(bool ok) override;
  void PostCompletion(std::function<void()> call) override;
  IOstervalPrompts* Prompts() override { return this; }
  // IOstervalPrompts
  void ShowOstervalMessage(const std::string& text) override { ShowMessage(text); }
  bool AskOstervalConfirmation(const std::string& text) override;

  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxComboBox* server_ = nullptr;
  wxStaticBox* serverBox_ = nullptr;
  wxRadioButton* multiple_ = nullptr;
  wxRadioButton* single_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  std::unique_ptr<CProjectDialogLogic> logic_;
};

// Dialog 201: creates a project and fetches its mailbox list.
class CDlgConnectOffice365 : public CProjectDialogBase {
 public:
  CDlgConnectOffice365(wxWindow* parent, ST_PROJECT_NAME& project,
                       const CredentialServiceFactory& services = DefaultCredentialServiceFactory());
};

// Dialog 281: changes a project after proving its credentials; the user name cannot change.
class CDlgEditOffice365Connection : public CProjectDialogBase {
 public:
  CDlgEditOffice365Connection(wxWindow* parent, ST_PROJECT_NAME& project,
                              const CredentialServiceFactory& services = DefaultCredentialServiceFactory());
};
