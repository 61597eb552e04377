/*
 * Maps the commands that open a live export wizard to their modes, gives the sheet its title by
 * mode, and decides whether the sheet may close. Closing depends on the active page: a busy target
 * page asks its own question, the status page passes it on to ConfirmStopOnClose, and other pages
 * let the sheet go.
 */
#include "restore_console/wizards/LiveExportSheet.h"

#include "restore_console/wizards/LiveTargetPage.h"

namespace restore {

// The result points into a static table, so callers may keep it and must not free it; an unknown
// command gives null.
const LiveWizardOpener* FindLiveWizardOpener(int command) {
  static const LiveWizardOpener kOpeners[] = {
      {32886, "Export In Live Exchange", 1},
      {32887, "Export In Live Exchange Public Folde", 2},
      {32888, "Export In Live Exchange Archive", 3},
      {32910, "Export In Office 365", 4},
      {32911, "Export In Office 365", 5},
      {32912, "Export In Office 365", 6},
  };
  for (const LiveWizardOpener& opener : kOpeners)
    if (opener.command == command) return &opener;
  return nullptr;
}

std::string LiveExportSheetTitle(int32_t mode, const std::string& caption) {
  static const char* const kTitles[] = {
      "Export Items to Live Exchange Mailbox",       "Export Items to Live Exchange Public Folder",
      "Export Items to Live Exchange Archive Mailbox", "Export Items to Office 365 Mailbox",
      "Export Items to Office 365 Public Folder",    "Export Items to Office 365 Archive Mailbox",
  };
  // Modes count from 1 and the table from 0: mode 4 takes entry 3, the Office 365 mailbox. Other
  // modes keep the caller's caption.
  return mode >= 1 && mode <= 6 ? std::string(kTitles[mode - 1]) : caption;
}

bool CanCloseLiveWizard(int activePage, CExportInLiveExchangeTargetPage* targetPage,
                        const std::function<void()>& disableCancel, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string&)>& askYesNo) {
  if (activePage == kLivePageTarget && targetPage) {
    if (targetPage->IsPageIdle()) return true;
    // The logon thread holds its end while the question is open.
    targetPage->SetPageTaskState(kPageTaskPaused);
    // Without a way to ask, the answer counts as No and the logon goes on.
    if (askYesNo && askYesNo(kRestoreStopQuestion)) {
      targetPage->SetPageTaskState(kPageTaskAtRest);
      targetPage->DisableWizardCancel();
      if (disableCancel) disableCancel();
    } else {
      targetPage->SetPageTaskState(kPageTaskRunning);
    }
    // Even after Yes the sheet stays open for now; a later close goes through once IsPageIdle is
    // true.
    return false;
  }
  if (activePage == kLivePageStatus) return ConfirmStopOnClose(true, statusPage, askYesNo);
  return true;
}

}  // namespace restore
