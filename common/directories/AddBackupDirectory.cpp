/*
 * Adds one backup directory to the catalogue file: the trimmed input is checked for emptiness,
 * then against a freshly loaded catalogue for a taken name or path, then as a folder, and only
 * after that is the list saved with the new entry. The first check that fails ends the call with
 * its message, before anything is saved. The two text sets supply the wording and, through
 * mustTakeFiles, the one rule that differs between the consoles.
 */
#include "common/directories/AddBackupDirectory.h"

#include <memory>

#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

const AddDirectoryTexts& BackupConsoleAddTexts() {
  static const AddDirectoryTexts texts{"Please Enter the Backup Directory name.",
                                       "Please Enter the Backup Directory path.",
                                       "Backup directory with the same name already exists.",
                                       "Backup directory with the same path already exists.", true};
  return texts;
}

const AddDirectoryTexts& RestoreConsoleAddTexts() {
  // The fifth member is left out, so mustTakeFiles keeps its default of false.
  static const AddDirectoryTexts texts{"Please Enter Backup directory name.", "Please Enter Backup directory path.",
                                       "Please Enter Backup directory name exist.",
                                       "Please Enter Backup directory path exist."};
  return texts;
}

bool AddDirectoryToCatalog(std::string& name, std::string& path, std::string& message, const AddDirectoryTexts& texts,
                           ST_BACKUP_DIRECTORY_NAME* added) {
  name = win::Trim(name);
  path = win::Trim(path);
  if (name.empty()) {
    message = texts.emptyName;
    return false;
  }
  if (path.empty()) {
    message = texts.emptyPath;
    return false;
  }
  CBackupDirectoryCatalog catalog;
  std::string error;
  // A failed load is refused only when the file exists; a missing file lets the first directory be
  // added.
  if (!catalog.Load(error) && win::PathExists(GetCatalogFilePath())) {
    // Saving what was read of a damaged list would drop every directory after the damage.
    message = error.empty() ? "The backup directory list could not be read." : error;
    return false;
  }
  if (catalog.FindByName(name)) {
    message = texts.nameTaken;
    return false;
  }
  if (catalog.FindByPath(path)) {
    message = texts.pathTaken;
    return false;
  }
  message = FolderProblem(path, texts.mustTakeFiles);
  if (!message.empty()) return false;
  auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
  entry->strName = name;
  entry->strIdentifier = win::GuidToText(win::NewGuid());
  entry->strPath = path;
  // Copied before the entry is moved into the catalogue; `added` receives it only once the save
  // has succeeded.
  const ST_BACKUP_DIRECTORY_NAME copy = *entry;
  catalog.AddEntry(std::move(entry));
  if (!catalog.Save(error)) {
    // A failed save is always shown, also when the store gave no reason.
    message = error.empty() ? "The backup directory list could not be saved." : error;
    return false;
  }
  if (added) *added = copy;
  message.clear();
  return true;
}
