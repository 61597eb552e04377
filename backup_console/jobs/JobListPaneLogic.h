#pragma once
// The job list of the Backup Jobs page and every job command of the page: which jobs are listed,
// which one is selected, whether a command may go on (from the job's run state, asked anew every
// time), the questions asked before it does, and the calls into job control that carry it out.
// No widgets here: the pane binds the list to a list box and the dialogs to the kit's message
// boxes; tests drive this class directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/shell/ConsolePages.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobList.h"

// The messages and questions of the job commands; <<JN>> is the job's name.
namespace job_texts {
inline constexpr char kSelectJob[] = "Please select a Job from Job List";
inline constexpr char kCannotEditRunning[] = "Cannot Edit Running Job \"<<JN>>\"";
inline constexpr char kCannotRemoveRunning[] = "Cannot Remove the Running Job \"<<JN>>\"";
inline constexpr char kCannotStartRunning[] = "Cannot Start Running Job \"<<JN>>\"";
inline constexpr char kNotRunning[] = "Job is not running \"<<JN>>\"";
inline constexpr char kAskEdit[] = "Do you want to Edit the Job \"<<JN>>\"?";
inline constexpr char kAskRemove[] = "Do you want to Remove the Job \"<<JN>>\"?";
inline constexpr char kAskStart[] = "Do you want to Start the Job \"<<JN>>\"?";
inline constexpr char kAskStop[] = "Do you want to Stop the Job \"<<JN>>\"?";
inline constexpr char kAskForceStop[] = "Do you want to Force Stop the Job \"<<JN>>\"?";
inline constexpr char kForceStopWarning[] =
    "If the job is not responding since a very long time and job status is showing 'Running' or 'Waiting' in "
    "that case you can use this option, otherwise, If the job is running smoothly, please use the stop button "
    "to stop the running job.";
// Failures of a command that was allowed and confirmed.
inline constexpr char kStartFailed[] = "The Job \"<<JN>>\" could not be started: <<ERR>>";
inline constexpr char kStartNoWindow[] = "its backup program did not come up.";
inline constexpr char kStopFailed[] = "The Job \"<<JN>>\" could not be stopped: <<ERR>>";
inline constexpr char kStopOnlyReport[] =
    "its backup has ended and only its report is being finished; the report ends by itself.";
inline constexpr char kForceStopFailed[] = "The Job \"<<JN>>\" could not be force stopped: <<ERR>>";
inline constexpr char kForceStopStillRunning[] = "its backup program is still running.";
inline constexpr char kRemoveFailed[] = "The Job \"<<JN>>\" could not be removed: <<ERR>>";
inline constexpr char kRemoveStillListed[] = "it is still in the job list.";
inline constexpr char kRemoveFileLeft[] = "its job file could not be deleted.";
}  // namespace job_texts

// The first force-stop question: the warning, a line feed, a carriage return and the question.
std::string ForceStopFirstQuestion(const std::string& jobName);
// A text with <<JN>> replaced by the job name (and <<ERR>> by the reason, when given).
std::string JobText(const char* text, const std::string& jobName, const std::string& reason = std::string());

// What the job list asks of the window around it.
struct JobListPaneUi {
  // An OK message box with the application's caption.
  std::function<void(const std::string& text)> showMessage;
  // A Yes/No question captioned "Confirmation"; true only for Yes.
  std::function<bool(const std::string& text)> ask;
  // The list box: the names in order and the selected row (-1 none).
  std::function<void(const std::vector<std::string>& names, int selected)> showList;
  // The create-job wizard: fills the entry; true when the job was created (the wizard has then
  // saved the job file and added it to the job list file).
  std::function<bool(ST_JOB_NAME& entry)> runCreateWizard;
  // The edit-job sheet; true when the job was saved.
  std::function<bool(ST_JOB_NAME& entry)> runEditSheet;
};

class JobListPaneLogic {
 public:
  // `toPage` posts the selection notices (lParam kPaneJobSelection) to the page.
  JobListPaneLogic(JobListPaneUi ui, InfoBoxCommandSink toPage);
  JobListPaneLogic(const JobListPaneLogic&) = delete;
  JobListPaneLogic& operator=(const JobListPaneLogic&) = delete;

  // Reloads the list from the job list file and selects the job of `keep` (by identifier), else
  // the first job. Entries without a name or whose job file is gone are dropped, and the file is
  // written back without them.
  void RefreshJobList(const ST_JOB_NAME* keep);
  // The job list file holds a job that can be shown.
  bool AnyJobExists() const;

  void CreateJob();
  void EditSelectedJob();
  void RemoveSelectedJob();
  void StartSelectedJob();
  void StopSelectedJob();
  void ForceStopSelectedJob();
  // Starts the job without asking unless it runs; false (with the refusal shown) when it runs.
  bool StartJobIfIdle(const ST_JOB_NAME* entry);
  // Finishes an earlier run's report when neither program of the job runs, then posts the
  // selection notice for the entry (0 for none).
  void NotifyJobSelected(const ST_JOB_NAME* entry);

  // The user selected a row of the list box (-1: no row, which posts nothing).
  void SelectRow(int row);

  const ST_JOB_NAME* GetSelectedJob() const;
  // The entry a selection notice names, while it is still one of the listed entries; a notice
  // posted before the list was rebuilt names nothing.
  const ST_JOB_NAME* ResolveSelectionNotice(std::intptr_t wParam) const;
  const std::vector<ST_JOB_NAME*>& ListedJobs() const { return listed_; }
  int SelectedRow() const { return selected_; }

 private:
  void PostSelection(const ST_JOB_NAME* entry);
  void ShowList();
  // Starts the runner and says so when it did not come up.
  bool LaunchRunner(const ST_JOB_NAME& entry);

  JobListPaneUi ui_;
  InfoBoxCommandSink toPage_;
  JobList list_;
  std::vector<ST_JOB_NAME*> listed_;  // the entries shown, in list-box order
  int selected_ = -1;
  JobControl control_;
};
