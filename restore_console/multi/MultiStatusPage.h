#pragma once
// The status page of the multi-mailbox export, without a display: its grid (an untitled column of
// width 0 that groups the rows by source and target, then the folder's counts and status), the
// start of the mapped-mailbox worker (run kind 4) on its host thread, the stop question and its
// words, the end text (which names every failure), and the HTML report's columns, heading and
// title.
//
// The page reaches the run only through the stop words it shares with the worker and keeps the
// host until the completion notice. The target session is asked of its owner (the target list
// page) when the run starts; the mapping grid belongs to the mapping page, which outlives the run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/export/run/ExportRun.h"
#include "restore_console/export/run/LiveRunOptions.h"
#include "restore_console/mapping/MappingGrid.h"
#include "restore_console/wizards/ExportStatusPages.h"
#include "restore_console/wizards/LiveStatusPage.h"

namespace restore {

inline constexpr char kMultiSheetCaption[] = "Export Mailboxes into Office 365";
inline constexpr char kMultiSheetTitle[] = "Export PST Files into Office 365";
inline constexpr char kMultiStatusInitialText[] = "Process 0 of 0 Item";
inline constexpr char kMultiNoSourceText[] = "The restore cannot start: no backup directory is selected as its source.";
inline constexpr char kMultiNoTargetText[] = "The restore cannot start: the target session is not logged on.";
inline constexpr char kMultiNoMappingText[] = "The restore cannot start: no mailbox is mapped.";

// "Process <<S>> of <<T>> Item" with the two counts.
std::string FormatProcessCounter(int64_t done, int64_t total);

// What the earlier pages give the page when it becomes active.
struct MultiStatusInputs {
  int SourceKind = kLiveSourceBackupDirectory;
  CBackupStoreSession* StoreSession = nullptr;
  CSourceFolderTree* SourceTree = nullptr;
  int32_t FolderListMode = 1;
  std::vector<std::string> FolderList;
  int32_t FolderListSwitch = 0;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
  int32_t ExcludeInaccurateItem = 1;
  std::function<CLiveMailboxTarget*()> TargetOwner;
  CMailboxMappingGrid* MappingGrid = nullptr;
  std::string ServerName;
  // The target list page's grant of full access to the mapped mailboxes.
  LiveFullAccessGrant GrantFullAccess;
};

class CExportMultipleMailboxInLiveStatusPage : public CLiveRunStatusPage {
 public:
  CExportMultipleMailboxInLiveStatusPage(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply);
  // A run still going is told to stop and its host waited for (the thread's messages handled
  // meanwhile); the sheet does so before any page that the run uses goes.
  using CLiveRunStatusPage::StopAndWait;

  void SetUpGrid(ui::GridModel& grid) const;

  // Starts the run with the page's grid and line, its window for the end notice and its way of
  // asking. False, with the reason (to show), when no run could be started; the page is finished then.
  bool StartRun(const MultiStatusInputs& inputs, ui::GridModel& grid, ui::SharedText& statusText,
                win::HWND pageWindow, WorkerPrompt prompt, std::string& reason);

  // The sheet's Cancel and close while this page is active: true when the wizard may close. While
  // the run goes on the worker holds (state 2) while `askYesNo` shows the question; Yes stops the
  // run, No lets it go on; the wizard stays open either way.
  bool ConfirmStopBeforeClose(const std::function<bool(const std::string& question)>& askYesNo) {
    return ConfirmStop(askYesNo, kRestoreStopQuestion);
  }
  void SetStopState(int32_t state) { logic_.SetStopProcessFlag(state); }

  // WM_EXPORT_COMPLETE (OnExportComplete): the host goes and the end text comes back (empty while
  // the stop question is open: its answer ends the run, and TakeDeferredEndText has the text then).

  std::vector<int> ReportColumns() const { return MultiStatusPageShape().reportColumns; }
  std::vector<std::string> ReportHeadings(const std::string& statusText) const;
  std::string ReportTitle(const COleDateTime& now) const { return logic_.ReportTitle(now); }
};

}  // namespace restore
