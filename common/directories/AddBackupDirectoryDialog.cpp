/*
 * Builds the form and runs its OK: Accept reads both fields, passes them to AddDirectoryToCatalog
 * with the texts kept at construction, and writes the trimmed values back before a refusal is
 * shown. A browsed folder only fills the path field, so it meets the same checks as a typed one.
 */
#include "common/directories/AddBackupDirectoryDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

CDlgAddBackupDirectory::CDlgAddBackupDirectory(wxWindow* parent, const AddDirectoryTexts& texts)
    : wxDialog(parent, wxID_ANY, "Add Backup Directory"), texts_(texts) {
  auto* grid = new wxFlexGridSizer(3, 4, 8);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Backup Directory Name:"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxTextCtrl(this, 1093, "", wxDefaultPosition, wxSize(320, -1));
  grid->Add(name_, 1, wxEXPAND);
  // Fills the third column of the name row; without it the path label would land there and shift
  // the rows.
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Backup Directory Path:"), 0, wxALIGN_CENTER_VERTICAL);
  // Chosen with "Browse..." or typed; OK holds a typed path to what a chosen one is.
  path_ = new wxTextCtrl(this, 1094, "", wxDefaultPosition, wxSize(320, -1));
  grid->Add(path_, 1, wxEXPAND);
  auto* browse = new wxButton(this, 1095, "Browse...");
  grid->Add(browse);
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Starts from the field's current text, which stays as it is unless ChooseFolder returns true.
    std::string folder = ui::FromWx(path_->GetValue());
    if (ui::ChooseFolder(this, "Please select the target folder", folder)) path_->SetValue(ui::ToWx(folder));
  });

  ui::FinishOkCancelForm(this, grid, [this] { return Accept(); });
}

bool CDlgAddBackupDirectory::Accept() {
  std::string name = ui::FromWx(name_->GetValue());
  std::string path = ui::FromWx(path_->GetValue());
  std::string message;
  const bool added = AddDirectoryToCatalog(name, path, message, texts_, &added_);
  name_->SetValue(ui::ToWx(name));
  path_->SetValue(ui::ToWx(path));
  if (!added) ui::MessageBox(this, message);
  return added;
}
