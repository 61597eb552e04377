/*
 * Runs a live restore on a host thread and keeps the page's state in step with it. StartRun checks
 * the source and target, then StartWorker builds a suspended host, fills in its worker, hands the
 * stop controls to the page logic and only then resumes the thread. From there the page steers the
 * run through the shared run control. OnExportComplete waits for the host and drops it; if the
 * page is destroyed earlier, StopAndWait does so after asking the run to stop.
 */
#include "restore_console/wizards/LiveStatusPage.h"

#include "common/targets/LiveMailboxTarget.h"
#include "platform/win/Text.h"

namespace restore {

std::string LiveReportTitle(bool profileWay, const std::string& profileName, int32_t mode, const COleDateTime& now) {
  std::string title;
  if (profileWay) {
    title = "Export Items to Outlook Profile \"" + profileName + "\" at \"<<DT>>\"";
  } else {
    switch (mode) {
      case 2: title = "Export PST to Exchange Server Public Folder at \"<<DT>>\""; break;
      case 3: title = "Export PST to Exchange Server Archive Mailbox at \"<<DT>>\""; break;
      case 4: title = "Export PST to Office 365 at \"<<DT>>\""; break;
      case 5: title = "Export PST to Office 365 Public Folder at \"<<DT>>\""; break;
      case 6: title = "Export PST to Office 365 Archive Mailbox at \"<<DT>>\""; break;
      default: title = "Export PST to Exchange Server at \"<<DT>>\""; break;
    }
  }
  // The marker is replaced once for whichever title was chosen, so a new title only has to contain
  // <<DT>> to get the time.
  return win::ReplaceAll(title, "<<DT>>", now.Format(ui::kGridDateFormat));
}

CLiveRunStatusPage::CLiveRunStatusPage(const StatusPageShape& shape, const CExportWorkerKinds& kinds,
                                       ApplyLiveRunOptionsFn apply)
    : logic_(shape), kinds_(kinds), apply_(std::move(apply)) {}

CLiveRunStatusPage::~CLiveRunStatusPage() { StopAndWait(); }

void CLiveRunStatusPage::StopAndWait() {
  if (host_) {
    if (control_) {
      // The stop has to be requested before the wait below, which has no time limit and would
      // otherwise last as long as the run itself.
      control_->SetStopProcessFlag(kRunStateStop);
      control_->RequestWorkerStop();
    }
    host_->Wait(win::INFINITE, true);
    host_.reset();
  }
}

bool CLiveRunStatusPage::StartWorker(int processType, const LiveRunOptions& options, ui::GridModel& grid,
                                     ui::SharedText& statusText, win::HWND pageWindow, WorkerPrompt prompt,
                                     std::string& reason) {
  // The host stays local until the worker is fully set up. An early return destroys it and leaves
  // host_ empty, so nothing later waits for a thread that never ran.
  auto host = std::make_unique<CThreadExportPSTMultiple>(kinds_);
  CExportWorkerDialog* worker = nullptr;
  if (host->CreateThread(true) && host->SetProcessType(processType)) worker = host->GetWorker();
  if (worker != nullptr) {
    // The worker gets plain pointers to the caller's text and grid, so both must outlive the run.
    worker->StatusTextWnd = &statusText;
    worker->StatusGrid = &grid;
    worker->PageWindow = pageWindow;
    // With no prompt from the caller, questions get the default answer for their buttons, so the
    // worker has a prompt to call either way.
    worker->Prompt = prompt ? std::move(prompt) : [](const std::string&, const std::string&, ui::MsgButtons buttons) {
      return DefaultPromptAnswer(buttons);
    };
  }
  if (worker == nullptr || !apply_ || !apply_(*worker, options)) {
    reason = "The process could not be started.";
    return RefuseRun(reason);  // never resumed: the host goes without a run
  }
  // Page and callbacks share ownership of the control, so the callbacks still have a valid object
  // after the host is gone and control_ is reset.
  control_ = worker->RunControl;
  std::shared_ptr<CExportRunControl> control = control_;
  // The logic learns of the run before the thread is resumed; otherwise the run could end before
  // the page counted it as started.
  logic_.OnRunStarted({[control](int32_t state) { control->SetStopProcessFlag(state); },
                       [control] { control->RequestWorkerStop(); },
                       [control] { return control->EndReason.Reason(); }},
                      std::string());
  host_ = std::move(host);
  host_->ResumeThread();
  return true;
}

bool CLiveRunStatusPage::ConfirmStop(const std::function<bool(const std::string&)>& askYesNo,
                                     const std::string& question) {
  const State state = GetState();
  // Nothing is running before the start or after the end, so the sheet may close without a
  // question.
  if (state == State::Created || state == State::Finished) return true;
  if (state == State::Stopping) return false;  // the run winds down; the end message follows
  // The run is paused before the question appears, so it doesn't move on while the user decides.
  // With no askYesNo the answer counts as No and the run resumes.
  logic_.SetStopProcessFlag(kRunStatePaused);
  if (askYesNo && askYesNo(question)) {
    logic_.SetStopProcessFlag(kRunStateStop);
    StopRun();
  } else {
    logic_.SetStopProcessFlag(kRunStateRun);
  }
  // False even after Yes, as the run still has to wind down; the sheet can close once the state is
  // Finished.
  return false;
}

std::string CLiveRunStatusPage::OnExportComplete(const ui::GridModel& grid) {
  // Every thread of the run has ended: the host only has its last steps left.
  if (host_) {
    host_->Wait(win::INFINITE, true);
    host_.reset();
  }
  control_.reset();
  return logic_.OnExportComplete(grid);
}

CExportInLiveExchangeStatusPage::CExportInLiveExchangeStatusPage(const CExportWorkerKinds& kinds,
                                                                 ApplyLiveRunOptionsFn apply)
    : CLiveRunStatusPage(LiveStatusPageShape(), kinds, std::move(apply)) {}

void CExportInLiveExchangeStatusPage::SetUpGrid(ui::GridModel& grid) const {
  for (const ui::GridColumn& column : LiveStatusPageShape().columns) grid.InsertColumn(column);
}

std::string CExportInLiveExchangeStatusPage::InitialStatusText() { return CRestoreStatusPage::InitialStatusText(); }

bool CExportInLiveExchangeStatusPage::StartRun(const LiveStatusInputs& inputs, ui::GridModel& grid,
                                               ui::SharedText& statusText, win::HWND pageWindow, WorkerPrompt prompt,
                                               std::string& reason) {
  // This return leaves reason untouched and the state as it is, so a caller can't take an empty
  // reason to mean success.
  if (GetState() != State::Created) return false;  // one run per wizard
  profileWay_ = inputs.ProfileWay;
  profileName_ = inputs.ProfileName;
  statusText.Set(InitialStatusText());
  CLiveMailboxTarget* target = inputs.TargetOwner ? inputs.TargetOwner() : nullptr;
  // The mode is taken before the checks, so ExportMode and the report title follow the target even
  // when the run is then refused. With no target the mode stays as it was, 1 at first.
  if (target != nullptr) exportMode_ = target->TargetMode;
  reason.clear();
  // The source is checked first, so when both source and target are missing the user is told about
  // the source.
  if (!HasBackupSource(inputs)) {
    reason = kLiveNoSourceText;
  } else if (target == nullptr || target->TargetRootFolder.m_lpDispatch == nullptr) {
    reason = kLiveNoTargetText;
  }
  if (!reason.empty()) return RefuseRun(reason);

  LiveRunOptions options = SourceRunOptions(inputs, target);
  options.ExportMode = exportMode_;

  return StartWorker(kProcessLiveSingleMailbox, options, grid, statusText, pageWindow, std::move(prompt), reason);
}

std::vector<std::string> CExportInLiveExchangeStatusPage::ReportHeadings(const std::string& topNodeText,
                                                                         const std::string& statusText) const {
  std::vector<std::string> headings = {"PST File: " + topNodeText};
  if (!statusText.empty()) headings.push_back(statusText);
  return headings;
}

std::string CExportInLiveExchangeStatusPage::ReportTitle(const COleDateTime& now) const {
  // Way, name and mode are the ones stored by StartRun, so the title describes the run as it was
  // started.
  return LiveReportTitle(profileWay_, profileName_, exportMode_, now);
}

}  // namespace restore
