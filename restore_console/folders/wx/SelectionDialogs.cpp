/*
 * Builds three dialogs and carries text between their controls and the rule code, which decides
 * what is acceptable. Each dialog gives FinishOkCancelForm a callback to its OnOK; that hands the
 * entered values to the rules, shows the message they return, if there is one, and reports whether
 * the dialog may close. Callers read the outcome through the getters after OK.
 * RegisterMailAccountDialogs wraps the account dialog in two callbacks, so that the mail profile
 * code can ask for an account without knowing the window.
 */
#include "restore_console/folders/wx/SelectionDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <wx/app.h>

#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/folders/NewProfileName.h"

namespace restore {

namespace {
constexpr int kIdFolderEdit = 1079;
constexpr int kIdAdd = 1095;
// The folder grid gets this id as its dependent control, so it must stay the id the Remove button
// is created with.
constexpr int kIdRemove = 1113;
}  // namespace

// The order matters: the grids come first because the logic works on their models, then the
// mailbox lists are handed over, and OnInitDialog runs once these are in place. The radio buttons
// are set after it, from the choice it leaves in the logic.
CDlgCustomFolderSelection::CDlgCustomFolderSelection(wxWindow* parent, std::vector<std::string> allMailboxes,
                                                     std::vector<std::string> selectedMailboxes)
    : wxDialog(parent, wxID_ANY, "Custom Folder Selection", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  mailboxGrid_ = new ui::CCheckBoxBCGPGridCtrl(this);
  folderGrid_ = new ui::CCheckBoxBCGPGridCtrl(this);
  logic_ = std::make_unique<CCustomFolderSelection>(folderGrid_->Model(), mailboxGrid_->Model());
  logic_->allMailboxes = std::move(allMailboxes);
  logic_->selectedMailboxes = std::move(selectedMailboxes);

  auto* halves = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, "Please select the mailboxes using check box "), 0, wxBOTTOM, 4);
  left->Add(mailboxGrid_, 1, wxEXPAND);
  halves->Add(left, 1, wxEXPAND | wxRIGHT, 8);
  halves->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxEXPAND);

  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(this, wxID_ANY, "Please select the folder using check box "), 0, wxBOTTOM, 4);
  right->Add(folderGrid_, 1, wxEXPAND);
  // wxRB_GROUP starts a new group and the next button joins it, so turning one on turns the other
  // off and OnOK needs to read just this one.
  include_ = new wxRadioButton(this, 1155, "Include Folders", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  exclude_ = new wxRadioButton(this, 1156, "Exclude Folders");
  auto* radios = new wxBoxSizer(wxHORIZONTAL);
  radios->Add(include_, 0, wxRIGHT, 12);
  radios->Add(exclude_);
  right->Add(radios, 0, wxTOP, 6);
  right->Add(new wxStaticText(this, 1169, "(Selected Folders will be Include or Exclude for Exported)"), 0, wxTOP, 4);
  auto* options = new wxStaticBoxSizer(wxHORIZONTAL, this, "Add and Remove Folder Options");
  // The edit and buttons have the static box as their parent, not the dialog, as wxWidgets advises
  // for windows placed inside a wxStaticBoxSizer.
  edit_ = new wxTextCtrl(options->GetStaticBox(), kIdFolderEdit);
  add_ = new wxButton(options->GetStaticBox(), kIdAdd, "Add");
  remove_ = new wxButton(options->GetStaticBox(), kIdRemove, "Remove");
  options->Add(edit_, 1, wxALL, 4);
  options->Add(add_, 0, wxALL, 4);
  options->Add(remove_, 0, wxALL, 4);
  right->Add(options, 0, wxEXPAND | wxTOP, 6);
  right->Add(new wxStaticText(this, 1131, "NOTE: Folder selection feature works only on root folder of the mailboxes"),
             0, wxTOP, 4);
  right->Add(new wxStaticText(this, 1132, "and also effect on sub folder of the selected folders"), 0);
  halves->Add(right, 1, wxEXPAND | wxLEFT, 8);

  // Both buttons start greyed: the edit is still empty, and Remove is left to the folder grid,
  // which is told of it as its dependent control.
  add_->Disable();
  remove_->Disable();
  folderGrid_->SetDependentControl(this, kIdRemove);
  logic_->OnInitDialog(GetCustomFolderFilePath());
  (logic_->choice == kIncludeFolders ? include_ : exclude_)->SetValue(true);
  // A folder file that could not be read is said, once the dialog is up.
  if (!logic_->fileProblem.empty()) CallAfter([this] { ui::MessageBox(this, logic_->fileProblem); });

  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnEditChanged(); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string text = edit_->GetValue().utf8_string();
    const std::string message = logic_->OnAdd(text);
    // A refused name stays in the edit as typed, so that the user can correct it.
    if (!message.empty()) {
      ui::MessageBox(this, message);
      return;
    }
    edit_->ChangeValue(wxString::FromUTF8(text));
    // ChangeValue sends no wxEVT_TEXT, so the state of the Add button has to be refreshed by a
    // direct call.
    OnEditChanged();
  });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    logic_->OnRemove();
    folderGrid_->UpdateDependentControl();
  });
  ui::FinishOkCancelForm(this, halves, [this] { return OnOK(); });
  SetSize(wxSize(860, 520));
}

