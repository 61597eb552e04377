#pragma once
// The PST merge wizard on the kit: its three pages and the sheet. The rules are MergeWizard.h's
// plain classes; the run is the merge worker on the run host. The status page starts the run as
// it shows, shows the worker's grid, labels and progress, and at the end says how it went.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/merge/wizard/MergeWizard.h"
#include "restore_console/wizards/PageNoticeWindow.h"

namespace restore {

class CPSTFilesSourceSelectionPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;

  CPSTFilesSourceSelectionPage* Logic() { return logic_.get(); }
  ui::ReportGrid* Grid() { return grid_; }
  wxButton* RemoveButton() { return remove_; }
  wxButton* RemoveAllButton() { return removeAll_; }
  void OnAdd();
  void OnSearch();
  void OnRemove();
  void OnRemoveAll();
  void UpdateButtons();

 private:
  std::unique_ptr<CPSTFilesSourceSelectionPage> logic_;
  ui::ReportGrid* grid_ = nullptr;
  wxButton* remove_ = nullptr;
  wxButton* removeAll_ = nullptr;
};

class CPSTFilesMergeOptionsPageWnd : public ui::KitPage, public IRestorePageView {
 public:
  CPSTFilesMergeOptionsPageWnd() : logic_(*this) {}
  void ShowMessage(const std::string& text) override;
  void OnCreate() override;
  ui::WizardMove OnWizardNext() override;

  CPSTFilesMergeOptionsPage& Logic() { return logic_; }
  wxRadioButton* ModeRadio(int mode) { return modes_[mode]; }
  wxCheckBox* DuplicatesBox() { return duplicates_; }
  wxCheckBox* DeletedBox() { return deleted_; }
  wxTextCtrl* FolderEdit() { return folder_; }
  wxTextCtrl* FileNameEdit() { return fileName_; }
  wxTextCtrl* StoreNameEdit() { return storeName_; }
  void OnMode(int mode);
  void OnBrowse();

 private:
  void ReadControls();
  void ShowControls();
  CPSTFilesMergeOptionsPage logic_;
  wxRadioButton* modes_[3] = {};
  wxTextCtrl* folder_ = nullptr;
  wxTextCtrl* fileName_ = nullptr;
  wxTextCtrl* storeName_ = nullptr;
  wxCheckBox* duplicates_ = nullptr;
  wxCheckBox* deleted_ = nullptr;
};

class CPSTFilesMergeStatusPageWnd : public ui::KitPage, public IRestoreStatusPage {
 public:
  CPSTFilesMergeStatusPageWnd();
  ~CPSTFilesMergeStatusPageWnd() override;

  void OnCreate() override;
  void OnSetActive() override;
  int IsProcessComplete() const override { return logic_.IsProcessComplete(); }
  void SetStopProcessFlag(int state) override { logic_.SetStopState(state); }
  void StopProcess() override;
  void OnExportReport();

  CPSTFilesMergeStatusPage& Logic() { return logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  wxButton* ExportReportButton() { return exportReport_; }
  wxGauge* FileProgress() { return fileProgress_; }
  std::string TargetText() const { return target_->Get(); }
  // Told, after the end's message box, with the end text (the tests wait for it).
  std::function<void(const std::string&)> onRunEnded;
  // Where the sources and options come from; the sheet sets them.
  std::function<std::vector<std::string>()> sourceFiles;
  const ST_PST_MERGE_OPTIONS* options = nullptr;

 private:
  bool StartRun();
  void OnMergeEnd();
  void ShowButtons();
  void ShowProgress();

  CPSTFilesMergeStatusPage logic_;
  CExportWorkerKinds kinds_;
  std::shared_ptr<ui::SharedText> currentFile_;
  std::shared_ptr<ui::SharedText> target_;
  std::shared_ptr<CMergeProgress> progress_;
  std::shared_ptr<CMergeRunOutcome> outcome_;
  std::unique_ptr<CThreadExportPSTMultiple> host_;
  std::shared_ptr<CExportRunControl> control_;
  CPageNoticeWindow endWindow_{WM_EXPORT_COMPLETE, [this] { OnMergeEnd(); }};
  ui::ReportGrid* grid_ = nullptr;
  wxGauge* fileProgress_ = nullptr;
  wxGauge* folderProgress_ = nullptr;
  wxButton* exportReport_ = nullptr;
  wxTimer progressTimer_;
};

// The wizard: sources, options, status. Cancel and the window's close ask before a running merge
// is left.
class CPSTFilesMergeSheet : public ui::WizardSheet {
 public:
  explicit CPSTFilesMergeSheet(wxWindow* parent = nullptr, const std::string& caption = kMergeSheetCaption);
  CPSTFilesSourceSelectionPageWnd* SourcePage() { return source_; }
  CPSTFilesMergeOptionsPageWnd* OptionsPage() { return options_; }
  CPSTFilesMergeStatusPageWnd* StatusPage() { return status_; }

 private:
  CPSTFilesSourceSelectionPageWnd* source_;
  CPSTFilesMergeOptionsPageWnd* options_;
  CPSTFilesMergeStatusPageWnd* status_;
};

// Command 32957: the wizard, shown modally.
void RunMergeWizard();

}  // namespace restore
