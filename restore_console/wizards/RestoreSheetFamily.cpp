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
  return kShapes[0];
}

bool ConfirmStopOnClose(bool statusPageActive, IRestoreStatusPage* statusPage,
                        const std::function<bool(const std::string&)>& askYesNo) {
  if (!statusPageActive || statusPage == nullptr) return true;
  if (statusPage->IsProcessComplete() == 1) return true;
  statusPage->SetStopProcessFlag(2);
  if (askYesNo && askYesNo(kRestoreStopQuestion)) {
    statusPage->SetStopProcessFlag(1);
    statusPage->StopProcess();
  } else {
    statusPage->SetStopProcessFlag(0);
  }
  return false;
}

}  // namespace restore
