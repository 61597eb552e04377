/*
 * Builds the Backup Jobs page out of nested splitters: job list above property list on the left,
 * report panes on the right, and a command strip on top. Strips and panes send their commands to
 * one sink, which brings them to OnInfoBoxCommand; that hands them to the routing function
 * together with routes_, the table of panes. The windows made here with new belong to their wx
 * parents, while the report panes are held by unique_ptr and may be null. routes_ holds plain
 * pointers to all of them, so it is filled as the panes are made and emptied before they go.
 */
#include "backup_console/jobs/BackupJobsPage.h"

#include <algorithm>

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/toplevel.h>

#include "backup_console/jobs/JobProperties.h"
#include "backup_console/shell/ConsoleImages.h"
#include "backup_console/shell/InfoBoxPanel.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"

namespace {

constexpr ui::Rgb kStripColour = ui::RGB(73, 220, 117);
// The two header heights are only starting sizes for the strips; PlaceUnderHeader later asks each
// strip for the height it needs at the current width.
constexpr int kPageHeaderHeight = 70;
constexpr int kPaneHeaderHeight = 35;
constexpr int kJobRowMargin = 2;

// Header strip at the top at its height, the body below it with the rest.
void PlaceUnderHeader(wxWindow* owner, InfoBoxPanel* header, wxWindow* body) {
  // With a client area of 600 by 400 and a strip height of 35, the body starts at y 35 and is 365
  // high. If the area is lower than the strip, the body gets height 0 instead of a negative one.
  // Either window may be null.
  const wxSize size = owner->GetClientSize();
  const int headerHeight = header ? header->GetStripHeight(size.GetWidth()) : 0;
  if (header) header->SetSize(0, 0, size.GetWidth(), headerHeight);
  if (body) body->SetSize(0, headerHeight, size.GetWidth(), std::max(0, size.GetHeight() - headerHeight));
}

// A pane's strip hands its commands straight to the page, marked with the pane's id.
CDlgRidadoInfoBox PaneStrip(InfoBoxCommandSink toPage, std::intptr_t paneId, const std::string& heading) {
  CDlgRidadoInfoBox box;
  box.SetPaneStyle(std::move(toPage), kStripColour, heading);
  // The id lets the page tell a pane's command from one of its own strip, which sets no id.
  box.SetPageId(static_cast<int32_t>(paneId));
  return box;
}

}  // namespace

JobListPaneUi MakeKitJobListUi(wxWindow* owner, IConsoleFrame& frame, const JobSheetRunners& sheets) {
  // showList stays unset here; the pane that owns the list box adds it before handing the
  // structure to its logic.
  JobListPaneUi ui;
  ui.showMessage = [owner](const std::string& text) { ui::MessageBox(owner, text); };
  ui.ask = [owner](const std::string& text) { return ui::AskConfirmation(owner, text); };
  // The runner is copied into the closure, so sheets need not outlive this call. owner and frame
  // are held by address and must outlive the returned structure.
  if (sheets.createJob)
    ui.runCreateWizard = [owner, run = sheets.createJob](ST_JOB_NAME& entry) { return run(owner, entry); };
  else
    ui.runCreateWizard = [&frame](ST_JOB_NAME&) {
      frame.ShowNotAvailable("Create Backup Job");
      return false;
    };
  if (sheets.editJob)
    ui.runEditSheet = [owner, run = sheets.editJob](ST_JOB_NAME& entry) { return run(owner, entry); };
  else
    ui.runEditSheet = [&frame](ST_JOB_NAME&) {
      frame.ShowNotAvailable("Edit Backup Job");
      return false;
    };
  return ui;
}

// ---- job list pane ----

CJobListBox::CJobListBox(wxWindow* parent) : wxVListBox(parent, wxID_ANY) {
  const wxBitmap strip = ConsoleImage(kJobImageStrip);
  // The pictures lie side by side in the strip, so image 1 begins one picture width from the left.
  // With a side of 32 the cut starts at x 32 and the strip must be at least 64 wide; a smaller
  // strip is used whole.
  const int side = static_cast<int>(kJobImageStripWidth * ConsoleImageScale());
  picture_ = strip.IsOk() && strip.GetWidth() >= 2 * side && strip.GetHeight() >= side
                 ? strip.GetSubBitmap(wxRect(side, 0, side, std::min(side, strip.GetHeight())))
                 : strip;
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
}

