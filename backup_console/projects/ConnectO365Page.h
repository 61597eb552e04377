#pragma once
// The Connect Office 365 page of the backup console: the page's header strip over two columns,
// the project list pane on the left (CDlgLeftTopConnectO365Deshboard: "Project List" strip, the
// list of projects, "Project Detail" strip, the project's property list) and the mailbox list pane
// of the selected project on the right (from ProjectPaneFactories; a plain placeholder when the
// build has none).
#include <wx/listbox.h>
#include <wx/panel.h>

#include <memory>

#include "backup_console/projects/ProjectDialogs.h"
#include "backup_console/projects/ProjectListLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "platform/ui/wx/PropertyList.h"

class InfoBoxPanel;
class wxSplitterWindow;

// The project property list.
class CRidadoProjectPropList : public ui::PropertyList {
 public:
  explicit CRidadoProjectPropList(wxWindow* parent);
  // Adds the project's "General" group at the end; the caller empties the list first.
  bool ShowProject(const ST_PROJECT_NAME& project, std::string& errorText);
};

// The project list pane.
class CDlgLeftTopConnectO365Deshboard : public wxPanel {
 public:
  CDlgLeftTopConnectO365Deshboard(wxWindow* parent, InfoBoxCommandSink toPage);
  wxListBox* List() { return list_; }
  CRidadoProjectPropList* Properties() { return properties_; }
  InfoBoxPanel* ListStrip() { return listStrip_; }
  // Places the strips, the list and the property list for a client size.
  void LayoutPane(int cx, int cy);

 private:
  InfoBoxPanel* listStrip_ = nullptr;
  InfoBoxPanel* detailStrip_ = nullptr;
  wxListBox* list_ = nullptr;
  CRidadoProjectPropList* properties_ = nullptr;
};

class CDlgConnectO365Deshboard : public wxPanel, public IConnectOffice365Page, private IProjectListHost {
 public:
  CDlgConnectO365Deshboard(wxWindow* parent, IConsoleFrame& frame, const ProjectPaneFactories& panes,
                           CredentialServiceFactory services = DefaultCredentialServiceFactory());
  ~CDlgConnectO365Deshboard() override;

  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool enabled) override;
  void OnPageActivated() override;

  // A header-strip command of the page or of the "Project List" strip.
  void OnInfoBoxCommand(int command);
  CProjectListLogic& Logic() { return *logic_; }
  CDlgLeftTopConnectO365Deshboard* ProjectPane() { return projectPane_; }
  IProjectMailboxPane* MailboxPane() { return mailboxPane_.get(); }
  InfoBoxPanel* PageStrip() { return strip_; }

 private:
  void OnSize(wxSizeEvent& event);

  // IProjectListHost
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  bool RunCreateDialog(ST_PROJECT_NAME& project) override;
  bool RunEditDialog(ST_PROJECT_NAME& project) override;
  void ListChanged() override;
  void SetRemoveEnabled(bool enabled) override;
  void RefreshProjectMailboxPane(ST_PROJECT_NAME* project) override;
  void RefreshMailboxes() override;
  void ShowHelp(const std::string& topic) override;

  IConsoleFrame& frame_;
  CredentialServiceFactory services_;
  InfoBoxPanel* strip_ = nullptr;
  wxSplitterWindow* columns_ = nullptr;
  CDlgLeftTopConnectO365Deshboard* projectPane_ = nullptr;
  std::unique_ptr<IProjectMailboxPane> mailboxPane_;
  std::unique_ptr<CProjectListLogic> logic_;
  bool layoutEnabled_ = true;
  bool initialised_ = false;
};

std::function<std::unique_ptr<IConnectOffice365Page>(wxWindow*, IConsoleFrame&)> MakeConnectOffice365PageFactory(
    ProjectPaneFactories panes);
