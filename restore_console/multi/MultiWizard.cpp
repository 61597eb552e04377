/*
 * Shows the six-page wizard that exports mailboxes into Office 365: source folder, target list,
 * migration profile, mapping, filter and status. The page windows build the controls, copy their
 * values into the input of a logic object on Next, and show what that object answers; the
 * decisions are made there. The sheet owns the links between pages: functions that reach a
 * neighbour's logic, and StatusInputs, which gathers what the run needs when the status page first
 * becomes active. Cancel goes to the sheet's ConfirmStopBeforeClose, which asks about the task of
 * whichever page is active.
 */
#include "restore_console/multi/MultiWizard.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/wizards/RestoreSheetFamily.h"
#include "restore_console/wizards/WizardSheetParts.h"

namespace restore {

// The run states of the pages' threads and the mapping page's validation states are the stop
// question's (AskStopRunningTask).
static_assert(kRunStateRun == 0 && kRunStateStop == 1 && kRunStatePaused == 2);
static_assert(kValidationRunning == 0 && kValidationIdle == 1 && kValidationPaused == 2);

namespace {

std::string Text(const wxTextCtrl* edit) { return ui::FromWx(edit->GetValue()); }

// The group vectors hold plain window pointers and own nothing; they are filled once in OnCreate.
void EnableAll(const std::vector<wxWindow*>& windows, bool enable) {
  for (wxWindow* window : windows) window->Enable(enable);
}

wxStaticText* Label(wxWindow* parent, int id, const char* text) { return new wxStaticText(parent, id, text); }

// A labelled control in a two-column grid of a group.
void AddRow(wxFlexGridSizer* grid, wxWindow* label, wxWindow* control) {
  grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(control, 1, wxEXPAND);
}

}  // namespace

// ---- What the task pages share ----

void CMultiMailboxTaskPageWnd::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

// Null while the page is in no wizard or in a sheet of another type, so callers test the result
// before use.
CExportMultipleMailboxInLiveSheet* CMultiMailboxTaskPageWnd::Sheet() const {
  return dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
}

WorkerPrompt CMultiMailboxTaskPageWnd::MakePrompt() { return MakePagePrompt(this); }

void CMultiMailboxTaskPageWnd::SetWizardPageIdle(bool idle) { SetTaskPageIdle(*this, idle); }

void CMultiMailboxTaskPageWnd::ShowStopRequested() {
  if (ui::WizardSheet* sheet = GetWizard()) ShowSheetStopRequested(*sheet);
}

// Moves by page index, which is the order of the AddPage calls in the sheet's constructor.
void CMultiMailboxTaskPageWnd::ShowWizardPage(int index) {
  if (ui::WizardSheet* sheet = GetWizard()) sheet->Controller().SetActivePage(index);
}

// ---- Target mailbox list page ----

CExportMultipleMailboxInLiveTargetPageWnd::CExportMultipleMailboxInLiveTargetPageWnd()
    : logic_(*this, MakePrompt()) {}

// Builds the controls first, then binds the events, and calls logic_.OnInitDialog and
// EnableSourceControls last, since these need the finished page. The profile combos stay empty
// here; OnSetActive or Refresh fills them.
void CExportMultipleMailboxInLiveTargetPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* profileBox = new wxStaticBoxSizer(wxVERTICAL, this);
  // wxRB_GROUP starts a radio group, and the Office 365 button made later without that flag joins
  // it. Both have the page as parent, so they exclude each other although they sit in different
  // boxes.
  profileRadio_ = new wxRadioButton(this, 1176, "Retrieve all Mailboxes from Outlook Profile", wxDefaultPosition,
                                    wxDefaultSize, wxRB_GROUP);
  profileBox->Add(profileRadio_, 0, wxBOTTOM, 4);
  auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
  wxStaticText* profileLabel = Label(this, 1088, "Select Profile");
  profiles_ = new wxChoice(this, 1085);
  refresh_ = new wxButton(this, 1094, "Refresh");
  profileRow->Add(profileLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  profileRow->Add(profiles_, 1, wxRIGHT, 6);
  profileRow->Add(refresh_);
  profileBox->Add(profileRow, 0, wxEXPAND | wxBOTTOM, 4);
  addressList_ = new wxCheckBox(this, 1129, "Retrieve all Mailboxes from Global Address List (GAL)");
  profileBox->Add(addressList_, 0, wxBOTTOM, 4);
  note_ = Label(this, 1131, kTextNoteStores);
  note_->Wrap(560);
  profileBox->Add(note_);
  sizer->Add(profileBox, 0, wxEXPAND | wxALL, 8);
  // The radio button is left out of its group on purpose: disabled along with the rest, it could
  // not be chosen again.
  profileGroup_ = {profileLabel, profiles_, refresh_, note_, addressList_};

  auto* credentialBox = new wxStaticBoxSizer(wxVERTICAL, this);
  office365Radio_ = new wxRadioButton(this, 1177, "Retrieve all Mailboxes from Office 365");
  credentialBox->Add(office365Radio_, 0, wxBOTTOM, 4);
  auto* grid = new wxFlexGridSizer(4, 6, 6);
  grid->AddGrowableCol(1);
  grid->AddGrowableCol(3);
  wxStaticText* userLabel = Label(this, 1133, "User Email");
  user_ = new wxTextCtrl(this, 1134);
  user_->SetHint(kTextAdminCue);
  wxStaticText* passwordLabel = Label(this, 1135, "Password");
  password_ = new wxTextCtrl(this, 1136, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  AddRow(grid, userLabel, user_);
  AddRow(grid, passwordLabel, password_);
  wxStaticText* serverLabel = Label(this, wxID_ANY, "Server Name");
  server_ = new wxComboBox(this, wxID_ANY);
  for (const char* endpoint : kOffice365Endpoints) server_->Append(endpoint);
  // The first endpoint is preselected, but the box stays editable, which is why ReadControls takes
  // its text and not a selection index.
  server_->SetSelection(0);
  AddRow(grid, serverLabel, server_);
  credentialBox->Add(grid, 0, wxEXPAND | wxBOTTOM, 6);
  auto* grantRow = new wxBoxSizer(wxHORIZONTAL);
  grant_ = new wxCheckBox(this, wxID_ANY, "Grant full access rights of all Mailboxes to given user");
  grant_->SetValue(true);
  readMore_ = new wxHyperlinkCtrl(this, wxID_ANY, "Read More...", kMailboxAccessHelpAddress);
  grantRow->Add(grant_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  grantRow->Add(readMore_, 0, wxALIGN_CENTER_VERTICAL);
  credentialBox->Add(grantRow, 0, wxBOTTOM, 4);
  auto* latestRow = new wxBoxSizer(wxHORIZONTAL);
  latest_ = new wxCheckBox(this, 1306, "Select Profile for Outlook 2016 and Later");
  sessionProfiles_ = new wxChoice(this, 1164);
  latestRow->Add(latest_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  latestRow->Add(sessionProfiles_, 1);
  credentialBox->Add(latestRow, 0, wxEXPAND);
  sizer->Add(credentialBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  // sessionProfiles_ is missing here because it depends on the latest_ box as well;
  // EnableSourceControls handles it separately.
  credentialGroup_ = {userLabel, user_, passwordLabel, password_, serverLabel, server_, grant_, readMore_, latest_};

  sizer->Add(new ui::SharedLabel(this, 1114, status_), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  SetSizer(sizer);

  wxFont bold = profileRadio_->GetFont();
  bold.MakeBold();
  profileRadio_->SetFont(bold);
  office365Radio_->SetFont(bold);
  // Setting the value from code sends no radio event, so the closing EnableSourceControls call has
  // to bring the groups into line with it.
  office365Radio_->SetValue(true);
  profileRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSourceRadio(); });
  office365Radio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSourceRadio(); });
  addressList_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAddressListBox(); });
  latest_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLatestOutlookBox(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  logic_.OnInitDialog();
  EnableSourceControls();
}

// Derives every enabled state from the controls' present values, so it can be called after any
// change and in any order. With Office 365 chosen and latest_ unticked, the credential group is on
// and the session profile choice is off.
void CExportMultipleMailboxInLiveTargetPageWnd::EnableSourceControls() {
  const bool office365 = office365Radio_->GetValue();
  EnableAll(profileGroup_, !office365);
  EnableAll(credentialGroup_, office365);
  sessionProfiles_->Enable(office365 && latest_->GetValue());
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnSourceRadio() { EnableSourceControls(); }

void CExportMultipleMailboxInLiveTargetPageWnd::OnAddressListBox() {
  // The input is updated at once, ahead of ReadControls, because the note text is asked of the
  // logic on the next line and has to see the new choice.
  logic_.input.addressList = addressList_->GetValue() ? 1 : 0;
  note_->SetLabel(logic_.NoteText());
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnLatestOutlookBox() { EnableSourceControls(); }

// Both combos show the same names and start on the same default; a selection made earlier is lost
// on a refill.
void CExportMultipleMailboxInLiveTargetPageWnd::FillProfileCombos() {
  profiles_->Clear();
  sessionProfiles_->Clear();
  for (const std::string& name : logic_.ProfileNames()) {
    profiles_->Append(ui::ToWx(name));
    sessionProfiles_->Append(ui::ToWx(name));
  }
  // With no profiles there is no valid index to select, so both combos stay without a selection
  // and ReadControls then reads empty names.
  if (!logic_.ProfileNames().empty()) {
    profiles_->SetSelection(logic_.DefaultProfileIndex());
    sessionProfiles_->SetSelection(logic_.DefaultProfileIndex());
  }
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnRefresh() {
  logic_.RefreshProfiles();
  FillProfileCombos();
}

void CExportMultipleMailboxInLiveTargetPageWnd::OnSetActive() {
  // The pending flag is read before logic_.OnSetActive runs, so that the decision rests on the
  // state at entry. The combos are filled only afterwards, from the names the logic has by then.
  const bool refresh = logic_.RefreshProfilesPending();
  logic_.OnSetActive();
  if (refresh) FillProfileCombos();
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
}

// Copies every control into the logic's input, whichever source is chosen, so the logic also sees
// values from the disabled group and has to go by sourceChoice: 1 for Office 365, 0 for the
// Outlook profile.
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
  // The logic sees only its input, never the controls, so they must be read before it decides on
  // the move.
  ReadControls();
  return logic_.OnWizardNext();
}

ui::WizardMove CExportMultipleMailboxInLiveTargetPageWnd::OnWizardBack() { return logic_.OnWizardBack(); }

// Reaches the mapping page through the sheet and marks it for refilling; without a sheet nothing
// happens.
void CExportMultipleMailboxInLiveTargetPageWnd::SetMappingRefresh() {
  if (CExportMultipleMailboxInLiveSheet* sheet = Sheet()) sheet->MappingPage()->Logic().SetRefillFlag(true);
}

// Makes the target list the page that Back on the mapping page leads to.
void CExportMultipleMailboxInLiveTargetPageWnd::SetMappingBackPage() {
  if (CExportMultipleMailboxInLiveSheet* sheet = Sheet()) sheet->MappingPage()->Logic().SetBackPage(kMultiPageTargetList);
}

// ---- Migration profile page ----

CExportMultipleMailboxInLiveProfilePageWnd::CExportMultipleMailboxInLiveProfilePageWnd(
    CExportMultipleMailboxInLiveTargetPage& owner)
    : logic_(*this, owner, MakePrompt()) {}

// Follows the same order as the target page: controls, events, then the logic's start and the
// enabled states. User lists, credentials and the note text are filled in by OnSetActive, once the
// target page's choices can be known.
void CExportMultipleMailboxInLiveProfilePageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* existingBox = new wxStaticBoxSizer(wxVERTICAL, this);
  existingRadio_ = new wxRadioButton(this, 1083, "Select Existing Profile For Migration", wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP);
  existingBox->Add(existingRadio_, 0, wxBOTTOM, 4);
  auto* existingGrid = new wxFlexGridSizer(3, 6, 6);
  existingGrid->AddGrowableCol(1);
  wxStaticText* profileLabel = Label(this, 1088, "Select Profile");
  profiles_ = new wxChoice(this, 1085);
  refresh_ = new wxButton(this, 1100, "Refresh");
  existingGrid->Add(profileLabel, 0, wxALIGN_CENTER_VERTICAL);
  existingGrid->Add(profiles_, 1, wxEXPAND);
  existingGrid->Add(refresh_);
  wxStaticText* validateLabel = Label(this, 1138, "Validate User");
  validateUsers_ = new wxChoice(this, 1101);
  existingGrid->Add(validateLabel, 0, wxALIGN_CENTER_VERTICAL);
  existingGrid->Add(validateUsers_, 1, wxEXPAND);
  // The grid has three columns and this row has no button, so an empty cell completes it.
  existingGrid->AddSpacer(0);
  existingBox->Add(existingGrid, 0, wxEXPAND);
  sizer->Add(existingBox, 0, wxEXPAND | wxALL, 8);
  // As on the target page, the radio buttons stay out of the groups so that the other choice can
  // always be clicked.
  existingGroup_ = {profileLabel, profiles_, refresh_, validateLabel, validateUsers_};

  auto* newBox = new wxStaticBoxSizer(wxVERTICAL, this);
  newRadio_ = new wxRadioButton(this, 1084, "Create New Profile For Migration");
  newBox->Add(newRadio_, 0, wxBOTTOM, 4);
  auto* newGrid = new wxFlexGridSizer(2, 6, 6);
  newGrid->AddGrowableCol(1);
  wxStaticText* userLabel = Label(this, 1137, "User Name");
  user_ = new wxComboBox(this, 1099);
  wxStaticText* passwordLabel = Label(this, 1133, "Password");
  password_ = new wxTextCtrl(this, 1112, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  AddRow(newGrid, userLabel, user_);
  AddRow(newGrid, passwordLabel, password_);
  newBox->Add(newGrid, 0, wxEXPAND);
  sizer->Add(newBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  newGroup_ = {userLabel, user_, passwordLabel, password_};

  note_ = Label(this, 1131, "Note: ");
  wxFont bold = note_->GetFont();
  bold.MakeBold();
  note_->SetFont(bold);
  existingRadio_->SetFont(bold);
  newRadio_->SetFont(bold);
  sizer->Add(note_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  sizer->Add(new ui::SharedLabel(this, 1114, status_), 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  SetSizer(sizer);

  // Creating a new profile is the default; the EnableProfileChoice call at the end applies it, as
  // no event is sent for it.
  newRadio_->SetValue(true);
  existingRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnChoiceRadio(); });
  newRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnChoiceRadio(); });
  refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); });
  logic_.OnInitDialog();
  EnableProfileChoice();
}

