#pragma once
// What the mailbox report pane shows: one row per mailbox per run of the selected job, grouped by
// run, read from the JobReport.dat of every run folder under MMReports/<job id>. A plain class
// over the pane's grid model; the pane binds it to its widgets and its timer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/shell/ConsolePages.h"
#include "common/jobs/JobList.h"
#include "platform/ui/logic/GridModel.h"
#include "common/reports/ReportFiles.h"

// The pane's refresh timer and the states of its identifier.
constexpr int32_t kMailboxReportTimer = 1002;
constexpr unsigned kMailboxReportTimerMs = 3000;
constexpr int32_t kTimerStopped = 0;
constexpr int32_t kTimerDisabled = -2;  // the page is going away: no walk goes on, no timer starts

// Grid columns of the mailbox report.
enum MailboxReportColumn : int {
  kMbColRun = 0,  // the run caption: group column
  kMbColName,
  kMbColEmail,
  kMbColFiles,
  kMbColType,
  kMbColTotal,
  kMbColExported,
  kMbColFiltered,
  kMbColFailed,
  kMbColAlready,
  kMbColStart,
  kMbColEnd,
  kMbColStatus,
  kMbColKey,       // the mailbox key: row key
  kMbColReserved,
  kMbColRunName,   // the run folder's name: row key
};

class MailboxReportModel {
 public:
  struct Hooks {
    // The frame's relay to the folder report pane.
    std::function<void(const MailboxFoldersRequest&)> showMailboxFolders;
    // Whether the job's runner or report manager window exists.
    std::function<bool(const std::string& jobId)> jobProgramsRun;
    std::function<void()> setTimer;   // timer 1002, 3000 ms
    std::function<void()> killTimer;
    // A row was added: the view lays itself out and scrolls it into view.
    std::function<void(ui::RowId)> rowAdded;
  };

  struct RunReport {
    std::string path;  // the JobReport.dat it was read from
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
  };

  MailboxReportModel(ui::GridModel& grid, Hooks hooks);

  // Columns, grouping by run and the filter bar.
  void SetupColumns();

  // The job list's selection changed (none: the pane empties).
  void ShowJob(const ST_JOB_NAME* job);
  // The page's Refresh: every row goes, then the report is read again.
  void Reload();
  void RefreshReport();
  bool LoadRunReport(const std::string& jobFolder, const std::string& runName);
  void UpdateMailboxRow(const ST_MAILBOX_REPORT_DETAIL& record, const std::string& runName);
  void FillMailboxRow(ui::RowId row, const ST_MAILBOX_REPORT_DETAIL& record);
  void ShowSelectedMailboxFolders(bool keep);

  void OnSelectionChanged();
  // The timer's tick: false when the pane was not ready and the tick was left alone. While the
  // job's programs run the report is read again at every tick; otherwise only when a run folder
  // came or went or a run's report changed (a run the scheduler started, a report the report
  // manager finished after the last read), so the pane follows every run of the job, whoever
  // started it.
  bool OnTimer();
  void StartRefreshTimer();
  void StopTimer();
  // The page is being destroyed.
  void Disable();

  int32_t TimerState() const { return timer_; }
  bool IsReady() const { return ready_; }
  bool HasJob() const { return hasJob_; }
  const ST_JOB_NAME& Job() const { return job_; }
  const std::vector<std::unique_ptr<RunReport>>& Runs() const { return runs_; }
  // The export's title: "Mailbox's Backup Report of "<job name>"".
  std::string ExportTitle() const;

 private:
  void KillTimerIfRunning();
  // The job's run folders with the change stamps of their reports, as the last read found them.
  std::vector<std::string> ReadRunStamps() const;

  ui::GridModel& grid_;
  Hooks hooks_;
  std::vector<std::unique_ptr<RunReport>> runs_;
  int32_t timer_ = kTimerStopped;
  bool ready_ = false;
  std::vector<std::string> runStamps_;
  // A copy of the job list's entry: the list may be read again while the pane shows the job.
  bool hasJob_ = false;
  ST_JOB_NAME job_;
};

// Fills the run report with one record of status 0 per mailbox of the job definition whose key it
// does not hold yet. False when the job definition cannot be read.
bool BuildWaitingMailboxReport(const std::string& jobId, ST_JOB_MAILBOXES_REPORT_DETAIL& report);
