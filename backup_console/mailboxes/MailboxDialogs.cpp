/*
 * Puts the delegate-rights logic and the add-mailbox form into wx dialogs. The delegate-rights
 * dialog owns the client, the grid model and the logic; its buttons and close box call the logic,
 * which answers through the private host interface with messages, control states and the end of
 * the dialog. The grid control and the logic share one model, so what the worker writes there is
 * what the view shows. The add-mailbox dialog leaves its checks to AcceptAddMailbox and stays open
 * when they fail.
 */
#include "backup_console/mailboxes/MailboxDialogs.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "backup_console/mailboxes/AddMailbox.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {
// The column widths are worked out from this; the control itself is 40 wider, so at least 800.
constexpr int kGridWidth = 760;
}

// ---- delegate-rights dialog ----

CDlgAddRemoveDelegateRights::CDlgAddRemoveDelegateRights(wxWindow* parent, ST_PROJECT_NAME* project,
                                                         int32_t removeMode,
                                                         std::unique_ptr<IDelegateRightsClient> client)
    : wxDialog(parent, 234, "", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      client_(client ? std::move(client) : MakeDelegateRightsClient(this)),
      model_(std::make_shared<ui::GridModel>()) {
  // The columns are in place before the logic and the view are built on the model.
  CDelegateRightsLogic::SetupDelegateGrid(*model_, kGridWidth);
  logic_ = std::make_unique<CDelegateRightsLogic>(project, removeMode, *client_,
                                                  static_cast<IDelegateRightsHost&>(*this), model_);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  grid_ = new ui::CCheckBoxBCGPGridCtrl(this, model_);
  grid_->SetMinSize(wxSize(kGridWidth + 40, 320));
  sizer->Add(grid_, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(this, wxID_OK, ui::ToWx(logic_->GetTitle()));
  cancel_ = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->AddStretchSpacer();
  buttons->Add(ok_, 0, wxRIGHT, 8);
  buttons->Add(cancel_, 0);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(sizer);
  SetTitle(ui::ToWx(logic_->GetTitle()));

  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnOK(); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { logic_->OnCancel(); });
  // The close box acts like Cancel. It is refused while a stopped run finishes its last row, but a
  // close that cannot be vetoed still goes to the logic.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (!closeEnabled_ && event.CanVeto()) {
      event.Veto();
      return;
    }
    logic_->OnCancel();
  });
  // Comes after the buttons are made, because the logic calls ControlsChanged from here and that
  // touches both of them.
  logic_->OnInitDialog();
  // The grid's own header check starts from the rows as filled.
  grid_->UpdateHeaderCheck();
  grid_->AdjustLayout();
}

CDlgAddRemoveDelegateRights::~CDlgAddRemoveDelegateRights() {
  // The worker ends before the grid and the client it uses; the client's end goes to the program last.
  *alive_ = false;
  logic_.reset();
  client_.reset();
}

void CDlgAddRemoveDelegateRights::ShowMessage(const std::string& text) { ui::MessageBox(this, text); }

bool CDlgAddRemoveDelegateRights::AskConfirmation(const std::string& text) { return ui::AskConfirmation(this, text); }

// Pulls the whole state from the logic on each call, so the logic need not say what has changed.
void CDlgAddRemoveDelegateRights::ControlsChanged() {
  ok_->Enable(logic_->IsOkEnabled());
  cancel_->SetLabel(ui::ToWx(logic_->GetCancelText()));
  cancel_->Enable(logic_->IsCancelEnabled());
  closeEnabled_ = logic_->IsCloseEnabled();
  EnableCloseButton(closeEnabled_);
}

void CDlgAddRemoveDelegateRights::ScrollRowIntoView(ui::RowId row) {
  // Called on the worker: the view scrolls on the user-interface thread, while the dialog lives
  // (the flag is written and read on that thread only).
  std::shared_ptr<bool> alive = alive_;
  // The pointer is copied so that the posted function does not reach through the dialog, which may
  // be gone by the time it runs. The shared flag outlives the dialog for the same reason.
  ui::CCheckBoxBCGPGridCtrl* grid = grid_;
  ui::PostToUiThread([alive, grid, row] {
    if (*alive) grid->EnsureVisible(row);
  });
}

// The opener sees only the wx code: 1 becomes wxID_OK, anything else wxID_CANCEL. EndModal is
// valid only in a modal loop, so a dialog shown otherwise just stores the code.
void CDlgAddRemoveDelegateRights::EndDialog(int result) {
  const int code = result == 1 ? wxID_OK : wxID_CANCEL;
  if (IsModal())
    EndModal(code);
  else
    SetReturnCode(code);
}

// ---- add-mailbox dialog ----

CDlgAddMailboxManualy::CDlgAddMailboxManualy(wxWindow* parent, ST_PROJECT_NAME* project)
    : wxDialog(parent, 235, "Add Mailbox"), project_(project) {
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Mailbox Name"), 0, wxALIGN_CENTER_VERTICAL);
  name_ = new wxTextCtrl(this, 1090, "", wxDefaultPosition, wxSize(300, -1));
  grid->Add(name_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Mailbox Email"), 0, wxALIGN_CENTER_VERTICAL);
  address_ = new wxTextCtrl(this, 1091, "", wxDefaultPosition, wxSize(300, -1));
  grid->Add(address_, 1, wxEXPAND);
  // Fills the label column, so that the check box lines up under the two text fields.
  grid->AddSpacer(0);
  archive_ = new wxCheckBox(this, 1092, "Is Archive");
  grid->Add(archive_);
  // Accept's result decides whether OK closes the form.
  ui::FinishOkCancelForm(this, grid, [this] { return Accept(); });
}

bool CDlgAddMailboxManualy::Accept() {
  std::string name = ui::FromWx(name_->GetValue());
  std::string address = ui::FromWx(address_->GetValue());
  std::string error;
  const bool added = AcceptAddMailbox(project_, name, address, archive_->GetValue() ? 1 : 0, error);
  // Both texts go back into the fields on success and failure alike, so the user sees them as the
  // call left them.
  name_->SetValue(ui::ToWx(name));
  address_->SetValue(ui::ToWx(address));
  if (!added) ui::MessageBox(this, error);
  return added;
}
