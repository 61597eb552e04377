#pragma once
// The "Add Backup Directory" dialog of both consoles: a name and a folder chosen with
// "Browse..."; OK adds the directory to the catalogue (AddBackupDirectory.h) and keeps a copy of
// the new entry for the caller.
#include <wx/dialog.h>

#include "common/directories/AddBackupDirectory.h"

class wxTextCtrl;

class CDlgAddBackupDirectory : public wxDialog {
 public:
  explicit CDlgAddBackupDirectory(wxWindow* parent, const AddDirectoryTexts& texts = BackupConsoleAddTexts());
  wxTextCtrl* NameField() { return name_; }
  wxTextCtrl* PathField() { return path_; }
  // What OK does: false (and the refusal shown) keeps the dialog open.
  bool Accept();
  // The entry OK added.
  const ST_BACKUP_DIRECTORY_NAME& Added() const { return added_; }

 private:
  wxTextCtrl* name_ = nullptr;
  wxTextCtrl* path_ = nullptr;
  AddDirectoryTexts texts_;
  ST_BACKUP_DIRECTORY_NAME added_;
};
