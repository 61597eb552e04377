/*
 * Puts the PST and Office 365 exports of listed items into dialogs built on the shared list-action
 * window. Each constructor makes its controls and ends with FinishLayout, which installs the hooks
 * and opens the logic. In the PST dialog the logic's fields are the master copy: a handler first
 * takes over what was typed, then lets the logic act, and ShowState writes the fields back. The
 * Office 365 dialog reads its entries only at Start and never overwrites them. The launcher keeps
 * the logic alive longer than the dialog and cuts its callbacks.
 */
#include "restore_console/listactions/wx/ListExportWindows.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/controls/wx/RidadoControls.h"

// ------------------------------------------------------------------ PST

CDlgListItemExportInPST::CDlgListItemExportInPST(wxWindow* parent, CListItemExportInPSTLogic& logic)
    : CListActionWindow(parent, logic, restore::ListActionTitle(restore::ListActionKind::kItemExportInPst)),
      m_export(logic) {
  auto* options = new wxBoxSizer(wxVERTICAL);

  // Each mode's radio stands on its group box's caption line; the mode's controls are the box's.
  const CaptionRadioPair modes =
      MakeCaptionRadios(this, 1074, "Export in Existing PST", 1161, 1075, "Export and Create New  PST Files", 1162);
  m_existingRadio = modes.first;
  m_newRadio = modes.second;
  // The controls of a mode are children of its box, not of the dialog; their command events still
  // climb to the dialog, where the handlers below are bound by id.
  auto* existing = new wxStaticBoxSizer(modes.firstBox, wxVERTICAL);
  auto* existingRow = new wxBoxSizer(wxHORIZONTAL);
  auto* selectFile = new wxStaticText(modes.firstBox, 1175, "Select File");
  // Read-only: the path comes from the Browse button through the logic, and ShowState displays it.
  // TakeControls therefore does not read it.
  m_existing = new wxTextCtrl(modes.firstBox, 1068, "", wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
  m_browseExisting = new wxButton(modes.firstBox, 1094, "Browse...");
  existingRow->Add(selectFile, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  existingRow->Add(m_existing, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  existingRow->Add(m_browseExisting);
  existing->Add(existingRow, 0, wxEXPAND | wxALL, 4);
  options->Add(existing, 0, wxEXPAND);

  auto* created = new wxStaticBoxSizer(modes.secondBox, wxVERTICAL);
  // Three columns: label, edit, button. Only the middle one grows with the window.
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1);
  auto* selectFolder = new wxStaticText(modes.secondBox, 1176, "Select Folder");
  m_folder = new wxTextCtrl(modes.secondBox, 1061, "", wxDefaultPosition, wxSize(320, -1), wxTE_READONLY);
  m_browseFolder = new wxButton(modes.secondBox, 1060, "Browse...");
  grid->Add(selectFolder, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_folder, 1, wxEXPAND);
  grid->Add(m_browseFolder);
  auto* fileName = new wxStaticText(modes.secondBox, 1295, "PST File Name");
  m_name = new wxTextCtrl(modes.secondBox, 1070, ui::ToWx(logic.m_fields.newFileName));
  grid->Add(fileName, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_name, 1, wxEXPAND);
  // Fills the third cell of the name row, which has no button, so that a row added later would
  // start in the first column.
  grid->AddSpacer(0);
  created->Add(grid, 0, wxEXPAND | wxALL, 4);
  m_unicode = new wxCheckBox(modes.secondBox, 1129, "Create Unicode PST");
  created->Add(m_unicode, 0, wxALL, 4);
  auto* passwordRow = new wxBoxSizer(wxHORIZONTAL);
  m_passwordBox = new wxCheckBox(modes.secondBox, 1110, "PST File Password");
  m_password = new wxTextCtrl(modes.secondBox, 1111, "", wxDefaultPosition, wxSize(200, -1), wxTE_PASSWORD);
  passwordRow->Add(m_passwordBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  passwordRow->Add(m_password, 0, wxALIGN_CENTER_VERTICAL);
  created->Add(passwordRow, 0, wxALL, 4);
  options->Add(created, 0, wxEXPAND | wxTOP, 8);

  // The two groups are enabled as a whole by the logic's flags. The password edit is in neither,
  // because it has a flag of its own.
  m_existingGroup = {selectFile, m_existing, m_browseExisting};
  m_newGroup = {selectFolder, m_folder, m_browseFolder, fileName, m_name, m_unicode, m_passwordBox};

  // Through these the logic asks for a path without knowing any window. The path goes in and out
  // by reference.
  CListItemExportInPSTLogic::Pickers& pickers = m_export.m_pickers;
  pickers.chooseExistingFile = [this](std::string& path) {
    ui::ChooserRequest request;
    request.kind = ui::ChooserRequest::OpenFile;
    request.filter = "*.PST|*.PST";
    return ui::ChooseFile(this, request, path);
  };
  pickers.chooseFolder = [this](std::string& folder) { return ui::ChooseFolder(this, kListBrowseTitle, folder); };
  // The typed entries are taken before the mode changes, since a redraw writes the logic's fields
  // into the edits. If the user typed "Mail" over "Old" and the field still held "Old", the redraw
  // would put "Old" back.
  Bind(
      wxEVT_RADIOBUTTON,
      [this](wxCommandEvent&) {
        TakeControls();
        m_export.SetMode(restore::kPstExportExisting);
      },
      1074);
  Bind(
      wxEVT_RADIOBUTTON,
      [this](wxCommandEvent&) {
        TakeControls();
        m_export.SetMode(restore::kPstExportNew);
      },
      1075);
  // The same order as for the radios: entries first, then the logic, which may redraw once a file
  // is chosen.
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        TakeControls();
        m_export.OnBrowseExistingFile();
      },
      1094);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        TakeControls();
        m_export.OnBrowseFolder();
      },
      1060);
  // The box's own value is not read. The logic flips its option and ShowState sets the box from
  // it, so each click must reach TogglePasswordOption exactly once or the two drift apart until
  // the next redraw.
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent&) {
        TakeControls();
        m_export.TogglePasswordOption();
      },
      1110);
  // Last, because it opens the logic: pickers, groups and controls have to be in place by then.
  FinishLayout(options, nullptr);
}

