#pragma once
// The schedule page on the kit: the fifth page of the create-job wizard (CPageCreateJobScheduler)
// and the "Scheduler" tab of the edit-job sheet (CPageEditJobScheduler). The page never reads the
// schedule: the editor program edits a temporary file through CDlgOpenScheduler, and leaving the
// page forward moves that file into the job's own schedule file (ApplyScheduleChoice).
#include <wx/button.h>
#include <wx/radiobut.h>

#include <functional>
#include <string>

#include "backup_console/wizards/WizardPageView.h"
#include "platform/ui/wx/Sheets.h"

class CSchedulePageBase : public ui::KitPage {
 public:
  ~CSchedulePageBase() override;
  void OnCreate() override;
  void OnRunWithoutSchedule();
  void OnUseSchedule();
  // Runs the launcher on the temporary file; a test replaces it to play the editor.
  void OnOpenScheduleEditor();
  std::function<void(const std::string& tempPath)> runEditor;

  bool ScheduleOn() const { return scheduleOn_; }
  const std::string& TempPath() const { return tempPath_; }
  wxRadioButton* WithoutScheduleButton() { return without_; }
  wxRadioButton* ScheduleButton() { return with_; }
  wxButton* EditorButton() { return editor_; }

 protected:
  explicit CSchedulePageBase(bool edit) : edit_(edit) {}
  void ShowChoice();
  // The forward step into the job's header; false after its message was shown.
  bool MoveIntoJob(JobDefinition& job);

  bool edit_;
  bool scheduleOn_ = false;
  std::string tempPath_;
  wxRadioButton* without_ = nullptr;
  wxRadioButton* with_ = nullptr;
  wxButton* editor_ = nullptr;
};

class CPageCreateJobScheduler : public CSchedulePageBase {
 public:
  explicit CPageCreateJobScheduler(JobSource job) : CSchedulePageBase(false), job_(std::move(job)) {}
  void OnCreate() override;
  ui::WizardMove OnWizardNext() override;

 private:
  JobSource job_;
};

class CPageEditJobScheduler : public CSchedulePageBase {
 public:
  // `stored`: the job as loaded, whose schedule the tab opens on.
  explicit CPageEditJobScheduler(JobSource stored) : CSchedulePageBase(true), stored_(std::move(stored)) {}
  void OnCreate() override;
  // 1 written into `edited`, 0 refused (the message was shown; the sheet shows this tab).
  int ApplyToJob(JobDefinition& edited);

 private:
  JobSource stored_;
};
