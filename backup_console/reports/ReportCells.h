#pragma once
// The cells the report panes share: status texts and colours, the date cell and the folder path
// as the user reads it.
#include <cstdint>
#include <string>

#include "common/grid/GridDateCell.h"
#include "platform/ui/logic/GridModel.h"

// The text of a status cell and its colours.
struct ReportStatusLook {
  std::string text;
  ui::Rgb background;
  ui::Rgb foreground;
};

// The text and colours of a mailbox or folder record's status; the message is the record's own
// text, shown for a failure and for codes the console does not know.
ReportStatusLook GetReportStatusTextAndColors(int32_t status, const std::string& message);

// Puts the status text into the cell and colours it.
void SetStatusCell(ui::GridModel& grid, ui::RowId row, int col, int32_t status, const std::string& message);

// The folder path of a report record ("<<VSFOLDERTag>>" between the names) with "\" between them.
std::string GetFolderDisplayPath(const std::string& storedPath);

// "Job "<name>" backup at "<run folder name with ':' for '_'>"", or "Job "<name>" Waiting to
// Start" for the placeholder rows (empty run name).
std::string MakeRunCaption(const std::string& runName, const std::string& jobName);
