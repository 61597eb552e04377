/*
 * Shows the job's name, project, backup directory and Outlook profile, and hands what was entered
 * to `logic_`, which does the checking. BuildControls must run before anything else touches a
 * control; each page's OnCreate calls it first and then fills the lists through the Refresh
 * methods. List boxes mirror the logic's lists in order, because the project and directory are
 * passed on by position. The create page writes into its own job on Next, while the edit tab
 * compares its input with a stored job and writes into one supplied by the caller.
 */
#include "backup_console/wizards/JobNamePage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "backup_console/directories/BackupDirectoryPage.h"
#include "backup_console/projects/ProjectDialogs.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

// `logon_` is filled in either case, which lets the other methods dereference it without a check.
CJobNamePageBase::CJobNamePageBase(bool edit, std::unique_ptr<IJobLogon> logon)
    : edit_(edit), logon_(logon ? std::move(logon) : std::make_unique<CConsoleJobLogon>()) {}

void CJobNamePageBase::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

void CJobNamePageBase::SetStatus(const std::string& text) {
  status_->SetLabel(ui::ToWx(text));
  status_->Update();  // the logon test blocks the page: show the line before it starts
}

void CJobNamePageBase::BuildControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, "Job Name:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  name_ = new wxTextCtrl(this, 1109, "");
  nameRow->Add(name_, 1);
  sizer->Add(nameRow, 0, wxEXPAND | wxALL, 8);

  auto lists = new wxBoxSizer(wxHORIZONTAL);
  // `edit_` decides the captions here and the directory list's width below. Both pages get the
  // same base controls, and the edit tab adds its own to them.
  auto* projectBox = new wxStaticBoxSizer(wxVERTICAL, this, edit_ ? "Office 365 Connection" : "Select Project");
  projects_ = new wxListBox(projectBox->GetStaticBox(), 1115, wxDefaultPosition, wxSize(220, 120));
  projectBox->Add(projects_, 1, wxEXPAND | wxALL, 4);
  auto* projectButtons = new wxBoxSizer(wxHORIZONTAL);
  auto* addProject = new wxButton(projectBox->GetStaticBox(), 1113, edit_ ? "Connect" : "Add");
  auto* refreshProjects = new wxButton(projectBox->GetStaticBox(), 1114, "Refresh");
  projectButtons->Add(addProject, 0, wxRIGHT, 4);
  projectButtons->Add(refreshProjects);
  projectBox->Add(projectButtons, 0, wxALL, 4);
  lists->Add(projectBox, 1, wxEXPAND | wxRIGHT, 8);

  auto* directoryBox = new wxStaticBoxSizer(wxVERTICAL, this, "Select Backup Directory");
  directories_ = new wxListBox(directoryBox->GetStaticBox(), 1119, wxDefaultPosition, wxSize(edit_ ? 380 : 220, 120));
  directoryBox->Add(directories_, 1, wxEXPAND | wxALL, 4);
  auto* directoryButtons = new wxBoxSizer(wxHORIZONTAL);
  auto* addDirectory = new wxButton(directoryBox->GetStaticBox(), 1117, "Add");
  auto* refreshDirectories = new wxButton(directoryBox->GetStaticBox(), 1118, "Refresh");
  directoryButtons->Add(addDirectory, 0, wxRIGHT, 4);
  directoryButtons->Add(refreshDirectories);
  directoryBox->Add(directoryButtons, 0, wxALL, 4);
  lists->Add(directoryBox, 1, wxEXPAND);
  sizer->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

  if (edit_) {
    // The project of a job cannot change: the tab shows it and can test its logon.
    projectBox->GetStaticBox()->Hide();
    // The project list is hidden, not left out: RefreshProjects still fills it and ReadInput still
    // takes the project's position from it.
    projectBox->ShowItems(false);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    checkConnection_ = new wxCheckBox(this, 1154, "Check Office 365 Connection");
    projectName_ = new wxTextCtrl(this, 1155, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    row->Add(checkConnection_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    row->Add(projectName_, 1);
    sizer->Add(row, 0, wxEXPAND | wxALL, 8);
  }

  auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
  useProfile_ = new wxCheckBox(this, 1110, "Use Outlook Profile to Backup");
  profiles_ = new wxChoice(this, 1056, wxDefaultPosition, wxSize(200, -1));
  refreshProfiles_ = new wxButton(this, 1111, "Refresh");
  profileRow->Add(useProfile_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  profileRow->Add(profiles_, 1, wxRIGHT, 4);
  profileRow->Add(refreshProfiles_);
  sizer->Add(profileRow, 0, wxEXPAND | wxALL, 8);
  status_ = new wxStaticText(this, 1116, "");
  sizer->Add(status_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);

  addProject->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    ST_PROJECT_NAME project;
    // The dialog gets `project` to fill in, and nothing is added unless it ends with OK. A
    // negative index from AddProject means there is no entry to show, so the list box stays as it
    // is.
    CDlgConnectOffice365 dialog(this, project);
    if (dialog.ShowModal() != wxID_OK) return;
    const int index = logic_.AddProject(project, *this);
    if (index < 0) return;
    projects_->Append(ui::ToWx(project.strProjectName));
    projects_->SetSelection(index);
  });
  refreshProjects->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshProjects(std::string()); });
  addDirectory->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    CDlgAddBackupDirectory dialog(this);
    // The whole list is read again after an addition, instead of appending one entry as the
    // project button does.
    if (dialog.ShowModal() == wxID_OK) RefreshDirectories(std::string());
  });
  refreshDirectories->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RefreshDirectories(std::string()); });
  useProfile_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseOutlookProfile(); });
  refreshProfiles_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    RefreshProfiles(std::string(), true);
  });
}

