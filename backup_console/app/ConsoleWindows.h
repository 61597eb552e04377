#pragma once
// The backup console's windows: the frame CMainFrame with its tool box strip and status bar, the
// tabbed main view CRidadoWendrakeView with its pages, the main dashboard and the About box. The
// decisions live in ConsoleLogic.h; these classes bind them to wx widgets.
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <array>
#include <memory>
#include <string>

#include "backup_console/app/ConsoleLogic.h"
#include "common/ui/AboutBox.h"
#include "backup_console/shell/ConsolePages.h"

namespace ui {
class TabView;
class StatusBar;
}  // namespace ui
class CMainFrame;
class CRidadoImageButton;
class InfoBoxPanel;

// The tool box: the product's name in large letters, the maker button at the left and Contact Us,
// Support, About and Help at the right.
class CDlgToolBox : public wxPanel {
 public:
  CDlgToolBox(wxWindow* parent, IMainFrameCommands& frame);
  CRidadoImageButton* GetButton(int control) const;
  const std::string& GetTitle() const { return title_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);

  IMainFrameCommands& frame_;
  std::string title_;
  std::array<CRidadoImageButton*, 5> buttons_{};
  wxFont titleFont_;
  bool laidOut_ = false;
};

// The main dashboard, the page of tab 0: the header strip and four large buttons leading to the
// working pages and the restore console.
class CDlgMainDeshboard : public wxPanel, public IConsolePage {
 public:
  CDlgMainDeshboard(wxWindow* parent, IMainFrameCommands& frame);
  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool enabled) override;
  CRidadoImageButton* GetPictureButton(int control) const;
  InfoBoxPanel* GetHeader() const { return header_; }
  MainDashboardLogic& Logic() { return logic_; }

 private:
  void LayoutPage();

  MainDashboardLogic logic_;
  InfoBoxPanel* header_ = nullptr;
  std::array<CRidadoImageButton*, 4> buttons_{};
  bool layoutEnabled_ = false;
};

// A tab whose page is not part of this build: a plain page that says so.
class CPlaceholderPage : public wxPanel, public IConsolePage {
 public:
  CPlaceholderPage(wxWindow* parent, const std::string& text);
  wxWindow* Window() override { return this; }
  void SetLayoutEnabled(bool) override {}
};

// The main view: the tab strip below the tool box band and the four pages.
class CRidadoWendrakeView : public wxPanel {
 public:
  CRidadoWendrakeView(wxWindow* parent, CMainFrame& frame, const ConsolePageFactories& factories);
  ~CRidadoWendrakeView() override;
  ui::TabView* GetTabs() const { return tabs_; }
  MainViewLogic& Logic() { return logic_; }
  CDlgMainDeshboard* GetDashboard() const { return dashboard_; }
  wxWindow* GetPageWindow(int tab) const;

 private:
  void CreatePages(CMainFrame& frame, const ConsolePageFactories& factories);

  MainViewLogic logic_;
  ui::TabView* tabs_ = nullptr;
  CDlgMainDeshboard* dashboard_ = nullptr;
  std::unique_ptr<IConnectOffice365Page> connectPage_;
  std::unique_ptr<IBackupDirectoryPage> directoryPage_;
  std::unique_ptr<IBackupJobsPage> jobsPage_;
  std::array<wxWindow*, 4> windows_{};
  wxFont tabFont_;
};

// The texts and controls of the console's About box (CDlgAboutVexmoor).
AboutBoxTexts QuorvastAboutBox();

// The console's only top-level window.
class CMainFrame : public wxFrame, public IMainFrameCommands {
 public:
  explicit CMainFrame(const ConsolePageFactories& factories);
  ~CMainFrame() override;

  // IConsoleFrame
  void ShowMailboxFolders(const MailboxFoldersRequest& request) override;
  void SetListedDirectory(const std::string& path) override;
  void ActivateTab(int index) override;
  void ShowNotAvailable(const std::string& what) override;
  // IMainFrameCommands
  void ShowHelpTopic(int page) override { logic_.ShowHelpTopic(page); }
  void ShowHelpFile(const std::string& topic) override { logic_.ShowHelpFile(topic); }
  void OpenContactPage() override { logic_.OpenContactPage(); }
  void OpenProductPage() override { logic_.OpenProductPage(); }
  void ShowAboutBox() override;
  void StartRestoreConsole() override;

  // The first WM_USER+16 after start-up: the application's name again, and the frame's title.
  void OnStartupDone();

  CDlgToolBox* GetToolBox() const { return toolBox_; }
  CRidadoWendrakeView* GetView() const { return view_; }
  ui::StatusBar* GetStatus() const { return status_; }
  // Closes without the question (the screenshot run and the tests that end the program).
  void CloseWithoutAsking();

 private:
  void OnClose(wxCloseEvent& event);
  void OnSize(wxSizeEvent& event);
  void UpdateIndicators();

  MainFrameLogic logic_;
  wxTimer indicators_;
  CDlgToolBox* toolBox_ = nullptr;
  CRidadoWendrakeView* view_ = nullptr;
  ui::StatusBar* status_ = nullptr;
  bool asked_ = false;
};

inline constexpr const char* kNotAvailableSuffix = " is not part of this build yet.";
