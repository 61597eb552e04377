/*
 * Shows the runs of a job as groups of mailbox rows and keeps them current by polling. ShowJob and
 * Reload empty the grid, RefreshReport reads the report of each run and adds or updates rows, and
 * OnTimer repeats that when the job's programs run or a report file has changed. While ready_ is
 * false, selection changes and timer ticks are ignored, because the rows are being rebuilt.
 * Setting timer_ to kTimerDisabled also ends the loops that fill the grid.
 */
#include "backup_console/reports/MailboxReportModel.h"

#include <algorithm>

#include "backup_console/reports/ReportCells.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

// UpdateMailboxRow recognises a waiting row by the text of its status cell, so this must equal
// what SetStatusCell shows for kReportStatusNotRunning.
constexpr char kPlaceholderStatus[] = "Job is not Running";

std::string JobFolderOf(const std::string& jobId) {
  return win::TrimRightChars(GetReportFolderOfJob(jobId), "/");
}

}  // namespace

MailboxReportModel::MailboxReportModel(ui::GridModel& grid, Hooks hooks) : grid_(grid), hooks_(std::move(hooks)) {}

void MailboxReportModel::SetupColumns() {
  const struct {
    const char* caption;
    int width;
  } columns[] = {{"", 0},
                 {"Mailbox Name", 0},
                 {"Mailbox Email", 200},
                 {"Backup File Name", 280},
                 {"Backup Type", 100},
                 {"Total Items", 85},
                 {"Exported Items", 85},
                 {"Filtered Items", 85},
                 {"Failed Items", 85},
                 {"Already Exported Items", 150},
                 {"Start Date", 140},
                 {"End Date", 140},
                 {"Status", 300},  // error texts are long; the tooltip shows what is still cut
                 {"", 0},
                 {"", 0},
                 {"", 0}};
  // The loop variable must stay a reference: its address minus the start of the array gives the
  // column index, which a copy would not.
  for (const auto& c : columns) {
    // A long backup-file path keeps its file name in sight.
    const bool path = &c - columns == kMbColFiles;
    grid_.InsertColumn(ui::GridColumn{c.caption, c.width, c.width == 0, -1, path});
  }
  grid_.SetGroupColumn(kMbColRun);
  grid_.SetFilterBar(true, "<all>");
}

std::string MailboxReportModel::ExportTitle() const {
  return win::ReplaceAll("Mailbox's Backup Report of \"<<J>>\"", "<<J>>", job_.strJobName);
}

void MailboxReportModel::KillTimerIfRunning() {
  if (timer_ > 0 && hooks_.killTimer) hooks_.killTimer();
  // A disabled timer stays disabled. If it became merely stopped, the StartRefreshTimer call at
  // the end of a refresh would start it again.
  if (timer_ != kTimerDisabled) timer_ = kTimerStopped;
}

void MailboxReportModel::StartRefreshTimer() {
  // Only a stopped timer is started, so a second call while it runs does not set it twice.
  if (timer_ != kTimerStopped) return;
  if (hooks_.setTimer) hooks_.setTimer();
  timer_ = kMailboxReportTimer;
}

void MailboxReportModel::StopTimer() { KillTimerIfRunning(); }

void MailboxReportModel::Disable() {
  // The kill must come first, since it looks at timer_ to see whether a timer is running.
  KillTimerIfRunning();
  timer_ = kTimerDisabled;
}

void MailboxReportModel::ShowJob(const ST_JOB_NAME* job) {
  // A request without a key makes FolderReportModel drop its rows and read nothing, so no folders
  // of the previous job stay visible.
  if (hooks_.showMailboxFolders) hooks_.showMailboxFolders(MailboxFoldersRequest{});
  hasJob_ = job != nullptr;
  job_ = job ? *job : ST_JOB_NAME();
  Reload();
}

void MailboxReportModel::Reload() {
  ready_ = false;
  grid_.RemoveAllRows();
  RefreshReport();
  // RefreshReport returns early without touching ready_ when there is no job, so it is set again
  // here.
  ready_ = true;
}

