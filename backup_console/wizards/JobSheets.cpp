/*
 * Builds the create wizard and the edit sheet from their pages and connects the pages to the job
 * they work on. In the wizard the pages share the job held by the name page, and the status page
 * calls back to record the mailbox associations. The edit sheet loads the job twice: the stored
 * copy feeds the tabs, while the edited copy collects their changes on OK and is then saved. The
 * runners at the end open either window modally and reduce its outcome to true or false.
 */
#include "backup_console/wizards/JobSheets.h"

#include <vector>

#include "backup_console/jobsave/JobEditSave.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/OleDateTime.h"

// ---- create ----

CSheetCreateJob::CSheetCreateJob(wxWindow* parent, std::unique_ptr<IJobLogon> logon)
    : CRidadoPropertySheet(parent, "Create New Backup Job") {
  SetHelpButtonShown(false);
  name_ = new CPageCreateJobName(std::move(logon));
  // The pages get a function and not a pointer, so each call asks the name page for its job. The
  // name page must therefore exist before the source is used.
  const JobSource job = [this] { return &name_->Job(); };
  mailboxes_ = new CPageCreateJobStatusMailboxes(job);
  filter_ = new CPageCreateJobItemFilter(job);
  settings_ = new CPageCreateJobSettings(job);
  schedule_ = new CPageCreateJobScheduler(job);
  status_ = new CPageCreateJobStatus(job, [this](const std::string&, const std::string& jobId) {
    mailboxes_->RecordJobAssociations(jobId);  // a failed cache save was shown by the page
  });
  AddPage(name_);
  AddPage(mailboxes_);
  AddPage(filter_);
  AddPage(settings_);
  AddPage(schedule_);
  AddPage(status_);
  SetMinSize(FromDIP(wxSize(900, 560)));  // the mailbox grid needs the room; the kit fits to it
}

void CSheetCreateJob::OnInitSheet() {
  // The captions must follow the AddPage order of the constructor, one for each of the six pages.
  for (const char* caption : {"Job Name", "Select Mailboxes", "Item Filter", "Setting", "Scheduler", "Status"})
    AddPageCaption(caption);
  LayoutCaptionPanel();
}

// ---- edit ----

CSheetEditJob::CSheetEditJob(wxWindow* parent, ST_JOB_NAME& entry, std::unique_ptr<IJobLogon> logon)
    : ui::TabbedSheet(parent, "Edit Job"), entry_(entry) {
  name_ = new CPageEditJobName(std::move(logon));
  JobDefinition* stored = &name_->StoredJob();
  // A job file that cannot be read leaves the tabs empty, as the stored job is then.
  std::string ignored;
  // Two separate loads of the same file give two independent copies, so changes to edited_ leave
  // the stored job as it was for comparison.
  LoadJobFile(entry.strJobId, *stored, ignored);
  LoadJobFile(entry.strJobId, edited_, ignored);
  // The schedule's path comes from the job just loaded, so this has to follow the load of edited_.
  LoadScheduleFile(edited_.header.strScheduleFilePath, storedSchedule_, ignored);

  const JobSource storedSource = [stored] { return stored; };
  const JobSource editedSource = [this] { return &edited_; };
  mailboxes_ = new CPageEditJobStatusMailboxes(stored, &edited_);
  filter_ = new CPageEditJobItemFilter(storedSource);
  settings_ = new CPageEditJobSettings(storedSource, editedSource);
  schedule_ = new CPageEditJobScheduler(storedSource);
  AddPage(name_, "Job Name");
  AddPage(mailboxes_, "Mailboxes");
  AddPage(filter_, "Filter");
  AddPage(settings_, "Settings");
  AddPage(schedule_, "Scheduler");
  Controller().SetOkHandler([this] { return ApplyEditedJob(); });
  SetMinSize(FromDIP(wxSize(820, 520)));
}

CSheetEditJob::~CSheetEditJob() = default;

bool CSheetEditJob::ApplyEditedJob() {
  ui::SheetController& tabs = Controller();
  std::vector<EditTabApply> applies;
  // Adds one entry for each tab, in AddPage order, even for a tab that was not opened. An entry's
  // position thus equals its tab index, as with 2 for the filter.
  const auto tab = [&applies](bool shown, std::function<int()> apply) {
    EditTabApply one;
    one.windowExists = shown;
    one.applyToJob = std::move(apply);
    applies.push_back(std::move(one));
  };
  tab(true, [this] { return name_->ApplyToJob(edited_); });
  tab(mailboxes_->HasWindow(), [this] { return mailboxes_->ApplyToJob(edited_); });
  tab(tabs.IsPageCreated(2), [this] { return filter_->ApplyToJob(edited_); });
  tab(tabs.IsPageCreated(3), [this] { return settings_->ApplyToJob(edited_); });
  tab(tabs.IsPageCreated(4), [this] { return schedule_->ApplyToJob(edited_); });
  const EditApplyOutcome outcome = RunEditTabApplies(applies);
  if (!outcome.proceed) {
    // A negative index means no tab to bring forward; the sheet stays open either way.
    if (outcome.activateTab >= 0) SelectTab(outcome.activateTab);
    return false;
  }

  EditSaveRequest request;
  request.job = &edited_;
  request.callerEntry = &entry_;
  request.storedSchedule = &storedSchedule_;
  // A mailboxes tab that was never opened has no window, so no callback is set for it.
  if (mailboxes_->HasWindow())
    request.recordAssociations = [this](const std::string&, const std::string& jobId) {
      mailboxes_->RecordJobAssociations(jobId);
    };
  request.now = COleDateTime::GetCurrentTime().m_dt;
  const EditSaveResult saved = SaveEditedJob(request);
  // The message is shown whatever the result; only result 1 closes the sheet.
  if (!saved.message.empty()) ui::MessageBox(this, saved.message);
  return saved.result == 1;
}

// ---- the console's runners ----

JobSheetRunners MakeJobSheetRunners() {
  JobSheetRunners runners;
  runners.createJob = [](wxWindow* parent, ST_JOB_NAME& entry) {
    CSheetCreateJob wizard(parent);
    wizard.SetJobEntry(&entry);
    // Finish alone is not enough: the entry must also have received a job identifier.
    return wizard.RunModal() == ui::SheetResult::Finished && !entry.strJobId.empty();
  };
  runners.editJob = [](wxWindow* parent, ST_JOB_NAME& entry) {
    CSheetEditJob sheet(parent, entry);
    return sheet.RunModal() == ui::SheetResult::Ok;
  };
  return runners;
}
