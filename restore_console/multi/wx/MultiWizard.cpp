/*
 * Lays out the wx pages of the multi-mailbox export wizard, passes what the user chose to logic
 * objects that know no display, and shows what they decide. On Next the list and profile pages
 * copy their controls into the logic's input and let the logic return the move; it answers later
 * through the view calls (idle switch, page change). The sheet joins the pages: the mapping page
 * and the export run reach source and target through callbacks into the page logic, so they get
 * the present session. Cancel goes through one handler, which asks by active page whether work is
 * still going on.
 */
#include "restore_console/multi/wx/MultiWizard.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/controls/wx/RidadoControls.h"
#include "restore_console/folders/wx/SelectionDialogs.h"
#include "restore_console/wizards/RestoreSheetFamily.h"
#include "restore_console/wizards/wx/WizardSheetParts.h"

namespace restore {

// The run states of the pages' threads and the mapping page's validation states are the stop
// question's (AskStopRunningTask).
static_assert(kRunStateRun == 0 && kRunStateStop == 1 && kRunStatePaused == 2);
// The sheet hands AskStopRunningTask setters that take a plain int32_t, for the target list's run
// state as well as for the mapping validation. The compiler could not tell a mixed-up number
// there, so a renumbering of either set has to fail here.
static_assert(kValidationRunning == 0 && kValidationIdle == 1 && kValidationPaused == 2);

namespace {

// Gives the text as typed, spaces included; trimming is left to the logic's checks.
std::string Text(const wxTextCtrl* edit) { return ui::FromWx(edit->GetValue()); }

void EnableAll(const std::vector<wxWindow*>& windows, bool enable) {
  for (wxWindow* window : windows) window->Enable(enable);
}

wxStaticText* Label(wxWindow* parent, int id, const char* text) { return new wxStaticText(parent, id, text); }

// A labelled control in a two-column grid of a group.
void AddRow(wxFlexGridSizer* grid, wxWindow* label, wxWindow* control) {
  // The grid fills its cells in the order of the Add calls, so label and control must be added as
  // a pair. Proportion 1 has no say in a flex grid's column widths; the control widens because its
  // column was made growable.
  grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

}  // namespace

// ---- The profile buttons ----

void ProfileButtons::Create(wxWindow* page, wxSizer* row) {
  // The parent given here is the group box, not the page window, so that the buttons are children
  // of the box whose sizer holds them.
  newButton = new wxButton(page, wxID_ANY, "New");
  editButton = new wxButton(page, wxID_ANY, "Edit");
  removeButton = new wxButton(page, wxID_ANY, "Remove");
  for (wxButton* button : {newButton, editButton, removeButton}) row->Add(button, 0, wxLEFT, 4);
  // The hint is not put into `row`: the caller has to add it to a sizer of its own, below the
  // buttons. It stays hidden until Show gets a text for it.
  noProfile = new wxStaticText(page, wxID_ANY, wxEmptyString);
  noProfile->Hide();
}

// `wayChosen` says whether the radio of the profile group is set. New stays enabled without a
// profile, since making one is the way out; Edit and Remove need one to work on. With the radio
// set and a hint present, New is enabled and the other two are grey. The caller must run Layout
// afterwards, because the hint appears or vanishes and changes the height of its group.
void ProfileButtons::Show(bool wayChosen, const std::string& noProfileHint) {
  newButton->Enable(wayChosen);
  editButton->Enable(wayChosen && noProfileHint.empty());
  removeButton->Enable(wayChosen && noProfileHint.empty());
  noProfile->SetLabel(ui::ToWx(noProfileHint));
  // Wrap breaks the label that is set at the moment, so it has to follow SetLabel; a new label
  // starts unbroken again.
  noProfile->Wrap(560);
  noProfile->Show(!noProfileHint.empty());
}

// True tells the caller to fill its combos again from `profiles`. Edit gives false whatever
// happened, so the combos and their selection stay as they are after it. `selected` is the name
// chosen in the page's combo, empty when nothing is selected.
bool ProfileButtons::Run(ProfileButton which, wxWindow* page, CProfileChoices& profiles, const std::string& selected) {
  switch (which) {
    case ProfileButton::New:
      return profiles.New(
          [page](std::string& name) {
            CDlgNewProfileName dialog(page);
            // A cancelled dialog returns before `name` is written, so New learns of the cancel
            // from the false result and not from an empty name.
            if (ui::ShowModalDialog(dialog) != wxID_OK) return false;
            name = dialog.ProfileName();
            return true;
          },
          0);
    case ProfileButton::Edit:
      profiles.Edit(selected, 0);
      return false;
    case ProfileButton::Remove:
      return profiles.Remove(selected, [page](const std::string& question) { return ui::AskConfirmation(page, question); });
  }
  return false;
}

// ---- What the task pages share ----

void CMultiMailboxTaskPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

// Null while the page has no wizard or stands in a sheet of another class; the callers test for it
// and then do nothing.
CExportMultipleMailboxInLiveSheet* CMultiMailboxTaskPageWnd::Sheet() const {
  return dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
}

// Runs in the member initialisers of the page constructors, before OnCreate has made a control, so
// it must not lean on the page's controls.
WorkerPrompt CMultiMailboxTaskPageWnd::MakePrompt() { return MakePagePrompt(this); }

void CMultiMailboxTaskPageWnd::SetWizardPageIdle(bool idle) { SetTaskPageIdle(*this, idle); }

void CMultiMailboxTaskPageWnd::ShowStopRequested() {
  if (ui::WizardSheet* sheet = GetWizard()) ShowSheetStopRequested(*sheet);
}

// `index` counts the pages in the order of the sheet's AddPage calls, which is why that order and
// MultiMailboxPage have to agree.
void CMultiMailboxTaskPageWnd::ShowWizardPage(int index) {
  if (ui::WizardSheet* sheet = GetWizard()) sheet->Controller().SetActivePage(index);
}

// ---- Target mailbox list page ----

CExportMultipleMailboxInLiveTargetPageWnd::CExportMultipleMailboxInLiveTargetPageWnd()
    : logic_(*this, MakePrompt()) {}

// Makes the controls first, then the logic's task window, and sets the enabled states last, since
// those read the radios, the check box and the logic's hint. The profile combos stay empty here:
// the logic starts with its refresh flag set, and the first activation fills them.
void CExportMultipleMailboxInLiveTargetPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  // Each source's radio stands on its group box's caption line; the source's controls are the box's.
  const CaptionRadioPair sources = MakeCaptionRadios(this, 1176, "Retrieve all Mailboxes from Outlook Profile", 1174,
                                                     1177, "Retrieve all Mailboxes from Office 365", 1173);
  profileRadio_ = sources.first;
  office365Radio_ = sources.second;
  auto* profileBox = new wxStaticBoxSizer(sources.firstBox, wxVERTICAL);
  auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* profileLabel = Label(sources.firstBox, 1088, "Select Profile");
  profiles_ = new wxChoice(sources.firstBox, 1085);
  refresh_ = new wxButton(sources.firstBox, 1094, "Refresh");
  profileRow->Add(profileLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  profileRow->Add(profiles_, 1, wxRIGHT, 6);
  profileRow->Add(refresh_);
  buttons_.Create(sources.firstBox, profileRow);
  profileBox->Add(profileRow, 0, wxEXPAND | wxBOTTOM, 4);
  profileBox->Add(buttons_.noProfile, 0, wxEXPAND | wxBOTTOM, 4);
  addressList_ = new wxCheckBox(sources.firstBox, 1129, "Retrieve all Mailboxes from Global Address List (GAL)");
  profileBox->Add(addressList_, 0, wxBOTTOM, 4);
  note_ = Label(sources.firstBox, 1131, kTextNoteStores);
  note_->Wrap(560);
  profileBox->Add(note_);
  sizer->Add(profileBox, 0, wxEXPAND | wxALL, 8);
  // Controls that follow the profile radio alone. The New, Edit and Remove buttons are left out
  // because ProfileButtons::Show also weighs whether a profile exists.
  profileGroup_ = {profileLabel, profiles_, refresh_, note_, addressList_};

  auto* credentialBox = new wxStaticBoxSizer(sources.secondBox, wxVERTICAL);
  // Four columns make two label and control pairs to a line: User Email and Password fill the
  // first, Server Name opens the second. Columns 1 and 3 hold the controls and take the spare
  // width.
  auto* grid = new wxFlexGridSizer(4, 6, 6);
  grid->AddGrowableCol(1);
  grid->AddGrowableCol(3);
  wxStaticText* userLabel = Label(sources.secondBox, 1133, "User Email");
  user_ = new wxTextCtrl(sources.secondBox, 1134);
  // A hint is not part of the value: an untouched box still reads as an empty string, so the cue
  // cannot be taken for a user name.
  user_->SetHint(kTextAdminCue);
  wxStaticText* passwordLabel = Label(sources.secondBox, 1135, "Password");
  password_ = new wxTextCtrl(sources.secondBox, 1136, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  AddRow(grid, userLabel, user_);
  AddRow(grid, passwordLabel, password_);
  wxStaticText* serverLabel = Label(sources.secondBox, wxID_ANY, "Server Name");
  // Without the read-only style the combo also takes a typed server name, so ReadControls uses
  // GetValue and not the selection. Entry 0 is the same endpoint that TargetListInput starts with.
  server_ = new wxComboBox(sources.secondBox, wxID_ANY);
  for (const char* endpoint : kOffice365Endpoints) server_->Append(endpoint);
  server_->SetSelection(0);
  AddRow(grid, serverLabel, server_);
  credentialBox->Add(grid, 0, wxEXPAND | wxBOTTOM, 6);
  auto* grantRow = new wxBoxSizer(wxHORIZONTAL);
  grant_ = new wxCheckBox(sources.secondBox, wxID_ANY, "Grant full access rights of all Mailboxes to given user");
  grant_->SetValue(true);
  readMore_ = new wxHyperlinkCtrl(sources.secondBox, wxID_ANY, "Read More...", kMailboxAccessHelpAddress);
  grantRow->Add(grant_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  grantRow->Add(readMore_, 0, wxALIGN_CENTER_VERTICAL);
  credentialBox->Add(grantRow, 0, wxBOTTOM, 4);
  auto* latestRow = new wxBoxSizer(wxHORIZONTAL);
  latest_ = new wxCheckBox(sources.secondBox, 1306, "Select Profile for Outlook 2016 and Later");
  sessionProfiles_ = new wxChoice(sources.secondBox, 1164);
  latestRow->Add(latest_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  latestRow->Add(sessionProfiles_, 1);
  credentialBox->Add(latestRow, 0, wxEXPAND);
  sizer->Add(credentialBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  // The session profile combo is missing on purpose: it depends on the `latest_` box as well as on
  // the radio, and EnableSourceControls sets it by itself.
  credentialGroup_ = {userLabel, user_, passwordLabel, password_, serverLabel, server_, grant_, readMore_, latest_};

  auto* status = new CStaticDescreption(this, 1114, status_);
  status->SetDescriptionFont(status->GetFont());
  sizer->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  SetSizer(sizer);

  // SetValue sends no radio event, so the handlers bound below do not run for this first choice;
  // the EnableSourceControls call at the end does their work.
  office365Radio_->SetValue(true);
  profileRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSourceRadio(); });
  office365Radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSourceRadio(); });
  addressList_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAddressListBox(); });
  latest_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLatestOutlookBox(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  buttons_.newButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::New); });
  buttons_.editButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::Edit); });
  buttons_.removeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::Remove); });
  // The task window belongs to the thread that makes it, and the worker's end message arrives
  // there. This call must therefore stay on the user-interface thread and come before a fetch can
  // start.
  logic_.OnInitDialog();
  EnableSourceControls();
}

