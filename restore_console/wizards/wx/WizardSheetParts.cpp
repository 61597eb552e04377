/*
 * Builds the run status page's controls and switches a wizard sheet between its idle, busy and
 * stopping states. A task page greys itself through SetTaskPageIdle, a confirmed stop is shown by
 * ShowSheetStopRequested, and the worker's questions come back through MakePagePrompt. An export
 * run's host is either told to stop or left to finish, and in both cases it is destroyed only
 * after its wait has returned. The functions keep no state of their own and work on the page, host
 * and control passed in.
 */
#include "restore_console/wizards/wx/WizardSheetParts.h"

#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/SmallControls.h"

namespace restore {

wxSizer* ControlRow(std::initializer_list<std::pair<wxWindow*, int>> items) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& [window, proportion] : items) row->Add(window, proportion, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  return row;
}

// A page that sits in no wizard is only enabled or disabled. A button mask of 0 leaves neither
// Back nor Next usable.
void SetTaskPageIdle(ui::KitPage& page, bool idle) {
  page.Enable(idle);
  if (ui::WizardSheet* sheet = page.GetWizard()) {
    ui::WizardController& controller = sheet->Controller();
    controller.SetWizardButtons(idle ? (ui::PSWIZB_BACK | ui::PSWIZB_NEXT) : 0);
    controller.SetCancelText(idle ? kStatusCancelText : kStatusStopText);
    controller.EnableCancel(true);
    controller.EnableClose(true);
  }
}

void ShowSheetStopRequested(ui::WizardSheet& sheet) {
  sheet.Controller().SetCancelText(kStatusCancelText);
  sheet.Controller().EnableCancel(false);
  sheet.Controller().EnableClose(false);
}

// The prompt holds the bare `page` pointer, so the page must outlive any worker that may still ask
// through it.
WorkerPrompt MakePagePrompt(wxWindow* page) {
  return MakeUiThreadPrompt([page](const std::string& text, const std::string& caption, ui::MsgButtons buttons) {
    return ui::MessageBox(page, text, caption, buttons);
  });
}

RunStatusControls MakeRunStatusControls(wxWindow* page, int gridId,
                                        const std::function<void(ui::GridModel&)>& setUpGrid,
                                        const std::shared_ptr<ui::SharedText>& statusText,
                                        const std::shared_ptr<ui::SharedText>& attachmentText, bool stackedLines,
                                        std::function<void()> onSaveReport) {
  RunStatusControls controls;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  controls.grid = new ui::ReportGrid(page, gridId);
  if (setUpGrid) setUpGrid(controls.grid->Model());
  controls.grid->SetMinSize(wxSize(560, 280));
  sizer->Add(controls.grid, 1, wxEXPAND | wxALL, 8);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  if (stackedLines) {
    auto* lines = new wxBoxSizer(wxVERTICAL);
    if (attachmentText) lines->Add(new ui::SharedLabel(page, 1072, attachmentText), 0, wxBOTTOM, 4);
    lines->Add(new ui::SharedLabel(page, 1071, statusText));
    bottom->Add(lines, 1, wxALIGN_BOTTOM);
  } else {
    bottom->Add(new ui::SharedLabel(page, 1071, statusText), 1, wxALIGN_BOTTOM);
  }
  controls.saveReport = new wxButton(page, 1094, kStatusSaveReport);
  bottom->Add(controls.saveReport, 0, wxALIGN_BOTTOM);
  sizer->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  page->SetSizer(sizer);
  controls.saveReport->Enable(false);
  // The handler owns its copy of the callback, which therefore outlives this call; with an empty
  // callback the click does nothing.
  controls.saveReport->Bind(wxEVT_BUTTON, [onSaveReport = std::move(onSaveReport)](wxCommandEvent&) {
    if (onSaveReport) onSaveReport();
  });
  return controls;
}

void ShowRunSheetButtons(ui::KitPage& page, bool finishEnabled, const std::string& cancelText, bool cancelEnabled,
                         bool closeEnabled) {
  if (ui::WizardSheet* sheet = page.GetWizard()) {
    sheet->PostWizardButtons(finishEnabled ? ui::PSWIZB_FINISH : ui::PSWIZB_DISABLEDFINISH);
    sheet->Controller().SetCancelText(cancelText);
    sheet->Controller().EnableCancel(cancelEnabled);
    sheet->Controller().EnableClose(closeEnabled);
    // Comes last because the Finish state above was only posted.
    sheet->Controller().FlushPosted();
  }
}

void ShowRunSheetButtons(ui::KitPage& page, const StatusPageButtons& buttons) {
  ShowRunSheetButtons(page, buttons.finishEnabled, buttons.cancelText, buttons.cancelEnabled, buttons.closeEnabled);
}

void StopAndReleaseRunHost(std::unique_ptr<CThreadExportPSTMultiple>& host,
                           const std::shared_ptr<CExportRunControl>& control) {
  if (!host) return;
  if (control) {
    // The stop must be told before the wait, which has no time limit and would otherwise last
    // until the run ended by itself.
    control->SetStopProcessFlag(kRunStateStop);
    control->RequestWorkerStop();
  }
  host->Wait(win::INFINITE, true);
  host.reset();
}

void ReleaseEndedRunHost(std::unique_ptr<CThreadExportPSTMultiple>& host, std::shared_ptr<CExportRunControl>& control) {
  if (host) {
    host->Wait(win::INFINITE, true);
    host.reset();
  }
  // Let go even when there was no host; StopAndReleaseRunHost, by contrast, leaves the caller's
  // control in place.
  control.reset();
}

void ShowRunEnd(wxWindow* page, const std::string& text, const std::function<void(const std::string&)>& onRunEnded) {
  // The box is answered first, so `onRunEnded` hears of the end only once the user has closed it.
  ui::MessageBox(wxGetActiveWindow() ? wxGetActiveWindow() : page, text);
  if (onRunEnded) onRunEnded(text);
}

}  // namespace restore