// Takes only what the user edits freely. Mode, paths and the password option are changed by the
// logic itself, through the handlers, and are not copied here.
void CDlgListItemExportInPST::TakeControls() {
  restore::ListExportPstFields& fields = m_export.m_fields;
  fields.newFileName = ui::FromWx(m_name->GetValue());
  fields.unicodeOption = m_unicode->GetValue() ? 1 : 0;
  fields.password = ui::FromWx(m_password->GetValue());
}

void CDlgListItemExportInPST::ShowState() {
  // No redraw before FinishLayout has made the gauge.
  if (!m_progress) return;
  const restore::ListExportPstFields& fields = m_export.m_fields;
  const CListItemExportInPSTLogic::Controls controls = m_export.GetControls();
  // SetValue on radios and check boxes, like ChangeValue on the edits, sends no event, so a redraw
  // does not run the handlers again.
  m_existingRadio->SetValue(fields.mode == restore::kPstExportExisting);
  m_newRadio->SetValue(fields.mode == restore::kPstExportNew);
  m_existing->ChangeValue(ui::ToWx(fields.existingFile));
  m_name->ChangeValue(ui::ToWx(fields.newFileName));
  m_folder->ChangeValue(ui::ToWx(fields.newFolder));
  m_unicode->SetValue(fields.unicodeOption != 0);
  m_passwordBox->SetValue(fields.passwordOption != 0);
  m_existingRadio->Enable(controls.existingRadio);
  m_newRadio->Enable(controls.newRadio);
  for (wxWindow* control : m_existingGroup) control->Enable(controls.existingGroup);
  for (wxWindow* control : m_newGroup) control->Enable(controls.newGroup);
  // Only the enabling follows the logic. The password text is not written back, so the edit keeps
  // what was typed.
  m_password->Enable(controls.passwordEdit);
  // Last, so that the layout and the focus handling work on the final state of the controls.
  CListActionWindow::ShowState();
}

// ------------------------------------------------------------------ Office 365

CDlgListItemExportInOffice365::CDlgListItemExportInOffice365(wxWindow* parent, CListItemExportInOffice365Logic& logic)
    : CListActionWindow(parent, logic, restore::ListActionTitle(restore::ListActionKind::kItemExportInOffice365)),
      m_export(logic) {
  auto* options = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  m_user = new wxTextCtrl(this, 1068, "", wxDefaultPosition, wxSize(360, -1));
  m_password = new wxTextCtrl(this, 1111, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  m_store = new wxChoice(this, 1096);
  for (const std::string& choice : restore::Office365StoreChoices()) m_store->Append(ui::ToWx(choice));
  // A first choice is preselected, so GetSelection gives an index even if the user never opens the
  // list.
  m_store->SetSelection(0);
  grid->Add(new wxStaticText(this, wxID_ANY, "User Name:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_user, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_password, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Export In"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(m_store, 1, wxEXPAND);
  options->Add(grid, 0, wxEXPAND);
  // Empty at first; ShowState fills it from LogonNotice.
  m_notice = new wxStaticText(this, 1114, "");
  options->Add(m_notice, 0, wxEXPAND | wxTOP, 8);
  FinishLayout(options, nullptr);
}

void CDlgListItemExportInOffice365::TakeControls() {
  m_export.m_strUserName = ui::FromWx(m_user->GetValue());
  m_export.m_strPassword = ui::FromWx(m_password->GetValue());
  // The index in the order of Office365StoreChoices: the third entry is handed over as 2.
  m_export.m_nStoreChoice = m_store->GetSelection();
}

// Every entry follows the one idle state, and none is written back, so a redraw cannot undo
// typing.
void CDlgListItemExportInOffice365::ShowState() {
  if (!m_progress) return;
  const bool idle = m_export.ControlsEnabled();
  m_user->Enable(idle);
  m_password->Enable(idle);
  m_store->Enable(idle);
  // Set before the base call, whose Layout fits the new text.
  m_notice->SetLabel(ui::ToWx(m_export.LogonNotice()));
  CListActionWindow::ShowState();
}

// ------------------------------------------------------------------ the launcher

bool RunListExportDialog(wxWindow* owner, restore::IRestoreFrame& frame, restore::CFoldersTreeLogic* tree,
                         const restore::ListActionRequest& request) {
  switch (request.kind) {
    case restore::ListActionKind::kItemExportInPst: {
      // Declared before the dialog so that it outlives it; the dialog keeps a reference.
      CListItemExportInPSTLogic logic(request, &frame, tree);
      CDlgListItemExportInPST dialog(owner, logic);
      ui::ShowModalDialog(dialog);
      logic.m_hooks = {};
      // The pickers capture the dialog just as the hooks do, so both are cleared before the dialog
      // is destroyed.
      logic.m_pickers = {};
      return true;
    }
    case restore::ListActionKind::kItemExportInOffice365: {
      CListItemExportInOffice365Logic logic(request, &frame, tree);
      CDlgListItemExportInOffice365 dialog(owner, logic);
      ui::ShowModalDialog(dialog);
      logic.m_hooks = {};
      return true;
    }
    default:
      // Nothing was shown and the frame was not told, which leaves the answer to the caller.
      return false;
  }
}
