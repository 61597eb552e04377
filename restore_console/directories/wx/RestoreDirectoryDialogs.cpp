/*
 * Runs the insertion of backup files on a thread of its own behind a modal dialog, and lets the
 * user pick sources to close in a second one. Showing the insert dialog starts the thread; when
 * the worker returns, the thread posts OnInsertFinished to the UI thread, which joins it and
 * either closes the dialog or leaves it open with OK enabled. The four state flags are touched
 * only on the UI thread and need no lock; a stop reaches the worker through SetStopState.
 */
#include "restore_console/directories/wx/RestoreDirectoryDialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/wx/CheckBoxGrid.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/ReportGrid.h"
#include "restore_console/store/wx/PstPasswordDialog.h"

namespace restore {

CDlgInsertBackupDirectoryFiles::CDlgInsertBackupDirectoryFiles(wxWindow* parent, CBackupStoreSession* session,
                                                               ui::TreeModel& tree,
                                                               std::vector<ST_INSERT_BACKUP_DIRECTORY_NAME*> directories)
    : wxDialog(parent, wxID_ANY, "Insert PST Files", wxDefaultPosition, wxSize(640, 360),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      grid_(std::make_shared<ui::GridModel>()),
      worker_(tree, session, *grid_),
      directories_(std::move(directories)) {
  // worker_ was built on *grid_, so grid_ has to stay declared before worker_ in the class:
  // members are constructed in the order of declaration.
  CInsertDirectoryFilesWorker::SetupGrid(*grid_, 600);
  worker_.askPassword = PstPasswordAskOver(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, 1114, kInsertDialogHeading);
  heading->SetFont(heading->GetFont().Bold().Larger());
  sizer->Add(heading, 0, wxALL, 8);
  auto* grid = new ui::ReportGrid(this, wxID_ANY, grid_);
  grid->SetRowHeaderWidth(0);
  sizer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(this, wxID_OK, "Ok");
  cancel_ = new wxButton(this, wxID_CANCEL, "Stop");
  buttons->Add(ok_, 0, wxRIGHT, 8);
  buttons->Add(cancel_);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizer(sizer);
  ok_->Disable();

  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelRequest(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (finished_ || !event.CanVeto()) {
      event.Skip();
      return;
    }
    event.Veto();
    OnCancelRequest();
  });
  SetEscapeId(wxID_NONE);  // Esc goes through OnCancelRequest like the button
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) OnCancelRequest();
    else event.Skip();
  });
  // The worker starts when the dialog is shown modally.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
    event.Skip();
    Start();
  });
}

CDlgInsertBackupDirectoryFiles::~CDlgInsertBackupDirectoryFiles() {
  if (thread_.joinable()) {
    // The thread uses worker_ and directories_, so it must end before they are destroyed;
    // destroying a joinable std::thread would also terminate the program.
    worker_.SetStopState(1);
    thread_.join();
  }
}

void CDlgInsertBackupDirectoryFiles::Start() {
  if (thread_.joinable() || finished_) return;
  thread_ = std::thread([this] {
    worker_.Run(directories_);
    // The thread cannot join itself and must not touch the controls, so the end is queued for the
    // UI thread.
    CallAfter([this] { OnInsertFinished(); });
  });
}

void CDlgInsertBackupDirectoryFiles::OnCancelRequest() {
  if (finished_) {
    EndModal(wxID_CANCEL);
    return;
  }
  if (stoppedByUser_ || questionOpen_ || !thread_.joinable()) return;
  cancel_->Disable();
  // State 2 stands while the question is open; the answer replaces it with 1 (stop) or 0 (go on).
  worker_.SetStopState(2);
  // The message box runs its own event loop, so the queued OnInsertFinished can arrive before it
  // returns.
  questionOpen_ = true;
  const bool stop = ui::MessageBox(this, kStopQuestion, "Confirmation", ui::MsgButtons::YesNo) == ui::IDYES;
  questionOpen_ = false;
  if (stop) {
    worker_.SetStopState(1);
    stoppedByUser_ = true;
    cancel_->SetLabel("Cancel");
  } else {
    worker_.SetStopState(0);
    cancel_->Enable();
  }
  // An end held back by the question is handled after the answer, so Yes is still reported as a
  // stop.
  if (endPending_) OnInsertFinished();
}

void CDlgInsertBackupDirectoryFiles::OnInsertFinished() {
  // An end that arrives while the stop question is open waits for the answer.
  if (questionOpen_) {
    endPending_ = true;
    return;
  }
  endPending_ = false;
  if (thread_.joinable()) thread_.join();
  cancel_->SetLabel("Cancel");
  cancel_->Disable();
  // A run without failure or stop closes by itself; otherwise the dialog stays open so that the
  // rows can be read.
  if (!worker_.FailureSeen() && !stoppedByUser_) {
    EndModal(wxID_OK);
    return;
  }
  finished_ = true;
  ok_->Enable();
  // "completed successfully" would hide the failed rows: a run with failures gives its counts.
  ui::MessageBox(this, stoppedByUser_ ? std::string(kInsertStopped)
                                      : InsertFailuresEndText(worker_.AddedCount(), worker_.FailedCount(),
                                                            worker_.MissingDirectoryCount()));
}

CDlgCloseEdb::CDlgCloseEdb(wxWindow* parent, const ui::TreeModel* tree)
    : wxDialog(parent, wxID_ANY, "Close Backup Directory", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      grid_(std::make_shared<ui::GridModel>()),
      choice_(*grid_) {
  CCloseSourceChoice::SetupGrid(*grid_, 460);
  choice_.Fill(tree);
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(new wxStaticText(this, wxID_ANY, "Please select the Source using check box"), 0, wxBOTTOM, 6);
  auto* grid = new ui::CCheckBoxBCGPGridCtrl(this, grid_);
  grid->SetMinSize(wxSize(460, 240));
  body->Add(grid, 1, wxEXPAND);
  ui::FinishOkCancelForm(this, body, [this] {
    return choice_.OnOK([this](const std::string& text) { return ui::AskConfirmation(this, text); },
                        [this](const std::string& text) { ui::MessageBox(this, text); });
  });
}

bool RunCloseSourceDialog(wxWindow* parent, const ui::TreeModel* tree, std::vector<CloseSourcePick>& picked) {
  CDlgCloseEdb dialog(parent, tree);
  // `picked` is written on OK only; otherwise the caller's vector keeps what it held.
  if (ui::ShowModalDialog(dialog) != wxID_OK) return false;
  picked = dialog.Picked();
  return true;
}

}  // namespace restore