// The buttons work on the profile chosen in the first combo, not on the session profile. When the
// list has changed both combos are filled again, as both show the same names.
void CExportMultipleMailboxInLiveTargetPageWnd::OnProfileButton(ProfileButton which) {
  if (ProfileButtons::Run(which, this, logic_.Profiles(), ui::FromWx(profiles_->GetStringSelection())))
    FillProfileCombos();
}

// Derives the enabled states from the radios and the `latest_` box, so it can be called after a
// change to either. With Office 365 chosen and `latest_` clear, the credentials are enabled and
// the session profile combo is grey; ticking the box enables it. With the Outlook profile chosen
// the combo is grey even if the tick is still there.
void CExportMultipleMailboxInLiveTargetPageWnd::EnableSourceControls() {
  const bool office365 = office365Radio_->GetValue();
  EnableAll(profileGroup_, !office365);
  EnableAll(credentialGroup_, office365);
  sessionProfiles_->Enable(office365 && latest_->GetValue());
  buttons_.Show(!office365, logic_.NoProfileHint());
  // Needed because Show may have shown or hidden the hint about a missing profile, which moves
  // what stands below it.
  Layout();
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnSourceRadio() { EnableSourceControls(); }

void CExportMultipleMailboxInLiveTargetPageWnd::OnAddressListBox() {
  // The flag is written before the note is asked for, since NoteText chooses its text by it.
  logic_.input.addressList = addressList_->GetValue() ? 1 : 0;
  note_->SetLabel(logic_.NoteText());
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnLatestOutlookBox() { EnableSourceControls(); }

// Both combos get the same names in the same order, so one default index fits both. A selection
// the user had made is replaced by the default profile.
void CExportMultipleMailboxInLiveTargetPageWnd::FillProfileCombos() {
  profiles_->Clear();
  sessionProfiles_->Clear();
  for (const std::string& name : logic_.ProfileNames()) {
    profiles_->Append(ui::ToWx(name));
    sessionProfiles_->Append(ui::ToWx(name));
  }
  // Without names DefaultProfileIndex still gives 0, which would be no valid entry of an empty
  // combo.
  if (!logic_.ProfileNames().empty()) {
    profiles_->SetSelection(logic_.DefaultProfileIndex());
    sessionProfiles_->SetSelection(logic_.DefaultProfileIndex());
  }
  // The hint depends on whether there are names, so the buttons and the hint are set again after
  // each filling.
  EnableSourceControls();
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnRefresh() {
  logic_.RefreshProfiles();
  FillProfileCombos();
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnSetActive() {
  // Asked before the logic's OnSetActive, which acts on the flag and may leave it changed. When no
  // refresh was pending the combos are not touched, and the user finds the earlier selection on
  // coming back to the page.
  const bool refresh = logic_.RefreshProfilesPending();
  logic_.OnSetActive();
  if (refresh) FillProfileCombos();
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
}

// Copies the controls of both sources, whichever radio is set; `sourceChoice` tells them apart (1
// for Office 365, 0 for the Outlook profile). A wxChoice without a selection gives an empty
// string. The copy is one way: texts trimmed later in `input` are not written back to the boxes.
void CExportMultipleMailboxInLiveTargetPageWnd::ReadControls() {
  TargetListInput& in = logic_.input;
  in.sourceChoice = office365Radio_->GetValue() ? 1 : 0;
  in.addressList = addressList_->GetValue() ? 1 : 0;
  in.latestOutlook = latest_->GetValue() ? 1 : 0;
  in.grantFullAccess = grant_->GetValue() ? 1 : 0;
  in.profile = ui::FromWx(profiles_->GetStringSelection());
  in.sessionProfile = ui::FromWx(sessionProfiles_->GetStringSelection());
  in.office365User = Text(user_);
  in.office365Password = Text(password_);
  in.server = ui::FromWx(server_->GetValue());
}

ui::WizardMove CExportMultipleMailboxInLiveTargetPageWnd::OnWizardNext() {
  // The logic checks and fetches from `input` and knows no controls, so the copy has to come
  // first. While a fetch runs the move returned is to stay; the wizard goes on from the end
  // message.
  ReadControls();
  return logic_.OnWizardNext();
}

ui::WizardMove CExportMultipleMailboxInLiveTargetPageWnd::OnWizardBack() { return logic_.OnWizardBack(); }

void CExportMultipleMailboxInLiveTargetPageWnd::SetMappingRefresh() {
  // Only sets a flag in the mapping page's logic; the grid is rebuilt when that page is next
  // activated, not here.
  if (CExportMultipleMailboxInLiveSheet* sheet = Sheet()) sheet->MappingPage()->Logic().SetRefillFlag(true);
}

void CExportMultipleMailboxInLiveTargetPageWnd::SetMappingBackPage() {
  // Lets Back on the mapping page (index 3) lead to the target list (index 1), past the migration
  // profile page (index 2).
  if (CExportMultipleMailboxInLiveSheet* sheet = Sheet()) sheet->MappingPage()->Logic().SetBackPage(kMultiPageTargetList);
}

// ---- Migration profile page ----

CExportMultipleMailboxInLiveProfilePageWnd::CExportMultipleMailboxInLiveProfilePageWnd(
    CExportMultipleMailboxInLiveTargetPage& owner)
    : logic_(*this, owner, MakePrompt()) {}

// Same order as on the target list page: controls, task preparation in the logic, then the enabled
// states. The lists of profiles and users are filled at activation while a refresh is pending.
void CExportMultipleMailboxInLiveProfilePageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Each choice's radio stands on its group box's caption line; the choice's controls are the box's.
  const CaptionRadioPair choices = MakeCaptionRadios(this, 1083, "Select Existing Profile For Migration", 1174, 1084,
                                                     "Create New Profile For Migration", 1173);
  existingRadio_ = choices.first;
  newRadio_ = choices.second;
  auto* existingBox = new wxStaticBoxSizer(choices.firstBox, wxVERTICAL);
  // Three columns: label, choice, buttons. The middle one takes the spare width.
  auto* existingGrid = new wxFlexGridSizer(3, 6, 6);
  existingGrid->AddGrowableCol(1);
  wxStaticText* profileLabel = Label(choices.firstBox, 1088, "Select Profile");
  profiles_ = new wxChoice(choices.firstBox, 1085);
  refresh_ = new wxButton(choices.firstBox, 1100, "Refresh");
  existingGrid->Add(profileLabel, 0, wxALIGN_CENTER_VERTICAL);
  existingGrid->Add(profiles_, 1, wxEXPAND);
  auto* profileButtons = new wxBoxSizer(wxHORIZONTAL);
  profileButtons->Add(refresh_);
  buttons_.Create(choices.firstBox, profileButtons);
  existingGrid->Add(profileButtons);
  wxStaticText* validateLabel = Label(choices.firstBox, 1138, "Validate User");
  validateUsers_ = new wxChoice(choices.firstBox, 1101);
  existingGrid->Add(validateLabel, 0, wxALIGN_CENTER_VERTICAL);
  existingGrid->Add(validateUsers_, 1, wxEXPAND);
  // Fills the sixth cell, so the Validate User line is complete and a control added later would
  // begin a line of its own.
  existingGrid->AddSpacer(0);
  existingBox->Add(existingGrid, 0, wxEXPAND);
  existingBox->Add(buttons_.noProfile, 0, wxEXPAND | wxTOP, 4);
  sizer->Add(existingBox, 0, wxEXPAND | wxALL, 8);
  existingGroup_ = {profileLabel, profiles_, refresh_, validateLabel, validateUsers_};

  auto* newBox = new wxStaticBoxSizer(choices.secondBox, wxVERTICAL);
  auto* newGrid = new wxFlexGridSizer(2, 6, 6);
  newGrid->AddGrowableCol(1);
  wxStaticText* userLabel = Label(choices.secondBox, 1137, "User Name");
  // An editable combo: the known addresses are offered, but another one can be typed. Validate
  // User above is a plain choice and accepts listed addresses alone.
  user_ = new wxComboBox(choices.secondBox, 1099);
  wxStaticText* passwordLabel = Label(choices.secondBox, 1133, "Password");
  password_ = new wxTextCtrl(choices.secondBox, 1112, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  AddRow(newGrid, userLabel, user_);
  AddRow(newGrid, passwordLabel, password_);
  newBox->Add(newGrid, 0, wxEXPAND);
  sizer->Add(newBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  newGroup_ = {userLabel, user_, passwordLabel, password_};

  note_ = Label(this, 1131, "Note: ");
  note_->SetFont(note_->GetFont().Bold());
  sizer->Add(note_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* status = new CStaticDescreption(this, 1114, status_);
  status->SetDescriptionFont(status->GetFont());
  sizer->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  SetSizer(sizer);

  // As no event follows from SetValue, the state for this choice is set by EnableProfileChoice
  // below.
  newRadio_->SetValue(true);
  existingRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnChoiceRadio(); });
  newRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnChoiceRadio(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  buttons_.newButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::New); });
  buttons_.editButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::Edit); });
  buttons_.removeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProfileButton(ProfileButton::Remove); });
  logic_.OnInitDialog();
  EnableProfileChoice();
}

