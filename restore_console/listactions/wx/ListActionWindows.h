#pragma once
// The item-list action dialogs on the screen. They show what the plain classes keep
// (ListActionDialog.h, ListSaveDialogs.h), hand the controls' values over before "Start", and
// answer the hooks with the kit's message boxes. The message boxes of the logic are shown after
// the handler that asked for them has returned, so no message handler runs a nested loop.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "restore_console/listactions/ListSaveDialogs.h"
#include "restore_console/shell/RestoreShell.h"

// Control ids, as the dialogs' templates number them.
enum ListActionControl : int {
  kIdListBrowse = 1060,
  kIdListTarget = 1061,
  kIdListProgress = 1062,
  kIdListProgressText = 1063,
  kIdListSaveType = 1064,     // item save: the save type
  kIdListAttachText = 1064,   // attachment save: "<<S>> Attachment Saved"
  kIdListByFolder = 1065,
  kIdListByDate = 1066,
  kIdListDatePattern = 1067,
  kIdListDatePreview = 1068,
  kIdListBySubject = 1069,
};

// The frame of the dialogs: the progress bar and text, "Start" and "Cancel", the stop question,
// the close box.
class CListActionWindow : public wxDialog {
 public:
  CListActionWindow(wxWindow* parent, CListActionDialog& logic, const std::string& caption);

 protected:
  // Lays the body out with the progress line and the buttons below it; then opens the logic.
  void FinishLayout(wxSizer* options, wxWindow* extraText);
  // The controls' values into the logic before "Start".
  virtual void TakeControls() {}
  // The controls from the logic's state.
  virtual void ShowState();

  CListActionDialog& m_logic;
  wxGauge* m_progress = nullptr;
  wxStaticText* m_progressText = nullptr;

 private:
  void OnStart();
  void OnCancel();

  wxButton* m_start = nullptr;
};

// What both save dialogs show: the target with "Browse...", the hierarchy options.
class CListSaveWindow : public CListActionWindow {
 public:
  CListSaveWindow(wxWindow* parent, CListSaveDialog& logic, const std::string& caption);

  wxTextCtrl* TargetEdit() const { return m_target; }
  wxCheckBox* ByFolderBox() const { return m_byFolder; }
  wxCheckBox* ByDateBox() const { return m_byDate; }
  wxChoice* DatePatternList() const { return m_datePattern; }

 protected:
  wxSizer* MakeSaveOptions(wxCheckBox* subjectBox);
  void TakeControls() override;
  void ShowState() override;

  CListSaveDialog& m_save;
  wxTextCtrl* m_target = nullptr;
  wxCheckBox* m_byFolder = nullptr;
  wxCheckBox* m_byDate = nullptr;
  wxChoice* m_datePattern = nullptr;
  wxTextCtrl* m_datePreview = nullptr;
  std::vector<wxWindow*> m_options;  // disabled while a run goes on
};

// "List Attacment Save".
class CDlgListAttachmentSave : public CListSaveWindow {
 public:
  CDlgListAttachmentSave(wxWindow* parent, CListAttachmentSaveLogic& logic);
  wxCheckBox* BySubjectBox() const { return m_bySubject; }

 protected:
  void TakeControls() override;
  void ShowState() override;

 private:
  CListAttachmentSaveLogic& m_attach;
  wxCheckBox* m_bySubject = nullptr;
  wxStaticText* m_attachText = nullptr;
};

// "List Item Save".
class CDlgListItemSave : public CListSaveWindow {
 public:
  CDlgListItemSave(wxWindow* parent, CListItemSaveLogic& logic);
  wxChoice* SaveTypeList() const { return m_saveType; }

 protected:
  void TakeControls() override;

 private:
  CListItemSaveLogic& m_item;
  wxChoice* m_saveType = nullptr;
};

// Opens the dialog the request names, modally over `owner`, for the frame's current selection;
// the console gives it to the item list as its launcher. An action this build has no dialog for
// tells the frame so (ShowNotAvailable).
void RunListActionDialog(wxWindow* owner, restore::IRestoreFrame& frame, const restore::ListActionRequest& request);
