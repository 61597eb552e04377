#pragma once
// The rules of the export into one live store as a wizard, without a display: the commands that
// open it with their caption and mode, the title of each mode, and whether Cancel or the window's
// close may end it while its target page logs on or its status page runs.
#include <cstdint>
#include <functional>
#include <string>

#include "restore_console/wizards/RestoreSheetFamily.h"

namespace restore {

class CExportInLiveExchangeTargetPage;

// The pages stand at fixed places: the target page activates the status page by its place and
// the status page reads the others by theirs.
inline constexpr int kLivePageSource = 0;
inline constexpr int kLivePageFilter = 1;
inline constexpr int kLivePageTarget = 2;
inline constexpr int kLivePageStatus = 3;

// A command of the folder tree or the ribbon that opens the wizard.
struct LiveWizardOpener {
  const char* caption = nullptr;  // given to the sheet's constructor; null: not such a command
  int32_t mode = 0;               // the sheet's export mode (the tree's ExportModeOfCommand)
};
LiveWizardOpener FindLiveWizardOpener(int command);

// The title a sheet of the mode shows; the caption for a mode outside 1..6.
std::string LiveExportSheetTitle(int32_t mode, const std::string& caption);

// Cancel and the window's close: true lets the wizard close. While the target page logs on (or
// the status page runs) the question is asked and the answer only stops the task: Yes stops it
// (`disableCancel` greys Cancel and Close, and the target page is marked stopped), No lets it go
// on; the wizard stays open either way. `askYesNo` is true for Yes.
bool CanCloseLiveWizard(int activePage, CExportInLiveExchangeTargetPage* targetPage,
                        const std::function<void()>& disableCancel, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string& question)>& askYesNo);

}  // namespace restore