void CExportMultipleMailboxInLiveProfilePageWnd::OnProfileButton(ProfileButton which) {
  if (ProfileButtons::Run(which, this, logic_.Profiles(), ui::FromWx(profiles_->GetStringSelection()))) FillProfiles();
}

// The two groups exclude each other: one is enabled exactly when the other is grey. The profile
// buttons are handled by Show, which also needs the hint, and Layout follows because the hint can
// change the height.
void CExportMultipleMailboxInLiveProfilePageWnd::EnableProfileChoice() {
  const bool existing = existingRadio_->GetValue();
  EnableAll(existingGroup_, existing);
  EnableAll(newGroup_, !existing);
  buttons_.Show(existing, logic_.NoProfileHint());
  Layout();
}

void CExportMultipleMailboxInLiveProfilePageWnd::OnChoiceRadio() { EnableProfileChoice(); }

void CExportMultipleMailboxInLiveProfilePageWnd::OnRefresh() {
  logic_.RefreshProfiles();
  FillProfiles();
}

// Refills the profile combo alone. The user lists and the typed credentials survive the Refresh,
// New and Remove buttons.
void CExportMultipleMailboxInLiveProfilePageWnd::FillProfiles() {
  profiles_->Clear();
  for (const std::string& name : logic_.ProfileNames()) profiles_->Append(ui::ToWx(name));
  if (!logic_.ProfileNames().empty()) profiles_->SetSelection(logic_.DefaultProfileIndex());
  EnableProfileChoice();
}

