#include "backup_console/jobs/BackupJobsPage.h"

#include <wx/listbox.h>
#include <algorithm>
#include <wx/splitter.h>
#include <wx/toplevel.h>

#include "backup_console/jobs/JobProperties.h"
#include "backup_console/jobs/JobsHeaderStrip.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/Kit.h"

namespace {

const wxColour kStripColour(73, 220, 117);
constexpr int kPageHeaderHeight = 70;
constexpr int kPaneHeaderHeight = 35;

// Header strip at the top with the given height, the body below it with the rest.
void PlaceUnderHeader(wxWindow* owner, wxWindow* header, wxWindow* body, int headerHeight) {
  const wxSize size = owner->GetClientSize();
  if (header) header->SetSize(0, 0, size.GetWidth(), headerHeight);
  if (body) body->SetSize(0, headerHeight, size.GetWidth(), std::max(0, size.GetHeight() - headerHeight));
}

HeaderStripSetup PaneStrip(const std::string& heading, std::vector<HeaderStripButton> buttons) {
  return HeaderStripSetup{kStripColour, heading, std::string(), *wxBLACK, true, std::move(buttons)};
}

}  // namespace

JobListPaneUi MakeKitJobListUi(wxWindow* owner, IConsoleFrame& frame) {
  JobListPaneUi ui;
  ui.showMessage = [owner](const std::string& text) { ui::MessageBox(owner, text); };
  ui.ask = [owner](const std::string& text) { return ui::AskConfirmation(owner, text); };
  ui.runCreateWizard = [&frame](ST_JOB_NAME&) {
    frame.ShowNotAvailable("Create Backup Job");
    return false;
  };
  ui.runEditSheet = [&frame](ST_JOB_NAME&) {
    frame.ShowNotAvailable("Edit Backup Job");
    return false;
  };
  return ui;
}

// ---- job list pane ----

CDlgBackupJobNameDeshboard::CDlgBackupJobNameDeshboard(wxWindow* parent, IConsoleFrame& frame,
                                                       InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY) {
  // Its strip's commands go on to the page, marked as the job list's.
  header_ = new JobsHeaderStrip(this,
                                PaneStrip("Backup Job List", {{kCmdCreateJob, "Create a Job", "Click to Create New Backup Job"},
                                                              {kCmdEditJob, "Edit Job", "Click to Edit the Selected Backup Job"},
                                                              {kCmdDeleteJob, "Delete Job", "Click to Delete the Selected Backup Job"}}),
                                toPage, kPaneJobList);
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  JobListPaneUi ui = MakeKitJobListUi(this, frame);
  ui.showList = [this](const std::vector<std::string>& names, int selected) { ShowList(names, selected); };
  logic_ = std::make_unique<JobListPaneLogic>(std::move(ui), std::move(toPage));
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { logic_->SelectRow(list_->GetSelection()); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceUnderHeader(this, header_, list_, kPaneHeaderHeight); });
  logic_->RefreshJobList(nullptr);
}

void CDlgBackupJobNameDeshboard::ShowList(const std::vector<std::string>& names, int selected) {
  wxArrayString items;
  for (const auto& name : names) items.Add(ui::ToWx(name));
  list_->Set(items);
  if (selected >= 0 && selected < static_cast<int>(names.size())) list_->SetSelection(selected);
}

// ---- property pane ----

CRidadoJobPropList::CRidadoJobPropList(wxWindow* parent) : ui::PropertyList(parent) {}

void CRidadoJobPropList::ShowJob(const JobDefinition& job) { FillJobProperties(Model(), job); }

CDlgBackupJobPropertyDeshboard::CDlgBackupJobPropertyDeshboard(wxWindow* parent, InfoBoxCommandSink toPage)
    : wxPanel(parent, wxID_ANY) {
  header_ = new JobsHeaderStrip(this, PaneStrip("Job Property", {}), std::move(toPage), kPaneJobProperty);
  list_ = new CRidadoJobPropList(this);
  Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceUnderHeader(this, header_, list_, kPaneHeaderHeight); });
}

void CDlgBackupJobPropertyDeshboard::ShowJob(const ST_JOB_NAME* job) { ShowJobProperties(list_->Model(), job); }

// ---- page ----

