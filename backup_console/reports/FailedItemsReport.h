#pragma once
// The failed items of one folder of one mailbox in a job run, as the "Failed Items Report" dialog
// lists them: the folder's entry in the mailbox's failed-item index, then that folder's log.
#include <string>
#include <vector>

struct FailedItemRow {
  std::string subject;  // "Unknown Subject" for an item without one
  std::string error;
};

// The three texts the opener gives the dialog.
struct FailedItemsSource {
  std::string folderPath;  // as the folder report holds it ("<<VSFOLDERTag>>" between the names)
  std::string runFolder;
  std::string mailboxKey;
};

// The rows to show; false when there is nothing to show (a text missing, no index entry for the
// folder, no log or an empty one), and the dialog then ends at once.
bool LoadFailedItems(const FailedItemsSource& source, std::vector<FailedItemRow>& rows);

// "Folder Name:  "<folder path with \>"" and "Failed Item Report at "<now>"".
std::string FailedItemsHeading(const std::string& folderPath);
std::string FailedItemsTitle();
