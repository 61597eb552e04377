/*
 * Runs the save actions of the item list as wxWidgets dialogs over plain logic objects. The base
 * window builds the progress line and the Start and Cancel buttons, and installs the hooks through
 * which the logic asks, reports and redraws. A derived window creates its own controls first and
 * calls FinishLayout last. Values travel to the logic through TakeControls before Start and come
 * back through ShowState. The window only refers to the logic, so the launcher keeps the logic
 * alive longer and cuts the hooks before the window goes.
 */
#include "restore_console/listactions/wx/ListActionWindows.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "restore_console/preview/SaveTypeHelpers.h"

// ------------------------------------------------------------------ the frame

CListActionWindow::CListActionWindow(wxWindow* parent, CListActionDialog& logic, const std::string& caption)
    : wxDialog(parent, wxID_ANY, ui::ToWx(caption)), m_logic(logic) {}

// Called at the end of the most derived constructor: virtual calls made from here then reach that
// class's ShowState, and the controls it touches exist.
void CListActionWindow::FinishLayout(wxSizer* options, wxWindow* extraText) {
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(options, 0, wxEXPAND | wxALL, 10);
  m_progress = new wxGauge(this, kIdListProgress, 100, wxDefaultPosition, wxSize(420, -1));
  body->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* texts = new wxBoxSizer(wxHORIZONTAL);
  m_progressText = new wxStaticText(this, kIdListProgressText, "");
  texts->Add(m_progressText, 1, wxALIGN_CENTER_VERTICAL);
  if (extraText) texts->Add(extraText, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  body->Add(texts, 0, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  m_start = new wxButton(this, wxID_OK, "Start");
  m_start->SetDefault();
  buttons->Add(m_start, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  body->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(body);
  SetEscapeId(wxID_CANCEL);

  // The hooks are set before InitDialog below, so a question, message or redraw it asks for
  // already finds the window.
  m_logic.m_hooks.askStop = [this] { return ui::AskConfirmation(this, kListStopQuestion); };
  // Shown once the handler that asked has returned: a run's end arrives in a message handler.
  m_logic.m_hooks.showMessage = [this](const std::string& text) {
    // The text is captured by copy, since the string behind the reference may be gone when the
    // queued call runs.
    CallAfter([this, text] { ui::MessageBox(this, text); });
  };
  m_logic.m_hooks.changed = [this] { ShowState(); };
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStart(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // The close box takes the same way as Cancel. The event is vetoed so that OnCancel alone decides
  // whether the window ends.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();
    OnCancel();
  });
  m_logic.InitDialog();
}

void CListActionWindow::ShowState() {
  // Null until FinishLayout has made the gauge; a redraw before that has nothing to show.
  if (!m_progress) return;
  const bool idle = m_logic.ControlsEnabled();
  m_progress->Show(!idle);
  m_progress->SetValue(m_logic.GetProgressPos());
  m_progressText->SetLabel(ui::ToWx(m_logic.GetProgressText()));
  m_start->Enable(idle);
  // The sizer keeps no room for a hidden gauge, and the text changes its width, so the places are
  // worked out again.
  Layout();
  // "Start" greys while it runs, mostly with the focus on it: the keys (Escape among them) must
  // still reach the dialog.
  ui::KeepFocusInWindow(*this);
}

// The logic works on its own fields, so they are filled from the controls before the run begins.
void CListActionWindow::OnStart() {
  TakeControls();
  m_logic.Start();
}

// A false from Cancel keeps the window open with its hooks, so a run that goes on can still
// report. On true the hooks go first, so nothing calls into a window that is ending.
void CListActionWindow::OnCancel() {
  if (!m_logic.Cancel()) return;
  m_logic.m_hooks = {};
  // EndModal is only valid inside a modal loop; a window shown without one gets its return code
  // and is hidden.
  if (IsModal()) {
    EndModal(wxID_CANCEL);
  } else {
    SetReturnCode(wxID_CANCEL);
    Hide();
  }
}

// ------------------------------------------------------------------ the save dialogs

CListSaveWindow::CListSaveWindow(wxWindow* parent, CListSaveDialog& logic, const std::string& caption)
    : CListActionWindow(parent, logic, caption), m_save(logic) {
  // Chosen with "Browse..." or typed; a typed folder is made as a chosen one is when it is
  // missing, and the end text says why when it cannot be.
  m_target = new wxTextCtrl(this, kIdListTarget, "", wxDefaultPosition, wxSize(320, -1));
  m_byFolder = new wxCheckBox(this, kIdListByFolder, "Folder Name");
  m_byDate = new wxCheckBox(this, kIdListByDate, "Message Date");
  m_datePattern = new wxChoice(this, kIdListDatePattern);
  for (const char* pattern : kListDatePatterns) m_datePattern->Append(pattern);
  m_datePattern->SetSelection(0);
  m_datePreview = new wxTextCtrl(this, kIdListDatePreview, "", wxDefaultPosition, wxSize(200, -1), wxTE_READONLY);
  m_byFolder->SetValue(logic.m_nByFolderName == 1);
  m_byDate->SetValue(logic.m_nByMessageDate == 1);
  // Handed over at once instead of at Start, because the pattern list's state and the preview are
  // both worked out by the logic. The folder box has no such effect and waits for TakeControls.
  m_byDate->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    m_save.m_nByMessageDate = m_byDate->GetValue() ? 1 : 0;
    ShowState();
  });
  m_datePattern->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    m_save.m_strDatePattern = ui::FromWx(m_datePattern->GetStringSelection());
    ShowState();
  });
}