void CExportMultipleMailboxInLiveProfilePageWnd::OnSetActive() {
  // Read before the logic's OnSetActive, which may change it. Without a pending refresh the block
  // below is skipped, so a user name or password typed earlier on this page is kept; with one,
  // both are overwritten from the logic's input.
  const bool refresh = logic_.RefreshPending();
  logic_.OnSetActive();
  if (refresh) {
    FillProfiles();
    validateUsers_->Clear();
    user_->Clear();
    for (const std::string& address : logic_.UserAddresses()) {
      validateUsers_->Append(ui::ToWx(address));
      user_->Append(ui::ToWx(address));
    }
    // A negative index means there is no address to preselect; the choice then stays empty and
    // `validateUser` is read as an empty string.
    if (logic_.ValidateUserIndex() >= 0) validateUsers_->SetSelection(logic_.ValidateUserIndex());
    // Set after the list is rebuilt, because Clear on a combo box drops the text in its edit field
    // together with the entries.
    user_->SetValue(ui::ToWx(logic_.input.office365User));
    password_->SetValue(ui::ToWx(logic_.input.office365Password));
    note_->SetLabel(ui::ToWx(logic_.NoteText()));
    note_->Wrap(560);
    Layout();
  }
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
}

// Reads both groups whatever the radio says; `profileChoice` is 0 for an existing profile and 1
// for a new one. The user name comes from GetValue, so a typed address counts as much as a listed
// one.
void CExportMultipleMailboxInLiveProfilePageWnd::ReadControls() {
  ProfilePageInput& in = logic_.input;
  in.profileChoice = existingRadio_->GetValue() ? 0 : 1;
  in.profile = ui::FromWx(profiles_->GetStringSelection());
  in.validateUser = ui::FromWx(validateUsers_->GetStringSelection());
  in.office365User = ui::FromWx(user_->GetValue());
  in.office365Password = Text(password_);
}