void CExportMultipleMailboxInLiveProfilePageWnd::EnableProfileChoice() {
  const bool existing = existingRadio_->GetValue();
  EnableAll(existingGroup_, existing);
  EnableAll(newGroup_, !existing);
}

void CExportMultipleMailboxInLiveProfilePageWnd::OnChoiceRadio() { EnableProfileChoice(); }

void CExportMultipleMailboxInLiveProfilePageWnd::OnRefresh() {
  logic_.RefreshProfiles();
  FillProfiles();
}

// Rebuilds the list and goes back to the default profile; with no names nothing is selected.
void CExportMultipleMailboxInLiveProfilePageWnd::FillProfiles() {
  profiles_->Clear();
  for (const std::string& name : logic_.ProfileNames()) profiles_->Append(ui::ToWx(name));
  if (!logic_.ProfileNames().empty()) profiles_->SetSelection(logic_.DefaultProfileIndex());
}

void CExportMultipleMailboxInLiveProfilePageWnd::OnSetActive() {
  // Read before logic_.OnSetActive, as on the target page, so that the state at entry decides
  // about the refill.
  const bool refresh = logic_.RefreshPending();
  logic_.OnSetActive();
  // Without a pending refresh the controls keep what the user entered, so going back and forth in
  // the wizard does not wipe it.
  if (refresh) {
    FillProfiles();
    validateUsers_->Clear();
    user_->Clear();
    for (const std::string& address : logic_.UserAddresses()) {
      validateUsers_->Append(ui::ToWx(address));
      user_->Append(ui::ToWx(address));
    }
    // A negative index means that no address is to be preselected.
    if (logic_.ValidateUserIndex() >= 0) validateUsers_->SetSelection(logic_.ValidateUserIndex());
    // The text is set after the items have been cleared and appended, so that rebuilding the list
    // cannot disturb it.
    user_->SetValue(ui::ToWx(logic_.input.office365User));
    password_->SetValue(ui::ToWx(logic_.input.office365Password));
    note_->SetLabel(ui::ToWx(logic_.NoteText()));
    // Wrap breaks the text that the label holds at that moment, so it has to follow each SetLabel.
    // Layout comes after it because the wrapped note may need another height.
    note_->Wrap(560);
    Layout();
  }
  if (GetWizard()) GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
}

