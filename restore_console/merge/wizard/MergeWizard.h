#pragma once
// The PST merge wizard without a display: the source page (the list of source PST files with
// their sizes, Add, Search, Remove, Remove All), the options page (mode, target folder, file and
// store names, the two filters) and the status page (the run's states, the sheet's buttons, the
// end text and the report). The wx pages only bind these to widgets; the worker is MergeWorker.h.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/merge/MergeWorker.h"
#include "restore_console/wizards/RestorePageView.h"
#include "restore_console/wizards/RestoreSheetFamily.h"

namespace restore {

inline constexpr char kMergeSheetCaption[] = "Merge PST Files";
inline constexpr int kCmdMergePst = 32957;

inline constexpr char kMergeAddTwo[] = "Please add at least two PST files";
inline constexpr char kMergeSelectOne[] = "Please select at least one PST file";
inline constexpr char kMergeRemoveAllQuestion[] = "Are you sure you want to remove all PST files?";
inline constexpr char kMergeNoTargetFolder[] = "Please select target folder";
inline constexpr char kMergeNoFileName[] = "Please enter PST file name";
inline constexpr char kMergeNoStoreName[] = "Please enter PST store name";
inline constexpr char kMergeBrowseTitle[] = "Select The Target Folder";
inline constexpr char kMergeTargetCaption[] = "Target PST:";
inline constexpr char kMergeExportReport[] = "Export Report";
inline constexpr char kMergeStoppedByUser[] = "Process stop by user.";
inline constexpr char kMergeFileFilter[] = "*.PST|*.PST";
// The open-file dialog's name buffer, in characters: a selection that does not fit adds nothing.
inline constexpr std::size_t kMergeNameBuffer = 1024;

inline constexpr int kMergeSourceNameColumn = 0;
inline constexpr int kMergeSourceSizeColumn = 1;

// ---- Source page ----

class CPSTFilesSourceSelectionPage {
 public:
  CPSTFilesSourceSelectionPage(IRestorePageView& view, ui::GridModel& grid) : view_(view), grid_(grid) {}

  // The two columns over a placeholder of that width.
  void SetUpGrid(int placeholderWidth);
  bool IsFileListed(const std::string& path) const;
  // A row with the path as given and its size ("," thousands, -1 when it cannot be read).
  void AddFileRow(const std::string& path);
  // Paths the open-file dialog or the PST search gave: each one not empty and not listed yet.
  void AddFiles(const std::vector<std::string>& paths);
  // The open-file dialog's selection, whole paths as the dialog took them (a typed path stays as
  // typed): nothing when they overflow its name buffer.
  void AddChosenFiles(const std::vector<std::string>& paths);
  bool RemoveEnabled() const { return grid_.GetRowCount() > 0; }
  void OnRemove();
  void OnRemoveAll(const std::function<bool(const std::string& question)>& askYesNo);
  std::vector<std::string> GetSourceFiles() const;
  int OnWizardNext();

 private:
  IRestorePageView& view_;
  ui::GridModel& grid_;
};

// ---- Options page ----

struct MergeModeDefaults {
  int32_t mode;
  const char* fileName;
  const char* storeName;
  bool duplicatesEnabled;
  bool deletedEnabled;
};
const MergeModeDefaults& GetMergeModeDefaults(int32_t mode);

class CPSTFilesMergeOptionsPage {
 public:
  explicit CPSTFilesMergeOptionsPage(IRestorePageView& view) : view_(view) {}

  // What the controls show (the wx page reads them in before Next and shows them after a change).
  int32_t excludeDuplicates = 0;
  int32_t excludeDeleted = 0;
  int32_t mergeMode = kMergeModeJoin;
  std::string targetFolder;
  std::string fileName = "Ridado_Join.pst";
  std::string storeName = "Ridado Join";
  bool duplicatesEnabled = false;
  bool deletedEnabled = true;

  // The run's options, filled by Next.
  ST_PST_MERGE_OPTIONS options;

  // A mode button: its mode, its names and filter boxes, both boxes cleared.
  void OnMode(int32_t mode);
  // The folder chooser; a cancelled choice changes nothing.
  void OnBrowse(const std::function<bool(std::string& folder)>& choose);
  int OnWizardNext();

 private:
  IRestorePageView& view_;
};

// ---- Status page ----

// What the sheet's buttons and the page's "Export Report" show.
struct MergeStatusButtons {
  bool finishEnabled = false;
  std::string cancelText = "Stop";
  bool cancelEnabled = true;
  bool closeEnabled = true;
  bool exportReportEnabled = false;
};

// The end text: a confirmed stop, a target that could not be opened, a failure that ended the run
// early (`endReason`: a full disk), and every failure are said; the mode's success text only for a
// run that lost nothing.
std::string MakeMergeEndText(bool stoppedByUser, int32_t mode, const CMergeRunOutcome& outcome,
                             const std::string& endReason = {});
// "Join PST Files status report at "<<DT>>"" and its siblings, with the time filled in.
std::string MergeReportTitle(int32_t mode, const COleDateTime& now);
std::string MergeReportSubTitle(const std::string& targetPath);

class CPSTFilesMergeStatusPage : public IRestoreStatusPage {
 public:
  enum class State { Idle, Running, Paused, Stopping, Ended };

  // The run has started: how the page reaches its stop words, and why the run ended early.
  void OnRunStarted(std::function<void(int32_t)> setStopState, std::function<void()> requestStop,
                    std::function<std::string()> endReason = nullptr);
  void SetStopState(int32_t state);
  bool IsMergeRunning() const { return state_ == State::Running || state_ == State::Paused || state_ == State::Stopping; }
  // A confirmed stop: Cancel becomes a disabled "Cancel", Close is greyed.
  void DisableWizardCancel();
  // The run's end notice: the text to show.
  std::string OnMergeEnd(int32_t mode, const CMergeRunOutcome& outcome);

  State GetState() const { return state_; }
  int32_t GetStopState() const { return stopState_; }
  bool StoppedByUser() const { return stoppedByUser_; }
  MergeStatusButtons Buttons() const;

  // The sheet's stop question (ConfirmStopOnClose) sees the page through these.
  int IsProcessComplete() const override { return IsMergeRunning() ? 0 : 1; }
  void SetStopProcessFlag(int state) override { SetStopState(state); }
  void StopProcess() override { DisableWizardCancel(); }

 private:
  State state_ = State::Idle;
  int32_t stopState_ = kRunStateRun;
  bool stoppedByUser_ = false;
  std::function<void(int32_t)> setStopState_;
  std::function<void()> requestStop_;
  std::function<std::string()> endReason_;
};

}  // namespace restore
