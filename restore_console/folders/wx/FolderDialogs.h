#pragma once
// "Create Folder", "Rename Folder" and "Delete Folder" on the kit: thin windows over the rules of
// FolderChange.h. OK ("Yes" in the delete dialog) runs the rule; a refusal shows its message and
// keeps the dialog open, so the name can be changed or the dialog cancelled.
#include <wx/dialog.h>

#include "restore_console/folders/FolderChange.h"

class wxChoice;
class wxTextCtrl;

namespace restore {

class CDlgCreateFolder : public wxDialog {
 public:
  CDlgCreateFolder(wxWindow* parent, FolderDialogContext context);
  wxTextCtrl* NameEdit() const { return name_; }
  wxChoice* TypeCombo() const { return type_; }
  bool OnOK();

 private:
  FolderDialogContext context_;
  wxTextCtrl* name_ = nullptr;
  wxChoice* type_ = nullptr;
};

class CDlgRenameFolder : public wxDialog {
 public:
  CDlgRenameFolder(wxWindow* parent, FolderDialogContext context);
  wxTextCtrl* NameEdit() const { return name_; }
  bool OnOK();

 private:
  FolderDialogContext context_;
  wxTextCtrl* name_ = nullptr;
};

class CDlgDeleteFolder : public wxDialog {
 public:
  CDlgDeleteFolder(wxWindow* parent, FolderDialogContext context);
  bool OnOK();

 private:
  FolderDialogContext context_;
};

// Runs the dialog of a tree command (32945 create, 32949 rename, 32947 delete) modally.
void RunFolderDialog(wxWindow* parent, int command, const FolderDialogContext& context);

}  // namespace restore
