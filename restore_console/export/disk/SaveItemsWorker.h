#pragma once
// The save-items worker (process type 2): every item of the checked folders written as one file of
// the chosen save type below the target folder, with the levels of DiskSaveNames.h. There is no
// duplicate check: every item that passes the filter is written, under a name of its own.
//
// Grid columns (made by the status page): 0 the row description (the group), 1 "Source Folder",
// 2 "Target Folder", 3 "Item Count", 4 "Filtered Items", 5 "Copied Items", 6 "Failed Items",
// 7 "Status".
#include <cstdint>
#include <string>

#include "restore_console/export/disk/DiskSaveWorker.h"

class CDlgExportPSTMultipleItemInDisk : public CDiskSaveWorker {
 public:
  static constexpr int kTemplateId = 287;

  CDlgExportPSTMultipleItemInDisk();

  // Option of the target page: 0 "Msg Unicode" to 7 "HTML" (GetSaveTypeExtension).
  int32_t SaveType = 0;

 protected:
  void ExportWorkerProc() override;
  void OnExportProgress(win::WPARAM code, int32_t count) override;
  void SaveFilteredItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header) override;

 private:
  int32_t SaveFormatCode = 0;
  std::string SaveExtension;
};
