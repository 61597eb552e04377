#pragma once
// "Import EML Items" / "Import MSG Items" on the kit: a thin window over CImportEMLMSGItemsLogic.
// The controls carry the template's ids; the logic decides what each does and which are enabled.
#include <wx/dialog.h>

#include "restore_console/listactions/ImportMessageFiles.h"

class wxButton;
class wxRadioButton;
class wxTextCtrl;

namespace restore {

class CDlgImportEMLMSGItems : public wxDialog {
 public:
  // The logic is filled by the opener (kind, folder, node, session, tree) before this is made.
  CDlgImportEMLMSGItems(wxWindow* parent, CImportEMLMSGItemsLogic& logic);
  ~CDlgImportEMLMSGItems() override;

  CImportEMLMSGItemsLogic& Logic() { return m_logic; }
  // Cancel, Escape and the close box: ends the dialog with the logic's result when no run goes on.
  void OnCancelRequest();

 private:
  void ShowState();

  CImportEMLMSGItemsLogic& m_logic;
  wxRadioButton* m_folderRadio = nullptr;
  wxRadioButton* m_filesRadio = nullptr;
  wxTextCtrl* m_diskFolder = nullptr;
  wxButton* m_browse = nullptr;
  wxButton* m_add = nullptr;
  wxButton* m_remove = nullptr;
  wxButton* m_removeAll = nullptr;
  wxButton* m_start = nullptr;
  wxButton* m_cancel = nullptr;
};

// Opens the dialog of a tree command over the folder node modally: kind 0 EML, 1 MSG. True when a
// file was imported (the caller lists the folder's items again).
bool RunImportMessagesDialog(wxWindow* parent, int32_t kind, ui::TreeItem node, CBackupStoreSession* session,
                             CFoldersTreeLogic& tree);

}  // namespace restore
