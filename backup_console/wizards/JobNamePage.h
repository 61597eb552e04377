#pragma once
// The job name page on the kit: the first page of the create-job wizard (CPageCreateJobName,
// which owns the job the wizard builds) and the first tab of the edit-job sheet (CPageEditJobName).
// The rules are CJobNamePageLogic's; this binds them to the controls.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "backup_console/wizards/JobNamePageLogic.h"
#include "platform/ui/wx/Sheets.h"

class CJobNamePageBase : public ui::KitPage, public IWizardPageView {
 public:
  // `logon` is the console's Outlook session unless a test gives its own.
  explicit CJobNamePageBase(bool edit, std::unique_ptr<IJobLogon> logon = nullptr);

  void ShowMessage(const std::string& text) override;
  void SetStatus(const std::string& text) override;

  wxTextCtrl* NameField() { return name_; }
  wxListBox* ProjectList() { return projects_; }
  wxListBox* DirectoryList() { return directories_; }
  wxCheckBox* UseProfileBox() { return useProfile_; }
  wxChoice* ProfileList() { return profiles_; }
  wxStaticText* StatusLine() { return status_; }
  CJobNamePageLogic& Logic() { return logic_; }

 protected:
  void BuildControls();
  void RefreshProjects(const std::string& wanted);
  void RefreshDirectories(const std::string& wantedPath);
  void RefreshProfiles(const std::string& wanted, bool wantDefault);
  void OnUseOutlookProfile();
  JobNamePageInput ReadInput() const;

  bool edit_;
  std::unique_ptr<IJobLogon> logon_;
  CJobNamePageLogic logic_;
  bool useProfileFlag_ = false;
  wxTextCtrl* name_ = nullptr;
  wxListBox* projects_ = nullptr;
  wxListBox* directories_ = nullptr;
  wxCheckBox* useProfile_ = nullptr;
  wxChoice* profiles_ = nullptr;
  wxButton* refreshProfiles_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxCheckBox* checkConnection_ = nullptr;  // edit tab only
  wxTextCtrl* projectName_ = nullptr;      // edit tab only
};

class CPageCreateJobName : public CJobNamePageBase {
 public:
  explicit CPageCreateJobName(std::unique_ptr<IJobLogon> logon = nullptr)
      : CJobNamePageBase(false, std::move(logon)) {}
  // The job the wizard builds; every later page reaches it through this page.
  JobDefinition& Job() { return job_; }

  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;

 private:
  JobDefinition job_;
};

class CPageEditJobName : public CJobNamePageBase {
 public:
  explicit CPageEditJobName(std::unique_ptr<IJobLogon> logon = nullptr) : CJobNamePageBase(true, std::move(logon)) {}
  // The job as it was stored; the sheet loads it before the tab is shown.
  JobDefinition& StoredJob() { return stored_; }

  void OnCreate() override;
  void OnCheckConnection();
  // 1 written into `edited`, -1 refused (the message was shown).
  int ApplyToJob(JobDefinition& edited);

 private:
  JobDefinition stored_;
  bool checkConnectionFlag_ = true;
};
