#pragma once
// What the item list (and the search result list) hands to whoever opens an item-list action
// dialog: which action, for which source and which grid. A plain value, so the lists need not
// know the dialogs: the console sets a launcher that builds the dialog the request names.
#include <cstdint>

#include "platform/ui/logic/GridModel.h"

namespace restore {

enum class ListActionKind : int {
  kAttachmentSave = 0,         // "List Attacment Save"
  kItemSave = 1,               // "List Item Save"
  kItemExportInPst = 2,        // "List Item Export in PST"
  kItemExportInOffice365 = 3,  // "List Item Export in Office 365"
};

struct ListActionRequest {
  ListActionKind kind = ListActionKind::kItemSave;
  int32_t sourceKind = 0;            // the node type code of the source the grid shows (17)
  bool fromSearchResults = false;    // opened from the search result grid
  const ui::GridModel* grid = nullptr;  // the grid whose selected rows are processed
  int32_t saveType = 0;              // item save: the save type the command presets
};

// The captions of the four dialogs.
inline const char* ListActionTitle(ListActionKind kind) {
  switch (kind) {
    case ListActionKind::kAttachmentSave: return "List Attacment Save";
    case ListActionKind::kItemSave: return "List Item Save";
    case ListActionKind::kItemExportInPst: return "List Item Export in PST";
    case ListActionKind::kItemExportInOffice365: return "List Item Export in Office 365";
  }
  return "";
}

}  // namespace restore