ui::WizardMove CExportMultipleMailboxInLiveProfilePageWnd::OnWizardNext() {
  ReadControls();
  return logic_.OnWizardNext();
}

ui::WizardMove CExportMultipleMailboxInLiveProfilePageWnd::OnWizardBack() { return logic_.OnWizardBack(); }

// ---- Status page ----

CExportMultipleMailboxInLiveStatusPageWnd::CExportMultipleMailboxInLiveStatusPageWnd(const CExportWorkerKinds& kinds,
                                                                                     ApplyLiveRunOptionsFn apply)
    : logic_(kinds, std::move(apply)) {}

// The grid gets its columns from the logic, which therefore needs no grid class. The end window
// must exist before the page is activated, since OnSetActive hands its handle to the run.
void CExportMultipleMailboxInLiveStatusPageWnd::OnCreate() {
  const RunStatusControls controls = MakeRunStatusControls(
      this, 1183, [this](ui::GridModel& grid) { logic_.SetUpGrid(grid); }, statusText_, nullptr, false,
      [this] { OnSaveReport(); });
  grid_ = controls.grid;
  saveReport_ = controls.saveReport;
  endWindow_.Create();
}

void CExportMultipleMailboxInLiveStatusPageWnd::OnSetActive() {
  if (logic_.GetState() != CExportMultipleMailboxInLiveStatusPage::State::Created) return;  // one run per wizard
  auto* sheet = dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
  // The text for a run that never got going: it stands if the sheet is missing, and StartRun can
  // put a more exact reason in its place.
  std::string reason = "The process could not be started.";
  WorkerPrompt prompt = MakePagePrompt(this);
  // The test for the sheet must stay in front, as StatusInputs is called on it. A failed start
  // takes the same way out as a finished run, so the buttons are updated and `onRunEnded` is
  // passed on there too.
  if (!sheet || !logic_.StartRun(sheet->StatusInputs(), grid_->Model(), *statusText_, endWindow_.m_hWnd, prompt, reason)) {
    EndRun(reason);
    return;
  }
  ShowButtons();
}

