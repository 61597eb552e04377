/*
 * Keeps the job list in memory in step with the job list file and carries out the commands on the
 * selected job. list_ owns the entries, listed_ holds plain pointers to those on show, and
 * selected_ is an index into listed_, so a refresh has to rebuild the three together. The commands
 * on a selected job check the selection, then the run state, then ask the user, and only then act
 * through control_. Selection changes reach the page as posted entry addresses, which
 * ResolveSelectionNotice later matches against listed_.
 */
#include "backup_console/jobs/JobListPaneLogic.h"

#include <algorithm>

#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

bool IsValidEntry(const ST_JOB_NAME& entry) {
  return !entry.strJobName.empty() && !entry.strJobFilePath.empty() && win::PathExists(entry.strJobFilePath);
}

}  // namespace

// The name goes in first, then the reason: kStartFailed with "Mail" and "no disk" gives: The Job
// "Mail" could not be started: no disk. Texts without <<ERR>> are unaffected by the empty default
// reason.
std::string JobText(const char* text, const std::string& jobName, const std::string& reason) {
  return win::ReplaceAll(win::ReplaceAll(text, "<<JN>>", jobName), "<<ERR>>", reason);
}

std::string ForceStopFirstQuestion(const std::string& jobName) {
  return std::string(job_texts::kForceStopWarning) + "\n\r" + JobText(job_texts::kAskForceStop, jobName);
}

JobListPaneLogic::JobListPaneLogic(JobListPaneUi ui, InfoBoxCommandSink toPage)
    : ui_(std::move(ui)), toPage_(std::move(toPage)) {
  // A window that leaves a part out gets nothing shown and no for every question.
  if (!ui_.showMessage) ui_.showMessage = [](const std::string&) {};
  if (!ui_.ask) ui_.ask = [](const std::string&) { return false; };
}

void JobListPaneLogic::PostSelection(const ST_JOB_NAME* entry) {
  if (toPage_) toPage_(reinterpret_cast<std::intptr_t>(entry), kPaneJobSelection);
}

void JobListPaneLogic::ShowList() {
  if (!ui_.showList) return;
  std::vector<std::string> names;
  names.reserve(listed_.size());
  for (const ST_JOB_NAME* entry : listed_) names.push_back(entry->strJobName);
  ui_.showList(names, selected_);
}

void JobListPaneLogic::RefreshJobList(const ST_JOB_NAME* keep) {
  // The identifier is copied before the reset, because keep may point at an entry of list_ that
  // the reset discards.
  const std::string keepId = keep ? keep->strJobId : std::string();
  listed_.clear();
  selected_ = -1;
  list_.ResetJobList();
  std::string error;
  // A list that cannot be read shows no jobs; the page then shows none either.
  if (!LoadJobListFile(GetJobListFilePath(), list_, error)) list_.ResetJobList();
  // Stays false after a failed load, when the loop has no entries to drop, so an unreadable file
  // is not overwritten with an empty list.
  bool dropped = false;
  for (auto it = list_.m_jobs.begin(); it != list_.m_jobs.end();) {
    ST_JOB_NAME* entry = it->get();
    if (!IsValidEntry(*entry)) {
      it = list_.m_jobs.erase(it);
      dropped = true;
      continue;
    }
    listed_.push_back(entry);
    const int row = static_cast<int>(listed_.size()) - 1;
    // The first listed entry is taken as a fallback and a later match replaces it. If the kept job
    // is the third valid entry, selected_ goes from 0 to 2; if it is gone, selected_ stays 0.
    // Dropped entries do not count as rows.
    if (selected_ < 0 || (!keepId.empty() && entry->strJobId == keepId)) selected_ = row;
    ++it;
  }
  // The file keeps only jobs that can be shown; a failed write is tried again at the next refresh.
  if (dropped) SaveJobListFile(GetJobListFilePath(), list_, error);
  ShowList();
  if (listed_.empty()) {
    PostSelection(nullptr);
    return;
  }
  // A non-empty listed_ means the loop has set selected_ to at least 0, so the index is valid
  // here.
  NotifyJobSelected(listed_[selected_]);
}

// Reads the file into a list of its own, so the shown rows and the selection stay as they are and
// nothing is written back.
bool JobListPaneLogic::AnyJobExists() const {
  JobList list;
  std::string error;
  LoadJobListFile(GetJobListFilePath(), list, error);
  return std::any_of(list.m_jobs.begin(), list.m_jobs.end(), [](const auto& entry) { return IsValidEntry(*entry); });
}

