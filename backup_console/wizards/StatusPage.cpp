/*
 * Shows the finished job in a property list each time the page is entered and stores it on Finish.
 * Entering and going back also post the wizard's button state, which job_status_page supplies.
 */
#include "backup_console/wizards/StatusPage.h"

#include <wx/sizer.h>

#include "backup_console/jobs/BackupJobsPage.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/OleDateTime.h"

void CPageCreateJobStatus::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list_ = new CRidadoJobPropList(this);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 4);
  SetSizer(sizer);
}

void CPageCreateJobStatus::OnSetActive() {
  JobDefinition* job = job_ ? job_() : nullptr;
  if (job == nullptr) return;
  const uint32_t buttons = job_status_page::OnSetActive(*job, COleDateTime::GetCurrentTime().m_dt);
  if (GetWizard()) GetWizard()->PostWizardButtons(buttons);
  // Entering again after Back reuses the same list, so the old rows go first.
  list_->Model().RemoveAll();
  list_->ShowJob(*job);
}

ui::WizardMove CPageCreateJobStatus::OnWizardBack() {
  if (GetWizard()) GetWizard()->PostWizardButtons(job_status_page::OnWizardBack());
  return ui::WizardMove::Next();
}

bool CPageCreateJobStatus::OnWizardFinish() {
  JobDefinition* job = job_ ? job_() : nullptr;
  if (job == nullptr) return false;
  ST_JOB_NAME scratch;
  std::string message;
  // Finish is given an entry in either case; scratch stands in when the caller set none.
  if (!CJobFinish().Finish(*job, entry_ ? *entry_ : scratch, record_, message)) {
    ui::MessageBox(this, message);
    return false;
  }
  return true;
}