void CJobListBox::SetNames(const std::vector<std::string>& names) {
  names_ = names;
  // The item count follows names_ at once, since wxVListBox asks for rows by index and keeps no
  // text of its own.
  SetItemCount(names_.size());
  RefreshAll();
}

void CJobListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  // Guards against a paint for an index that names_ no longer has.
  if (n >= names_.size()) return;
  int x = rect.x + kJobRowMargin;
  if (picture_.IsOk()) {
    // Centres the picture in the row: a height of 20 and a picture of 16 leave 2 pixels above it.
    // x then moves past the picture, so without one the name starts at the margin.
    dc.DrawBitmap(picture_, x, rect.y + (rect.height - picture_.GetHeight()) / 2, true);
    x += picture_.GetWidth() + 4;
  }
  dc.SetFont(GetFont());
  // The base class paints the highlight behind a selected row, so the text colour has to switch
  // with it.
  dc.SetTextForeground(
      wxSystemSettings::GetColour(IsSelected(n) ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXTEXT));
  const wxString text = ui::ToWx(names_[n]);
  const wxSize extent = dc.GetTextExtent(text);
  dc.DrawText(text, x, rect.y + (rect.height - extent.GetHeight()) / 2);
}

// The index is ignored because rows share one height, the larger of picture and text plus both
// margins: a picture of 16 and text of 13 give 20.
wxCoord CJobListBox::OnMeasureItem(size_t) const {
  const int picture = picture_.IsOk() ? picture_.GetHeight() : 0;
  return std::max(picture, GetCharHeight()) + 2 * kJobRowMargin;
}

CDlgBackupJobNameDeshboard::CDlgBackupJobNameDeshboard(wxWindow* parent, IConsoleFrame& frame,
                                                       InfoBoxCommandSink toPage, const JobSheetRunners& sheets)
    : wxPanel(parent, wxID_ANY) {
  // toPage is copied here because it is needed once more below, where it is moved into the logic.
  CDlgRidadoInfoBox box = PaneStrip(toPage, kPaneJobList, "Backup Job List");
  box.AddButton(kCmdCreateJob, 274, 275, "Create a Job", "Click to Create New Backup Job");
  box.AddButton(kCmdEditJob, 277, 276, "Edit Job", "Click to Edit the Selected Backup Job");
  box.AddButton(kCmdDeleteJob, 278, 279, "Delete Job", "Click to Delete the Selected Backup Job");
  header_ = new InfoBoxPanel(this, std::move(box), wxDefaultPosition, wxSize(-1, kPaneHeaderHeight));
  list_ = new CJobListBox(this);
  JobListPaneUi ui = MakeKitJobListUi(this, frame, sheets);
  // Must be set before ui is moved into the logic, which shows its rows through this callback.
  ui.showList = [this](const std::vector<std::string>& names, int selected) { ShowList(names, selected); };
  logic_ = std::make_unique<JobListPaneLogic>(std::move(ui), std::move(toPage));
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { logic_->SelectRow(list_->GetSelection()); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceUnderHeader(this, header_, list_); });
  // Comes last because filling the list goes through ShowList and needs both list_ and logic_. No
  // job is selected yet, hence the null.
  logic_->RefreshJobList(nullptr);
}

void CDlgBackupJobNameDeshboard::ShowList(const std::vector<std::string>& names, int selected) {
  list_->SetNames(names);
  // The names go in first so that the index refers to the new rows. An index outside them clears
  // the selection: with 3 names, both -1 and 3 become wxNOT_FOUND.
  list_->SetSelection(selected >= 0 && selected < static_cast<int>(names.size()) ? selected : wxNOT_FOUND);
}

// ---- property pane ----

CRidadoJobPropList::CRidadoJobPropList(wxWindow* parent) : ui::PropertyList(parent) {}

// Fills the list's own model from a job definition; the pane below starts from a job list entry
// and goes through ShowJobProperties instead.
void CRidadoJobPropList::ShowJob(const JobDefinition& job) { FillJobProperties(Model(), job); }

