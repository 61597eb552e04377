#pragma once
// The three restore wizards that work on the checked folders of a backup directory share one
// shape: source folders, filter, target, status. What differs between them is a row of a table;
// the one rule of their own, the question before a running restore is closed, is a plain function.
#include <cstdint>
#include <functional>
#include <string>

#include "restore_console/export/run/StatusGridShapes.h"  // RestoreSheetKind

namespace restore {

// The caption every opener passes; the sheet's own title replaces it once it is shown.
inline constexpr char kRestoreSheetCaption[] = "Export PST Files";
inline constexpr char kRestoreStopQuestion[] = "Would you like to stop the process?";

struct RestoreSheetShape {
  RestoreSheetKind kind;
  const char* title;               // the window title
  int targetTemplate;              // the target page's dialog
  int processType;                 // the run kind its status page starts
  bool showCustomFolderSelection;  // whether the source page may offer it
};

const RestoreSheetShape& GetRestoreSheetShape(RestoreSheetKind kind);

// The status page as the sheet asks it while a run may go on.
class IRestoreStatusPage {
 public:
  virtual ~IRestoreStatusPage() = default;
  virtual int IsProcessComplete() const = 0;
  // 0 run, 1 stop, 2 hold while the question is open.
  virtual void SetStopProcessFlag(int state) = 0;
  virtual void StopProcess() = 0;
};

// The sheet's stop question over a page's task that runs (the status page's run, a page's logon,
// list or validation thread): the task holds (state 2) while `question` is open; Yes stops it
// (state 1, then `stopSteps`), No (or no `askYesNo`) lets it go on (state 0). The sheet stays open
// either way, so the result is always false. A task that ended while the question was open
// (`stillRunning` says false) is left as its end put it: the answer neither stops nor restarts it.
bool AskStopRunningTask(const std::string& question, const std::function<void(int32_t state)>& setState,
                        const std::function<void()>& stopSteps,
                        const std::function<bool(const std::string& question)>& askYesNo,
                        const std::function<bool()>& stillRunning = {});

// Cancel and the window's close command: true lets the sheet close as cancelled, false keeps it
// open. While the status page's run goes on the workers hold during the question; Yes stops the
// run (the sheet stays until it has wound down), No lets it go on. `askYesNo` is true for Yes.
bool ConfirmStopOnClose(bool statusPageActive, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string& question)>& askYesNo);

}  // namespace restore