// Gives one "run name|change stamp" entry per run folder. A new run, a vanished one or a changed
// report file makes the list differ from the one kept in runStamps_. The names are sorted so that
// the order in which the folders are listed makes no difference.
std::vector<std::string> MailboxReportModel::ReadRunStamps() const {
  std::vector<std::string> runNames;
  const std::string jobFolder = win::TrimRightChars(ListRunFolders(job_.strJobId, runNames), "/");
  std::sort(runNames.begin(), runNames.end());
  std::vector<std::string> stamps;
  for (const std::string& run : runNames)
    stamps.push_back(run + "|" + win::FileChangeStamp(GetJobReportFilePath(win::JoinPath(jobFolder, run))));
  return stamps;
}

void MailboxReportModel::RefreshReport() {
  // No tick is wanted while the reports are read; StartRefreshTimer below turns the timer on
  // again. Without a job it stays off.
  KillTimerIfRunning();
  runs_.clear();
  runStamps_.clear();
  if (!hasJob_ || job_.strJobId.empty()) return;
  // Taken before the reports are read: a report that changes while they are read is read again.
  runStamps_ = ReadRunStamps();
  std::vector<std::string> runNames;
  const std::string jobFolder = win::TrimRightChars(ListRunFolders(job_.strJobId, runNames), "/");
  if (jobFolder.empty()) return;

  ready_ = false;
  bool anyRun = false;
  for (const std::string& run : runNames) {
    if (timer_ == kTimerDisabled) break;
    if (LoadRunReport(jobFolder, run)) anyRun = true;
  }
  // Passing true lets the folder pane update its rows in place if the selected mailbox and run are
  // still the same.
  ShowSelectedMailboxFolders(true);
  // The pane follows the job whether or not its programs run now: a run the scheduler starts
  // shows up at a tick (OnTimer).
  StartRefreshTimer();
  if (anyRun) {
    ready_ = true;
    return;
  }

  // No run has a mailbox yet: the job's mailboxes wait in a group of their own.
  ST_JOB_MAILBOXES_REPORT_DETAIL waiting;
  // If the job file cannot be loaded, no records are added and the grid gets no waiting rows.
  BuildWaitingMailboxReport(job_.strJobId, waiting);
  for (const auto& record : waiting.mailboxes) {
    if (timer_ == kTimerDisabled) break;
    UpdateMailboxRow(*record, std::string());
  }
  grid_.NotifyChanged();
  ready_ = true;
}

// Returns true if the report held at least one mailbox record. A report file without mailboxes
// counts like a missing one, so RefreshReport can fall back to the waiting rows.
bool MailboxReportModel::LoadRunReport(const std::string& jobFolder, const std::string& runName) {
  const std::string path = GetJobReportFilePath(win::JoinPath(jobFolder, runName));
  if (!win::PathExists(path)) return false;
  RunReport* run = nullptr;
  for (auto& r : runs_) {
    // Case and outer blanks are ignored, so that one report file has one entry in runs_.
    if (win::EqualsNoCase(win::Trim(r->path), win::Trim(path))) run = r.get();
  }
  if (!run) {
    runs_.push_back(std::make_unique<RunReport>());
    run = runs_.back().get();
  }
  run->path = path;
  ResetJobReport(run->report);
  std::string error;
  // A run that cannot be read whole shows the mailboxes read before the failure.
  LoadJobReportFile(path, run->report, error);
  bool any = false;
  for (const auto& record : run->report.mailboxes) {
    if (timer_ == kTimerDisabled) break;
    UpdateMailboxRow(*record, runName);
    any = true;
  }
  grid_.NotifyChanged();
  return any;
}

// A row is identified by mailbox key and run name together, so a mailbox backed up in two runs has
// two rows, one in each group. Waiting rows have an empty run name. A record without a key is
// passed over, since its row could not be found again.
void MailboxReportModel::UpdateMailboxRow(const ST_MAILBOX_REPORT_DETAIL& record, const std::string& runName) {
  const std::string& key = record.strMailboxKey;
  if (key.empty()) return;
  ui::RowId found = 0;
  for (ui::RowId row : grid_.GetRows()) {
    if (grid_.GetText(row, kMbColKey) != key) continue;
    if (grid_.GetText(row, kMbColRunName) == runName) {
      found = row;
      break;
    }
    // The mailbox's first record of a run replaces its "waiting to start" placeholder.
    if (grid_.GetText(row, kMbColStatus) == kPlaceholderStatus) {
      // The placeholder is removed rather than refilled because the run caption and run name are
      // written only to new rows; the mailbox then gets a new row in the group of its run.
      grid_.RemoveRow(row);
      break;
    }
  }
  const bool added = found == 0;
  if (added) {
    found = grid_.AddRow(false);
    grid_.SetValue(found, kMbColRun, MakeRunCaption(runName, job_.strJobName));
    grid_.SetValue(found, kMbColRunName, runName);
  }
  FillMailboxRow(found, record);
  if (added) {
    grid_.NotifyChanged();
    // Called after the row is filled, so the hook can read its cells.
    if (hooks_.rowAdded) hooks_.rowAdded(found);
  }
}

