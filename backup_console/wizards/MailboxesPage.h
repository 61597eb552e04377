#pragma once
// The job wizards' mailboxes page on the kit: the header strip with its three commands over the
// check-box grid, bound to CMailboxesPageLogic. CPageCreateJobStatusMailboxes is the create-job
// wizard's "Select Mailboxes" step, CPageEditJobStatusMailboxes the edit-job sheet's "Mailboxes" tab.
#include <functional>
#include <memory>
#include <string>

#include "backup_console/wizards/MailboxesPageLogic.h"
#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/Sheets.h"

class InfoBoxPanel;

class CMailboxesPageBase : public ui::KitPage, private IMailboxesPageHost {
 public:
  CMailboxesPageLogic& Logic() { return *logic_; }
  ui::CCheckBoxBCGPGridCtrl& Grid() { return *grid_; }
  InfoBoxPanel& Strip() { return *strip_; }
  // The page's window and controls exist (the page was shown once).
  bool HasWindow() const { return grid_ != nullptr; }

  // Called by the job's save after the job file and the job list were written (nothing while the
  // page was never shown). False when the mailbox cache could not be saved; the page said why.
  bool RecordJobAssociations(const std::string& jobId);

  void OnCreate() override;

 protected:
  explicit CMailboxesPageBase(CMailboxesPageLogic::Kind kind);
  ~CMailboxesPageBase() override;

 private:
  void ShowCsvMessage(const std::string& text) override;
  bool ChooseCsvFile(bool save, std::string& path) override;
  bool ConfirmCsvReplace(const std::string& path) override;
  void ShowMessage(const std::string& text) override;
  bool RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) override;
  bool RunAddMailboxDialog(ST_PROJECT_NAME& project) override;
  void EnsureSchedulerRunning() override;
  void CommandStatesChanged() override;
  void GridListed() override;

  std::shared_ptr<ui::GridModel> model_;
  std::unique_ptr<CMailboxesPageLogic> logic_;
  ui::CCheckBoxBCGPGridCtrl* grid_ = nullptr;
  InfoBoxPanel* strip_ = nullptr;
};

class CPageCreateJobStatusMailboxes : public CMailboxesPageBase {
 public:
  // `job` gives the definition the wizard builds (held by its name page) when the page is entered.
  explicit CPageCreateJobStatusMailboxes(std::function<JobDefinition*()> job);
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  ui::WizardMove OnWizardBack() override;

 private:
  std::function<JobDefinition*()> job_;
};

class CPageEditJobStatusMailboxes : public CMailboxesPageBase {
 public:
  // `source` is the job as the sheet read it, `target` the sheet's copy that apply rebuilds.
  CPageEditJobStatusMailboxes(JobDefinition* source, JobDefinition* target);
  void OnCreate() override;
  // 1 when the job's mailbox list was rebuilt, -1 after the message; the sheet calls it only when
  // the page has a window.
  int ApplyToJob(JobDefinition& job);

 private:
  JobDefinition* source_;
  JobDefinition* target_;
};