void CExportMultipleMailboxInLiveProfilePageWnd::ReadControls() {
  ProfilePageInput& in = logic_.input;
  // The choice is coded 0 for an existing profile and 1 for a new one. The fields of both groups
  // are read either way, so the logic has to go by this value.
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

void CExportMultipleMailboxInLiveStatusPageWnd::OnCreate() {
  const RunStatusControls controls = MakeRunStatusControls(
      this, 1183, [this](ui::GridModel& grid) { logic_.SetUpGrid(grid); }, statusText_, nullptr, false,
      [this] { OnSaveReport(); });
  grid_ = controls.grid;
  saveReport_ = controls.saveReport;
  // This window receives the notice that the run has ended; it must exist before OnSetActive
  // passes its handle to StartRun.
  endWindow_.Create();
}

void CExportMultipleMailboxInLiveStatusPageWnd::OnSetActive() {
  if (logic_.GetState() != CExportMultipleMailboxInLiveStatusPage::State::Created) return;  // one run per wizard
  auto* sheet = dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
  // This text is shown when there is no sheet, as StartRun is then not reached. Otherwise StartRun
  // clears it and puts its own reason in.
  std::string reason = "The process could not be started.";
  WorkerPrompt prompt = MakePagePrompt(this);
  // The run gets the page's own grid model and status text, so its progress appears in the
  // controls made by OnCreate. A refused start ends through EndRun, just like a finished run.
  if (!sheet || !logic_.StartRun(sheet->StatusInputs(), grid_->Model(), *statusText_, endWindow_.m_hWnd, prompt, reason)) {
    EndRun(reason);
    return;
  }
  ShowButtons();
}

bool CExportMultipleMailboxInLiveStatusPageWnd::ConfirmStopBeforeClose() {
  auto* sheet = dynamic_cast<CExportMultipleMailboxInLiveSheet*>(GetWizard());
  // The sheet's askStop takes precedence over the dialog when it is set, so the question can be
  // answered without showing a window.
  const bool close = logic_.ConfirmStopBeforeClose([this, sheet](const std::string& question) {
    return sheet && sheet->askStop ? sheet->askStop(question) : ui::AskConfirmation(GetWizard(), question);
  });
  ShowButtons();
  // A run can end while the question is still open. OnExportComplete then gets an empty text and
  // does nothing more, and the real end text is picked up here after the answer, so the end is
  // shown once.
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
  return close;
}

void CExportMultipleMailboxInLiveStatusPageWnd::OnExportComplete() {
  const std::string text = logic_.OnExportComplete(grid_->Model());
  if (!text.empty()) EndRun(text);  // else the open stop question's answer ends the run
}

// The common end for a refused start, a completed run and an end put off by the stop question. The
// buttons are brought up to date before the text is shown.
void CExportMultipleMailboxInLiveStatusPageWnd::EndRun(const std::string& text) {
  ShowButtons();
  ShowRunEnd(this, text, onRunEnded);
}

// The sheet's buttons and the page's own report button follow one answer from the logic, so it has
// to be called after each change of the run's state.
void CExportMultipleMailboxInLiveStatusPageWnd::ShowButtons() {
  const StatusPageButtons buttons = logic_.Buttons();
  ShowRunSheetButtons(*this, buttons);
  saveReport_->Enable(buttons.saveReportEnabled);
}

// Builds the report from the grid and status line as they are at the moment of the click. An empty
// status line adds no heading, and the title carries the current time.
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
                                                                     RunCustomFolderSelection customDialog,
                                                                     const std::string& caption)
    : ui::WizardSheet(nullptr, caption),
      source_(new CSourceFolderPageWnd(frame, mainTree, std::move(customDialog))),
      target_(new CExportMultipleMailboxInLiveTargetPageWnd),
      profile_(new CExportMultipleMailboxInLiveProfilePageWnd(target_->Logic())),
      mapping_(new CExportMultipleMailboxInLiveMappingPageWnd),
      filter_(new CSourceFilterPageWnd(true, kMailboxAccessHelpAddress)),
      status_(new CExportMultipleMailboxInLiveStatusPageWnd(kinds, std::move(apply))) {
  source_->showCustomSelection = true;
  // The order of these calls fixes the page indexes that ShowWizardPage and SetBackPage work with,
  // so a page added or moved here needs the index constants changed too.
  AddPage(source_);
  AddPage(target_);
  AddPage(profile_);
  AddPage(mapping_);
  AddPage(filter_);
  AddPage(status_);
  // The mapping page gets functions instead of pointers, so each call asks the neighbour for its
  // logic at that time. They capture the sheet and must not be called after it is gone.
  mapping_->Logic().sourcePage = [this] { return source_->Logic(); };
  mapping_->Logic().targetPage = [this]() -> IMailboxTargetListPage* { return &target_->Logic(); };
  // The wizard's source is always the backup directory above the selection.
  SetTitle(kMultiSheetTitle);
  // The handler's result decides about closing: true lets the wizard go, false keeps it open.
  Controller().SetCancelHandler([this] { return ConfirmStopBeforeClose(); });
}