CDlgBackupJobPropertyDeshboard::CDlgBackupJobPropertyDeshboard(wxWindow* parent, InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY) {
  header_ = new InfoBoxPanel(this, PaneStrip(std::move(toPage), kPaneJobProperty, "Job Property"), wxDefaultPosition,
                             wxSize(-1, kPaneHeaderHeight));
  list_ = new CRidadoJobPropList(this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceUnderHeader(this, header_, list_); });
}

void CDlgBackupJobPropertyDeshboard::ShowJob(const ST_JOB_NAME* job) { ShowJobProperties(list_->Model(), job); }

// ---- page ----

CDlgBackupJobDeshboard::CDlgBackupJobDeshboard(wxWindow* parent, IConsoleFrame& frame,
                                               const ReportPaneFactories& reports, const JobSheetRunners& sheets)
    : wxPanel(parent, wxID_ANY), frame_(frame) {
  // One sink serves the page's strip and the panes, so every command arrives at the same handler.
  // It captures this and is tied to the page as its owner.
  const InfoBoxCommandSink toPage = PostToOwner(
      this, [this](std::intptr_t wParam, std::intptr_t lParam) { OnInfoBoxCommand(wParam, lParam); });
  // The page's own strip marks its commands with no pane id.
  CDlgRidadoInfoBox box;
  box.SetPageStyle(toPage, kStripColour, "Create and Start Backup Jobs",
                   "Here, the user can Create/Edit/Delete backup jobs to backup the mailbox data of Office 365 "
                   "mailboxes into PST files.\n\rThe user can also schedule backup jobs for periodical backup, as per "
                   "the requirement.");
  box.AddButton(kCmdCreateJob, 248, 249, "Create a Job", "Click to Create New Backup Job");
  box.AddButton(kCmdEditJob, 250, 251, "Edit Job", "Click to Edit the selected Backup job");
  box.AddButton(kCmdDeleteJob, 253, 254, "Delete Job", "Click to Delete the Selected Backup job");
  box.AddButton(kCmdStartJob, 255, 256, "Start Job", "Click to Start the Selected Backup Job");
  box.AddButton(kCmdStopJob, 257, 258, "Stop Job", "Click to Stop the Running Backup Job.");
  box.AddButton(kCmdForceStopJob, 259, 260, "Force Stop Job", "Click to Force Stop the Selected Running Backup Job");
  box.AddButton(kCmdRefresh, 261, 262, "Refresh", "Click to Refresh all the Backup Jobs");
  header_ = new InfoBoxPanel(this, std::move(box), wxDefaultPosition, wxSize(-1, kPageHeaderHeight));

  // Each splitter is the parent of what it divides, as wxSplitterWindow requires: columns_ holds
  // left_ and right_, and those hold the panes.
  columns_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  left_ = new wxSplitterWindow(columns_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  right_ = new wxSplitterWindow(columns_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  // A minimum above 0 keeps a pane from being dragged shut, which would unsplit the window.
  for (wxSplitterWindow* splitter : {columns_, left_, right_}) splitter->SetMinimumPaneSize(40);
  // Half of any height change goes to each pane, so 100 more pixels give 50 to both. columns_
  // keeps the default gravity of 0, and its right side takes the whole change in width.
  left_->SetSashGravity(0.5);
  right_->SetSashGravity(0.5);

  properties_ = new CDlgBackupJobPropertyDeshboard(left_, toPage);
  // An empty factory leaves the pointer null, which is why later uses of the report panes test it
  // first.
  if (reports.mailboxReport) mailboxReport_ = reports.mailboxReport(right_, frame_, toPage);
  if (reports.folderReport) folderReport_ = reports.folderReport(right_, frame_, toPage);
  // These are borrowed pointers; ownership stays with wx for the property pane and with the
  // unique_ptr members for the report panes.
  routes_.properties = properties_;
  routes_.mailboxReport = mailboxReport_.get();
  routes_.folderReport = folderReport_.get();
  routes_.ensureScheduler = EnsureSchedulerRunningQuietly;
  routes_.showHelp = [this] { frame_.ShowHelpFile(kBackupJobHelpTopic); };
  // The job list comes last: its first selection notice goes to panes that exist.
  jobList_ = new CDlgBackupJobNameDeshboard(left_, frame_, toPage, sheets);
  routes_.jobs = jobList_;
  left_->SplitHorizontally(jobList_, properties_);

  // A splitter can be split only with two windows. A single report pane therefore fills the right
  // column through Initialize, and with none an empty panel takes the place.
  wxWindow* mailboxWindow = mailboxReport_ ? mailboxReport_->Window() : nullptr;
  wxWindow* folderWindow = folderReport_ ? folderReport_->Window() : nullptr;
  if (mailboxWindow && folderWindow)
    right_->SplitHorizontally(mailboxWindow, folderWindow);
  else if (mailboxWindow || folderWindow)
    right_->Initialize(mailboxWindow ? mailboxWindow : folderWindow);
  else
    right_->Initialize(new wxPanel(right_, wxID_ANY));  // no report panes in this build
  columns_->SplitVertically(left_, right_);
  // The sashes stay where the user last put them; the left column starts a little wider than half
  // the page.
  ui::KeepSashPosition(columns_, "BackupJobs.Columns",
                       [this] { columns_->SetSashPosition(columns_->GetClientSize().GetWidth() / 2 + 100); });
  ui::KeepSashPosition(left_, "BackupJobs.Left");
  ui::KeepSashPosition(right_, "BackupJobs.Right");

  Bind(wxEVT_SIZE, &CDlgBackupJobDeshboard::OnSize, this);
  // Set only once all windows exist; until then OnSize and SetLayoutEnabled place nothing.
  initialised_ = true;
}

CDlgBackupJobDeshboard::~CDlgBackupJobDeshboard() {
  // The report panes go before the windows they live in.
  if (mailboxReport_) mailboxReport_->StopTimer();
  // Emptied before the panes are freed, so the table never holds pointers to destroyed panes.
  routes_ = BackupJobsRoutes();
  mailboxReport_.reset();
  folderReport_.reset();
}

void CDlgBackupJobDeshboard::OnSize(wxSizeEvent& event) {
  // Skipping lets wx carry on with its own size handling, even when the layout below is held back.
  event.Skip();
  if (!initialised_ || !layoutEnabled_) return;
  PlaceUnderHeader(this, header_, columns_);
}

void CDlgBackupJobDeshboard::SetLayoutEnabled(bool enabled) {
  layoutEnabled_ = enabled;
  // Sizes that arrived while the layout was off were not acted on, so switching it on places the
  // children for the current size.
  if (enabled && initialised_) PlaceUnderHeader(this, header_, columns_);
}

void CDlgBackupJobDeshboard::StopJobTimers() {
  if (mailboxReport_) mailboxReport_->StopTimer();
  if (folderReport_) folderReport_->StopTimer();
}

void CDlgBackupJobDeshboard::StartReportTimer() {
  // Only the mailbox report's timer is started here, whereas StopJobTimers halts those of both
  // report panes.
  if (mailboxReport_) mailboxReport_->StartTimer();
}

void CDlgBackupJobDeshboard::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  // Without a folder report pane the request is dropped silently.
  if (folderReport_) folderReport_->ShowMailboxFolders(request);
}

std::intptr_t CDlgBackupJobDeshboard::OnInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam) {
  return RouteBackupJobsCommand(routes_, wParam, lParam);
}

std::function<std::unique_ptr<IBackupJobsPage>(wxWindow*, IConsoleFrame&)> MakeBackupJobsPageFactory(
    ReportPaneFactories reports, JobSheetRunners sheets) {
  // Factories and runners are captured by value, so the returned function can be kept and called
  // repeatedly, each call making a new page. The page is owned by the returned pointer and is also
  // a wx child of parent; it must be released before parent destroys its children, or it would be
  // deleted twice.
  return [reports, sheets](wxWindow* parent, IConsoleFrame& frame) -> std::unique_ptr<IBackupJobsPage> {
    return std::make_unique<CDlgBackupJobDeshboard>(parent, frame, reports, sheets);
  };
}
