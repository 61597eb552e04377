/*
 * Turns raw report values into what the grids show, a status code into text with two colours and a
 * stored path or run name into readable text, through stateless functions of which only
 * SetStatusCell touches a grid.
 */
#include "backup_console/reports/ReportCells.h"

#include "platform/win/Text.h"
#include "common/reports/ReportFiles.h"

namespace {

constexpr ui::Rgb kGreen = ui::RGB(25, 150, 27);
constexpr ui::Rgb kBlue = ui::RGB(37, 113, 235);
constexpr ui::Rgb kRed = ui::RGB(172, 25, 61);
constexpr ui::Rgb kWhite = ui::RGB(255, 255, 255);
constexpr ui::Rgb kBlack = ui::RGB(0, 0, 0);
// A code the console does not know: grey, so that it is neither taken for success nor failure.
constexpr ui::Rgb kGrey = ui::RGB(128, 128, 128);

}  // namespace

ReportStatusLook GetReportStatusTextAndColors(int32_t status, const std::string& message) {
  switch (status) {
    case kReportStatusNotRunning: return {"Job is not Running", kGreen, kWhite};
    case kReportStatusWaiting: return {"Waiting", ui::RGB(255, 0, 128), kWhite};
    case kReportStatusRunning: return {"Running", ui::RGB(255, 255, 0), kBlack};
    case kReportStatusCompleted: return {"Completed", kGreen, kWhite};
    // An empty message still shows as a red "Error". Blue needs an exact match, so "Excluded
    // Folder: x" would be red like other failures.
    case kReportStatusFailed: {
      const std::string text = message.empty() ? std::string("Error") : message;
      return {text, text == "Excluded Folder" ? kBlue : kRed, kWhite};
    }
    case kReportStatusStopped: return {"Process Stopped by user", kBlue, kWhite};
    case kReportStatusClosed:
      return {"Job exe explicitly closed, or job has been stopped by the user.", kBlue, kWhite};
    // An unknown code with an empty message gives a blank grey cell.
    default: return {message, kGrey, kWhite};
  }
}

void SetStatusCell(ui::GridModel& grid, ui::RowId row, int col, int32_t status, const std::string& message) {
  const ReportStatusLook look = GetReportStatusTextAndColors(status, message);
  grid.SetValue(row, col, look.text);
  grid.SetCellColours(row, col, look.background, look.foreground);
}

std::string GetFolderDisplayPath(const std::string& storedPath) {
  return win::ReplaceAll(storedPath, "<<VSFOLDERTag>>", "\\");
}

std::string MakeRunCaption(const std::string& runName, const std::string& jobName) {
  if (runName.empty()) return win::ReplaceAll("Job \"<<JN>>\" Waiting to Start", "<<JN>>", jobName);
  // The job name goes in last and unchanged, so a "<<DT>>" or "_" in it survives: run "10_30" of
  // job "A_B" reads Job "A_B" backup at "10:30".
  std::string caption = win::ReplaceAll("Job \"<<JN>>\" backup at \"<<DT>>\"", "<<DT>>", win::ReplaceAll(runName, "_", ":"));
  return win::ReplaceAll(caption, "<<JN>>", jobName);
}