// The logic reloads first and returns the position to select, then the box is filled in the same
// order so that this position fits. A negative result leaves nothing selected.
void CJobNamePageBase::RefreshProjects(const std::string& wanted) {
  const int select = logic_.RefreshProjects(wanted);
  projects_->Clear();
  for (const ST_PROJECT_NAME* project : logic_.Projects()) projects_->Append(ui::ToWx(project->strProjectName));
  if (select >= 0) projects_->SetSelection(select);
}

// Works like RefreshProjects, but the wanted entry is named by its path, which is also the text
// shown.
void CJobNamePageBase::RefreshDirectories(const std::string& wantedPath) {
  const int select = logic_.RefreshDirectories(wantedPath);
  directories_->Clear();
  for (const auto& entry : logic_.Directories()) directories_->Append(ui::ToWx(entry->strPath));
  if (select >= 0) directories_->SetSelection(select);
}

// Goes through the logon object to get the profiles. `wantDefault` is passed as true by the create
// page and the Refresh button, and as false when the edit tab looks for the job's stored profile.
void CJobNamePageBase::RefreshProfiles(const std::string& wanted, bool wantDefault) {
  const int select = logic_.RefreshProfiles(*logon_, wanted, wantDefault);
  profiles_->Clear();
  for (const auto& name : logic_.Profiles()) profiles_->Append(ui::ToWx(name));
  if (select >= 0) profiles_->SetSelection(select);
}

// `useProfileFlag_` is the state that counts, and the box is set to follow it. The handler flips
// it on each call, so calling it twice restores the earlier state. Setting the box from code sends
// no event and causes no second flip.
void CJobNamePageBase::OnUseOutlookProfile() {
  useProfileFlag_ = !useProfileFlag_;
  useProfile_->SetValue(useProfileFlag_);
  profiles_->Enable(useProfileFlag_);
  refreshProfiles_->Enable(useProfileFlag_);
}

