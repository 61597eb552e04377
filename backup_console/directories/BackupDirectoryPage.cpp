/*
 * Builds the page's windows and joins them to the directory logic, which does the real work. The
 * logic and the two grid panes share the same two grid models, so what a refresh pass writes there
 * is what the panes show. A strip command goes from the strip to the page and on to the logic,
 * which calls back through the host methods at the end of the class for messages, dialogs and
 * waits. Those callbacks run on the calling thread, except the listed-directory notice, which
 * comes from the refresh worker.
 */
#include "backup_console/directories/BackupDirectoryPage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/html/HtmlReportWriter.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "common/control/SchedulerLink.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

const char kPageHeading[] = "Select Directory to Create Mailboxes Backup";
const char kPageSubHeading[] =
    "Here, the user can Add/Remove the Backup Directory to store the Backup PST files of Office 365 Mailboxes."
    "\n\r"
    "Simultaneously, the user can view backup file and the size of the backup file in real-time.";
constexpr ui::Rgb kStripFrame = ui::RGB(255, 215, 74);
// Both strips are added with proportion 0, so extra height goes to the splitter and its grids.
constexpr int kPageHeaderHeight = 70;
constexpr int kPaneHeaderHeight = 35;

// Runs before each strip command. The outcome and the error text are dropped, so the command goes
// ahead even when the scheduler could not be started.
void EnsureScheduler() {
  SchedulerLink link;
  std::string ignored;
  link.EnsureSchedulerRunning(ignored);
}

}  // namespace

// ---- panes ----

CDlgTopLeftBackupJobDeshboard::CDlgTopLeftBackupJobDeshboard(wxWindow* parent, std::shared_ptr<ui::GridModel> model)
    : wxPanel(parent) {
  grid_ = new ui::ReportGrid(this, wxID_ANY, std::move(model));
  grid_->SetRowHeaderWidth(0);
  // The four columns share the pane's width in the proportions of their widths.
  grid_->FitColumnsToWidth(true);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid_, 1, wxEXPAND);
  SetSizer(sizer);
}

CDlgBottomLeftBackupJobDeshboard::CDlgBottomLeftBackupJobDeshboard(wxWindow* parent,
                                                                   std::shared_ptr<ui::GridModel> model,
                                                                   std::function<void(int)> onCommand)
    : wxPanel(parent) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  CDlgRidadoInfoBox box;
  // onCommand is captured by value because the strip calls it long after this constructor's
  // parameter is gone.
  box.SetPaneStyle(PostToOwner(this, [onCommand](std::intptr_t command, std::intptr_t) { onCommand(static_cast<int>(command)); }),
                   kStripFrame, "Backup File List");
  box.AddButton(kCmdExportFileList, 303, 304, "Export", "Export Backup File List in HTML");
  auto* strip = new InfoBoxPanel(this, std::move(box), wxDefaultPosition, wxSize(-1, kPaneHeaderHeight));
  sizer->Add(strip, 0, wxEXPAND);
  grid_ = new ui::ReportGrid(this, wxID_ANY, std::move(model));
  grid_->SetRowHeaderWidth(0);
  sizer->Add(grid_, 1, wxEXPAND);
  SetSizer(sizer);
}

// ---- the page ----

CDlgBackupDirectoryDeshboard::CDlgBackupDirectoryDeshboard(wxWindow* parent, IConsoleFrame& frame)
    : frame_(frame),
      directoryModel_(std::make_shared<ui::GridModel>()),
      fileModel_(std::make_shared<ui::GridModel>()) {
  // The columns are set up before the logic and the grids receive the models, so neither meets a
  // model without columns.
  SetupDirectoryGridColumns(*directoryModel_);
  SetupBackupFileGridColumns(*fileModel_);
  // The logic keeps a reference to this page as its host, so it must be destroyed while the page
  // can still answer its calls.
  logic_ = std::make_unique<CDirectoryPaneLogic>(directoryModel_, fileModel_, static_cast<IDirectoryPaneHost&>(*this));

  auto* panel = new wxPanel(parent);
  panel_ = panel;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  CDlgRidadoInfoBox box;
  box.SetPageStyle(PostToOwner(panel, [this](std::intptr_t command, std::intptr_t) { OnPageCommand(static_cast<int>(command)); }),
                   kStripFrame, kPageHeading, kPageSubHeading);
  box.AddButton(kCmdAddDirectory, 240, 241, "Add Backup Directory",
                "Add Backup Directory to store the Backup PST files of Office 365 Mailboxes");
  box.AddButton(kCmdRemoveDirectory, 309, 310, "Remove Directory", "Remove Selected Backup Directory");
  box.AddButton(kCmdOpenDirectory, 329, 330, "Open Directory", "Open Selected Backup Directory");
  auto* strip = new InfoBoxPanel(panel, std::move(box), wxDefaultPosition, wxSize(-1, kPageHeaderHeight));
  sizer->Add(strip, 0, wxEXPAND);
  auto* splitter = new wxSplitterWindow(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  splitter->SetSashGravity(0.5);
  splitter->SetMinimumPaneSize(40);
  auto* top = new CDlgTopLeftBackupJobDeshboard(splitter, directoryModel_);
  auto* bottom = new CDlgBottomLeftBackupJobDeshboard(splitter, fileModel_, [this](int command) { OnFileListCommand(command); });
  directoryPane_ = top;
  filePane_ = bottom;
  splitter->SplitHorizontally(top, bottom);
  ui::KeepSashPosition(splitter, "BackupDirectory.Rows");
  sizer->Add(splitter, 1, wxEXPAND);
  panel->SetSizer(sizer);
  panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // While layout is disabled, size changes are passed over here; SetLayoutEnabled(true) makes up
    // for them with one layout.
    if (layoutEnabled_ && panel_) panel_->Layout();
    event.Skip(false);
  });
  // The windows may go before this object: the refresh ends for good with them.
  panel->Bind(wxEVT_DESTROY, [this, panel](wxWindowDestroyEvent& event) {
    // Destroy events of child windows travel up to the panel too, hence the check of the event
    // object. logic_ is null when the page's destructor destroys the panel, as the refresh has
    // ended by then.
    if (event.GetEventObject() == panel && logic_) logic_->StopRefresh(true);
    event.Skip();
  });
}