// This body runs before the base class destroys the child windows. The worker uses the mapping
// grid and other objects of those pages, so it has to be stopped and waited for while they still
// exist.
CExportMultipleMailboxInLiveSheet::~CExportMultipleMailboxInLiveSheet() { status_->Logic().StopAndWait(); }

// Gathers the run's inputs from the logic of the other pages. Most are pointers into those pages,
// not copies, so they are valid only as long as the sheet lives; the folder list and the server
// name are held by value.
MultiStatusInputs CExportMultipleMailboxInLiveSheet::StatusInputs() {
  MultiStatusInputs inputs;
  // When the source page has no logic, the defaults stay, with a null store session and tree, and
  // the checks in StartRun decide what follows.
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
  // The target session is looked up when StartRun calls this, not while the inputs are gathered.
  inputs.TargetOwner = [this] { return target_->Logic().GetTargetSession(); };
  inputs.MappingGrid = &mapping_->Logic().Grid();
  inputs.ServerName = mapping_->Logic().GetCurrentTargetName();
  inputs.GrantFullAccess = [this](const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) {
    return target_->Logic().GrantFullAccess(mailboxes);
  };
  return inputs;
}

// Picks the question and the stop calls by the active page. An idle page lets the wizard close
// without asking; a busy one leaves the result to AskStopRunningTask, which gets functions to set
// the run state and to request the stop.
bool CExportMultipleMailboxInLiveSheet::ConfirmStopBeforeClose() {
  auto ask = [this](const std::string& question) {
    return askStop ? askStop(question) : ui::AskConfirmation(this, question);
  };
  ui::KitPage* active = GetActivePage();
  // The status page has its own path, since after the answer it must also refresh its buttons and
  // show an end text that was held back.
  if (active == status_) return status_->ConfirmStopBeforeClose();
  if (active == mapping_) {
    CExportMultipleMailboxInLiveMappingPage& page = mapping_->Logic();
    if (page.GetValidationState() == kValidationIdle) return true;
    // Validation may finish by itself while the question is open. The last function lets the
    // answer be checked against the state at that time, so that a task already at rest is not
    // treated as running.
    return AskStopRunningTask(
        kMappingStopQuestion, [&page](int32_t state) { page.SetValidationState(state); },
        [&page] { page.OnValidationStopConfirmed(); }, ask,
        [&page] { return page.GetValidationState() != kValidationIdle; });  // its end puts it at rest
  }
  if (active == profile_) {
    CExportMultipleMailboxInLiveProfilePage& page = profile_->Logic();
    if (page.IsIdle()) return true;
    // The state setter holds or releases the page's steps around the question, and StopSteps is
    // the call for a confirmed stop.
    return AskStopRunningTask(
        kRestoreStopQuestion, [&page](int32_t state) { page.SetStopState(state); }, [&page] { page.StopSteps(); }, ask);
  }
  if (active == target_) {
    CExportMultipleMailboxInLiveTargetPage& page = target_->Logic();
    if (page.IsTargetListIdle()) return true;
    // Here the confirmed stop only sets a request; fetching the target list has to notice it and
    // end by itself.
    return AskStopRunningTask(
        kRestoreStopQuestion, [&page](int32_t state) { page.SetTargetListRunState(state); },
        [&page] { page.SetTargetListStopRequested(); }, ask);
  }
  return true;  // the source and filter pages close at once
}

}  // namespace restore
