#pragma once
// The fetch-progress dialogs on the screen: a line of text, the progress bar, the count of items
// found (item dialog) and Cancel. They only show what the plain dialog classes keep
// (FetchProgress.h) and answer their hooks: the stop question and the error box are the kit's
// message boxes, shown on the user-interface thread.
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "restore_console/fetch/FetchProgress.h"

class CFetchProgressWindow : public wxDialog {
 public:
  CFetchProgressWindow(wxWindow* parent, CFetchProgressDialog& logic, const std::string& captionAtLoad,
                       bool countText);

 private:
  void ShowState();
  void OnCancel();

  CFetchProgressDialog& m_logic;
  wxGauge* m_progress = nullptr;
  wxStaticText* m_count = nullptr;
};

// Template 161: "Get Foldes", then "Fetching Folders".
class CDlgGetFolderProgress : public CFetchProgressWindow {
 public:
  CDlgGetFolderProgress(wxWindow* parent, CGetFolderProgressLogic& logic);
};

// Template 165: "Get Items", then "Fetching Items", with "Item Found: <count>".
class CDlgGetItemProgress : public CFetchProgressWindow {
 public:
  CDlgGetItemProgress(wxWindow* parent, CGetItemProgressLogic& logic);
};

// Runs the dialogs modally over the given owner window.
class CWxFetchDialogRunner : public IFetchDialogRunner {
 public:
  explicit CWxFetchDialogRunner(wxWindow* owner) : m_owner(owner) {}
  int RunFolderProgress(CGetFolderProgressLogic& dialog) override;
  int RunItemProgress(CGetItemProgressLogic& dialog) override;

 private:
  wxWindow* m_owner;
};
