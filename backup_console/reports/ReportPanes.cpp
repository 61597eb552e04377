/*
 * Puts the mailbox and folder report panes and the failed items dialog on the screen. Each pane
 * stacks a header strip over a grid and hands the grid's model to a logic object, which fills the
 * rows while the pane lays the grid out again after a change. A mailbox chosen in the grid goes to
 * the mailbox logic and through the frame to the folder pane. Strip commands first see to the
 * scheduler; Export is then handled here, and other commands go to the page. A button in a folder
 * row runs the failed items dialog.
 */
#include "backup_console/reports/ReportPanes.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>

#include "common/html/HtmlReportWriter.h"
#include "backup_console/reports/ReportCells.h"
#include "backup_console/shell/InfoBox.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "common/control/JobControl.h"
#include "common/control/SchedulerLink.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {

constexpr int kStripHeight = 35;
constexpr ui::Rgb kPaneFrameColour = ui::RGB(73, 220, 117);
// Pictures of the strips' Refresh and Export buttons (ConsoleImages.h).
constexpr int kRefreshImage = 245, kRefreshHotImage = 246;
constexpr int kExportImage = 303, kExportHotImage = 304;

void EnsureScheduler() {
  // A scheduler that cannot be started is no reason to refuse the command.
  std::string message;
  SchedulerLink().EnsureSchedulerRunning(message);
}

// Either window counts, so the job still passes for running when the runner has gone and the
// report manager is at work.
bool JobProgramsRun(const std::string& jobId) {
  JobControl control;
  return control.FindJobRunnerWindow(jobId) != win::HWND() || control.FindReportManagerWindow(jobId) != win::HWND();
}

// The pane's strip: only the heading, with Refresh and Export at the right.
InfoBoxPanel* MakeStrip(wxWindow* owner, const std::string& heading, const std::string& refreshDescription,
                        const std::string& exportDescription, std::function<void(std::intptr_t)> onCommand) {
  CDlgRidadoInfoBox box;
  box.SetPaneStyle(PostToOwner(owner, [onCommand](std::intptr_t command, std::intptr_t) { onCommand(command); }),
                   kPaneFrameColour, heading);
  box.SetHelpShow(CDlgRidadoInfoBox::kHide);
  box.SetSubHeadingShow(CDlgRidadoInfoBox::kHide);
  box.SetHeadingShow(CDlgRidadoInfoBox::kShow);
  box.AddButton(kReportCommandRefresh, kRefreshImage, kRefreshHotImage, "Refresh", refreshDescription);
  box.AddButton(kReportCommandExport, kExportImage, kExportHotImage, "Export", exportDescription);
  return new InfoBoxPanel(owner, std::move(box), wxDefaultPosition, wxSize(-1, kStripHeight));
}

void LayoutStripAndGrid(wxWindow* pane, InfoBoxPanel* strip, wxWindow* grid) {
  const wxSize size = pane->GetClientSize();
  // The height depends on the width, so it is asked for before either child is sized. A pane 20
  // high with a strip of 35 gives the grid height 0 instead of -15.
  const int stripHeight = strip->GetStripHeight(size.x);
  strip->SetSize(0, 0, size.x, stripHeight);
  grid->SetSize(0, stripHeight, size.x, std::max(0, size.y - stripHeight));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Mailbox report pane

CDlgBackupJobMBReportDeshboard::CDlgBackupJobMBReportDeshboard(wxWindow* parent, IConsoleFrame& frame,
                                                               InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY), ensureScheduler(EnsureScheduler), frame_(frame), toPage_(std::move(toPage)),
      timer_(this) {
  strip_ = MakeStrip(this, "Mailbox's Backup Report", "Refresh Mailbox's Backup Report",
                     "Export Mailboxes Report in HTML", [this](std::intptr_t command) { OnInfoBoxCommand(command); });
  // The grid must exist before the logic, which keeps a reference to the grid's model. On
  // destruction logic_ goes first, as a member, and the base class deletes the child grid
  // afterwards.
  grid_ = new ui::ReportGrid(this);
  MailboxReportModel::Hooks hooks;
  hooks.showMailboxFolders = [this](const MailboxFoldersRequest& request) { frame_.ShowMailboxFolders(request); };
  hooks.jobProgramsRun = JobProgramsRun;
  // Started without the one-shot flag, the timer ticks every 3000 ms until killTimer stops it.
  hooks.setTimer = [this] { timer_.Start(static_cast<int>(kMailboxReportTimerMs)); };
  hooks.killTimer = [this] { timer_.Stop(); };
  hooks.rowAdded = [this](ui::RowId row) {
    // The new row needs its place in the layout before it can be scrolled into view.
    grid_->AdjustLayout();
    grid_->EnsureVisible(row);
  };
  logic_ = std::make_unique<MailboxReportModel>(grid_->Model(), std::move(hooks));
  logic_->SetupColumns();
  grid_->AdjustLayout();
  grid_->onSelectionChanged = [this] { logic_->OnSelectionChanged(); };
  // The timer has this panel as its owner, so its ticks arrive here. The logic decides whether a
  // tick reads anything.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { logic_->OnTimer(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    LayoutPane();
    event.Skip();
  });
  // Places the children once now, without waiting for a size event.
  LayoutPane();
}

