#pragma once
// "Custom Folder Selection" and "Profile Name" on the kit: thin windows over the rules of
// CustomFolderSelection.h and NewProfileName.h.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "restore_console/folders/CustomFolderSelection.h"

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