// The logic is a member, so it is destroyed before the wxDialog base deletes the child grids whose
// models it was given.
CDlgCustomFolderSelection::~CDlgCustomFolderSelection() = default;

// Cleans the text, then sets the Add button by the cleaned text, not by what was typed. The edit
// is rewritten only when cleaning changed something, and with ChangeValue, because SetValue would
// send wxEVT_TEXT and enter this handler again.
void CDlgCustomFolderSelection::OnEditChanged() {
  const std::string text = edit_->GetValue().utf8_string();
  const std::string kept = CCustomFolderSelection::CleanEditText(text);
  if (kept != text) edit_->ChangeValue(wxString::FromUTF8(kept));
  add_->Enable(CCustomFolderSelection::IsAddEnabled(kept));
}

// The message and the closing are separate results: the logic can report something and still let
// the dialog close. The radio state is stored first, so that the logic sees the current choice.
bool CDlgCustomFolderSelection::OnOK() {
  logic_->choice = include_->GetValue() ? kIncludeFolders : kExcludeFolders;
  bool close = false;
  const std::string message = logic_->OnOK(GetCustomFolderFilePath(), close);
  if (!message.empty()) ui::MessageBox(this, message);
  return close;
}

CDlgNewProfileName::CDlgNewProfileName(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Profile Name") {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Profile Name"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  edit_ = new wxTextCtrl(this, 1068, wxEmptyString, wxDefaultPosition, wxSize(280, -1));
  row->Add(edit_, 1, wxEXPAND);
  ui::FinishOkCancelForm(this, row, [this] { return OnOK(); });
  edit_->SetFocus();
}

bool CDlgNewProfileName::OnOK() {
  // The edit keeps showing the name as typed; the member holds it trimmed.
  name_ = edit_->GetValue().utf8_string();
  // The existing profile names are listed afresh on each OK. The member is overwritten even when
  // the name is refused, so ProfileName() is meaningful only after an accepted OK.
  const std::string message = NewProfileNameOnOK(name_, ListMAPIProfileNames());
  if (message.empty()) return true;
  ui::MessageBox(this, message);
  return false;
}

// The account is copied, so the caller's object is not touched by typing. For a profile named
// "Sales" the title is the add or settings title followed by " - Sales".
CDlgMailAccount::CDlgMailAccount(wxWindow* parent, const std::string& profileName, const rdo::MailAccount& account,
                                 bool adding)
    : wxDialog(parent, wxID_ANY, ui::ToWx(std::string(adding ? kAccountAddTitle : kAccountSettingsTitle) + " - " +
                                           profileName)),
      account_(account),
      adding_(adding) {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  // Each call adds a label and an edit, which fill one line of the two-column grid, so the order
  // of the calls is the order on screen.
  auto row = [&](const char* label, const std::string& value, long style) {
    grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, wxID_ANY, ui::ToWx(value), wxDefaultPosition, wxSize(280, -1), style);
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  mailbox_ = row("E-mail Address", account.mailbox, 0);
  server_ = row("Server", account.server, 0);
  logonUser_ = row("Log on as", account.logonUser, 0);
  password_ = row("Password", std::string(), wxTE_PASSWORD);  // a stored password is never shown
  // A hint shows only while the edit is empty and is not part of GetValue, so an untouched field
  // is read back as an empty string.
  server_->SetHint("<found for the address>");
  logonUser_->SetHint("<the mailbox's own user>");
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(grid, 0, wxEXPAND);
  if (!adding_) body->Add(new wxStaticText(this, wxID_ANY, kAccountPasswordKept), 0, wxTOP, 6);
  ui::FinishOkCancelForm(this, body, [this] { return OnOK(); });
  mailbox_->SetFocus();
}

// Collects the fields into a separate account, so a refused entry leaves account_ as it was. The
// password edit starts empty even for an existing account, so an untouched one reaches
// MailAccountOnOK as an empty string.
bool CDlgMailAccount::OnOK() {
  rdo::MailAccount typed;
  typed.mailbox = ui::FromWx(mailbox_->GetValue());
  typed.server = ui::FromWx(server_->GetValue());
  typed.logonUser = ui::FromWx(logonUser_->GetValue());
  typed.password = ui::FromWx(password_->GetValue());
  const std::string message = MailAccountOnOK(typed, adding_);
  if (!message.empty()) {
    ui::MessageBox(this, message);
    return false;
  }
  account_ = std::move(typed);
  return true;
}

void RegisterMailAccountDialogs() {
  auto show = [](bool adding) {
    return [adding](const std::string& profileName, int32_t, rdo::MailAccount& account) {
      // The profile's calls come from a page of a wizard, on the user-interface thread: the dialog
      // goes over the window the user works in.
      wxWindow* parent = wxGetActiveWindow();
      // With no active window the application's top window serves as parent; without an
      // application object the parent stays null.
      if (!parent && wxTheApp) parent = wxTheApp->GetTopWindow();
      CDlgMailAccount dialog(parent, profileName, account, adding);
      if (ui::ShowModalDialog(dialog) != wxID_OK) return false;
      // The caller's account is written only after OK; on cancel it keeps its values and the
      // callback returns false.
      account = dialog.Account();
      return true;
    };
  };
  // The first callback adds an account and the second edits the existing one.
  rdo::SetAccountDialogs(show(true), show(false));
}

}  // namespace restore
