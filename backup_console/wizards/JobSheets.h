#pragma once
// The two windows a user makes and changes a job with: the six-step create-job wizard
// (CSheetCreateJob) and the tabbed edit-job sheet (CSheetEditJob), assembled from the pages of
// this folder. The job list pane runs them; the stores are written by backup_console/jobsave.
#include <memory>
#include <string>

#include "backup_console/shell/RidadoPropertySheet.h"
#include "backup_console/wizards/ItemFilterPage.h"
#include "backup_console/wizards/JobNamePage.h"
#include "backup_console/wizards/MailboxesPage.h"
#include "backup_console/wizards/SchedulePage.h"
#include "backup_console/wizards/SettingsPage.h"
#include "backup_console/wizards/StatusPage.h"
#include "common/schedule/ScheduleRecord.h"
#include "platform/ui/wx/Sheets.h"

struct JobSheetRunners;

class CSheetCreateJob : public CRidadoPropertySheet {
 public:
  // `logon`: the name page's logon; the console's Outlook session when none is given.
  explicit CSheetCreateJob(wxWindow* parent, std::unique_ptr<IJobLogon> logon = nullptr);
  // The caller's fresh entry; after Finish it holds the new job's name, identifier, project and
  // job file path.
  void SetJobEntry(ST_JOB_NAME* entry) { status_->SetCallerEntry(entry); }

  CPageCreateJobName* NamePage() { return name_; }
  CPageCreateJobStatusMailboxes* MailboxesPage() { return mailboxes_; }
  CPageCreateJobItemFilter* FilterPage() { return filter_; }
  CPageCreateJobSettings* SettingsPage() { return settings_; }
  CPageCreateJobScheduler* SchedulePage() { return schedule_; }
  CPageCreateJobStatus* StatusPage() { return status_; }

 protected:
  void OnInitSheet() override;

 private:
  CPageCreateJobName* name_;
  CPageCreateJobStatusMailboxes* mailboxes_;
  CPageCreateJobItemFilter* filter_;
  CPageCreateJobSettings* settings_;
  CPageCreateJobScheduler* schedule_;
  CPageCreateJobStatus* status_;
};

class CSheetEditJob : public ui::TabbedSheet {
 public:
  // Loads the job of `entry` (its identifier) into the tabs and names it in the edit lock for the
  // sheet's life. After OK `entry` carries the job's new name.
  CSheetEditJob(wxWindow* parent, ST_JOB_NAME& entry, std::unique_ptr<IJobLogon> logon = nullptr);
  ~CSheetEditJob() override;

  // OK: the tabs' applies, then the job stored; false keeps the sheet open (a tab's message or the
  // save's reason was shown).
  bool ApplyEditedJob();

  JobDefinition& EditedJob() { return edited_; }
  CPageEditJobName* NamePage() { return name_; }
  CPageEditJobStatusMailboxes* MailboxesPage() { return mailboxes_; }
  CPageEditJobItemFilter* FilterPage() { return filter_; }
  CPageEditJobSettings* SettingsPage() { return settings_; }
  CPageEditJobScheduler* SchedulePage() { return schedule_; }

 private:
  ST_JOB_NAME& entry_;
  JobDefinition edited_;
  ScheduleRecord storedSchedule_;
  CPageEditJobName* name_;
  CPageEditJobStatusMailboxes* mailboxes_;
  CPageEditJobItemFilter* filter_;
  CPageEditJobSettings* settings_;
  CPageEditJobScheduler* schedule_;
};

// The runners the console's job list pane opens the two sheets with: the wizard answers true after
// Finish stored the job, the sheet after OK stored it.
JobSheetRunners MakeJobSheetRunners();
