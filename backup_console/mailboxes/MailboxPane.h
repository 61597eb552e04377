#pragma once
// The project mailbox list pane (CDlgRightTopConnectO365Deshboard) on the kit: the right column of
// the Connect Office 365 page, showing the selected project's cached mailboxes with the commands
// that change the list or the mailboxes' full-access rights.
#include <wx/panel.h>
#include <wx/weakref.h>

#include <memory>
#include <string>

#include "backup_console/mailboxes/MailboxPaneLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/ReportGrid.h"

class InfoBoxPanel;

class CDlgRightTopConnectO365Deshboard : public IProjectMailboxPane, private IMailboxPaneHost {
 public:
  CDlgRightTopConnectO365Deshboard(wxWindow* parent, IConsoleFrame& frame);
  ~CDlgRightTopConnectO365Deshboard() override;

  wxWindow* Window() override;
  bool FillMailboxGrid(ST_PROJECT_NAME* project, std::string& errorText) override;
  void RefreshMailboxes() override;

  CProjectMailboxPaneLogic& Logic() { return *logic_; }
  ui::ReportGrid& Grid() { return *grid_; }
  InfoBoxPanel& Strip() { return *strip_; }

 private:
  void ShowCsvMessage(const std::string& text) override;
  bool ChooseCsvFile(bool save, std::string& path) override;
  bool ConfirmCsvReplace(const std::string& path) override;
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  bool RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) override;
  bool RunAddMailboxDialog(ST_PROJECT_NAME& project) override;
  void EnsureSchedulerRunning() override;
  void CommandStatesChanged() override;

  std::shared_ptr<ui::GridModel> model_;
  std::unique_ptr<CProjectMailboxPaneLogic> logic_;
  wxWeakRef<wxPanel> panel_;
  InfoBoxPanel* strip_ = nullptr;
  ui::ReportGrid* grid_ = nullptr;
};

// The factory the Connect Office 365 page makes its mailbox pane with.
ProjectPaneFactories MakeProjectMailboxPaneFactory();
