/*
 * Builds the three folder dialogs and connects their OK buttons to the rules in FolderChange.
 * RunFolderDialog picks the dialog for a command; its OnOK passes the typed values and the stored
 * context to the rule, and Ended turns the result into a message and the answer whether to close.
 * Each dialog has its own copy of the context, but the session and tree behind its pointers are
 * shared and must outlive the dialog.
 */
#include "restore_console/folders/wx/FolderDialogs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/wx/Dialogs.h"
#include "restore_console/tree/TreeCommands.h"

namespace restore {

namespace {

// Two columns with 8-pixel gaps; only the second grows, so the labels keep their width and the
// controls take the rest.
wxFlexGridSizer* FormGrid() {
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->AddGrowableCol(1, 1);
  return grid;
}

void AddRow(wxDialog* dialog, wxFlexGridSizer* grid, const char* label, wxWindow* control) {
  grid->Add(new wxStaticText(dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

wxTextCtrl* ReadOnlyEdit(wxDialog* dialog, const std::string& text) {
  return new wxTextCtrl(dialog, 1197, wxString::FromUTF8(text), wxDefaultPosition, wxSize(260, -1), wxTE_READONLY);
}

// Shows a refusal and tells the dialog whether to close.
bool Ended(wxDialog* dialog, const FolderDialogResult& result) {
  // A closing result shows nothing, even if it carries a message.
  if (!result.close && !result.message.empty()) ui::MessageBox(dialog, result.message);
  return result.close;
}

}  // namespace

CDlgCreateFolder::CDlgCreateFolder(wxWindow* parent, FolderDialogContext context)
    : wxDialog(parent, wxID_ANY, "Create Folder"), context_(std::move(context)) {
  auto* grid = FormGrid();
  AddRow(this, grid, "Source Folder", ReadOnlyEdit(this, context_.sourceNodeText));
  name_ = new wxTextCtrl(this, 1198);
  AddRow(this, grid, "New Name", name_);
  type_ = new wxChoice(this, 1164);
  for (const FolderTypeEntry& entry : FolderTypeEntries()) type_->Append(entry.text);
  // The default must match an entry's text exactly. With nothing selected, OnOK would pass an
  // empty text, which FolderTypeOfText turns into "IPF.Post" and code 10.
  type_->SetStringSelection(kDefaultFolderType);
  AddRow(this, grid, "Folder Type", type_);
  ui::FinishOkCancelForm(this, grid, [this] { return OnOK(); });
  name_->SetFocus();
}

bool CDlgCreateFolder::OnOK() {
  std::string name = name_->GetValue().utf8_string();
  const FolderDialogResult result = CreateFolderOnOK(context_, name, type_->GetStringSelection().utf8_string());
  // Shows the trimmed name even after a refusal. ChangeValue, unlike SetValue, sends no text
  // event.
  name_->ChangeValue(wxString::FromUTF8(name));
  return Ended(this, result);
}

CDlgRenameFolder::CDlgRenameFolder(wxWindow* parent, FolderDialogContext context)
    : wxDialog(parent, wxID_ANY, "Rename Folder"), context_(std::move(context)) {
  auto* grid = FormGrid();
  AddRow(this, grid, "Folder Name", ReadOnlyEdit(this, context_.sourceNodeText));
  name_ = new wxTextCtrl(this, 1198);
  AddRow(this, grid, "New Name", name_);
  ui::FinishOkCancelForm(this, grid, [this] { return OnOK(); });
  name_->SetFocus();
}

bool CDlgRenameFolder::OnOK() {
  std::string name = name_->GetValue().utf8_string();
  const FolderDialogResult result = RenameFolderOnOK(context_, name);
  name_->ChangeValue(wxString::FromUTF8(name));
  return Ended(this, result);
}

CDlgDeleteFolder::CDlgDeleteFolder(wxWindow* parent, FolderDialogContext context)
    : wxDialog(parent, wxID_ANY, "Delete Folder"), context_(std::move(context)) {
  auto* body = new wxBoxSizer(wxVERTICAL);
  auto* grid = FormGrid();
  AddRow(this, grid, "Folder Name", ReadOnlyEdit(this, context_.sourceNodeText));
  body->Add(grid, 0, wxEXPAND);
  auto* warning = new wxStaticText(this, 1131, kDeleteFolderWarning);
  warning->SetFont(warning->GetFont().Bold());
  // Wrapped after the font is made bold, because the line breaks depend on the measured width of
  // the text.
  warning->Wrap(340);
  body->Add(warning, 0, wxEXPAND | wxTOP, 10);
  ui::FinishOkCancelForm(this, body, [this] { return OnOK(); });
  // The buttons are looked up after FinishOkCancelForm, which the form relies on for them; if one
  // is not found, its label is left alone.
  if (auto* yes = wxDynamicCast(FindWindow(wxID_OK), wxButton)) yes->SetLabel("Yes");
  if (auto* no = wxDynamicCast(FindWindow(wxID_CANCEL), wxButton)) no->SetLabel("No");
  Fit();
}

bool CDlgDeleteFolder::OnOK() { return Ended(this, DeleteFolderOnOK(context_)); }

// A command other than these three does nothing. The dialogs live on the stack and are gone when
// the modal run ends.
void RunFolderDialog(wxWindow* parent, int command, const FolderDialogContext& context) {
  if (command == kCmdCreateFolder) {
    CDlgCreateFolder dialog(parent, context);
    ui::ShowModalDialog(dialog);
  } else if (command == kCmdRenameFolder) {
    CDlgRenameFolder dialog(parent, context);
    ui::ShowModalDialog(dialog);
  } else if (command == kCmdDeleteFolder) {
    CDlgDeleteFolder dialog(parent, context);
    ui::ShowModalDialog(dialog);
  }
}

}  // namespace restore
