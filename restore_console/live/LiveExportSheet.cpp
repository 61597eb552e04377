/*
 * Answers how the live export wizard is named and whether it may close, in functions that keep no
 * state. What has to happen on the screen comes in as callbacks, so the rules need no window.
 */
#include "restore_console/live/LiveExportSheet.h"

#include "restore_console/live/LiveTargetPage.h"
#include "restore_console/tree/TreeCommands.h"

namespace restore {

// The logon's task states are the stop question's (AskStopRunningTask).
static_assert(kPageTaskRunning == 0 && kPageTaskAtRest == 1 && kPageTaskPaused == 2);

// The three Office 365 commands share one caption and differ only in the mode. An unknown command
// returns early with a null caption and mode 0.
LiveWizardOpener FindLiveWizardOpener(int command) {
  LiveWizardOpener opener;
  switch (command) {
    case kCmdExportLiveMailbox: opener.caption = "Export In Live Exchange"; break;
    case kCmdExportLivePublicFolder: opener.caption = "Export In Live Exchange Public Folde"; break;
    case kCmdExportLiveArchive: opener.caption = "Export In Live Exchange Archive"; break;
    case kCmdExportO365Mailbox: case kCmdExportO365PublicFolder: case kCmdExportO365Archive:
      opener.caption = "Export In Office 365";
      break;
    default: return opener;
  }
  opener.mode = ExportModeOfCommand(command);
  return opener;
}

std::string LiveExportSheetTitle(int32_t mode, const std::string& caption) {
  static const char* const kTitles[] = {
      "Export Items to Live Exchange Mailbox",       "Export Items to Live Exchange Public Folder",
      "Export Items to Live Exchange Archive Mailbox", "Export Items to Office 365 Mailbox",
      "Export Items to Office 365 Public Folder",    "Export Items to Office 365 Archive Mailbox",
  };
  // Modes count from 1 and the table from 0: mode 4 gives kTitles[3], "Export Items to Office 365
  // Mailbox", while 0 or 7 gives the caption.
  return mode >= 1 && mode <= 6 ? std::string(kTitles[mode - 1]) : caption;
}

bool CanCloseLiveWizard(int activePage, CExportInLiveExchangeTargetPage* targetPage,
                        const std::function<void()>& disableCancel, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string&)>& askYesNo) {
  if (activePage == kLivePageTarget && targetPage) {
    if (targetPage->IsPageIdle()) return true;
    // The logon thread holds its end while the question is open.
    return AskStopRunningTask(
        kRestoreStopQuestion, [targetPage](int32_t state) { targetPage->SetPageTaskState(state); },
        [targetPage, &disableCancel] {
          targetPage->DisableWizardCancel();
          // Calling an empty std::function throws, so a caller may leave this one out.
          if (disableCancel) disableCancel();
        },
        askYesNo);
  }
  if (activePage == kLivePageStatus) return ConfirmStopOnClose(true, statusPage, askYesNo);
  // The source and filter pages run no task, so the wizard may close from them at once.
  return true;
}

}  // namespace restore
