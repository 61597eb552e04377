#pragma once
// "List Item Export in PST" and "List Item Export in Office 365" on the kit: thin windows over
// CListItemExportInPSTLogic and CListItemExportInOffice365Logic on the item-list actions' frame
// window. The controls carry the templates' ids; the logic decides which are enabled.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "restore_console/listactions/ExportListedToOffice365.h"
#include "restore_console/listactions/ExportListedToPst.h"
#include "restore_console/listactions/wx/ListActionWindows.h"

class CDlgListItemExportInPST : public CListActionWindow {
 public:
  CDlgListItemExportInPST(wxWindow* parent, CListItemExportInPSTLogic& logic);

  wxRadioButton* ExistingRadio() const { return m_existingRadio; }
  wxRadioButton* NewRadio() const { return m_newRadio; }
  wxTextCtrl* NameEdit() const { return m_name; }
  wxCheckBox* PasswordBox() const { return m_passwordBox; }
  wxTextCtrl* PasswordEdit() const { return m_password; }

 protected:
  void TakeControls() override;
  void ShowState() override;

 private:
  CListItemExportInPSTLogic& m_export;
  wxRadioButton* m_existingRadio = nullptr;
  wxRadioButton* m_newRadio = nullptr;
  wxTextCtrl* m_existing = nullptr;
  wxButton* m_browseExisting = nullptr;
  wxTextCtrl* m_folder = nullptr;
  wxButton* m_browseFolder = nullptr;
  wxTextCtrl* m_name = nullptr;
  wxCheckBox* m_unicode = nullptr;
  wxCheckBox* m_passwordBox = nullptr;
  wxTextCtrl* m_password = nullptr;
  std::vector<wxWindow*> m_existingGroup;
  std::vector<wxWindow*> m_newGroup;
};

class CDlgListItemExportInOffice365 : public CListActionWindow {
 public:
  CDlgListItemExportInOffice365(wxWindow* parent, CListItemExportInOffice365Logic& logic);

  wxTextCtrl* UserEdit() const { return m_user; }
  wxTextCtrl* PasswordEdit() const { return m_password; }
  wxChoice* StoreList() const { return m_store; }

 protected:
  void TakeControls() override;
  void ShowState() override;

 private:
  CListItemExportInOffice365Logic& m_export;
  wxTextCtrl* m_user = nullptr;
  wxTextCtrl* m_password = nullptr;
  wxChoice* m_store = nullptr;
  wxStaticText* m_notice = nullptr;
};

// Opens the export dialog the request names (PST or Office 365) modally over `owner`, with the
// folder tree whose selection the list shows; true when the request was one of the two.
bool RunListExportDialog(wxWindow* owner, restore::IRestoreFrame& frame, restore::CFoldersTreeLogic* tree,
                         const restore::ListActionRequest& request);
