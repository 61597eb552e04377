#pragma once
// The three restore wizards that work on the checked folders of a backup directory share one
// shape: source folders, filter, target, status. What differs between them is a row of a table;
// the one rule of their own, the question before a running restore is closed, is a plain function.
#include <functional>
#include <string>

namespace restore {

// The caption every opener passes; the sheet's own title replaces it once it is shown.
inline constexpr char kRestoreSheetCaption[] = "Export PST Files";
inline constexpr char kRestoreStopQuestion[] = "Would you like to stop the process?";

enum class RestoreSheetKind { ExportPst, SaveItems, SaveAttachments };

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

// Cancel and the window's close command: true lets the sheet close as cancelled, false keeps it
// open. While the status page's run goes on the workers hold during the question; Yes stops the
// run (the sheet stays until it has wound down), No lets it go on. `askYesNo` is true for Yes.
bool ConfirmStopOnClose(bool statusPageActive, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string& question)>& askYesNo);

}  // namespace restore