// Stops the ticks while logic_ still exists, since the tick handler uses it.
CDlgBackupJobMBReportDeshboard::~CDlgBackupJobMBReportDeshboard() { timer_.Stop(); }

void CDlgBackupJobMBReportDeshboard::LayoutPane() { LayoutStripAndGrid(this, strip_, grid_); }

void CDlgBackupJobMBReportDeshboard::ShowJob(const ST_JOB_NAME* job) {
  logic_->ShowJob(job);
  grid_->AdjustLayout();
}

void CDlgBackupJobMBReportDeshboard::RefreshReport() {
  logic_->Reload();
  grid_->AdjustLayout();
}

void CDlgBackupJobMBReportDeshboard::StopTimer() { logic_->StopTimer(); }

void CDlgBackupJobMBReportDeshboard::StartTimer() { logic_->StartRefreshTimer(); }

void CDlgBackupJobMBReportDeshboard::DisableTimer() { logic_->Disable(); }

void CDlgBackupJobMBReportDeshboard::OnInfoBoxCommand(std::intptr_t command) {
  if (ensureScheduler) ensureScheduler();
  if (command == kReportCommandExport) {
    ExportReport();
  } else if (toPage_) {
    // The pane's constant goes along so that the page can tell which pane the command came from.
    toPage_(command, kPaneMailboxReport);
  }
}

void CDlgBackupJobMBReportDeshboard::ExportReport() {
  if (grid_->Model().GetRowCount() == 0) {
    ui::MessageBox(this, "Mailbox Report is Empty");
    return;
  }
  CHtmlReportWriter writer;
  writer.m_layout = HtmlReportLayout::BackupConsole;
  // Columns 2 to 12 are written, which keeps the row keys and the reserved column, 13 to 15, out
  // of the export. The run column goes separately, as the last argument of SaveGridReport.
  for (int col = kMbColEmail; col <= kMbColStatus; ++col) writer.m_arrColumns.push_back(col);
  writer.SaveGridReport(this, grid_->Model(), logic_->ExportTitle(), kMbColRun);
}

// ---------------------------------------------------------------------------------------------
// Folder report pane

CDlgBackupJobMBFolderReportDeshboard::CDlgBackupJobMBFolderReportDeshboard(wxWindow* parent, InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY), ensureScheduler(EnsureScheduler), toPage_(std::move(toPage)) {
  runFailedItemsDialog = [this](const FailedItemsSource& source) {
    CDlgShowReport dialog(this, source);
    // Run gives wxID_CANCEL when nothing could be loaded. The OK button and Escape both end a
    // shown dialog with wxID_OK, so leaving it is not taken for "nothing to show".
    return dialog.Run() != wxID_CANCEL;
  };
  strip_ = MakeStrip(this, "Mailbox Folder's Backup Report", "Refresh Mailbox Folder's Backup Report",
                     "Export Mailbox Folder Report in HTML", [this](std::intptr_t command) { OnInfoBoxCommand(command); });
  grid_ = new ui::ReportGrid(this);
  logic_ = std::make_unique<FolderReportModel>(grid_->Model());
  logic_->SetupColumns();
  grid_->AdjustLayout();
  grid_->onButton = [this](ui::RowId row, int col) {
    if (col == kFdColFailed) ShowFailedItems(row);
  };
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    LayoutPane();
    event.Skip();
  });
  LayoutPane();
}

void CDlgBackupJobMBFolderReportDeshboard::LayoutPane() { LayoutStripAndGrid(this, strip_, grid_); }

void CDlgBackupJobMBFolderReportDeshboard::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  logic_->ShowMailboxFolders(request);
  grid_->AdjustLayout();
}

void CDlgBackupJobMBFolderReportDeshboard::RefreshReport() {
  logic_->Reload();
  grid_->AdjustLayout();
}

void CDlgBackupJobMBFolderReportDeshboard::OnInfoBoxCommand(std::intptr_t command) {
  if (ensureScheduler) ensureScheduler();
  if (command == kReportCommandExport) {
    ExportReport();
  } else if (toPage_) {
    toPage_(command, kPaneFolderReport);
  }
}

void CDlgBackupJobMBFolderReportDeshboard::ExportReport() {
  if (grid_->Model().GetRowCount() == 0) {
    ui::MessageBox(this, "Folder Report is Empty");
    return;
  }
  CHtmlReportWriter writer;
  writer.m_layout = HtmlReportLayout::BackupConsole;
  for (int col = kFdColName; col <= kFdColStatus; ++col) writer.m_arrColumns.push_back(col);
  writer.SaveGridReport(this, grid_->Model(), logic_->ExportTitle(), kFdColFile);
}

