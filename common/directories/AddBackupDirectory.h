#pragma once
// "Add Backup Directory", shared by both consoles: the OK that checks a new directory's name and
// path against the catalogue "MMProjects/CEBD.dat" and appends it there. Each console words its
// refusals in its own way; the rules are the same.
#include <string>

#include "common/records/BackupDirectory.h"

struct AddDirectoryTexts {
  std::string emptyName;
  std::string emptyPath;
  std::string nameTaken;
  std::string pathTaken;
  // The backup console keeps its jobs' PST files in the directory: it must take files. The
  // restore console only reads the backups there.
  bool mustTakeFiles = false;
};



// The backup console's refusals (the default) and the restore console's.
const AddDirectoryTexts& BackupConsoleAddTexts();
const AddDirectoryTexts& RestoreConsoleAddTexts();

// The Add dialog's OK: trims both fields (written back), refuses an empty or already catalogued
// name or path, and a folder FolderProblem finds fault with (common/paths), with the text to show, else
// appends a new entry (a new identifier) to "CEBD.dat" and copies it into `added` when given.
// False with the message when the dialog must stay open.
bool AddDirectoryToCatalog(std::string& name, std::string& path, std::string& message,
                           const AddDirectoryTexts& texts = BackupConsoleAddTexts(),
                           ST_BACKUP_DIRECTORY_NAME* added = nullptr);
