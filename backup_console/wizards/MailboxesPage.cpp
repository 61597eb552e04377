/*
 * Hosts the mailbox list of the create wizard and the edit sheet: a strip of command buttons above
 * a check box grid. The decisions lie in CMailboxesPageLogic, which shares the grid model with
 * this window and calls back through IMailboxesPageHost for messages, dialogs, file choice and
 * button states. Button clicks go the other way, into the logic. The two derived pages differ in
 * where their job comes from and in how they are left: by the wizard's moves or by ApplyToJob.
 */
#include "backup_console/wizards/MailboxesPage.h"

#include <wx/sizer.h>

#include "backup_console/mailboxes/MailboxDialogs.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "common/control/SchedulerLink.h"
#include "common/csv/CsvFileHost.h"
#include "platform/ui/wx/Dialogs.h"

namespace {
constexpr int kStripHeight = 35;
constexpr int kRowHeaderWidth = 30;
// The grid's columns are made for this width; the shown ones then share the grid's real width.
constexpr int kNominalGridWidth = 780;
constexpr ui::Rgb kStripColour = ui::RGB(255, 255, 255);
}  // namespace

CMailboxesPageBase::CMailboxesPageBase(CMailboxesPageLogic::Kind kind) : model_(std::make_shared<ui::GridModel>()) {
  // The columns are set up before the logic receives the model. The grid window itself is made
  // only in OnCreate.
  CMailboxesPageLogic::SetupMailboxesGrid(*model_, kNominalGridWidth);
  logic_ = std::make_unique<CMailboxesPageLogic>(kind, model_, static_cast<IMailboxesPageHost&>(*this));
}

CMailboxesPageBase::~CMailboxesPageBase() {
  // The grid's rows refer into the logic's cache: the rows go with the logic, before the model.
  logic_.reset();
}

void CMailboxesPageBase::OnCreate() {
  // Runs before the strip and the grid are made. CommandStatesChanged and GridListed return early
  // while their window is missing, so the logic may call them already.
  logic_->OnInitDialog();
  CDlgRidadoInfoBox box;
  box.SetHeader(PostToOwner(this, [this](std::intptr_t command, std::intptr_t) {
                  logic_->OnHeaderCommand(static_cast<int>(command));
                }),
                kStripColour, "Mailbox List", "", kStripColour, true);
  box.AddButton(kCmdPageAssignDelegate, 222, 223, "Assign Delegate Rights", "Assign Delegate Rights of Mailboxes");
  box.AddButton(kCmdPageAddMailbox, 218, 219, "Add Mailbox", "Add Office 365 User Mailbox manually");
  box.AddButton(kCmdPageImportCsv, 220, 221, "Import", "Import list of Office 365 User Mailboxes from CSV file");
  box.SetHelpShow(CDlgRidadoInfoBox::kHide);
  box.SetHeadingShow(CDlgRidadoInfoBox::kHide);
  box.SetSubHeadingShow(CDlgRidadoInfoBox::kHide);
  strip_ = new InfoBoxPanel(this, std::move(box), wxDefaultPosition, wxSize(-1, kStripHeight));
  // The grid shows the same model the logic fills, so rows listed before this point are in it.
  grid_ = new ui::CCheckBoxBCGPGridCtrl(this, model_);
  grid_->SetEditable(true);  // the backup-kind drop-down; every other cell is read-only
  grid_->FitColumnsToWidth(true);
  grid_->SetRowHeaderWidth(kRowHeaderWidth);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(strip_, 0, wxEXPAND);
  sizer->Add(grid_, 1, wxEXPAND);
  SetSizer(sizer);
  Layout();
  // Sets the button states now that the strip exists; an earlier call could not reach the buttons.
  CommandStatesChanged();
}

bool CMailboxesPageBase::RecordJobAssociations(const std::string& jobId) {
  // A page that was never opened has nothing to record, which counts as success.
  if (!HasWindow()) return true;
  return logic_->RecordJobAssociations(jobId);
}

void CMailboxesPageBase::ShowCsvMessage(const std::string& text) { ShowMessage(text); }

bool CMailboxesPageBase::ChooseCsvFile(bool save, std::string& path) {
  return CKitCsvFileHost(this).ChooseCsvFile(save, path);
}

bool CMailboxesPageBase::ConfirmCsvReplace(const std::string& path) {
  return CKitCsvFileHost(this).ConfirmCsvReplace(path);
}

void CMailboxesPageBase::ShowMessage(const std::string& text) { ui::MessageBox(this, InfoBoxLines(text)); }

bool CMailboxesPageBase::RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) {
  CDlgAddRemoveDelegateRights dialog(this, &project, removeMode);
  // The dialog works on the caller's project through the pointer; only closing it with OK returns
  // true.
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

bool CMailboxesPageBase::RunAddMailboxDialog(ST_PROJECT_NAME& project) {
  CDlgAddMailboxManualy dialog(this, &project);
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

void CMailboxesPageBase::EnsureSchedulerRunning() {
  SchedulerLink link;
  std::string ignored;  // the mailboxes pages do not show it
  link.EnsureSchedulerRunning(ignored);
}

void CMailboxesPageBase::CommandStatesChanged() {
  if (!strip_) return;
  // GetButton's result is tested before use, so a command without a button is passed over.
  for (int command : {kCmdPageAssignDelegate, kCmdPageAddMailbox, kCmdPageImportCsv})
    if (auto* button = strip_->GetButton(command)) button->Enable(logic_->IsCommandEnabled(command));
}

void CMailboxesPageBase::GridListed() {
  // The logic may list rows before the grid exists. Once it does, the layout and the header's
  // check box are brought in line with the new rows.
  if (!grid_) return;
  grid_->AdjustLayout();
  grid_->UpdateHeaderCheck();
}

CPageCreateJobStatusMailboxes::CPageCreateJobStatusMailboxes(std::function<JobDefinition*()> job)
    : CMailboxesPageBase(CMailboxesPageLogic::Kind::Create), job_(std::move(job)) {}

// The job is fetched at each activation and not kept from construction; without a source function
// the logic gets null.
void CPageCreateJobStatusMailboxes::OnSetActive() { Logic().OnSetActive(job_ ? job_() : nullptr); }

ui::WizardMove CPageCreateJobStatusMailboxes::OnWizardNext() {
  // Zero from the logic lets the wizard go on; any other value keeps the user on this page.
  return Logic().OnWizardNext() == 0 ? ui::WizardMove::Next() : ui::WizardMove::Refuse();
}

ui::WizardMove CPageCreateJobStatusMailboxes::OnWizardBack() {
  Logic().OnWizardBack();
  // Going back is never refused: Next() is the same answer OnWizardNext gives when it lets the
  // page go.
  return ui::WizardMove::Next();
}

CPageEditJobStatusMailboxes::CPageEditJobStatusMailboxes(JobDefinition* source, JobDefinition* target)
    : CMailboxesPageBase(CMailboxesPageLogic::Kind::Edit), source_(source), target_(target) {}

void CPageEditJobStatusMailboxes::OnCreate() {
  // The base comes first: it creates the strip and the grid, so they are there when InitEditPage
  // hands the two jobs to the logic.
  CMailboxesPageBase::OnCreate();
  Logic().InitEditPage(source_, target_);
}

// Works on the job passed in; the sheet calls this only when the page has its window, so OnCreate
// has run by then.
int CPageEditJobStatusMailboxes::ApplyToJob(JobDefinition& job) { return Logic().ApplyToJob(job); }
