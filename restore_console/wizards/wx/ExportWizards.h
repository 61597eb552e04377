#pragma once
// The three restore wizards on the kit: the target pages of export into PST files, save items as
// files and save attachments as files, and the sheets that put source folders, filter, target and
// status in a row. The rules are the plain classes' (ExportTargetPages.h, RestoreSheetFamily.h);
// these windows only bind them to widgets.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/wizards/ExportStatusPages.h"
#include "restore_console/wizards/ExportTargetPages.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/RestoreSheetFamily.h"
#include "restore_console/wizards/wx/WizardPages.h"

class CRidadoGroupStatic;

namespace restore {

// Enables a page's date list (1067) exactly while its "Message Date" box (1066) is checked; the
// save pages and the item-list save dialogs share it.
void UpdateDateFormatCombo(wxWindow* dialog);

class CExportTargetPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  // Read on every activation: whether folders of more than one source are checked.
  std::function<bool()> multipleSourcesChecked;

  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;

  CExportTargetPage& Logic() { return logic_; }
  wxRadioButton* ExistingRadio() { return existingRadio_; }
  wxRadioButton* NewRadio() { return newRadio_; }
  wxCheckBox* PasswordBox() { return passwordBox_; }
  wxTextCtrl* PasswordEdit() { return password_; }
  wxCheckBox* SplitBox() { return splitBox_; }
  wxTextCtrl* SplitSizeEdit() { return splitSize_; }
  wxChoice* SplitUnitList() { return splitUnit_; }
  wxButton* ExistingBrowse() { return existingBrowse_; }
  wxButton* FolderBrowse() { return folderBrowse_; }
  wxCheckBox* UnicodeBox() { return unicode_; }
  void OnExistingMode();
  void OnNewMode();
  void OnPasswordBox();
  void OnSplitBox();
  void OnBrowseExisting();
  void OnBrowseFolder();

 private:
  void ReadControls();
  void ShowFields();
  void ShowControls();
  CExportTargetPage logic_;
  CRidadoGroupStatic* existingGroup_ = nullptr;  // 1161, radio 1074 on its caption line
  CRidadoGroupStatic* newGroup_ = nullptr;       // 1162, radio 1075 on its caption line
  wxRadioButton* existingRadio_ = nullptr;
  wxRadioButton* newRadio_ = nullptr;
  wxTextCtrl* existingPath_ = nullptr;
  wxButton* existingBrowse_ = nullptr;
  wxTextCtrl* folder_ = nullptr;
  wxButton* folderBrowse_ = nullptr;
  wxCheckBox* unicode_ = nullptr;
  wxCheckBox* passwordBox_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxCheckBox* splitBox_ = nullptr;
  wxTextCtrl* splitSize_ = nullptr;
  wxChoice* splitUnit_ = nullptr;
};

// What the two save pages share: the target folder and the folder hierarchy group.
class CHierarchyTargetPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override;
  wxTextCtrl* FolderEdit() { return folder_; }
  wxCheckBox* FolderNameBox() { return folderName_; }
  wxCheckBox* MessageDateBox() { return messageDate_; }
  wxChoice* DateFormatList() { return dateFormats_; }
  wxTextCtrl* DatePreviewEdit() { return preview_; }
  void OnBrowseFolder();
  void OnMessageDateBox();
  void UpdateDatePreview();

 protected:
  explicit CHierarchyTargetPageWnd(CFolderHierarchyGroup& group) : group_(group) {}
  // The "Select Target" box; then the hierarchy box, with `subjectBox` between its two boxes
  // when the page has one.
  wxSizer* MakeTargetGroup();
  wxSizer* MakeHierarchyGroup(wxCheckBox** subjectBox);
  void ReadHierarchy();
  void ShowHierarchy();

 private:
  CFolderHierarchyGroup& group_;
  wxTextCtrl* folder_ = nullptr;
  wxCheckBox* folderName_ = nullptr;
  wxCheckBox* messageDate_ = nullptr;
  wxChoice* dateFormats_ = nullptr;
  wxTextCtrl* preview_ = nullptr;
};

class CSaveTargetPageWnd : public CHierarchyTargetPageWnd {
 public:
  CSaveTargetPageWnd() : CHierarchyTargetPageWnd(logic_) {}
  void OnCreate() override;
  ui::WizardMove OnWizardNext() override;
  CSaveTargetPage& Logic() { return logic_; }
  wxChoice* SaveTypeList() { return saveTypes_; }

 private:
  CSaveTargetPage logic_;
  wxChoice* saveTypes_ = nullptr;
};

class CSaveAttachTargetPageWnd : public CHierarchyTargetPageWnd {
 public:
  CSaveAttachTargetPageWnd() : CHierarchyTargetPageWnd(logic_) {}
  void OnCreate() override;
  ui::WizardMove OnWizardNext() override;
  CSaveAttachTargetPage& Logic() { return logic_; }
  wxCheckBox* SubjectBox() { return subject_; }

