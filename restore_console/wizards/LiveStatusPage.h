#pragma once
// The status page of the restore into one live store, without a display: its seven columns, the
// start of the run (the single-store worker, run kind 5, on its host thread), the stop question
// and its words, the end text, and the HTML report's headings and title.
//
// The page reaches the run only through the stop words it shares with the worker, and it keeps
// the host thread until the run's completion notice; the live target is asked of its owner (the
// target page) when the run starts, never kept beyond the run.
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
#include "restore_console/wizards/ExportStatusPages.h"

namespace restore {

inline constexpr char kLiveStopQuestion[] = "Would you like to stop the process?";
inline constexpr char kLiveStopCaption[] = "Confirmation";
inline constexpr char kLiveNoSourceText[] =
    "The restore cannot start: no backup directory is selected as its source.";
inline constexpr char kLiveNoTargetText[] = "The restore cannot start: the target mailbox is not logged on.";

// The source kind of a backup directory, the only source of the live restores.
inline constexpr int kLiveSourceBackupDirectory = 17;

// What the earlier pages give the page when it becomes active.
struct LiveStatusInputs {
  int SourceKind = kLiveSourceBackupDirectory;
  CBackupStoreSession* StoreSession = nullptr;
  CSourceFolderTree* SourceTree = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
  int32_t ExcludeInaccurateItem = 1;
  // The target page's logged-on target (none before a logon); its TargetMode is the export mode.
  std::function<CLiveMailboxTarget*()> TargetOwner;
  bool ProfileWay = false;  // the target page's way is the Outlook profile
  std::string ProfileName;
};

// Copies the run's options into the worker the host made (the console's ApplyLiveRunOptions).
using ApplyLiveRunOptionsFn = std::function<bool(CExportWorkerDialog&, const LiveRunOptions&)>;

// What the status pages of the live restores share: the page's logic of that shape, the run's
// host thread, started with a worker of one kind and kept until the completion notice, the stop
// question and its words, and the end.
class CLiveRunStatusPage {
 public:
  using State = CRestoreStatusPage::State;

  CLiveRunStatusPage(const StatusPageShape& shape, const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply);
  // A run still going when the page goes: StopAndWait.
  ~CLiveRunStatusPage();
  CLiveRunStatusPage(const CLiveRunStatusPage&) = delete;
  CLiveRunStatusPage& operator=(const CLiveRunStatusPage&) = delete;

  void StopRun() { logic_.StopProcess(); }

  // WM_EXPORT_COMPLETE from the worker: the host goes, and the end text comes back (empty while
  // the stop question is open: its answer ends the run, TakeDeferredEndText then has the text).
  std::string OnExportComplete(const ui::GridModel& grid);
  std::string TakeDeferredEndText() { return logic_.TakeDeferredEndText(); }

  int IsRunFinished() const { return logic_.IsProcessComplete(); }
  State GetState() const { return logic_.GetState(); }
  bool StoppedByUser() const { return logic_.StopRequested(); }
  StatusPageButtons Buttons() const { return logic_.Buttons(); }

 protected:
  // What both pages take of the earlier pages' inputs: whether the source is a backup directory
  // with its session and check tree, and the run's options of the source, filter and target.
  template <typename Inputs>
  static bool HasBackupSource(const Inputs& inputs) {
    return inputs.SourceKind == kLiveSourceBackupDirectory && inputs.StoreSession != nullptr &&
           inputs.SourceTree != nullptr;
  }
  template <typename Inputs>
  static LiveRunOptions SourceRunOptions(const Inputs& inputs, CLiveMailboxTarget* target) {
    LiveRunOptions options;
    options.StoreSession = inputs.StoreSession;
    options.SourceTree = inputs.SourceTree;
    options.FilterSettings = inputs.FilterSettings;
    options.ExcludeInaccurateItem = inputs.ExcludeInaccurateItem;
    options.Target = target;
    return options;
  }
  // A run refused for `reason` (not empty): the page is finished with it. Always false.
  bool RefuseRun(const std::string& reason) {
    logic_.OnRunNotStarted(reason);
    return false;
  }

  // A run still going is told to stop and its host waited for (the thread's messages handled
  // meanwhile).
  void StopAndWait();
  // The run of `processType` with these options, on the page's grid and line, its window for the
  // end notice and its way of asking. False, with the reason, when the host or its worker could
  // not be made or the options not applied: the host then goes without a run.
  bool StartWorker(int processType, const LiveRunOptions& options, ui::GridModel& grid, ui::SharedText& statusText,
                   win::HWND pageWindow, WorkerPrompt prompt, std::string& reason);
  // Cancel or the window's close: while a run goes on the worker holds (state 2) while `askYesNo`
  // shows `question`; Yes stops the run, No lets it go on. True when the sheet may close.
  bool ConfirmStop(const std::function<bool(const std::string& question)>& askYesNo, const std::string& question);

  CRestoreStatusPage logic_;

 private:
  CExportWorkerKinds kinds_;
  ApplyLiveRunOptionsFn apply_;
  std::unique_ptr<CThreadExportPSTMultiple> host_;
  std::shared_ptr<CExportRunControl> control_;
};

class CExportInLiveExchangeStatusPage : public CLiveRunStatusPage {
 public:
  CExportInLiveExchangeStatusPage(const CExportWorkerKinds& kinds, ApplyLiveRunOptionsFn apply);

  void SetUpGrid(ui::GridModel& grid) const;
  static std::string InitialStatusText();  // "Process 0 of 0 Item"

  // The page became active: the run starts with the page's grid and line, its window for the end
  // notice and its way of asking. False, with the reason (to show), when no run could be started;
  // the page is finished then.
  bool StartRun(const LiveStatusInputs& inputs, ui::GridModel& grid, ui::SharedText& statusText,
                win::HWND pageWindow, WorkerPrompt prompt, std::string& reason);

  // Cancel or the window's close: while a run goes on the worker holds (state 2) while `askYesNo`
  // shows kLiveStopQuestion; Yes stops the run, No lets it go on. True when the sheet may close.
  bool OnCancel(const std::function<bool(const std::string& question)>& askYesNo) {
    return ConfirmStop(askYesNo, kLiveStopQuestion);
  }
  void SetStopProcessFlag(int32_t state) { logic_.SetStopProcessFlag(state); }
  int32_t ExportMode() const { return exportMode_; }

  // The report: all seven columns, "PST File: <top node>" and the progress line, and the title by
  // the way and the mode.
  std::vector<int> ReportColumns() const { return LiveStatusPageShape().reportColumns; }
  std::vector<std::string> ReportHeadings(const std::string& topNodeText, const std::string& statusText) const;
  std::string ReportTitle(const COleDateTime& now) const;

 private:
  bool profileWay_ = false;
  std::string profileName_;
  int32_t exportMode_ = 1;
};

// The report title of a run: the profile way names the profile; otherwise the mode names the
// store ("<<DT>>" the time of saving).
std::string LiveReportTitle(bool profileWay, const std::string& profileName, int32_t mode, const COleDateTime& now);

}  // namespace restore
