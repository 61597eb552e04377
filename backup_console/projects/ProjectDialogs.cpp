/*
 * Builds the window of both project dialogs and joins it to the logic object that makes the
 * decisions. The constructor lays out the controls, creates the logic with this dialog as its view
 * and as the owner of the client's prompts, fills in the starting values and binds the events
 * last. A press of Connect hands the logic a fresh reading of the controls; the logic answers
 * through the view methods further down. Those that the worker thread calls pass through RunOnUi,
 * except the completion, which is posted so that the worker need not wait for it.
 */
#include "backup_console/projects/ProjectDialogs.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "backup_console/projects/OstervalCredentialService.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

// The lambda captures nothing and makes the client only when a dialog calls it with itself as the
// prompts' owner.
CredentialServiceFactory DefaultCredentialServiceFactory() {
  return [](IOstervalPrompts* prompts) { return MakeOstervalCredentialService(prompts); };
}

namespace {

// A group box around one control, as the dialog templates draw them.
wxStaticBoxSizer* Group(wxWindow* parent, int id, const char* caption, wxStaticBox** box = nullptr) {
  // The caller parents its control to the box inside this sizer, so disabling the box also covers
  // the control. Only the server group asks for the box, because OnAccountKind switches it.
  auto* sizer = new wxStaticBoxSizer(new wxStaticBox(parent, id, caption), wxVERTICAL);
  if (box) *box = sizer->GetStaticBox();
  return sizer;
}

}  // namespace