// Arranges controls the constructor has already made; only the Browse button and the sizers are
// new. A null subjectBox leaves that row out. The caller passes the result to FinishLayout, whose
// body sizer then owns it.
wxSizer* CListSaveWindow::MakeSaveOptions(wxCheckBox* subjectBox) {
  auto* options = new wxBoxSizer(wxVERTICAL);
  auto* target = new wxStaticBoxSizer(wxHORIZONTAL, this, "Select Target");
  target->Add(m_target, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  auto* browse = new wxButton(this, kIdListBrowse, "Browse...");
  target->Add(browse, 0, wxALL, 4);
  browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    std::string path = ui::FromWx(m_target->GetValue());
    if (ui::ChooseFolder(this, kListBrowseTitle, path)) m_target->ChangeValue(ui::ToWx(path));
  });
  options->Add(target, 0, wxEXPAND);
  auto* hierarchy = new wxStaticBoxSizer(wxVERTICAL, this, "Create Folder Hierarchy by");
  hierarchy->Add(m_byFolder, 0, wxALL, 4);
  auto* date = new wxBoxSizer(wxHORIZONTAL);
  date->Add(m_byDate, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  date->Add(m_datePattern, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  date->Add(m_datePreview, 1, wxALIGN_CENTER_VERTICAL);
  hierarchy->Add(date, 0, wxEXPAND | wxALL, 4);
  if (subjectBox) hierarchy->Add(subjectBox, 0, wxALL, 4);
  options->Add(hierarchy, 0, wxEXPAND | wxTOP, 6);
  // The pattern list is left out because it follows IsDatePatternEnabled, not just the idle state.
  // This assignment replaces the whole list, so additions must come after it.
  m_options = {m_target, browse, m_byFolder, m_byDate};
  if (subjectBox) m_options.push_back(subjectBox);
  return options;
}

void CListSaveWindow::TakeControls() {
  m_save.m_strTargetFolder = ui::FromWx(m_target->GetValue());
  m_save.m_nByFolderName = m_byFolder->GetValue() ? 1 : 0;
  m_save.m_nByMessageDate = m_byDate->GetValue() ? 1 : 0;
  m_save.m_strDatePattern = ui::FromWx(m_datePattern->GetStringSelection());
}

// The base call comes last, so its layout and focus handling see the options already enabled or
// greyed.
void CListSaveWindow::ShowState() {
  if (!m_progress) return;
  const bool idle = m_save.ControlsEnabled();
  for (wxWindow* option : m_options) option->Enable(idle);
  m_datePattern->Enable(m_save.IsDatePatternEnabled());
  m_datePreview->ChangeValue(ui::ToWx(m_save.GetDatePreview()));
  CListActionWindow::ShowState();
}

CDlgListAttachmentSave::CDlgListAttachmentSave(wxWindow* parent, CListAttachmentSaveLogic& logic)
    : CListSaveWindow(parent, logic, restore::ListActionTitle(restore::ListActionKind::kAttachmentSave)),
      m_attach(logic) {
  m_bySubject = new wxCheckBox(this, kIdListBySubject, "Subject Name");
  m_bySubject->SetValue(logic.m_nBySubject == 1);
  // This id has the same number as the save type list's, 1064; the two controls stand in different
  // dialogs and never meet.
  m_attachText = new wxStaticText(this, kIdListAttachText, ui::ToWx(logic.GetAttachmentText()));
  FinishLayout(MakeSaveOptions(m_bySubject), m_attachText);
}

void CDlgListAttachmentSave::TakeControls() {
  CListSaveWindow::TakeControls();
  m_attach.m_nBySubject = m_bySubject->GetValue() ? 1 : 0;
}

void CDlgListAttachmentSave::ShowState() {
  // Set before the base call, whose Layout then gives the new text its room.
  if (m_attachText) m_attachText->SetLabel(ui::ToWx(m_attach.GetAttachmentText()));
  CListSaveWindow::ShowState();
}

CDlgListItemSave::CDlgListItemSave(wxWindow* parent, CListItemSaveLogic& logic)
    : CListSaveWindow(parent, logic, restore::ListActionTitle(restore::ListActionKind::kItemSave)),
      m_item(logic) {
  m_saveType = new wxChoice(this, kIdListSaveType);
  for (const std::string& name : GetSaveTypeNames()) m_saveType->Append(ui::ToWx(name));
  // An index outside the list is not selected: with five names 0 to 4 are taken, while -1 or 5
  // leaves the choice empty.
  if (logic.m_nSaveType >= 0 && logic.m_nSaveType < static_cast<int32_t>(m_saveType->GetCount()))
    m_saveType->SetSelection(logic.m_nSaveType);
  wxSizer* options = MakeSaveOptions(nullptr);
  auto* type = new wxStaticBoxSizer(wxHORIZONTAL, this, "Save Type");
  type->Add(m_saveType, 1, wxALL, 4);
  options->Add(type, 0, wxEXPAND | wxTOP, 6);
  // Added after MakeSaveOptions, which assigns m_options anew and would drop an earlier entry.
  m_options.push_back(m_saveType);
  FinishLayout(options, nullptr);
}

void CDlgListItemSave::TakeControls() {
  CListSaveWindow::TakeControls();
  const int selection = m_saveType->GetSelection();
  // With nothing selected the logic keeps the type it had, so wxNOT_FOUND (-1) is not stored as a
  // type.
  if (selection != wxNOT_FOUND) m_item.m_nSaveType = selection;
}

// ------------------------------------------------------------------ the launcher

void RunListActionDialog(wxWindow* owner, restore::IRestoreFrame& frame, const restore::ListActionRequest& request) {
  switch (request.kind) {
    case restore::ListActionKind::kAttachmentSave: {
      // Declared before the dialog, so it is destroyed after it; the dialog holds a reference to
      // it throughout.
      CListAttachmentSaveLogic logic(request, &frame);
      CDlgListAttachmentSave dialog(owner, logic);
      ui::ShowModalDialog(dialog);
      // The hooks capture the dialog, which is destroyed first on return; clearing them keeps the
      // logic from calling a dead window.
      logic.m_hooks = {};
      return;
    }
    case restore::ListActionKind::kItemSave: {
      CListItemSaveLogic logic(request, &frame);
      CDlgListItemSave dialog(owner, logic);
      ui::ShowModalDialog(dialog);
      logic.m_hooks = {};
      return;
    }
    default:
      frame.ShowNotAvailable(restore::ListActionTitle(request.kind));
      return;
  }
}
