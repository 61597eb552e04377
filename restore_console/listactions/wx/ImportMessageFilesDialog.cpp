/*
 * Builds the import window and ties it to a logic object in both directions: control events call
 * the logic, and the logic's hooks call back for questions, choosers and redrawing. The state
 * lives in the logic, and ShowState copies it into the controls whenever a change is reported. The
 * hooks point into the window, so they are set before the logic is initialised and cleared when
 * the window goes. The opener fills the logic, shows the window modally and turns its return code
 * into a bool.
 */
#include "restore_console/listactions/wx/ImportMessageFilesDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/ReportGrid.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

// The caption and the mode's labels are read once, here, so a mode changed later would not show in
// them.
CDlgImportEMLMSGItems::CDlgImportEMLMSGItems(wxWindow* parent, CImportEMLMSGItemsLogic& logic)
    : wxDialog(parent, wxID_ANY, ui::ToWx(logic.Mode().caption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_logic(logic) {
  const ImportModeTexts& mode = m_logic.Mode();
  auto* body = new wxBoxSizer(wxVERTICAL);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, "Folder Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  auto* folderName = new wxTextCtrl(this, 1197, ui::ToWx(m_logic.m_strFolderName), wxDefaultPosition, wxDefaultSize,
                                    wxTE_READONLY);
  nameRow->Add(folderName, 1);
  body->Add(nameRow, 0, wxEXPAND | wxALL, 8);

  // wxRB_GROUP opens a new radio group; the files button below is made without it and so joins
  // this group, which makes the two exclude each other.
  m_folderRadio = new wxRadioButton(this, 1198, ui::ToWx(mode.folderRadio), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  body->Add(m_folderRadio, 0, wxLEFT | wxRIGHT, 8);
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  m_diskFolder = new wxTextCtrl(this, 1200, wxString(), wxDefaultPosition, wxSize(380, -1), wxTE_READONLY);
  m_browse = new wxButton(this, 1201, "Browse");
  folderRow->Add(m_diskFolder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  folderRow->Add(m_browse);
  body->Add(folderRow, 0, wxEXPAND | wxALL, 8);

  m_filesRadio = new wxRadioButton(this, 1199, ui::ToWx(mode.filesRadio));
  body->Add(m_filesRadio, 0, wxLEFT | wxRIGHT, 8);
  auto* fileButtons = new wxBoxSizer(wxHORIZONTAL);
  m_add = new wxButton(this, 1095, "Add");
  m_remove = new wxButton(this, 1096, "Remove");
  m_removeAll = new wxButton(this, 1097, "Remove All");
  fileButtons->Add(m_add, 0, wxRIGHT, 6);
  fileButtons->Add(m_remove, 0, wxRIGHT, 6);
  fileButtons->Add(m_removeAll);
  body->Add(fileButtons, 0, wxALL, 8);

  // The grid is given the logic's own model, so ShowState has no rows to copy.
  auto* grid = new ui::ReportGrid(this, 1172, m_logic.SharedGrid());
  grid->SetMinSize(wxSize(520, 200));
  grid->FitColumnsToWidth(true);
  body->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  m_start = new wxButton(this, wxID_OK, ui::ToWx(mode.button));
  m_cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(m_start, 0, wxRIGHT, 6);
  buttons->Add(m_cancel);
  body->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(body);
  m_start->SetDefault();

  CImportEMLMSGItemsLogic::Hooks& hooks = m_logic.m_hooks;
  hooks.confirm = [this](const std::string& text) { return ui::AskConfirmation(this, text); };
  hooks.showMessage = [this](const std::string& text) { ui::MessageBox(this, text); };
  hooks.chooseFolder = [this](std::string& folder) { return ui::ChooseFolder(this, kBrowseFolderTitle, folder); };
  hooks.chooseFiles = [this](const std::string& filter, std::vector<std::string>& paths) {
    ui::ChooserRequest request;
    request.kind = ui::ChooserRequest::OpenFile;
    // A wx filter pairs a description with a pattern. The same text serves as both: "*.eml"
    // becomes "*.eml|*.eml".
    request.filter = filter + "|" + filter;
    return ui::ChooseFiles(this, request, paths);
  };
  hooks.changed = [this] { ShowState(); };

  m_folderRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_logic.SetFolderChoice(true); });
  m_filesRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { m_logic.SetFolderChoice(false); });
  m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnBrowse(); });
  m_add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnAdd(); });
  m_remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnRemove(); });
  m_removeAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnRemoveAll(); });
  // The handler does not skip the event, so wxDialog's own handling of wxID_OK, which would close
  // the dialog, does not run and the window stays open after the start.
  m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic.OnStart(); });
  m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelRequest(); });
  SetEscapeId(wxID_NONE);  // Escape goes through OnCancelRequest like the button
  // Other keys must be skipped on, or the controls would not receive them.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) OnCancelRequest();
    else event.Skip();
  });
  // The close is vetoed first, so the window goes only if OnCancelRequest ends it. A close that
  // cannot be vetoed must not be, hence the test.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    OnCancelRequest();
  });
  // This comes last because a change reported during initialisation runs ShowState, which needs
  // the controls and hooks in place.
  m_logic.OnInitDialog();
}

