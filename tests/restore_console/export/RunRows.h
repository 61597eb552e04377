#pragma once
// The status grid a copy run leaves (the export into PST files, the restores into live
// mailboxes), row by row, for the workers' tests.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "restore_console/export/run/BackupCopyWorker.h"

namespace restore_test {

// One row: column 0 (the source and target, or the pair), the folder, the four counts, the status.
struct RunRow {
  std::string first, folder;
  int32_t items = 0, processed = 0, filtered = 0, failed = 0;
  std::string status;
};

// A number cell; -1 for a cell that holds none.
inline int32_t Number(const ui::GridModel& grid, ui::RowId row, int col) {
  const ui::CellValue value = grid.GetValue(row, col);
  const auto* number = std::get_if<int32_t>(&value);
  return number ? *number : -1;
}

inline std::vector<RunRow> Rows(const ui::GridModel& grid) {
  std::vector<RunRow> rows;
  for (ui::RowId row : grid.GetRows()) {
    rows.push_back({grid.GetText(row, kCopyColFirst), grid.GetText(row, kCopyColFolder),
                    Number(grid, row, kCopyColItemCount), Number(grid, row, kCopyColProcessed),
                    Number(grid, row, kCopyColFiltered), Number(grid, row, kCopyColFailed),
                    grid.GetText(row, kCopyColStatus)});
  }
  return rows;
}

}  // namespace restore_test