CProjectDialogBase::CProjectDialogBase(wxWindow* parent, int dialogId, int mode, ST_PROJECT_NAME& project,
                                       const CredentialServiceFactory& services)
    : wxDialog(parent, dialogId, "Connect Office 365") {
  auto* fields = new wxBoxSizer(wxVERTICAL);
  const wxSize editSize(360, -1);

  auto* nameGroup = Group(this, 1077, "Project Name");
  name_ = new wxTextCtrl(nameGroup->GetStaticBox(), kIdProjectNameEdit, "", wxDefaultPosition, editSize);
  nameGroup->Add(name_, 0, wxEXPAND | wxALL, 4);
  fields->Add(nameGroup, 0, wxEXPAND | wxBOTTOM, 6);

  auto* userGroup = Group(this, 1072, "Office 365 User");
  // Read-only is separate from the enabled state, so SetRunControls can enable this field and the
  // user name still cannot be edited in edit mode.
  user_ = new wxTextCtrl(userGroup->GetStaticBox(), kIdUserNameEdit, "", wxDefaultPosition, editSize,
                         mode == kProjectDialogEdit ? wxTE_READONLY : 0);
  userGroup->Add(user_, 0, wxEXPAND | wxALL, 4);
  fields->Add(userGroup, 0, wxEXPAND | wxBOTTOM, 6);

  auto* passwordGroup = Group(this, 1073, "Password");
  password_ = new wxTextCtrl(passwordGroup->GetStaticBox(), kIdPasswordEdit, "", wxDefaultPosition, editSize,
                             wxTE_PASSWORD);
  passwordGroup->Add(password_, 0, wxEXPAND | wxALL, 4);
  fields->Add(passwordGroup, 0, wxEXPAND | wxBOTTOM, 6);

  auto* serverGroup = Group(this, 1071, "Server Name", &serverBox_);
  // No read-only style: an address outside the offered endpoints can be typed, which is why the
  // logic trims the server and tests it for emptiness.
  server_ = new wxComboBox(serverBox_, kIdServerCombo, "", wxDefaultPosition, editSize);
  serverGroup->Add(server_, 0, wxEXPAND | wxALL, 4);
  fields->Add(serverGroup, 0, wxEXPAND | wxBOTTOM, 6);

  // The account-kind choice stays hidden: every project is made with the administrator's kind.
  multiple_ = new wxRadioButton(this, kIdMultipleUsersRadio, "Office 365 Multiple Users", wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
  // Without wxRB_GROUP this button joins the group opened by the one before it, so exactly one of
  // the two is set.
  single_ = new wxRadioButton(this, kIdSingleUserRadio, "Office 365 Single Users");
  // Though hidden, the buttons still carry the account kind: a project edited with kind 1 selects
  // the second button, and ReadControls gives 1 back.
  multiple_->Hide();
  single_->Hide();
  fields->Add(multiple_);
  fields->Add(single_);

  // The status line is as wide as its longest text, so that no text of a check is cut.
  status_ = new wxStaticText(this, kIdStatusLine, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
  // With both texts narrower than 360 pixels the width is 368; a text of 500 pixels gives 508.
  status_->SetMinSize(wxSize(std::max({360, status_->GetTextExtent(project_dialog_text::kFetching).x,
                                       status_->GetTextExtent(project_dialog_text::kValidating).x}) + 8,
                             -1));
  fields->Add(status_, 0, wxEXPAND | wxTOP | wxBOTTOM, 4);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  ok_ = new wxButton(this, wxID_OK, "Connect");
  ok_->SetDefault();
  cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(ok_, 0, wxRIGHT, 6);
  buttons->Add(cancel_);
  fields->Add(buttons, 0, wxEXPAND | wxTOP, 6);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  if (dialogId == 201) {
    // The create dialog's picture band on the left.
    auto* band = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(150, -1));
    band->SetBackgroundColour(wxColour(243, 172, 148));
    top->Add(band, 0, wxEXPAND);
  }
  top->Add(fields, 1, wxEXPAND | wxALL, 12);
  SetSizerAndFit(top);

  // Both interfaces are private bases, so the conversion to the view is made here, where it is
  // accessible; make_unique could not make it. The logic keeps a reference to the project, so the
  // record must outlive the dialog.
  logic_ = std::make_unique<CProjectDialogLogic>(mode, project, static_cast<IProjectDialogView&>(*this),
                                                 services(static_cast<IOstervalPrompts*>(this)));
  // OnInitDialog: the values, the caption, the cue texts, the three endpoints, an empty status.
  const ProjectDialogValues values = logic_->InitialValues();
  name_->SetValue(ui::ToWx(values.projectName));
  user_->SetValue(ui::ToWx(values.userName));
  (values.accountKind == 0 ? multiple_ : single_)->SetValue(true);
  SetTitle(ui::ToWx(logic_->Caption()));
  user_->SetHint(kCueAdminEmail);
  password_->SetHint(kCuePassword);
  // The bound must match the length of kProjectServerEndpoints; a further endpoint needs both
  // changed.
  for (unsigned i = 0; i < 3; ++i) server_->Insert(kProjectServerEndpoints[i], i);
  server_->SetValue(ui::ToWx(values.server));
  // Setting a radio button from code sends no event, so the cue text and the server's state are
  // brought in line by hand.
  OnAccountKind(values.accountKind == 0 ? kIdMultipleUsersRadio : kIdSingleUserRadio);
  status_->SetLabel("");

  // The handlers do not skip the event, so wxDialog's own closing on OK or Cancel does not happen;
  // the dialog ends only when the logic calls EndDialog.
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnConnect(ReadControls()); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnCancel(); });
  // The close is treated like Cancel: an idle dialog ends, while a running check first brings up
  // the stop question.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    logic_->OnCancel();
  });
  multiple_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnAccountKind(kIdMultipleUsersRadio); });
  single_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnAccountKind(kIdSingleUserRadio); });
}

// Destroying the logic joins its worker, so it comes first, while the controls and view methods
// that the worker uses still exist.
CProjectDialogBase::~CProjectDialogBase() { logic_.reset(); }