// The export may end while the question is still open. OnExportComplete then gets an empty text
// and shows nothing, and the end text waits in the logic until TakeDeferredEndText fetches it
// here, after the question has been answered. The answer about closing is returned unchanged by
// that.
bool CExportMultipleMailboxInLiveStatusPageWnd::ConfirmStopBeforeClose() {
  auto* sheet = dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
  const bool close = logic_.ConfirmStopBeforeClose([this, sheet](const std::string& question) {
    // `askStop`, when set on the sheet, answers in place of the message box.
    return sheet && sheet->askStop ? sheet->askStop(question) : ui::AskConfirmation(GetWizard(), question);
  });
  ShowButtons();
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
  return close;
}

void CExportMultipleMailboxInLiveStatusPageWnd::OnExportComplete() {
  // The logic is told of the end in either case; an empty result merely puts off showing it.
  const std::string text = logic_.OnExportComplete(grid_->Model());
  if (!text.empty()) EndRun(text);  // else the open stop question's answer ends the run
}

void CExportMultipleMailboxInLiveStatusPageWnd::EndRun(const std::string& text) {
  // The buttons are brought to the ended state first, so they are already right when ShowRunEnd
  // presents the text and gets the callback.
  ShowButtons();
  ShowRunEnd(this, text, onRunEnded);
}

