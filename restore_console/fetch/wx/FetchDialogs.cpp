/*
 * Puts a wx window over the logic of a fetch dialog and runs it modally. Init, Cancel and close
 * events go into the logic, which answers through hooks that ask, show errors, refresh the display
 * or end the modal loop. The logic outlives its window, so the runner clears the hooks before it
 * returns the result.
 */
#include "restore_console/fetch/wx/FetchDialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

CFetchProgressWindow::CFetchProgressWindow(wxWindow* parent, CFetchProgressDialog& logic,
                                           const std::string& captionAtLoad, bool countText)
    : wxDialog(parent, wxID_ANY, ui::ToWx(captionAtLoad)), m_logic(logic) {
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(new wxStaticText(this, wxID_ANY, "Please Wait While Process Finish"), 0, wxALL, 10);
  m_progress = new wxGauge(this, 1045, 100, wxDefaultPosition, wxSize(460, -1));
  body->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  if (countText) {
    bottom->Add(new wxStaticText(this, wxID_ANY, "Item Found: "), 0, wxALIGN_CENTER_VERTICAL);
    m_count = new wxStaticText(this, 1128, "0");
    bottom->Add(m_count, 0, wxALIGN_CENTER_VERTICAL);
  }
  bottom->AddStretchSpacer();
  bottom->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  body->Add(bottom, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(body);
  SetEscapeId(wxID_CANCEL);

  // Each hook captures this window, so none may be called once the window is destroyed.
  m_logic.m_hooks.askStop = [this] { return ui::AskConfirmation(this, kStopQuestion); };
  m_logic.m_hooks.showError = [this](const std::string& text) { ui::MessageBox(this, text); };
  m_logic.m_hooks.changed = [this] { ShowState(); };
  m_logic.m_hooks.end = [this](int result) { EndModal(result == kFetchResultOk ? wxID_OK : wxID_CANCEL); };

  // Started from the init event and not from the constructor, because the end hook calls EndModal,
  // which needs the dialog to be running modally.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { m_logic.Start(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // The close box asks the same question; the dialog closes only when the worker has ended.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // Vetoed where wx allows it, so that closing is left to the end hook.
    if (event.CanVeto()) event.Veto();
    OnCancel();
  });
}

void CFetchProgressWindow::ShowState() {
  SetTitle(ui::ToWx(m_logic.GetCaption()));
  m_progress->SetValue(m_logic.GetProgressPos());
  // Only the item dialog creates the count label; in the folder dialog the pointer stays null.
  if (m_count) {
    if (auto* items = dynamic_cast<CGetItemProgressLogic*>(&m_logic)) m_count->SetLabel(ui::ToWx(items->GetCountText()));
  }
}

void CFetchProgressWindow::OnCancel() { m_logic.Cancel(); }

CDlgGetFolderProgress::CDlgGetFolderProgress(wxWindow* parent, CGetFolderProgressLogic& logic)
    : CFetchProgressWindow(parent, logic, "Get Foldes", false) {}

CDlgGetItemProgress::CDlgGetItemProgress(wxWindow* parent, CGetItemProgressLogic& logic)
    : CFetchProgressWindow(parent, logic, "Get Items", true) {}

int CWxFetchDialogRunner::RunFolderProgress(CGetFolderProgressLogic& dialog) {
  {
    // The inner block destroys the window first; the hooks that point to it are emptied right
    // after, while the caller still holds the logic.
    CDlgGetFolderProgress window(m_owner, dialog);
    window.ShowModal();
  }
  dialog.m_hooks = {};
  return dialog.GetResult();
}

int CWxFetchDialogRunner::RunItemProgress(CGetItemProgressLogic& dialog) {
  {
    CDlgGetItemProgress window(m_owner, dialog);
    window.ShowModal();
  }
  // As in the folder run, no hook may keep pointing to the destroyed window.
  dialog.m_hooks = {};
  return dialog.GetResult();
}