void MailboxReportModel::FillMailboxRow(ui::RowId row, const ST_MAILBOX_REPORT_DETAIL& record) {
  grid_.SetValue(row, kMbColName, record.strMailbox[0]);
  grid_.SetValue(row, kMbColEmail, record.strMailbox[3]);
  std::string files;
  for (const std::string& file : record.backupFiles) {
    if (timer_ == kTimerDisabled) break;
    const std::string name = win::Trim(file);
    // Blank names are left out before the separator is added: "a", " " and "b" give "a , b".
    if (name.empty()) continue;
    if (!files.empty()) files += " , ";
    files += name;
  }
  grid_.SetValue(row, kMbColFiles, files);
  grid_.SetValue(row, kMbColType, record.strMailbox[6].empty() ? std::string("User Mailbox") : record.strMailbox[6]);
  grid_.SetValue(row, kMbColTotal, record.nExported + record.nFailed + record.nFiltered + record.nAlreadyExported);
  grid_.SetValue(row, kMbColExported, record.nExported);
  grid_.SetValue(row, kMbColFiltered, record.nFiltered);
  grid_.SetValue(row, kMbColFailed, record.nFailed);
  grid_.SetValue(row, kMbColAlready, record.nAlreadyExported);
  grid_.SetCell(row, kMbColStart, CMyBCGPGridDateTimeItem(record.dtStart));
  grid_.SetCell(row, kMbColEnd, CMyBCGPGridDateTimeItem(record.dtEnd));
  SetStatusCell(grid_, row, kMbColStatus, record.nStatus, record.strMessage);
  grid_.SetValue(row, kMbColKey, record.strMailboxKey);
}

void MailboxReportModel::ShowSelectedMailboxFolders(bool keep) {
  if (!hooks_.showMailboxFolders) return;
  MailboxFoldersRequest request;
  request.keep = keep;
  const ui::RowId row = grid_.GetFirstSelectedRow();
  // Without a valid selected row the request goes out with an empty key, which empties the folder
  // pane.
  if (row != 0 && grid_.HasRow(row)) {
    request.key = grid_.GetText(row, kMbColKey);
    request.jobName = job_.strJobName;
    request.mailboxName = grid_.GetText(row, kMbColEmail);
    request.runFolder = JobFolderOf(job_.strJobId) + "/" + grid_.GetText(row, kMbColRunName);
    request.mailboxStatusText = grid_.GetText(row, kMbColStatus);
  }
  hooks_.showMailboxFolders(request);
}

void MailboxReportModel::OnSelectionChanged() {
  if (!ready_) return;
  // A selection change raised while the folder pane is being filled returns at the check above
  // instead of nesting.
  ready_ = false;
  ShowSelectedMailboxFolders(false);
  ready_ = true;
}

bool MailboxReportModel::OnTimer() {
  // A tick that arrives during a rebuild is skipped and reported as false.
  if (!ready_) return false;
  const bool programsRun = hooks_.jobProgramsRun && hooks_.jobProgramsRun(job_.strJobId);
  // While the job's programs run, each tick refreshes. Otherwise the files are read again only if
  // the stamps differ, for example when a scheduled run has added a folder. Without a job, the
  // refresh just stops the timer.
  if (programsRun || !hasJob_ || ReadRunStamps() != runStamps_) RefreshReport();
  return true;
}

bool BuildWaitingMailboxReport(const std::string& jobId, ST_JOB_MAILBOXES_REPORT_DETAIL& report) {
  JobDefinition job;
  std::string error;
  if (!LoadJobFile(jobId, job, error)) return false;
  for (const auto& mailbox : job.mailboxes) {
    // A mailbox listed twice in the job gets one record.
    if (FindMailboxReportByKey(report, mailbox->strMailboxKey)) continue;
    if (ST_MAILBOX_REPORT_DETAIL* record = AddMailboxReportFromDetail(report, mailbox.get())) {
      record->nStatus = kReportStatusNotRunning;
    }
  }
  return true;
}