void CExportMultipleMailboxInLiveStatusPageWnd::ShowButtons() {
  // The logic decides the states; the sheet's buttons and the page's own Save Report button are
  // set from the same answer, so the two cannot disagree.
  const StatusPageButtons buttons = logic_.Buttons();
  ShowRunSheetButtons(*this, buttons);
  saveReport_->Enable(buttons.saveReportEnabled);
}

// Builds the report from the grid and status text as they are at the click, and the title carries
// the time of saving, not that of the run. Columns and headings are given to the writer before
// SaveGridReport, which is the call that takes the rows.
void CExportMultipleMailboxInLiveStatusPageWnd::OnSaveReport() {
  CHtmlReportWriter writer;
  for (int column : logic_.ReportColumns()) writer.AddReportColumn(column);
  for (const std::string& heading : logic_.ReportHeadings(statusText_->Get())) writer.AddSubHeading(heading);
  writer.SaveGridReport(this, grid_->Model(), logic_.ReportTitle(COleDateTime::GetCurrentTime()), 0);
}

// ---- The sheet ----

CExportMultipleMailboxInLiveSheet::CExportMultipleMailboxInLiveSheet(IRestoreFrame* frame, ui::TreeModel* mainTree,
                                                                     const CExportWorkerKinds& kinds,
                                                                     ApplyLiveRunOptionsFn apply,
                                                                     const std::string& filterHelpAddress,
                                                                     RunCustomFolderSelection customDialog,
                                                                     const std::string& caption)
    : ui::WizardSheet(nullptr, caption),
      source_(new CSourceFolderPageWnd(frame, mainTree, std::move(customDialog))),
      target_(new CExportMultipleMailboxInLiveTargetPageWnd),
      profile_(new CExportMultipleMailboxInLiveProfilePageWnd(target_->Logic())),
      mapping_(new CExportMultipleMailboxInLiveMappingPageWnd),
      filter_(new CSourceFilterPageWnd(true, filterHelpAddress)),
      status_(new CExportMultipleMailboxInLiveStatusPageWnd(kinds, std::move(apply))) {
  source_->showCustomSelection = true;
  // The order is the numbering that ShowWizardPage uses: `target_` comes second and is
  // kMultiPageTargetList (1), `status_` last and is kMultiPageStatus (5). A page inserted or moved
  // here needs the same change in the enum.
  AddPage(source_);
  AddPage(target_);
  AddPage(profile_);
  AddPage(mapping_);
  AddPage(filter_);
  AddPage(status_);
  // Callbacks and not stored pointers: the source logic can be null, as StatusInputs allows for,
  // and is asked for again at each use.
  mapping_->Logic().sourcePage = [this] { return source_->Logic(); };
  mapping_->Logic().targetPage = [this]() -> IMailboxTargetListPage* { return &target_->Logic(); };
  // The wizard's source is always the backup directory above the selection.
  SetTitle(kMultiSheetTitle);
  // The handler's result decides on closing: true lets the sheet go, false keeps it open.
  Controller().SetCancelHandler([this] { return ConfirmStopBeforeClose(); });
}

