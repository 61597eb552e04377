#pragma once
// The Backup Directory page of the backup console: the header strip, the directory grid pane above
// and the backup file list pane below, and the Add Backup Directory dialog.
//
// The page object owns the logic (catalogue, refresh timer and worker, commands) and the two grid
// models; its windows belong to the parent window, which may destroy them first. Whichever goes
// first, the refresh is stopped for good before anything it uses is gone.
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>

#include "backup_console/directories/DirectoryPaneLogic.h"
#include "backup_console/shell/ConsolePages.h"
#include "common/directories/AddBackupDirectoryDialog.h"

class wxTextCtrl;
class wxSplitterWindow;
namespace ui {
class ReportGrid;
}

// Header-strip commands of the page and of the file list pane.
inline constexpr int kCmdDirectoryHelp = 32872;
inline constexpr int kCmdAddDirectory = 32873;
inline constexpr int kCmdRemoveDirectory = 32874;
inline constexpr int kCmdOpenDirectory = 32876;
inline constexpr int kCmdExportFileList = 32873;

// The directory grid pane.
class CDlgTopLeftBackupJobDeshboard : public wxPanel {
 public:
  CDlgTopLeftBackupJobDeshboard(wxWindow* parent, std::shared_ptr<ui::GridModel> model);
  ui::ReportGrid* Grid() { return grid_; }

 private:
  ui::ReportGrid* grid_ = nullptr;
};

// The backup file list pane: its own header strip with "Export", and the file grid.
class CDlgBottomLeftBackupJobDeshboard : public wxPanel {
 public:
  CDlgBottomLeftBackupJobDeshboard(wxWindow* parent, std::shared_ptr<ui::GridModel> model,
                                   std::function<void(int command)> onCommand);
  ui::ReportGrid* Grid() { return grid_; }

 private:
  ui::ReportGrid* grid_ = nullptr;
};

class CDlgBackupDirectoryDeshboard : public IBackupDirectoryPage, private IDirectoryPaneHost {
 public:
  CDlgBackupDirectoryDeshboard(wxWindow* parent, IConsoleFrame& frame);
  ~CDlgBackupDirectoryDeshboard() override;

  wxWindow* Window() override;
  void SetLayoutEnabled(bool enabled) override;
  void StopRefresh() override;
  bool HasBackupDirectories() override;
  void AddBackupDirectory() override;
  void StartRefreshTimer() override;
  void SetListedDirectory(const std::string& path) override;

  // A header-strip command, as the strip's WM_INFOBOX_COMMAND delivers it.
  void OnPageCommand(int command);
  void OnFileListCommand(int command);
  void ExportFileList();

  CDirectoryPaneLogic& Logic() { return *logic_; }
  ui::GridModel& DirectoryGrid() { return *directoryModel_; }
  ui::GridModel& FileGrid() { return *fileModel_; }
  const std::string& GetListedDirectory() const { return listedDirectory_; }
  CDlgTopLeftBackupJobDeshboard* DirectoryPane() { return directoryPane_.get(); }
  CDlgBottomLeftBackupJobDeshboard* FilePane() { return filePane_.get(); }

 private:
  void ShowMessage(const std::string& text) override;
  bool AskConfirmation(const std::string& text) override;
  void RunAddDialog() override;
  void OpenFolder(const std::string& path) override;
  bool WaitPumping(win::CEvent& event, uint32_t timeoutMs) override;
  void ListedDirectoryChanged(const std::string& path) override;

  IConsoleFrame& frame_;
  std::shared_ptr<ui::GridModel> directoryModel_;
  std::shared_ptr<ui::GridModel> fileModel_;
  std::unique_ptr<CDirectoryPaneLogic> logic_;
  wxWeakRef<wxPanel> panel_;
  wxWeakRef<CDlgTopLeftBackupJobDeshboard> directoryPane_;
  wxWeakRef<CDlgBottomLeftBackupJobDeshboard> filePane_;
  std::string listedDirectory_;
  bool layoutEnabled_ = true;
};

std::function<std::unique_ptr<IBackupDirectoryPage>(wxWindow*, IConsoleFrame&)> MakeBackupDirectoryPageFactory();
