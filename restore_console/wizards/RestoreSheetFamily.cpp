/*
 * Looks up the fixed settings of a restore wizard and runs the question asked before a running
 * restore is stopped. ConfirmStopOnClose first decides whether there is a run to ask about, then
 * hands the status page's calls to AskStopRunningTask, which holds the task, asks, and applies the
 * answer.
 */
#include "restore_console/wizards/RestoreSheetFamily.h"

namespace restore {

const RestoreSheetShape& GetRestoreSheetShape(RestoreSheetKind kind) {
  static const RestoreSheetShape kShapes[] = {
      {RestoreSheetKind::ExportPst, "Export Items to PST Format", 169, 1, true},
      {RestoreSheetKind::SaveItems, "Save Items into MSG/EML etc. Format", 177, 2, false},
      {RestoreSheetKind::SaveAttachments, "Save Attachment on Disk", 180, 3, false},
  };
  for (const RestoreSheetShape& shape : kShapes)
    if (shape.kind == kind) return shape;
  // A kind without a row gets the PST export's; the table is static, so the reference stays valid.
  return kShapes[0];
}

bool AskStopRunningTask(const std::string& question, const std::function<void(int32_t state)>& setState,
                        const std::function<void()>& stopSteps,
                        const std::function<bool(const std::string& question)>& askYesNo,
                        const std::function<bool()>& stillRunning) {
  setState(2);
  const bool stop = askYesNo && askYesNo(question);
  // Tested after the answer, because the task can end while the question is open. Without
  // `stillRunning` the answer is applied in every case.
  if (stillRunning && !stillRunning()) return false;
  if (stop) {
    setState(1);
    if (stopSteps) stopSteps();
  } else {
    setState(0);
  }
  return false;
}

bool ConfirmStopOnClose(bool statusPageActive, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string&)>& askYesNo) {
  if (!statusPageActive || statusPage == nullptr) return true;
  if (statusPage->IsProcessComplete() == 1) return true;
  return AskStopRunningTask(
      kRestoreStopQuestion, [statusPage](int32_t state) { statusPage->SetStopProcessFlag(state); },
      [statusPage] { statusPage->StopProcess(); }, askYesNo);
}

}  // namespace restore