// The destructor body runs before the members and the base class are destroyed, so the run is over
// while the sheet's callbacks, which capture `this`, can still be called.
CExportMultipleMailboxInLiveSheet::~CExportMultipleMailboxInLiveSheet() { status_->Logic().StopAndWait(); }

// Gathers what the pages hold at the start of the run. The tree, the filter settings and the
// mapping grid are passed by address, not copied, so the pages must outlive the run; the sheet's
// destructor waits for it.
MultiStatusInputs CExportMultipleMailboxInLiveSheet::StatusInputs() {
  MultiStatusInputs inputs;
  // Without source logic the source fields keep the defaults of MultiStatusInputs, and the rest is
  // still filled in.
  if (CSourceFolderPage* source = source_->Logic()) {
    inputs.SourceKind = source->sourceKind;
    inputs.StoreSession = source->directorySource;
    inputs.SourceTree = &source->tree;
    inputs.FolderListMode = source->customMode;
    inputs.FolderList = source->customFolders;
    inputs.FolderListSwitch = source->customSelection;
  }
  inputs.FilterSettings = &filter_->Logic().filterSetting;
  inputs.ExcludeInaccurateItem = filter_->Logic().excludeInaccurate;
  // A callback, because the migration profile page may renew the session: a pointer taken here
  // could outlast the object it points to.
  inputs.TargetOwner = [this] { return target_->Logic().GetTargetSession(); };
  inputs.MappingGrid = &mapping_->Logic().Grid();
  inputs.ServerName = mapping_->Logic().GetCurrentTargetName();
  // Goes through the target page since that holds the administrator's credentials and the record
  // of mailboxes already granted, which spares a second grant.
  inputs.GrantFullAccess = [this](const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) {
    return target_->Logic().GrantFullAccess(mailboxes);
  };
  return inputs;
}

// Chooses the question by the active page, as each working page has its own state and stop steps.
// A page at rest closes without being asked about.
bool CExportMultipleMailboxInLiveSheet::ConfirmStopBeforeClose() {
  auto ask = [this](const std::string& question) {
    return askStop ? askStop(question) : ui::AskConfirmation(this, question);
  };
  ui::KitPage* active = GetActivePage();
  if (active == status_) return status_->ConfirmStopBeforeClose();
  if (active == mapping_) {
    CExportMultipleMailboxInLiveMappingPage& page = mapping_->Logic();
    if (page.GetValidationState() == kValidationIdle) return true;
    // The validation can end by itself while the question is open. The last callback lets
    // AskStopRunningTask see that, so an answer given too late need not be applied to a validation
    // already at rest.
    return AskStopRunningTask(
        kMappingStopQuestion, [&page](int32_t state) { page.SetValidationState(state); },
        [&page] { page.OnValidationStopConfirmed(); }, ask,
        [&page] { return page.GetValidationState() != kValidationIdle; });  // its end puts it at rest
  }
  if (active == profile_) {
    CExportMultipleMailboxInLiveProfilePage& page = profile_->Logic();
    if (page.IsIdle()) return true;
    // The first callback changes the state the logic keeps for the question, the second carries
    // out the stop; the page's logic keeps both apart.
    return AskStopRunningTask(
        kRestoreStopQuestion, [&page](int32_t state) { page.SetStopState(state); }, [&page] { page.StopSteps(); }, ask);
  }
  if (active == target_) {
    CExportMultipleMailboxInLiveTargetPage& page = target_->Logic();
    if (page.IsTargetListIdle()) return true;
    // The state goes into the atomic that the fetch worker polls: paused (2) holds the worker
    // while the question is open, run (0) lets it go on, and stop (1) first sends the
    // delegate-rights program its stop. SetTargetListStopRequested then does the steps that follow
    // a Yes.
    return AskStopRunningTask(
        kRestoreStopQuestion, [&page](int32_t state) { page.SetTargetListRunState(state); },
        [&page] { page.SetTargetListStopRequested(); }, ask);
  }
  return true;  // the source and filter pages close at once
}

}  // namespace restore