CDlgBackupDirectoryDeshboard::~CDlgBackupDirectoryDeshboard() {
  // The order matters: stopping waits for a running pass, which still uses the host methods and
  // the models, and only then do the logic and the windows go. If the parent destroyed the panel
  // first, panel_ is already null and Destroy is skipped.
  logic_->StopRefresh(true);
  logic_.reset();
  if (panel_) panel_->Destroy();
}

wxWindow* CDlgBackupDirectoryDeshboard::Window() { return panel_.get(); }

void CDlgBackupDirectoryDeshboard::SetLayoutEnabled(bool enabled) {
  layoutEnabled_ = enabled;
  if (enabled && panel_) panel_->Layout();
}

// A final stop: ResumeRefresh does not lift it, but StartRefreshTimer does.
void CDlgBackupDirectoryDeshboard::StopRefresh() { logic_->StopRefresh(true); }
bool CDlgBackupDirectoryDeshboard::HasBackupDirectories() { return logic_->HasBackupDirectories(); }
void CDlgBackupDirectoryDeshboard::AddBackupDirectory() { logic_->AddBackupDirectory(); }
void CDlgBackupDirectoryDeshboard::StartRefreshTimer() { logic_->StartRefreshTimer(); }
void CDlgBackupDirectoryDeshboard::SetListedDirectory(const std::string& path) { listedDirectory_ = path; }

void CDlgBackupDirectoryDeshboard::OnPageCommand(int command) {
  EnsureScheduler();
  switch (command) {
    case kCmdDirectoryHelp:
      frame_.ShowHelpFile("Backup_Directory.htm");
      break;
    case kCmdAddDirectory:
      logic_->AddBackupDirectory();
      break;
    case kCmdRemoveDirectory:
      logic_->RemoveSelectedDirectory();
      break;
    case kCmdOpenDirectory:
      logic_->OpenSelectedDirectory();
      break;
    default:
      break;
  }
}

// Kept apart from OnPageCommand because command numbers repeat between the strips: 32873 means
// Export here and Add Backup Directory there.
void CDlgBackupDirectoryDeshboard::OnFileListCommand(int command) {
  EnsureScheduler();
  if (command == kCmdExportFileList) ExportFileList();
}

void CDlgBackupDirectoryDeshboard::ExportFileList() {
  wxWindow* owner = filePane_.get();
  // This return comes before the refresh is stopped, so it needs no matching resume.
  if (fileModel_->GetRowCount() == 0) {
    ui::MessageBox(owner, "No File Item found");
    return;
  }
  // No pass changes the grid while the report reads it.
  logic_->StopRefresh(false);
  CHtmlReportWriter writer;
  writer.m_layout = HtmlReportLayout::BackupConsole;
  writer.m_arrColumns = {kFileColPath, kFileColSize};
  writer.SaveGridReport(owner, *fileModel_, "Backup files on Backup Directories \"" + listedDirectory_ + "\"", -1);
  // Without this the timer would stay off, since a pass-ended note arms nothing while the refresh
  // is stopped.
  logic_->ResumeRefresh();
}

void CDlgBackupDirectoryDeshboard::ShowMessage(const std::string& text) { ui::MessageBox(directoryPane_.get(), text); }

bool CDlgBackupDirectoryDeshboard::AskConfirmation(const std::string& text) {
  return ui::AskConfirmation(directoryPane_.get(), text);
}

// The dialog's result is not needed: the logic starts a refresh after it either way, and that
// picks up any change to the catalogue.
void CDlgBackupDirectoryDeshboard::RunAddDialog() {
  CDlgAddBackupDirectory dialog(panel_.get());
  ui::ShowModalDialog(dialog);
}

void CDlgBackupDirectoryDeshboard::OpenFolder(const std::string& path) {
  std::string error;
  ui::OpenDocument(path, error);  // the opener says what it could not open
}

// The logic calls this in slices of 100 ms until the pass is no longer busy. For a pass that takes
// 250 ms, two waits time out and the third ends with the event.
bool CDlgBackupDirectoryDeshboard::WaitPumping(win::CEvent& event, uint32_t timeoutMs) {
  return ui::WaitPumping(event, timeoutMs);
}

void CDlgBackupDirectoryDeshboard::ListedDirectoryChanged(const std::string& path) {
  // On the refresh worker: the frame is reached on the user-interface thread. The frame outlives
  // its pages.
  IConsoleFrame* frame = &frame_;
  // Captures the frame pointer and a copy of the path, not the page, which may be gone before the
  // call runs.
  ui::PostToUiThread([frame, path] { frame->SetListedDirectory(path); });
}

// The page keeps the frame by reference, so the frame passed to the factory must outlive the page
// it returns.
std::function<std::unique_ptr<IBackupDirectoryPage>(wxWindow*, IConsoleFrame&)> MakeBackupDirectoryPageFactory() {
  return [](wxWindow* parent, IConsoleFrame& frame) -> std::unique_ptr<IBackupDirectoryPage> {
    return std::make_unique<CDlgBackupDirectoryDeshboard>(parent, frame);
  };
}