const ST_JOB_NAME* JobListPaneLogic::GetSelectedJob() const {
  return selected_ >= 0 && selected_ < static_cast<int>(listed_.size()) ? listed_[selected_] : nullptr;
}

// The number is compared with the listed addresses and not dereferenced, because a refresh may
// have freed the entry since the notice was posted.
const ST_JOB_NAME* JobListPaneLogic::ResolveSelectionNotice(std::intptr_t wParam) const {
  if (wParam == 0) return nullptr;
  for (const ST_JOB_NAME* entry : listed_)
    if (reinterpret_cast<std::intptr_t>(entry) == wParam) return entry;
  return nullptr;
}

void JobListPaneLogic::SelectRow(int row) {
  // An out-of-range row, including -1, leaves the previous selection in force.
  if (row < 0 || row >= static_cast<int>(listed_.size())) return;
  selected_ = row;
  NotifyJobSelected(listed_[row]);
}

void JobListPaneLogic::NotifyJobSelected(const ST_JOB_NAME* entry) {
  // With the check set, report data an earlier run left behind gets the report manager started.
  if (entry) control_.IsJobRunning(entry, true);
  PostSelection(entry);
}

void JobListPaneLogic::CreateJob() {
  auto entry = std::make_unique<ST_JOB_NAME>();
  if (!ui_.runCreateWizard || !ui_.runCreateWizard(*entry)) return;
  // The plain pointer stays good after the move below: only ownership passes to list_, and the
  // entry itself keeps its address even when the vector grows.
  ST_JOB_NAME* created = entry.get();
  list_.m_jobs.push_back(std::move(entry));
  if (!IsValidEntry(*created)) {
    PostSelection(nullptr);
    return;
  }
  listed_.push_back(created);
  selected_ = static_cast<int>(listed_.size()) - 1;
  ShowList();
  JobDefinition job;
  std::string error;
  LoadJobFile(created->strJobId, job, error);  // an unreadable job is simply not started
  // Starts without a question, and before the notice, so the page is told of the job after the
  // launch attempt.
  if (job.header.nRunManually == 1) StartJobIfIdle(created);
  NotifyJobSelected(created);
}

void JobListPaneLogic::EditSelectedJob() {
  const ST_JOB_NAME* selected = GetSelectedJob();
  if (!selected) return ui_.showMessage(job_texts::kSelectJob);
  if (control_.IsJobRunning(selected, false))
    return ui_.showMessage(JobText(job_texts::kCannotEditRunning, selected->strJobName));
  if (!ui_.ask(JobText(job_texts::kAskEdit, selected->strJobName))) return;
  // The sheet works on a copy, so a cancelled edit leaves the listed entry unchanged. After a
  // save, the copy's identifier lets the refresh find the same job again.
  ST_JOB_NAME entry = *selected;
  bool saved = false;
  {
    // The lock keeps the scheduler from starting the job while it is being edited.
    SchedulerLink link;
    link.WriteEditLockFile(entry.strJobId);
    saved = ui_.runEditSheet && ui_.runEditSheet(entry);
    // Runs whether or not the sheet saved, or the lock file would outlast the edit.
    link.DeleteEditLockFile(entry.strJobId);
  }
  if (saved) RefreshJobList(&entry);
}

void JobListPaneLogic::RemoveSelectedJob() {
  const ST_JOB_NAME* selected = GetSelectedJob();
  if (!selected) return ui_.showMessage(job_texts::kSelectJob);
  if (control_.IsJobRunning(selected, false))
    return ui_.showMessage(JobText(job_texts::kCannotRemoveRunning, selected->strJobName));
  if (!ui_.ask(JobText(job_texts::kAskRemove, selected->strJobName))) return;
  // A copy keeps the name and identifier at hand for the checks and messages after the removal.
  const ST_JOB_NAME entry = *selected;
  control_.RemoveJob(&entry);
  // Removal answers nothing: what is on disk afterwards says whether it worked.
  JobList after;
  std::string error;
  std::string reason;
  if (LoadJobListForChange(after, error)) {
    const bool listed = std::any_of(after.m_jobs.begin(), after.m_jobs.end(), [&](const auto& job) {
      return job->strJobName == entry.strJobName && job->strJobId == entry.strJobId;
    });
    if (listed) reason = job_texts::kRemoveStillListed;
  } else {
    reason = error;
  }
  const std::string jobFile = GetJobFilePath(entry.strJobId);
  // Looked at only when the list gave no reason, so the user sees one cause: the list problem
  // comes before the leftover file.
  if (reason.empty() && !jobFile.empty() && win::PathExists(jobFile)) reason = job_texts::kRemoveFileLeft;
  if (!reason.empty()) ui_.showMessage(JobText(job_texts::kRemoveFailed, entry.strJobName, reason));
  // Done after a failed removal too, so the rows again match the file; with nothing to keep, the
  // first job is selected.
  RefreshJobList(nullptr);
}