// The hooks capture this window and the logic outlives it, so a hook left behind would call into a
// destroyed object.
CDlgImportEMLMSGItems::~CDlgImportEMLMSGItems() { m_logic.m_hooks = {}; }

// The return code follows the logic's result, not the key or button used: with a result of 1, even
// Cancel closes the dialog with wxID_OK. EndModal is valid only for a modal dialog, so otherwise
// just the code is stored.
void CDlgImportEMLMSGItems::OnCancelRequest() {
  if (!m_logic.OnCancel()) return;
  const int result = m_logic.Result() == 1 ? wxID_OK : wxID_CANCEL;
  if (IsModal()) EndModal(result);
  else SetReturnCode(result);
}

// Everything is copied on each change, so the logic need not say what changed. SetValue on a radio
// button and ChangeValue on a text control send no events, so this does not call back into the
// logic.
void CDlgImportEMLMSGItems::ShowState() {
  const CImportEMLMSGItemsLogic::Controls controls = m_logic.GetControls();
  m_folderRadio->SetValue(m_logic.IsFolderChoice());
  m_filesRadio->SetValue(!m_logic.IsFolderChoice());
  m_diskFolder->ChangeValue(ui::ToWx(m_logic.DiskFolder()));
  m_folderRadio->Enable(controls.folderRadio);
  m_filesRadio->Enable(controls.filesRadio);
  m_start->Enable(controls.start);
  m_diskFolder->Enable(controls.folderEdit);
  m_browse->Enable(controls.browse);
  m_add->Enable(controls.add);
  m_remove->Enable(controls.remove);
  m_removeAll->Enable(controls.removeAll);
  m_cancel->Enable(controls.cancel);
  // The logic chooses the button's text as well, so the label is set again each time.
  m_cancel->SetLabel(ui::ToWx(controls.cancelText));
}

// The logic lives on this stack frame and only borrows the session and the tree, so both must last
// until the dialog has closed.
bool RunImportMessagesDialog(wxWindow* parent, int32_t kind, ui::TreeItem node, CBackupStoreSession* session,
                             CFoldersTreeLogic& tree) {
  CImportEMLMSGItemsLogic logic;
  logic.m_nMessageKind = kind;
  logic.m_strFolderName = tree.Tree().GetItemText(node);
  logic.m_hTreeItem = node;
  logic.m_nSourceNodeType = tree.GetSourceNodeType(node);
  logic.m_pSession = session;
  logic.m_pTree = &tree;
  int result = wxID_CANCEL;
  {
    // The inner block destroys the window, and so clears its hooks, while the logic still exists.
    CDlgImportEMLMSGItems dialog(parent, logic);
    result = ui::ShowModalDialog(dialog);
  }
  return result == wxID_OK;
}

}  // namespace restore
