#pragma once
// The save-attachments worker (process type 3): the attachments of every item of the checked
// folders written to disk under their own names, below the target folder with the levels of
// DiskSaveNames.h and, by choice, a level named by the item's subject.
//
// Grid columns (made by the status page): 0 the row description (the group), 1 "Source Folder",
// 2 "Target Folder", 3 "Item Count", 4 "Processed Items", 5 "Filtered Items", 6 "Copied
// Attachments", 7 "Failed Items", 8 "Status".
#include <cstdint>
#include <string>

#include "restore_console/export/disk/DiskSaveWorker.h"

class CDlgExportPSTMultipleAttachInDisk : public CDiskSaveWorker {
 public:
  static constexpr int kTemplateId = 288;

  CDlgExportPSTMultipleAttachInDisk();

  // The page's second status line: "<<>> Attachment saved".
  ui::SharedText* AttachmentTextWnd = nullptr;
  // Option of the target page: a level named by the item's subject.
  int32_t HierarchyBySubject = 0;

  // Attachments written in the whole run; written by the worker's window only.
  int32_t AttachmentsSaved = 0;

 protected:
  void OnExportProgress(win::WPARAM code, int32_t count) override;
  void SaveFilteredItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header) override;
  void OnFolderStart() override { TargetCheckPending = 1; }

 private:
  // 1: the folder's target is made once more before its first attachment is written.
  int32_t TargetCheckPending = 1;
};
