#pragma once
// What the pages of the restore wizards on the kit share with their sheet: the busy switch of a
// page whose Next runs a background task, the sheet's state once a stop was confirmed, the worker's
// message boxes over a page, and the run status page's grid, status line, "Save Report", buttons
// and end message. The texts and the states come from each page's plain class.
#include <wx/button.h>
#include <wx/window.h>

#include <wx/sizer.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Sheets.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/wizards/ExportStatusPages.h"

namespace restore {

// A row of a page's controls, each with its proportion, centred on the row's middle and 6 pixels
// apart.
wxSizer* ControlRow(std::initializer_list<std::pair<wxWindow*, int>> items);

// The page, Back and Next on or off while its task runs; Cancel reads "Cancel" when on and "Stop"
// when off; Cancel and the window's close stay enabled.
void SetTaskPageIdle(ui::KitPage& page, bool idle);
// After a confirmed stop: Cancel reads "Cancel" again, and Cancel and the window's close are greyed
// until the task's end.
void ShowSheetStopRequested(ui::WizardSheet& sheet);

// The worker's message boxes, shown on the user-interface thread over `page`.
WorkerPrompt MakePagePrompt(wxWindow* page);

// A status page's controls, made on `page` in this order: the grid (`gridId`, 560 by 280 at the
// least, its columns from `setUpGrid`), then below it the lines and "Save Report" (1094), disabled,
// whose click calls `onSaveReport`. With `stackedLines` the lines stand in a column at their own
// width: the attachment line (1072, when `attachmentText` is given) over the status line (1071);
// else the status line alone takes the row's width (and there is no attachment line).
struct RunStatusControls {
  ui::ReportGrid* grid = nullptr;
  wxButton* saveReport = nullptr;
};
RunStatusControls MakeRunStatusControls(wxWindow* page, int gridId,
                                        const std::function<void(ui::GridModel&)>& setUpGrid,
                                        const std::shared_ptr<ui::SharedText>& statusText,
                                        const std::shared_ptr<ui::SharedText>& attachmentText, bool stackedLines,
                                        std::function<void()> onSaveReport);

// A status page's buttons on its sheet: Finish enabled or greyed, Cancel's text and state and the
// window's close, posted and then shown at once.
void ShowRunSheetButtons(ui::KitPage& page, bool finishEnabled, const std::string& cancelText, bool cancelEnabled,
                         bool closeEnabled);
// The same from a status page's buttons (Save Report stays the page's own).
void ShowRunSheetButtons(ui::KitPage& page, const StatusPageButtons& buttons);

// The run host of a status page that is going away mid-run (the program ends): the run is told to
// stop (when it has its control) and waited for, with this thread's messages handled meanwhile, so
// no worker is left writing into a grid that is gone. Nothing when there is no host.
void StopAndReleaseRunHost(std::unique_ptr<CThreadExportPSTMultiple>& host,
                           const std::shared_ptr<CExportRunControl>& control);
// The run host after its end notice: every thread of the run has ended but the host's last steps,
// which are waited for with this thread's messages handled meanwhile, so that nothing it may still
// send waits on us. Then the host and the control are let go.
void ReleaseEndedRunHost(std::unique_ptr<CThreadExportPSTMultiple>& host, std::shared_ptr<CExportRunControl>& control);

// The run's end text in a message box over the active window (over `page` when there is none),
// then told to `onRunEnded` when it is set.
void ShowRunEnd(wxWindow* page, const std::string& text, const std::function<void(const std::string&)>& onRunEnded);

}  // namespace restore
