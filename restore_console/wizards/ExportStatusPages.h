#pragma once
// The status pages of the three restore wizards without a display: the grid each one lends its
// worker (made from its run kind's shape, StatusGridShapes.h), what the sheet's buttons show through running, holding, stopping and finished, the end
// text, and the HTML report's columns, headings and title.
//
// The page never touches a worker that may have ended: it reaches the run only through the stop
// words it was given when the run started (shared with the worker, so they outlive it), and drops
// them when the end arrives.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/export/run/RunStatusTexts.h"
#include "restore_console/export/run/StatusGridShapes.h"
#include "restore_console/wizards/RestoreSheetFamily.h"

namespace restore {

inline constexpr char kStatusTextTemplate[] = "Process <<S>> of <<T>> Item";
inline constexpr char kAttachTextTemplate[] = "<<>> Attachment saved";
inline constexpr char kStatusEndDone[] = "Process completed successfully";
inline constexpr char kStatusEndStopped[] = "Process has been stopped by the user";
inline constexpr char kStatusEndFailed[] = "Process completed with errors";
inline constexpr char kStatusStopText[] = "Stop";
inline constexpr char kStatusCancelText[] = "Cancel";
inline constexpr char kStatusSaveReport[] = "Save Report";

// The sheet's buttons and the page's "Save Report" as the page wants them.
struct StatusPageButtons {
  bool backEnabled = false;
  bool finishShown = true;
  bool finishEnabled = false;
  std::string cancelText = kStatusStopText;
  bool cancelEnabled = true;
  bool closeEnabled = true;  // the window's close command
  bool saveReportEnabled = false;
};

// How the page reaches a run: the stop words it shares with the worker.
struct StatusRunLink {
  std::function<void(int32_t state)> setStopProcessFlag;
  std::function<void()> requestWorkerStop;
  std::function<std::string()> endReason;  // why the run ended early; empty when it did not
};

// What the end of a run found in the grid.
struct StatusRunFailures {
  int64_t failedItems = 0;  // the sum of the "Failed Items" column
  int failedFolders = 0;    // rows whose status is an error text
  int skippedFolders = 0;   // rows that ended "Process Skipped"
};
StatusRunFailures CountRunFailures(const ui::GridModel& grid, const StatusPageShape& shape);
// The end text: a stop confirmed by the user, a failure that ended the run early (`endReason`),
// and every failure, are said; "completed successfully" only for a run that neither was stopped
// nor lost anything.
std::string MakeStatusEndText(bool stopped, const StatusRunFailures& failures, const std::string& endReason = {});

class CRestoreStatusPage : public IRestoreStatusPage {
 public:
  enum class State { Created, Running, Holding, Stopping, Finished };

  explicit CRestoreStatusPage(RestoreSheetKind kind);
  // A page of another shape (the live restores'); the shape lives as long as the page.
  explicit CRestoreStatusPage(const StatusPageShape& shape) : shape_(shape) {}
  const StatusPageShape& Shape() const { return shape_; }

  // The grid's columns and grouping; the status texts at their start.
  void SetUpGrid(ui::GridModel& grid) const;
  static std::string InitialStatusText();
  static std::string InitialAttachmentText();

  // The run has been started with these stop words; the page goes to running.
  void OnRunStarted(StatusRunLink link, std::string reportTargetFolder, std::string reportSaveFormat = {});
  // A run that could not be started ends at once with the reason (no worker to wait for).
  std::string OnRunNotStarted(const std::string& reason);

  int IsProcessComplete() const override { return state_ == State::Finished ? 1 : 0; }
  void SetStopProcessFlag(int state) override;
  void StopProcess() override;

  // The end of the run: the end text to show, or an empty text while the stop question is open
  // (the end is then taken when it has been answered, and its text comes from there).
  std::string OnExportComplete(const ui::GridModel& grid);
  // The end text that waited for the question's answer; empty when none waited.
  std::string TakeDeferredEndText();

  State GetState() const { return state_; }
  StatusPageButtons Buttons() const;
  bool StopRequested() const { return stopRequested_; }

  // The report: its columns, headings and title at the given moment.
  std::vector<int> ReportColumns() const { return shape_.reportColumns; }
  std::vector<std::string> ReportHeadings(const std::string& statusText, const std::string& attachmentText) const;
  std::string ReportTitle(const COleDateTime& now) const;

 private:
  std::string Finish(const ui::GridModel& grid);
  const StatusPageShape& shape_;
  State state_ = State::Created;
  bool stopRequested_ = false;
  bool endWaiting_ = false;
  const ui::GridModel* waitingGrid_ = nullptr;
  std::string deferredEnd_;
  StatusRunLink link_;
  std::string reportTargetFolder_;
  std::string reportSaveFormat_;
};

}  // namespace restore