CDlgBackupJobDeshboard::CDlgBackupJobDeshboard(wxWindow* parent, IConsoleFrame& frame,
                                               const ReportPaneFactories& reports)
    : wxPanel(parent, wxID_ANY), frame_(frame) {
  InfoBoxCommandSink toPage = [this](std::intptr_t wParam, std::intptr_t lParam) { PostInfoBoxCommand(wParam, lParam); };
  HeaderStripSetup setup{kStripColour,
                         "Create and Start Backup Jobs",
                         "Here, the user can Create/Edit/Delete backup jobs to backup the mailbox data of Office 365 "
                         "mailboxes into PST files.\n\rThe user can also schedule backup jobs for periodical backup, "
                         "as per the requirement.",
                         wxColour(235, 59, 0),
                         false,
                         {{kCmdCreateJob, "Create a Job", "Click to Create New Backup Job"},
                          {kCmdEditJob, "Edit Job", "Click to Edit the selected Backup job"},
                          {kCmdDeleteJob, "Delete Job", "Click to Delete the Selected Backup job"},
                          {kCmdStartJob, "Start Job", "Click to Start the Selected Backup Job"},
                          {kCmdStopJob, "Stop Job", "Click to Stop the Running Backup Job."},
                          {kCmdForceStopJob, "Force Stop Job", "Click to Force Stop the Selected Running Backup Job"},
                          {kCmdRefresh, "Refresh", "Click to Refresh all the Backup Jobs"}}};
  // The page's own strip marks its commands with no pane id.
  header_ = new JobsHeaderStrip(this, setup, toPage, 0);

  columns_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  left_ = new wxSplitterWindow(columns_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  right_ = new wxSplitterWindow(columns_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
  for (wxSplitterWindow* splitter : {columns_, left_, right_}) splitter->SetMinimumPaneSize(40);
  left_->SetSashGravity(0.5);
  right_->SetSashGravity(0.5);

  properties_ = new CDlgBackupJobPropertyDeshboard(left_, toPage);
  if (reports.mailboxReport) mailboxReport_ = reports.mailboxReport(right_, frame_, toPage);
  if (reports.folderReport) folderReport_ = reports.folderReport(right_, frame_, toPage);
  routes_.properties = properties_;
  routes_.mailboxReport = mailboxReport_.get();
  routes_.folderReport = folderReport_.get();
  routes_.ensureScheduler = EnsureSchedulerRunningQuietly;
  routes_.showHelp = [this] {
    OpenConsoleHelp(
        kBackupJobHelpTopic,
        [this](const std::string& file, const std::string& topic) {
          std::string error;
          if (!ui::ShowHelpTopic(wxGetTopLevelParent(this), file, topic, error)) ui::MessageBox(this, error);
        },
        [this](const std::string& text) { ui::MessageBox(this, text); });
  };
  // The job list comes last: its first selection notice goes to panes that exist.
  jobList_ = new CDlgBackupJobNameDeshboard(left_, frame_, toPage);
  routes_.jobs = jobList_;
  left_->SplitHorizontally(jobList_, properties_);

  wxWindow* mailboxWindow = mailboxReport_ ? mailboxReport_->Window() : nullptr;
  wxWindow* folderWindow = folderReport_ ? folderReport_->Window() : nullptr;
  if (mailboxWindow && folderWindow)
    right_->SplitHorizontally(mailboxWindow, folderWindow);
  else if (mailboxWindow || folderWindow)
    right_->Initialize(mailboxWindow ? mailboxWindow : folderWindow);
  else
    right_->Initialize(new wxPanel(right_, wxID_ANY));  // no report panes in this build
  columns_->SplitVertically(left_, right_);

  Bind(wxEVT_SIZE, &CDlgBackupJobDeshboard::OnSize, this);
  initialised_ = true;
}

CDlgBackupJobDeshboard::~CDlgBackupJobDeshboard() {
  // The report panes go before the windows they live in.
  if (mailboxReport_) mailboxReport_->StopTimer();
  routes_ = BackupJobsRoutes();
  mailboxReport_.reset();
  folderReport_.reset();
}

void CDlgBackupJobDeshboard::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (!initialised_ || !layoutEnabled_) return;
  const bool first = header_->GetSize().GetHeight() != kPageHeaderHeight;
  PlaceUnderHeader(this, header_, columns_, kPageHeaderHeight);
  // The left column starts a little wider than half the page; the user moves the sash after that.
  if (first) columns_->SetSashPosition(GetClientSize().GetWidth() / 2 + 100);
}

void CDlgBackupJobDeshboard::SetLayoutEnabled(bool enabled) {
  layoutEnabled_ = enabled;
  if (enabled && initialised_) PlaceUnderHeader(this, header_, columns_, kPageHeaderHeight);
}

void CDlgBackupJobDeshboard::StopJobTimers() {
  if (mailboxReport_) mailboxReport_->StopTimer();
  if (folderReport_) folderReport_->StopTimer();
}

void CDlgBackupJobDeshboard::StartReportTimer() {
  if (mailboxReport_) mailboxReport_->StartTimer();
}

void CDlgBackupJobDeshboard::ShowMailboxFolders(const MailboxFoldersRequest& request) {
  if (folderReport_) folderReport_->ShowMailboxFolders(request);
}

std::intptr_t CDlgBackupJobDeshboard::OnInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam) {
  return RouteBackupJobsCommand(routes_, wParam, lParam);
}

void CDlgBackupJobDeshboard::PostInfoBoxCommand(std::intptr_t wParam, std::intptr_t lParam) {
  // Queued on the page itself: a page destroyed first takes its queued commands with it.
  CallAfter([this, wParam, lParam] { OnInfoBoxCommand(wParam, lParam); });
}

std::function<std::unique_ptr<IBackupJobsPage>(wxWindow*, IConsoleFrame&)> MakeBackupJobsPageFactory(
    ReportPaneFactories reports) {
  return [reports](wxWindow* parent, IConsoleFrame& frame) -> std::unique_ptr<IBackupJobsPage> {
    return std::make_unique<CDlgBackupJobDeshboard>(parent, frame, reports);
  };
}
