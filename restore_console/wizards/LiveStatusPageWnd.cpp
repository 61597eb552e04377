/*
 * Puts the live status page on screen with wxWidgets and connects it to the page logic. OnCreate
 * builds the controls and the end window, OnSetActive starts the run once, and the worker's
 * completion message reaches OnExportComplete through that window. The end text can come from the
 * completion itself or from an answered stop question, and both ways lead to EndRun. ShowButtons
 * copies the logic's button state to the sheet after each step that may change it.
 */
#include "restore_console/wizards/LiveStatusPageWnd.h"

#include <wx/sizer.h>

#include "common/html/HtmlReportWriter.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/wizards/SourceFolderTree.h"

namespace restore {

CLiveStatusPageWnd::CLiveStatusPageWnd(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply, InputsFn inputs)
    : logic_(kinds, std::move(apply)),
      inputs_(std::move(inputs)),
      statusText_(std::make_shared<ui::SharedText>(CExportInLiveExchangeStatusPage::InitialStatusText())) {}

// The logic goes first: a run still going is stopped and waited for while the grid still exists.
CLiveStatusPageWnd::~CLiveStatusPageWnd() = default;

win::LRESULT CLiveStatusPageWnd::EndWindow::WindowProc(win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == WM_EXPORT_COMPLETE) page_.OnExportComplete();
  // Every message gets 0, and none is passed on to a default handler.
  return 0;
}

void CLiveStatusPageWnd::OnCreate() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  grid_ = new ui::ReportGrid(this, 1);
  logic_.SetUpGrid(grid_->Model());
  grid_->SetMinSize(wxSize(560, 280));
  sizer->Add(grid_, 1, wxEXPAND | wxALL, 8);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new ui::SharedLabel(this, 1071, statusText_), 1, wxALIGN_BOTTOM);
  saveReport_ = new wxButton(this, 1094, kStatusSaveReport);
  bottom->Add(saveReport_, 0, wxALIGN_BOTTOM);
  sizer->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizer(sizer);
  saveReport_->Enable(false);
  saveReport_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveReport(); });
  // The end window has to exist before OnSetActive hands its handle to the run as the address for
  // the completion message.
  endWindow_.Create();
}

void CLiveStatusPageWnd::OnSetActive() {
  if (logic_.GetState() != CExportInLiveExchangeStatusPage::State::Created) return;  // one run per wizard
  const LiveStatusInputs inputs = inputs_ ? inputs_() : LiveStatusInputs();
  if (inputs.SourceTree != nullptr) {
    const ui::TreeModel& tree = inputs.SourceTree->Tree();
    // The text is kept now because the report is saved later, when only this copy is used for its
    // heading.
    topNodeText_ = tree.GetItemText(tree.GetRootItem());
  }
  std::string reason;
  const bool started = logic_.StartRun(
      inputs, grid_->Model(), *statusText_, endWindow_.m_hWnd,
      MakeUiThreadPrompt([this](const std::string& text, const std::string& caption, ui::MsgButtons buttons) {
        return ui::MessageBox(this, text, caption, buttons);
      }),
      reason);
  if (!started) {
    // A refused start ends like a finished run: buttons are refreshed, the reason is shown and
    // onRunEnded is called.
    EndRun(reason);
    return;
  }
  ShowButtons();
}

void CLiveStatusPageWnd::SetStopProcessFlag(int state) {
  logic_.SetStopProcessFlag(state);
  // If the run completed while the stop question was open, its end text was held back, and this is
  // where it gets shown.
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CLiveStatusPageWnd::StopProcess() {
  logic_.StopRun();
  ShowButtons();
  const std::string deferred = logic_.TakeDeferredEndText();
  if (!deferred.empty()) EndRun(deferred);
}

void CLiveStatusPageWnd::OnExportComplete() {
  const std::string text = logic_.OnExportComplete(grid_->Model());
  if (!text.empty()) EndRun(text);  // else the open stop question's answer ends the run
}

void CLiveStatusPageWnd::EndRun(const std::string& text) {
  // The buttons are refreshed before the message box, so the page already shows the finished state
  // behind it. onRunEnded follows once the box has returned.
  ShowButtons();
  ui::MessageBox(wxGetActiveWindow() ? wxGetActiveWindow() : this, text);
  if (onRunEnded) onRunEnded(text);
}

void CLiveStatusPageWnd::ShowButtons() {
  const StatusPageButtons buttons = logic_.Buttons();
  // Without a sheet only the page's own report button is updated.
  if (ui::WizardSheet* sheet = GetWizard()) {
    sheet->PostWizardButtons(buttons.finishEnabled ? ui::PSWIZB_FINISH : ui::PSWIZB_DISABLEDFINISH);
    sheet->Controller().SetCancelText(buttons.cancelText);
    sheet->Controller().EnableCancel(buttons.cancelEnabled);
    sheet->Controller().EnableClose(buttons.closeEnabled);
    sheet->Controller().FlushPosted();
  }
  saveReport_->Enable(buttons.saveReportEnabled);
}

void CLiveStatusPageWnd::OnSaveReport() {
  CHtmlReportWriter writer;
  for (int column : logic_.ReportColumns()) writer.AddReportColumn(column);
  for (const std::string& heading : logic_.ReportHeadings(topNodeText_, statusText_->Get())) writer.AddSubHeading(heading);
  // The title takes the time of saving, so saving the same run twice gives two different times.
  writer.SaveGridReport(this, grid_->Model(), logic_.ReportTitle(COleDateTime::GetCurrentTime()), -1);
}

}  // namespace restore