JobNamePageInput CJobNamePageBase::ReadInput() const {
  JobNamePageInput input;
  input.jobName = ui::FromWx(name_->GetValue());
  // With nothing selected GetSelection gives wxNOT_FOUND, which is -1, so the logic has to accept
  // negative positions.
  input.project = projects_->GetSelection();
  input.directory = directories_->GetSelection();
  input.useProfile = useProfileFlag_;
  // The profile is passed as text, unlike the lists above, and also when the profile box is off;
  // useProfile tells whether it counts.
  input.profile = ui::FromWx(profiles_->GetStringSelection());
  return input;
}

// ---- create ----

void CPageCreateJobName::OnCreate() {
  BuildControls();
  SetStatus(std::string());
  RefreshProjects(std::string());
  RefreshDirectories(std::string());
  // The profiles are loaded although their controls are then disabled to match the flag, which
  // starts as false. Ticking the box later only has to enable them.
  RefreshProfiles(std::string(), true);
  profiles_->Disable();
  refreshProfiles_->Disable();
}

// As the wizard's first page it offers Next without Back, each time it becomes active.
void CPageCreateJobName::OnSetActive() { GetWizard()->PostWizardButtons(ui::PSWIZB_NEXT); }

ui::WizardMove CPageCreateJobName::OnWizardNext() {
  // A refusal keeps this page and its buttons unchanged. Back is offered only once the check has
  // passed and the wizard moves on.
  if (logic_.CheckCreate(ReadInput(), job_, *logon_, *this) != kNextGoOn) return ui::WizardMove::Refuse();
  GetWizard()->PostWizardButtons(ui::PSWIZB_BACK | ui::PSWIZB_NEXT);
  return ui::WizardMove::Next();
}

// ---- edit ----

void CPageEditJobName::OnCreate() {
  BuildControls();
  SetStatus(std::string());
  name_->SetValue(ui::ToWx(stored_.header.strJobName));
  // The stored values are passed as the wanted entries, so `stored_` must be loaded before this
  // method runs.
  RefreshProjects(stored_.project.strProjectName);
  RefreshDirectories(stored_.backupDirectory.strPath);
  RefreshProfiles(stored_.header.strOutlookProfile, false);
  if (stored_.header.strOutlookProfile.empty()) {
    profiles_->Disable();
    refreshProfiles_->Disable();
  } else {
    // The flag and the box are set directly instead of through OnUseOutlookProfile. The two
    // profile controls need no enabling, because new wxWidgets controls start enabled.
    useProfileFlag_ = true;
    useProfile_->SetValue(true);
  }
  checkConnection_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheckConnection(); });
  // The handler flips the flag, which is why checkConnectionFlag_ starts as true: this first call
  // turns it to false and hides the connection controls.
  OnCheckConnection();  // starts off: nothing is tried unless asked for
  projectName_->SetValue(ui::ToWx(stored_.project.strProjectName));
}

void CPageEditJobName::OnCheckConnection() {
  checkConnectionFlag_ = !checkConnectionFlag_;
  checkConnection_->SetValue(checkConnectionFlag_);
  // Hiding changes neither the profile flag nor the selection, so ReadInput still reports the
  // job's stored profile choice while these controls are out of sight. The casts give the list one
  // common element type.
  for (wxWindow* control : {static_cast<wxWindow*>(projectName_), static_cast<wxWindow*>(useProfile_),
                            static_cast<wxWindow*>(profiles_), static_cast<wxWindow*>(refreshProfiles_)})
    control->Show(checkConnectionFlag_);
  // Showing or hiding a control does not rearrange its neighbours by itself, so the sizer has to
  // run again.
  Layout();
}

int CPageEditJobName::ApplyToJob(JobDefinition& edited) {
  if (name_ == nullptr) return kApplyShowTab;  // never shown: the sheet shows it first
  JobNamePageInput input = ReadInput();
  // ReadInput is shared with the create page and leaves this field alone, so it is added here
  // before the logic sees the input.
  input.checkConnection = checkConnectionFlag_;
  return logic_.ApplyToJob(input, stored_, edited, *logon_, *this);
}
