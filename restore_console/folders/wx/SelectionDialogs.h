#pragma once
// "Custom Folder Selection", "Profile Name" and a profile's mail account on the kit: thin windows
// over the rules of CustomFolderSelection.h, NewProfileName.h and MailAccount.h.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "restore_console/folders/CustomFolderSelection.h"
#include "restore_console/folders/MailAccount.h"

class wxButton;
class wxRadioButton;
class wxTextCtrl;

namespace ui {
class CCheckBoxBCGPGridCtrl;
}

namespace restore {

class CDlgCustomFolderSelection : public wxDialog {
 public:
  // The mailbox names to offer and the ones to show checked.
  CDlgCustomFolderSelection(wxWindow* parent, std::vector<std::string> allMailboxes,
                            std::vector<std::string> selectedMailboxes);
  ~CDlgCustomFolderSelection() override;

  // After OK: the checked folder names and mailbox names appended, in grid order.
  void GetSelection(std::vector<std::string>& folders, std::vector<std::string>& mailboxes) const {
    logic_->GetSelection(folders, mailboxes);
  }
  int32_t Choice() const { return logic_->choice; }
  CCustomFolderSelection& Logic() { return *logic_; }
  wxTextCtrl* FolderEdit() const { return edit_; }
  bool OnOK();

 private:
  void OnEditChanged();

  ui::CCheckBoxBCGPGridCtrl* mailboxGrid_ = nullptr;
  ui::CCheckBoxBCGPGridCtrl* folderGrid_ = nullptr;
  std::unique_ptr<CCustomFolderSelection> logic_;
  wxRadioButton* include_ = nullptr;
  wxRadioButton* exclude_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* remove_ = nullptr;
};

// A profile's mail account (MailAccount.h): "Add Account" with no account yet, "Account Settings"
// with the profile's account, whose stored password is never shown.
class CDlgMailAccount : public wxDialog {
 public:
  CDlgMailAccount(wxWindow* parent, const std::string& profileName, const rdo::MailAccount& account, bool adding);
  // After OK: the account as confirmed.
  const rdo::MailAccount& Account() const { return account_; }
  wxTextCtrl* MailboxEdit() const { return mailbox_; }
  wxTextCtrl* ServerEdit() const { return server_; }
  wxTextCtrl* LogonUserEdit() const { return logonUser_; }
  wxTextCtrl* PasswordEdit() const { return password_; }
  bool OnOK();

 private:
  rdo::MailAccount account_;
  bool adding_;
  wxTextCtrl* mailbox_ = nullptr;
  wxTextCtrl* server_ = nullptr;
  wxTextCtrl* logonUser_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

// Makes these dialogs the mail profiles' account dialogs (the add-account dialog and the account
// settings), over the window that is active when a profile asks for one.
void RegisterMailAccountDialogs();

class CDlgNewProfileName : public wxDialog {
 public:
  explicit CDlgNewProfileName(wxWindow* parent);
  // After OK: the name, trimmed, in the letter case typed.
  const std::string& ProfileName() const { return name_; }
  wxTextCtrl* NameEdit() const { return edit_; }
  bool OnOK();

 private:
  std::string name_;
  wxTextCtrl* edit_ = nullptr;
};

}  // namespace restore
