#pragma once
// The settings page on the kit: the fourth page of the create-job wizard (CPageCreateJobSettings)
// and the "Settings" tab of the edit-job sheet (CPageEditJobSettings). The rules are
// CSettingsPageLogic's.
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "backup_console/wizards/SettingsPageLogic.h"
#include "platform/ui/wx/Sheets.h"

class CSettingsPageBase : public ui::KitPage, public IWizardPageView {
 public:
  explicit CSettingsPageBase(JobSource job) : job_(std::move(job)) {}
  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  ui::WizardMove OnWizardBack() override;

  CSettingsPageLogic& Logic() { return logic_; }
  wxChoice* MailboxThreads() { return mailboxThreads_; }
  wxChoice* ItemThreads() { return itemThreads_; }
  wxChoice* Office365Attempts() { return office365_; }
  wxChoice* MapiAttempts() { return mapi_; }
  wxTextCtrl* SplitSize() { return splitSize_; }
  wxChoice* SplitUnit() { return splitUnit_; }

 protected:
  void ShowLogic();  // the controls from the logic
  void ReadControls();
  int WriteToJob(JobDefinition& job);

  JobSource job_;
  CSettingsPageLogic logic_;
  bool refill_ = true;
  wxChoice* mailboxThreads_ = nullptr;
  wxChoice* itemThreads_ = nullptr;
  wxChoice* office365_ = nullptr;
  wxChoice* mapi_ = nullptr;
  wxTextCtrl* splitSize_ = nullptr;
  wxChoice* splitUnit_ = nullptr;
};

class CPageCreateJobSettings : public CSettingsPageBase {
 public:
  using CSettingsPageBase::CSettingsPageBase;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
};

class CPageEditJobSettings : public CSettingsPageBase {
 public:
  // `stored`: the job as loaded (its settings are shown); `edited`: the sheet's copy (its mailboxes
  // give the thread list).
  CPageEditJobSettings(JobSource stored, JobSource edited)
      : CSettingsPageBase(std::move(stored)), edited_(std::move(edited)) {}
  void OnSetActive() override;
  // 1 written, -1 refused. The sheet asks only a tab that was shown; one that was not writes
  // nothing and answers 1.
  int ApplyToJob(JobDefinition& edited);

 private:
  JobSource edited_;
};