ProjectDialogValues CProjectDialogBase::ReadControls() const {
  ProjectDialogValues values;
  values.projectName = ui::FromWx(name_->GetValue());
  values.userName = ui::FromWx(user_->GetValue());
  values.password = ui::FromWx(password_->GetValue());
  values.server = ui::FromWx(server_->GetValue());
  values.accountKind = single_->GetValue() ? 1 : 0;
  return values;
}

// The single-user kind disables the server combo but does not clear it; ReadControls still returns
// its text.
void CProjectDialogBase::OnAccountKind(int radioId) {
  const bool administrator = radioId == kIdMultipleUsersRadio;
  user_->SetHint(administrator ? kCueAdminEmail : kCueUserEmail);
  password_->SetHint(kCuePassword);
  server_->Enable(administrator);
  serverBox_->Enable(administrator);
}

// Callers capture their arguments by reference, and AskOstervalConfirmation reads its answer right
// after the return. The call must therefore have finished, on either branch, before this method
// returns.
void CProjectDialogBase::RunOnUi(const std::function<void()>& call) {
  if (ui::IsUiThread())
    call();
  else
    ui::SendToUiThread(call);
}

void CProjectDialogBase::ShowMessage(const std::string& text) {
  RunOnUi([this, &text] { ui::MessageBox(this, text); });
}

// No change of thread here: the logic asks only from OnConnect and OnCancel, which run on the
// user-interface thread. The client's question below comes up during a fetch on the worker and
// needs RunOnUi.
bool CProjectDialogBase::AskConfirmation(const std::string& text) { return ui::AskConfirmation(this, text); }

bool CProjectDialogBase::AskOstervalConfirmation(const std::string& text) {
  bool yes = false;
  // The fetch's one question: Yes makes a project without the tenant's mailboxes, so Enter
  // answers No and the list is fetched.
  RunOnUi([this, &text, &yes] { yes = ui::AskConfirmation(this, text, true); });
  return yes;
}

void CProjectDialogBase::SetStatus(const std::string& text) {
  RunOnUi([this, &text] { status_->SetLabel(ui::ToWx(text)); });
}

// The edits stay enabled during a check; typing there does not affect it, because the logic works
// on the values it copied at Connect.
void CProjectDialogBase::SetRunControls(bool idle) {
  ok_->Enable(idle);
  for (wxWindow* control : {static_cast<wxWindow*>(multiple_), static_cast<wxWindow*>(single_),
                            static_cast<wxWindow*>(user_), static_cast<wxWindow*>(password_)})
    control->Enable(true);
  server_->Enable(true);
  cancel_->SetLabel(idle ? "Cancel" : "Stop");
  // When a stopped check ends, these two calls undo what ShowStopping disabled.
  cancel_->Enable(true);
  EnableCloseButton(true);
}

void CProjectDialogBase::ShowStopping() {
  cancel_->SetLabel("Cancel");
  cancel_->Enable(false);
  EnableCloseButton(false);
}

void CProjectDialogBase::EndDialog(bool ok) {
  const int code = ok ? wxID_OK : wxID_CANCEL;
  // EndModal is valid only for a dialog shown with ShowModal; otherwise just the return code is
  // recorded.
  if (IsModal())
    EndModal(code);
  else
    SetReturnCode(code);
}

// This must not wait for the call: the completion begins by joining the worker, so a worker
// waiting for it here would deadlock.
void CProjectDialogBase::PostCompletion(std::function<void()> call) { ui::PostToUiThread(std::move(call)); }

// The id 201 also makes the base constructor add the picture band.
CDlgConnectOffice365::CDlgConnectOffice365(wxWindow* parent, ST_PROJECT_NAME& project,
                                           const CredentialServiceFactory& services)
    : CProjectDialogBase(parent, 201, kProjectDialogCreate, project, services) {}

CDlgEditOffice365Connection::CDlgEditOffice365Connection(wxWindow* parent, ST_PROJECT_NAME& project,
                                                         const CredentialServiceFactory& services)
    : CProjectDialogBase(parent, 281, kProjectDialogEdit, project, services) {}