 private:
  CSaveAttachTargetPage logic_;
  wxCheckBox* subject_ = nullptr;
};

// The last page of each sheet: it starts and shows the run, and answers the sheet's stop question.
class CRestoreStatusPageWnd : public ui::KitPage, public IRestoreStatusPage {};

// Sets a worker's options; the caller that joins the worker kinds knows their classes. False
// when the worker is not of the kind the options are for (the run is then not started).
using ApplyRunOptions = std::function<bool(CExportWorkerDialog& worker, const RestoreRunOptions& options)>;

// The status page of each of the three wizards: the moment it becomes active it starts the run of
// its kind through the run host, lends the worker its grid, status line (and attachment line),
// and its window for the end notice; it turns Cancel into "Stop", and at the end says how the run
// went, offers Finish and "Save Report".
class CRunStatusPageWnd : public CRestoreStatusPageWnd {
 public:
  CRunStatusPageWnd(RestoreSheetKind kind, const CExportWorkerKinds& kinds, ApplyRunOptions apply);
  ~CRunStatusPageWnd() override;

  void OnCreate() override;
  void OnSetActive() override;
  int IsProcessComplete() const override { return logic_.IsProcessComplete(); }
  void SetStopProcessFlag(int state) override;
  void StopProcess() override;
  void OnSaveReport();

  CRestoreStatusPage& Logic() { return logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  wxButton* SaveReportButton() { return saveReport_; }
  std::string StatusText() const { return statusText_->Get(); }
  std::string AttachmentText() const { return attachText_->Get(); }
  // Told, after the end's message box, with the end text (the tests wait for it).
  std::function<void(const std::string&)> onRunEnded;

 private:
  bool StartRun();
  void OnExportComplete();
  void EndRun(const std::string& text);
  void ShowButtons();

  CRestoreStatusPage logic_;
  CExportWorkerKinds kinds_;
  ApplyRunOptions apply_;
  std::shared_ptr<ui::SharedText> statusText_;
  std::shared_ptr<ui::SharedText> attachText_;
  std::unique_ptr<CThreadExportPSTMultiple> host_;
  std::shared_ptr<CExportRunControl> control_;
  CPageNoticeWindow endWindow_{WM_EXPORT_COMPLETE, [this] { OnExportComplete(); }};
  ui::ReportGrid* grid_ = nullptr;
  wxButton* saveReport_ = nullptr;
};

// The sheet family: source folders, filter, the kind's target page and the given status page, in
// this order; the sheet owns them. Cancel and the window's close ask before a running restore is
// left (ConfirmStopOnClose).
class CRestoreWizardSheet : public ui::WizardSheet {
 public:
  CSourceFolderPageWnd* SourcePage() { return source_; }
  CSourceFilterPageWnd* FilterPage() { return filter_; }
  CRestoreStatusPageWnd* StatusPage() { return status_; }
  // What the status page copies into its worker.
  RestoreRunOptions RunOptions();

 protected:
  virtual void FillTargetOptions(RestoreRunOptions& options) = 0;
  ui::KitPage* TargetBase() { return target_; }

  CRestoreWizardSheet(RestoreSheetKind kind, IRestoreFrame* frame, ui::TreeModel* mainTree, ui::KitPage* target,
                      CRestoreStatusPageWnd* status, RunCustomFolderSelection customDialog,
                      const std::string& caption);

 private:
  CSourceFolderPageWnd* source_;
  CSourceFilterPageWnd* filter_;
  ui::KitPage* target_;
  CRestoreStatusPageWnd* status_;
};

class CExportSheet : public CRestoreWizardSheet {
 public:
  CExportSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
               RunCustomFolderSelection customDialog = nullptr, const std::string& caption = kRestoreSheetCaption);
  CExportTargetPageWnd* TargetPage() { return target_; }

 private:
  void FillTargetOptions(RestoreRunOptions& options) override;
  CExportTargetPageWnd* target_;
};

class CSaveSheet : public CRestoreWizardSheet {
 public:
  // `initialSaveType` is the opener's preset (PresetSaveTypeOfCommand).
  CSaveSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status, int initialSaveType,
             const std::string& caption = kRestoreSheetCaption);
  CSaveTargetPageWnd* TargetPage() { return target_; }

 private:
  void FillTargetOptions(RestoreRunOptions& options) override;
  CSaveTargetPageWnd* target_;
};

class CSaveAttachSheet : public CRestoreWizardSheet {
 public:
  CSaveAttachSheet(IRestoreFrame* frame, ui::TreeModel* mainTree, CRestoreStatusPageWnd* status,
                   const std::string& caption = kRestoreSheetCaption);
  CSaveAttachTargetPageWnd* TargetPage() { return target_; }

 private:
  void FillTargetOptions(RestoreRunOptions& options) override;
  CSaveAttachTargetPageWnd* target_;
};

}  // namespace restore
