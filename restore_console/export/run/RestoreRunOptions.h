#pragma once
// What the status pages of the three restores over a backup directory's checked folders (export
// into PST files, save items, save attachments) hand their workers: one small options struct per
// target page, named as the workers name the options, and the run's options around it. The pages
// fill them; who joins the worker kinds copies them into the worker of its kind.
#include <cstdint>
#include <string>
#include <variant>

#include "common/filter/ExportFilterSetting.h"
#include "platform/ui/logic/SharedText.h"

class CBackupStoreSession;

namespace restore {

class CSourceFolderTree;

// What the export-to-PST status page copies into its worker. ExistingPSTPath is set only in
// existing-file mode and PSTPassword only in new-file mode with the password box checked;
// SplitPSTSizeBytes counts only when SplitPSTEnabled is 1.
struct ExportPstTargetOptions {
  std::string ExistingPSTPath;
  std::string TargetFolderPath;
  std::string PSTPassword;
  bool CreateUnicodePST = true;
  int32_t SplitPSTEnabled = 0;
  int64_t SplitPSTSizeBytes = 0;
};

// What the save-items status page copies into its worker.
struct SaveItemsTargetOptions {
  std::string TargetFolderPath;
  int32_t SaveType = 0;
  int32_t HierarchyByFolderName = 1;
  int32_t HierarchyByMessageDate = 0;
  std::string HierarchyDateFormat;
};

// What the save-attachments status page copies into its worker.
struct SaveAttachTargetOptions {
  std::string TargetFolderPath;
  int32_t HierarchyByFolderName = 1;
  int32_t HierarchyBySubject = 0;
  int32_t HierarchyByMessageDate = 0;
  std::string HierarchyDateFormat;
};

// What a status page copies into its worker: what the source and filter pages lend (they live as
// long as the sheet), the target page's options, and for the attachment run its second line. Who
// joins the worker kinds knows each worker's class and sets these on it.
struct RestoreRunOptions {
  CBackupStoreSession* StoreSession = nullptr;
  CSourceFolderTree* SourceTree = nullptr;
  const ST_EXPORT_FILTER_SETTING* FilterSettings = nullptr;
  std::variant<ExportPstTargetOptions, SaveItemsTargetOptions, SaveAttachTargetOptions> Target;
  ui::SharedText* AttachmentTextWnd = nullptr;
};

}  // namespace restore
