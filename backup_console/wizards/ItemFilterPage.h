#pragma once
// The item filter page on the kit: the third page of the create-job wizard
// (CPageCreateJobItemFilter) and the "Filter" tab of the edit-job sheet (CPageEditJobItemFilter).
// The rules are CItemFilterPageLogic's; the date and folder lists are kit grids over its rows.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <memory>

#include "backup_console/wizards/ItemFilterPageLogic.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"

class CItemFilterPageBase : public ui::KitPage, public IWizardPageView {
 public:
  explicit CItemFilterPageBase(JobSource job) : job_(std::move(job)) {}
  void ShowMessage(const std::string& text) override;
  void OnCreate() override;

  CItemFilterPageLogic& Logic() { return logic_; }
  wxCheckBox* ClassBox() { return classBox_; }
  wxCheckBox* DateBox() { return dateBox_; }
  wxCheckBox* FolderBox() { return folderBox_; }
  wxTextCtrl* ClassText() { return classText_; }
  wxTextCtrl* FolderText() { return folderText_; }
  ui::DatePicker* FromPicker() { return from_; }
  ui::DatePicker* ToPicker() { return to_; }
  ui::ReportGrid* DateList() { return dateList_; }
  ui::ReportGrid* FolderList() { return folderList_; }
  wxChoice* ClassChoice() { return classChoice_; }
  wxChoice* DateChoice() { return dateChoice_; }
  wxChoice* FolderChoice() { return folderChoice_; }

  // The handlers of the boxes and buttons, as a click runs them.
  void OnMessageClassCheck();
  void OnDateRangeCheck();
  void OnSkipFolderCheck();
  void OnAddMessageClass();
  void OnAddDateRange();
  void OnRemoveDateRange();
  void OnAddFolder();
  void OnRemoveFolder();

 protected:
  // Reads the controls into the logic and writes the filter of the job; 0 or -1.
  int WriteToJob(JobDefinition& job);
  void ShowLogic();  // every control from the logic (a loaded filter)
  void ShowRows();   // the two lists from the logic's rows; typed texts stay as they are
  void EnableControls();

  JobSource job_;
  CItemFilterPageLogic logic_;
  COleDateTime pickerStart_ = COleDateTime::GetCurrentTime();
  wxCheckBox* classBox_ = nullptr;
  wxCheckBox* dateBox_ = nullptr;
  wxCheckBox* folderBox_ = nullptr;
  wxTextCtrl* classText_ = nullptr;
  wxButton* addClass_ = nullptr;
  wxChoice* classChoice_ = nullptr;
  ui::DatePicker* from_ = nullptr;
  ui::DatePicker* to_ = nullptr;
  wxButton* addDate_ = nullptr;
  wxButton* removeDate_ = nullptr;
  wxChoice* dateChoice_ = nullptr;
  ui::ReportGrid* dateList_ = nullptr;
  wxTextCtrl* folderText_ = nullptr;
  wxButton* addFolder_ = nullptr;
  wxButton* removeFolder_ = nullptr;
  wxChoice* folderChoice_ = nullptr;
  ui::ReportGrid* folderList_ = nullptr;
};

class CPageCreateJobItemFilter : public CItemFilterPageBase {
 public:
  using CItemFilterPageBase::CItemFilterPageBase;
  ui::WizardMove OnWizardNext() override;
};

class CPageEditJobItemFilter : public CItemFilterPageBase {
 public:
  // `shown`: the stored job the tab shows once when it is first made.
  CPageEditJobItemFilter(JobSource shown) : CItemFilterPageBase(std::move(shown)) {}
  void OnCreate() override;
  // 1 written into `edited`, -1 refused. The sheet asks only a tab that was shown; one that was
  // not writes nothing and answers 1, so the job keeps its stored filter.
  int ApplyToJob(JobDefinition& edited);
};