void CDlgBackupJobMBFolderReportDeshboard::ShowFailedItems(ui::RowId row) {
  const FailedItemsRequest request = logic_->FailedItemsOf(row);
  // The conditions are tried in order: a request without any failed items, no dialog runner, or a
  // dialog that could not load its rows. All three end in the same message box; a dialog the user
  // has seen and left with OK adds none.
  if (!request.any || !runFailedItemsDialog ||
      !runFailedItemsDialog({request.folderPath, request.runFolder, request.mailboxKey})) {
    ui::MessageBox(this, "Failed Items not found");
  }
}

// ---------------------------------------------------------------------------------------------
// Failed items dialog

CDlgShowReport::CDlgShowReport(wxWindow* parent, FailedItemsSource source)
    : wxDialog(parent, wxID_ANY, "Failed Items Report", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      source_(std::move(source)) {
  // 346 x 207 dialog units.
  SetClientSize(ConvertDialogToPixels(wxSize(346, 207)));
  // The parameter has been moved from, so source_ is read. It keeps the stored path with its tags
  // for the loader and the saved heading; only this label shows the display form.
  folderText_ = new wxStaticText(this, wxID_ANY, ui::ToWx(GetFolderDisplayPath(source_.folderPath)),
                                 ConvertDialogToPixels(wxPoint(7, 7)), ConvertDialogToPixels(wxSize(332, 18)));
  const wxRect gridRect(ConvertDialogToPixels(wxPoint(7, 31)), ConvertDialogToPixels(wxSize(332, 148)));
  grid_ = new ui::ReportGrid(this);
  grid_->SetSize(gridRect);
  // Each column gets half the width less 10: a grid 600 wide has two columns of 290, with 20 left
  // over.
  const int columnWidth = gridRect.width / 2 - 10;
  grid_->Model().InsertColumn(ui::GridColumn{"Subject", columnWidth, false, -1});
  grid_->Model().InsertColumn(ui::GridColumn{"Error", columnWidth, false, -1});
  auto* save = new wxButton(this, wxID_ANY, "Save Report", ConvertDialogToPixels(wxPoint(224, 186)),
                            ConvertDialogToPixels(wxSize(55, 14)));
  auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(wxPoint(289, 186)),
                          ConvertDialogToPixels(wxSize(50, 14)));
  ok->SetDefault();
  // Escape ends the dialog as OK does; the caption's close command does nothing.
  SetEscapeId(wxID_OK);
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveReport(); });
  Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
    // The veto keeps the dialog open and wxID_CANCEL out of Run's result. A close that cannot be
    // vetoed is passed on to the default handling.
    if (event.CanVeto()) {
      event.Veto();
    } else {
      event.Skip();
    }
  });
}

bool CDlgShowReport::LoadFailedItems() {
  std::vector<FailedItemRow> rows;
  // Cleared before reading, so a second load does not double the rows and a failed one leaves the
  // grid empty.
  grid_->Model().RemoveAllRows();
  // The :: picks the free function that reads the files; without it the member of the same name
  // would hide that function.
  if (!::LoadFailedItems(source_, rows)) return false;
  for (const auto& row : rows) grid_->Model().AddRow({ui::Cell(row.subject), ui::Cell(row.error)}, false);
  grid_->AdjustLayout();
  return true;
}

int CDlgShowReport::Run() {
  if (!LoadFailedItems()) return wxID_CANCEL;
  return ShowModal();
}

void CDlgShowReport::OnSaveReport() {
  CHtmlReportWriter writer;
  writer.m_layout = HtmlReportLayout::BackupConsole;
  // Subject and Error, in grid order. The rows come from the grid, not from a new read of the
  // files. The last argument below is -1 because this grid has no counterpart to the panes' run or
  // file column.
  writer.m_arrColumns = {0, 1};
  writer.m_arrHeadings.push_back(FailedItemsHeading(source_.folderPath));
  writer.SaveGridReport(this, grid_->Model(), FailedItemsTitle(), -1);
}

// ---------------------------------------------------------------------------------------------

ReportPaneFactories MakeReportPaneFactories() {
  ReportPaneFactories factories;
  // The pane is a child of the wx parent and is also held by the returned pointer. The pointer
  // must let it go before the parent is destroyed, because a wx parent deletes the children it
  // still has.
  factories.mailboxReport = [](wxWindow* parent, IConsoleFrame& frame, InfoBoxCommandSink toPage) {
    return std::unique_ptr<IMailboxReportPane>(new CDlgBackupJobMBReportDeshboard(parent, frame, std::move(toPage)));
  };
  factories.folderReport = [](wxWindow* parent, IConsoleFrame&, InfoBoxCommandSink toPage) {
    return std::unique_ptr<IFolderReportPane>(new CDlgBackupJobMBFolderReportDeshboard(parent, std::move(toPage)));
  };
  return factories;
}
