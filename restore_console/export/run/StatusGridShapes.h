#pragma once
// The status grids of the restore runs: the columns the worker of each run kind writes (its status
// page makes the grid from them and lends it to the worker), which of them count the failed items
// and hold a row's status, and what the HTML report of the grid shows. They lie with the runs, since
// a worker writes its cells by these positions.
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"

namespace restore {

// The three restores over the checked folders of a backup directory, each with a wizard of its own.
enum class RestoreSheetKind { ExportPst, SaveItems, SaveAttachments };

// What differs between the status grids (and status pages) of the run kinds.
struct StatusPageShape {
  RestoreSheetKind kind;
  int processType;
  std::vector<ui::GridColumn> columns;  // column 0 groups the rows and is never seen
  int failedColumn;                     // "Failed Items"
  int statusColumn;                     // "Status"
  std::vector<int> reportColumns;       // in report order
  std::string reportTitle;              // "<<DT>>" the time of saving, "<<SF>>" the save format
  bool attachmentText;                  // a second line: attachments saved
};

const StatusPageShape& GetStatusPageShape(RestoreSheetKind kind);

// The grid of the restore into one live store (run kind 5): seven columns, every one shown.
const StatusPageShape& LiveStatusPageShape();
// The grid of the multi-mailbox export (run kind 4).
const StatusPageShape& MultiStatusPageShape();

}  // namespace restore
