/*
 * Offers the choice between running a job without a schedule and running it on one, and keeps the
 * edited schedule in a temporary file. The editor works on that file alone; MoveIntoJob hands the
 * choice and the file to ApplyScheduleChoice when the user goes forward or the sheet applies. The
 * derived pages must call the base OnCreate first, because ShowChoice uses the controls it
 * creates.
 */
#include "backup_console/wizards/SchedulePage.h"

#include <wx/sizer.h>

#include "backup_console/app/ConsoleLogic.h"
#include "backup_console/jobsave/ScheduleStep.h"
#include "backup_console/scheduling/OpenScheduler.h"
#include "common/jobs/JobDefinition.h"
#include "common/paths/PathFunctions.h"
#include "platform/ui/wx/Dialogs.h"

namespace {

// A file of zero length counts as no schedule, just like an empty path.
bool HasScheduleFile(const std::string& path) { return !path.empty() && GetFileSize64(path) > 0; }

}  // namespace

// Clears away a temporary file that is still there when the page goes, for instance after a
// cancelled wizard.
CSchedulePageBase::~CSchedulePageBase() {
  if (!tempPath_.empty()) DeleteFileIfExists(tempPath_);
}

void CSchedulePageBase::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  without_ = new wxRadioButton(this, 1193, edit_ ? "Job Run Manually" : "Job Run Immediately after Finish",
                               wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  with_ = new wxRadioButton(this, 1194, edit_ ? "Job Schedule   " : "Job schedule   ");
  editor_ = new wxButton(this, 1183, "Scheduler");
  sizer->Add(without_, 0, wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(with_, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(editor_, 0, wxLEFT, 10);
  sizer->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(sizer);
  without_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRunWithoutSchedule(); });
  with_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnUseSchedule(); });
  editor_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenScheduleEditor(); });
}

void CSchedulePageBase::ShowChoice() {
  without_->SetValue(!scheduleOn_);
  with_->SetValue(scheduleOn_);
  editor_->Enable(scheduleOn_);
}

void CSchedulePageBase::OnRunWithoutSchedule() {
  scheduleOn_ = false;
  ShowChoice();
}

void CSchedulePageBase::OnUseSchedule() {
  scheduleOn_ = true;
  ShowChoice();
  OnOpenScheduleEditor();
}

void CSchedulePageBase::OnOpenScheduleEditor() {
  // The create page names its file in OnCreate. The edit page may get here without one, if its job
  // had no schedule when the tab was built.
  if (edit_ && tempPath_.empty()) tempPath_ = NewScheduleFilePath();
  if (runEditor) return runEditor(tempPath_);
  CDlgOpenScheduler launcher(GetAppLookCommandId(), std::string(), tempPath_);
  launcher.DoModal();
}

bool CSchedulePageBase::MoveIntoJob(JobDefinition& job) {
  // The radio button has the last word over the flag, so the controls must exist before this is
  // called.
  scheduleOn_ = with_->GetValue();
  SchedulePageChoice choice;
  choice.scheduleOn = scheduleOn_;
  choice.tempPath = tempPath_;
  choice.editPage = edit_;
  std::string message;
  if (ApplyScheduleChoice(choice, job.header, message)) return true;
  ui::MessageBox(this, message);
  return false;
}

void CPageCreateJobScheduler::OnCreate() {
  CSchedulePageBase::OnCreate();
  scheduleOn_ = false;
  ShowChoice();
  tempPath_ = NewScheduleFilePath();  // the editor makes the file
}

ui::WizardMove CPageCreateJobScheduler::OnWizardNext() {
  JobDefinition* job = job_ ? job_() : nullptr;
  // Both cases keep the wizard on this page, but only a failed MoveIntoJob shows a message.
  if (job == nullptr || !MoveIntoJob(*job)) return ui::WizardMove::Refuse();
  return ui::WizardMove::Next();
}

void CPageEditJobScheduler::OnCreate() {
  CSchedulePageBase::OnCreate();
  JobDefinition* stored = stored_ ? stored_() : nullptr;
  if (stored == nullptr) return ShowChoice();
  // This changes the loaded job itself: with nRunManually = 0 and an empty schedule file it is set
  // to 1, and the tab opens with the schedule off.
  if (!HasScheduleFile(stored->header.strScheduleFilePath)) stored->header.nRunManually = 1;
  scheduleOn_ = stored->header.nRunManually != 1;
  ShowChoice();
  if (scheduleOn_ && tempPath_.empty()) {
    // The editor opens on the job's current schedule.
    tempPath_ = NewScheduleFilePath();
    std::string error;
    ReplaceScheduleFile(stored->header.strScheduleFilePath, tempPath_, error);
  }
}

int CPageEditJobScheduler::ApplyToJob(JobDefinition& edited) { return MoveIntoJob(edited) ? 1 : 0; }
