/*
 * Shows the mailbox list as a strip of command buttons above a report grid and links both to the
 * pane's logic. A button's command goes to the logic, which calls back through the private host
 * interface for dialogs, messages, file choosers and button states. The logic and the grid share
 * one model. The window belongs to its wx parent and may go before this object, so the panel is
 * held by a weak reference.
 */
#include "backup_console/mailboxes/MailboxPane.h"

#include <wx/sizer.h>

#include "backup_console/mailboxes/MailboxDialogs.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "common/control/SchedulerLink.h"
#include "common/csv/CsvFileHost.h"
#include "platform/ui/wx/Dialogs.h"

namespace {
constexpr int kStripHeight = 35;
constexpr ui::Rgb kStripFrame = ui::RGB(243, 172, 148);
// The commands whose buttons CommandStatesChanged updates; a button added to the strip but not
// listed here would keep its first state.
const int kCommands[] = {kCmdAssignDelegate, kCmdRemoveDelegate, kCmdAddMailbox,
                         kCmdImportCsv,      kCmdRemoveMailboxes, kCmdExportCsv};
}  // namespace

CDlgRightTopConnectO365Deshboard::CDlgRightTopConnectO365Deshboard(wxWindow* parent, IConsoleFrame&)
    : model_(std::make_shared<ui::GridModel>()) {
  CProjectMailboxPaneLogic::SetupMailboxGrid(*model_);
  // Made before the strip, since the button states are read from it at the end of the constructor.
  logic_ = std::make_unique<CProjectMailboxPaneLogic>(model_, static_cast<IMailboxPaneHost&>(*this));

  auto* panel = new wxPanel(parent);
  panel_ = panel;
  CDlgRidadoInfoBox box;
  // The strip reports just a command number, the same one given to AddButton below and switched on
  // in OnInfoBoxCommand.
  box.SetHeader(PostToOwner(panel, [this](std::intptr_t command, std::intptr_t) {
                  logic_->OnInfoBoxCommand(static_cast<int>(command));
                }),
                kStripFrame, "Mailbox List", "", ui::RGB(0, 0, 0), true);
  box.AddButton(kCmdAssignDelegate, 222, 223, "Assign Delegate Rights", "Assign Delegate Rights of Mailboxes");
  box.AddButton(kCmdRemoveDelegate, 230, 231, "Remove Delegate Rights", "Remove Delegate Rights of Mailboxes");
  box.AddButton(kCmdAddMailbox, 218, 219, "Add Mailbox", "Add Office 365 User Mailbox manually");
  box.AddButton(kCmdImportCsv, 220, 221, "Import", "Import list of Office 365 User Mailboxes from CSV file");
  box.AddButton(kCmdRemoveMailboxes, 236, 237, "Remove", "Remove Office 365 User Mailboxes from the list");
  box.AddButton(kCmdExportCsv, 228, 229, "Export In CSV", "Export the list of Office 365 User Mailboxes into CSV file");
  box.SetHelpShow(CDlgRidadoInfoBox::kHide);
  box.SetSubHeadingShow(CDlgRidadoInfoBox::kHide);
  strip_ = new InfoBoxPanel(panel, std::move(box), wxDefaultPosition, wxSize(-1, kStripHeight));
  grid_ = new ui::ReportGrid(panel, 1, model_);
  grid_->SetRowHeaderWidth(0);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(strip_, 0, wxEXPAND);
  sizer->Add(grid_, 1, wxEXPAND);
  panel->SetSizer(sizer);
  // The logic starts with its commands disabled but does not announce that, so the new buttons are
  // brought into line here.
  CommandStatesChanged();
}

// The weak reference turns null when the parent has already destroyed the panel, so it is not
// destroyed twice.
CDlgRightTopConnectO365Deshboard::~CDlgRightTopConnectO365Deshboard() {
  // The grid goes first: its rows refer into the logic's mailbox list.
  if (panel_) panel_->Destroy();
  logic_.reset();
}

// Null once the panel has been destroyed.
wxWindow* CDlgRightTopConnectO365Deshboard::Window() { return panel_.get(); }

bool CDlgRightTopConnectO365Deshboard::FillMailboxGrid(ST_PROJECT_NAME* project, std::string& errorText) {
  const bool filled = logic_->FillMailboxGrid(project, errorText);
  // Done after a failed fill as well, because the logic has emptied the grid by then.
  if (grid_) grid_->AdjustLayout();
  return filled;
}

void CDlgRightTopConnectO365Deshboard::RefreshMailboxes() {
  logic_->RefreshMailboxes();
  if (grid_) grid_->AdjustLayout();
}

void CDlgRightTopConnectO365Deshboard::ShowCsvMessage(const std::string& text) { ShowMessage(text); }

bool CDlgRightTopConnectO365Deshboard::ChooseCsvFile(bool save, std::string& path) {
  // The chooser host is a temporary for this one call, with the panel as its parent window.
  return CKitCsvFileHost(panel_.get()).ChooseCsvFile(save, path);
}

bool CDlgRightTopConnectO365Deshboard::ConfirmCsvReplace(const std::string& path) {
  return CKitCsvFileHost(panel_.get()).ConfirmCsvReplace(path);
}

void CDlgRightTopConnectO365Deshboard::ShowMessage(const std::string& text) {
  ui::MessageBox(panel_.get(), InfoBoxLines(text));
}

bool CDlgRightTopConnectO365Deshboard::AskConfirmation(const std::string& text) {
  return ui::AskConfirmation(panel_.get(), InfoBoxLines(text));
}

// True tells the logic to read the list again. The dialog also ends with wxID_OK when it is closed
// after a stopped or partly failed run, so the rows that did change are picked up.
bool CDlgRightTopConnectO365Deshboard::RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) {
  // No client is passed, so the dialog makes its own and releases it when it leaves this scope.
  CDlgAddRemoveDelegateRights dialog(panel_.get(), &project, removeMode);
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

bool CDlgRightTopConnectO365Deshboard::RunAddMailboxDialog(ST_PROJECT_NAME& project) {
  CDlgAddMailboxManualy dialog(panel_.get(), &project);
  return ui::ShowModalDialog(dialog) == wxID_OK;
}

void CDlgRightTopConnectO365Deshboard::EnsureSchedulerRunning() {
  SchedulerLink link;
  std::string ignored;
  // The outcome is dropped: the command that asked goes on whether or not the scheduler could be
  // started.
  link.EnsureSchedulerRunning(ignored);
}

void CDlgRightTopConnectO365Deshboard::CommandStatesChanged() {
  // There is nothing to update until the constructor has made the strip.
  if (!strip_) return;
  for (int command : kCommands)
    if (auto* button = strip_->GetButton(command)) button->Enable(logic_->IsCommandEnabled(command));
}

// Sets just the mailbox list's factory and leaves the rest of the structure as it is by default.
// The caller owns each pane the factory makes.
ProjectPaneFactories MakeProjectMailboxPaneFactory() {
  ProjectPaneFactories factories;
  factories.mailboxList = [](wxWindow* parent, IConsoleFrame& frame) -> std::unique_ptr<IProjectMailboxPane> {
    return std::make_unique<CDlgRightTopConnectO365Deshboard>(parent, frame);
  };
  return factories;
}
