#pragma once
// The status page on the kit: the last page of the create-job wizard (CPageCreateJobStatus). It
// shows the finished job in the job property list and on Finish stores it through CJobFinish,
// which asks the mailboxes page to record the job only after the job file and the job list were
// both written.
#include <functional>

#include "backup_console/jobsave/JobFinish.h"
#include "backup_console/wizards/WizardPageView.h"
#include "platform/ui/wx/Sheets.h"

class CRidadoJobPropList;

class CPageCreateJobStatus : public ui::KitPage {
 public:
  CPageCreateJobStatus(JobSource job, RecordJobAssociationsFn recordAssociations)
      : job_(std::move(job)), record_(std::move(recordAssociations)) {}
  // The caller's entry, filled after a successful Finish.
  void SetCallerEntry(ST_JOB_NAME* entry) { entry_ = entry; }
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardBack() override;
  // False keeps the wizard open; the reason was shown.
  bool OnWizardFinish() override;
  CRidadoJobPropList* PropertyList() { return list_; }

 private:
  JobSource job_;
  RecordJobAssociationsFn record_;
  ST_JOB_NAME* entry_ = nullptr;
  CRidadoJobPropList* list_ = nullptr;
};
