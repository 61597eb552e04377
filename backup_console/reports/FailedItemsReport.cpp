/*
 * Finds a folder's failed items in two reads: the mailbox's index file gives the path of the
 * folder's log, and the log gives the subjects and errors. The mailbox key is checked before it
 * names the index, and the log path is checked before the log is opened. The heading and title
 * functions fill a placeholder in a fixed text.
 */
#include "backup_console/reports/FailedItemsReport.h"

#include "backup_console/reports/ReportCells.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"
#include "common/reports/ReportFiles.h"

namespace {

// The index names each folder's log, and the index is a file other programs write: only a log of
// this run ("<run folder>/<GUID>.if") is read.
bool IsFailedItemLogOfRun(const std::string& runFolder, const std::string& path) {
  const std::string prefix = win::TrimRightChars(runFolder, "/") + "/";
  // A bare ".if" is 3 characters long, so the path must be longer than the prefix plus 3. This
  // keeps name.size() - 3 below from wrapping around and guarantees at least one character for the
  // key.
  if (path.size() <= prefix.size() + 3 || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string name = path.substr(prefix.size());
  if (name.compare(name.size() - 3, 3, ".if") != 0) return false;
  return IsValidMailboxKey(name.substr(0, name.size() - 3));
}

}  // namespace

bool LoadFailedItems(const FailedItemsSource& source, std::vector<FailedItemRow>& rows) {
  rows.clear();
  if (source.folderPath.empty() || source.runFolder.empty() || source.mailboxKey.empty()) return false;
  if (!IsValidMailboxKey(source.mailboxKey)) return false;
  FailedItemList index;
  std::string error;
  // What was read before a failure is used.
  LoadFailedItemList(GetFailedItemPathFile(source.runFolder, source.mailboxKey), index, error);
  const ST_FAILED_ITEMS_PATH_DETAIL* entry = FindFailedItemPath(index, source.folderPath);
  if (!entry || entry->strText2.empty() || !IsFailedItemLogOfRun(source.runFolder, entry->strText2)) return false;
  FailedItemList log;
  LoadFailedItemList(entry->strText2, log, error);
  // A log without items gives false with rows still empty.
  if (log.empty()) return false;
  for (const auto& item : log) {
    rows.push_back({item->strText1.empty() ? std::string("Unknown Subject") : item->strText1, item->strText2});
  }
  return true;
}

std::string FailedItemsHeading(const std::string& folderPath) {
  return win::ReplaceAll("Folder Name:  \"<<FN>>\"", "<<FN>>", GetFolderDisplayPath(folderPath));
}

std::string FailedItemsTitle() {
  return win::ReplaceAll("Failed Item Report at \"<<DT>>\"", "<<DT>>",
                         COleDateTime::GetCurrentTime().Format("%a %m/%d/%Y %I:%M %p"));
}