bool JobListPaneLogic::LaunchRunner(const ST_JOB_NAME& entry) {
  const win::Status started = control_.LaunchJobRunner(&entry);
  if (started) return true;
  // A missing program or a refused identifier say why in their own words; otherwise the window never came.
  const bool ownText = started.failure == win::Failure::NotFound || started.failure == win::Failure::Refused;
  ui_.showMessage(JobText(job_texts::kStartFailed, entry.strJobName, ownText ? started.text : job_texts::kStartNoWindow));
  return false;
}

void JobListPaneLogic::StartSelectedJob() {
  const ST_JOB_NAME* selected = GetSelectedJob();
  if (!selected) return ui_.showMessage(job_texts::kSelectJob);
  if (control_.IsJobRunning(selected, false))
    return ui_.showMessage(JobText(job_texts::kCannotStartRunning, selected->strJobName));
  if (!ui_.ask(JobText(job_texts::kAskStart, selected->strJobName))) return;
  // The result is not needed: LaunchRunner has already shown a failure, and the selection is
  // posted either way.
  LaunchRunner(*selected);
  NotifyJobSelected(selected);
}

bool JobListPaneLogic::StartJobIfIdle(const ST_JOB_NAME* entry) {
  if (!entry) return false;
  if (control_.IsJobRunning(entry, false)) {
    ui_.showMessage(JobText(job_texts::kCannotStartRunning, entry->strJobName));
    return false;
  }
  LaunchRunner(*entry);
  // True means the job was idle and a launch was tried, not that the runner came up; LaunchRunner
  // reports that itself.
  return true;
}

void JobListPaneLogic::StopSelectedJob() {
  const ST_JOB_NAME* selected = GetSelectedJob();
  if (!selected) return ui_.showMessage(job_texts::kSelectJob);
  // The test is the reverse of the one for starting: a stop needs a job that counts as running.
  if (!control_.IsJobRunning(selected, false))
    return ui_.showMessage(JobText(job_texts::kNotRunning, selected->strJobName));
  if (!ui_.ask(JobText(job_texts::kAskStop, selected->strJobName))) return;
  // Only the runner takes a stop; a job counted as running by its report manager alone has none.
  if (!control_.StopJob(selected))
    ui_.showMessage(JobText(job_texts::kStopFailed, selected->strJobName, job_texts::kStopOnlyReport));
}

void JobListPaneLogic::ForceStopSelectedJob() {
  const ST_JOB_NAME* selected = GetSelectedJob();
  if (!selected) return ui_.showMessage(job_texts::kSelectJob);
  if (!control_.IsJobRunning(selected, false))
    return ui_.showMessage(JobText(job_texts::kNotRunning, selected->strJobName));
  // Two confirmations are required. The first carries the warning above the question, the second
  // repeats the question alone.
  if (!ui_.ask(ForceStopFirstQuestion(selected->strJobName))) return;
  if (!ui_.ask(JobText(job_texts::kAskForceStop, selected->strJobName))) return;
  // Looked up after the questions, since the runner may have ended while they were open.
  // IsJobRunning alone is not enough, as it also counts a job whose report is still being
  // finished.
  if (!control_.FindJobRunnerWindow(selected->strJobId)) {
    ui_.showMessage(JobText(job_texts::kForceStopFailed, selected->strJobName, job_texts::kStopOnlyReport));
    return;
  }
  control_.ForceStopJob(selected);
  // The report manager is left to finish the report; only the runner had to go.
  if (control_.FindJobRunnerWindow(selected->strJobId))
    ui_.showMessage(JobText(job_texts::kForceStopFailed, selected->strJobName, job_texts::kForceStopStillRunning));
}
