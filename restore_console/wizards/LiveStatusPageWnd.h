#pragma once
// The status page of the restore into one live store on the kit: the grid, the progress line and
// "Save Report" bound to CExportInLiveExchangeStatusPage, which starts the run when the page
// becomes active and decides the buttons, the end text and the report.
#include <wx/button.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/logic/SharedText.h"
#include "platform/ui/wx/ReportGrid.h"
#include "restore_console/wizards/ExportWizards.h"
#include "restore_console/wizards/LiveStatusPage.h"

namespace restore {

class CLiveStatusPageWnd : public CRestoreStatusPageWnd {
 public:
  // What the earlier pages give the run, asked when the page becomes active (the sheet reads its
  // pages by position and the target page's target through that page).
  using InputsFn = std::function<LiveStatusInputs()>;

  CLiveStatusPageWnd(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply, InputsFn inputs);
  ~CLiveStatusPageWnd() override;

  void OnCreate() override;
  void OnSetActive() override;
  int IsProcessComplete() const override { return logic_.IsRunFinished(); }
  void SetStopProcessFlag(int state) override;
  void StopProcess() override;
  void OnSaveReport();

  CExportInLiveExchangeStatusPage& Logic() { return logic_; }
  ui::ReportGrid* Grid() { return grid_; }
  wxButton* SaveReportButton() { return saveReport_; }
  std::string StatusText() const { return statusText_->Get(); }
  // Told, after the end's message box, with the end text (the tests wait for it).
  std::function<void(const std::string&)> onRunEnded;

 private:
  class EndWindow : public win::CMessageWindow {
   public:
    explicit EndWindow(CLiveStatusPageWnd& page) : page_(page) {}
    ~EndWindow() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

   private:
    CLiveStatusPageWnd& page_;
  };
  void OnExportComplete();
  void EndRun(const std::string& text);
  void ShowButtons();

  CExportInLiveExchangeStatusPage logic_;
  InputsFn inputs_;
  std::string topNodeText_;
  std::shared_ptr<ui::SharedText> statusText_;
  EndWindow endWindow_{*this};
  ui::ReportGrid* grid_ = nullptr;
  wxButton* saveReport_ = nullptr;
};

}  // namespace restore
