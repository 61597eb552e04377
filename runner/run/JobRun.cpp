#include "runner/run/JobRun.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "common/JobReportFolder.h"
#include "platform/win/Files.h"
#include "common/paths/PathFunctions.h"
#include "runner/app/RunnerJob.h"
#include "runner/pool/RunState.h"
#include "runner/report/RunReport.h"

JobRunTimings g_jobRunTimings;

std::string GetRunReportFolder(const std::string& name, const std::string& subName) {
  return CreateFolderChain(GetJobReportFolder(name), subName);
}

std::string RunFolderTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%d-%m-%y %H_%M_%S", &local);
  return text;
}

std::string NewRunFolderName(const std::string& jobId) {
  // A run that ends at once can be followed by the next within its second: the next second's name
  // then, for a run folder of its own. Within a bound, for a clock that was set back.
  const std::string jobFolder = GetJobReportFolder(jobId);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string name = RunFolderTimeText(std::time(nullptr));
  while (win::PathExists(win::JoinPath(jobFolder, name)) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    name = RunFolderTimeText(std::time(nullptr));
  }
  return name;
}

namespace {

// The run window of the run thread: it ends the run thread when the worker has finished, and
// tells the control window when it goes.
class CDlgThreadExportAllMailboxes : public win::CMessageWindow {
 public:
  CDlgThreadExportAllMailboxes(win::HWND controlWindow, JobSessionFactory sessions, MailboxStarter mailboxes)
      : m_hControlWindow(controlWindow), m_sessions(std::move(sessions)), m_mailboxes(std::move(mailboxes)) {}

  ~CDlgThreadExportAllMailboxes() override {
    // Waits until every mailbox has given its slot back.
    m_pPool.reset();
    m_pWorker.reset();
    if (m_hControlWindow) win::PostMessage(m_hControlWindow, kRunDoneMessage, 0, 0);
  }

  bool OnInitDialog() {
    if (!Create()) return false;
    const JobDefinition* job = RunnerJobDefinition();
    m_pPool = std::make_unique<CWorkerSlotPool>(job ? job->settings.nMailboxThreads : 1);
    // The worker needs nothing of this thread's loop to begin: what it posts here waits in the
    // queue until the loop runs.
    m_pWorker = win::BeginWorkerThread([this] {
      RunAllMailboxes();
      win::PostMessage(m_hWnd, kRunDoneMessage, 0, 0);
      return 0;
    });
    return m_pWorker != nullptr;
  }

  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM) override {
    if (message == kRunDoneMessage) {
      WaitWhilePaused();
      win::PostQuitMessage(0);  // ends the run thread's loop
    }
    return 0;
  }

 private:
  void PrepareRunFolder(const std::string& jobId) {
    SetRunnerRunFolder(GetRunReportFolder(jobId, NewRunFolderName(jobId)));
    // The report manager starts while the session logs on: the first report that needs it waits
    // for its window then.
    CRunReport report;
    report.SetJobKey(jobId);
    report.StartReportManager();
  }

  void RunAllMailboxes() {
    JobDefinition* job = RunnerJobDefinition();
    if (!job) return;
    const std::string jobId = job->header.strJobId;
    PrepareRunFolder(jobId);
    std::unique_ptr<IJobSession> session = m_sessions ? m_sessions() : nullptr;
    std::string error;
    bool loggedOn = false;
    for (int tries = 0; session;) {
      error.clear();
      loggedOn = job->header.strOutlookProfile.empty()
                     ? session->LogonByCredentials(job->project.strUserName, job->project.strPassword, error)
                     : session->LogonByProfile(job->header.strOutlookProfile, error);
      if (RunState.load() == kRunStateStop || loggedOn || ++tries >= job->settings.nOffice365Attempts) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(g_jobRunTimings.logonRetryMs));
    }
    if (!loggedOn) {
      NoteRunFailedBeforeMailboxes();
      CRunReport report;
      report.SendJobState(jobId, session ? error : std::string("The Outlook session could not be made."));
      if (session) session->ReleaseSession();
      return;
    }
    // Every mailbox gets its thread, also after a stop: it ends at once with its stopped status.
    for (auto& mailbox : job->mailboxes) {
      if (!mailbox) continue;
      CWorkerSlot& slot = m_pPool->AcquireFreeSlot();
      slot.m_event.ResetEvent();
      if (!m_mailboxes || !m_mailboxes(m_hWnd, slot, *mailbox, *session)) slot.m_event.SetEvent();
    }
    m_pPool->WaitUntilAllFree();
    session->ReleaseSession();
    CRunReport report;
    report.SendJobEnd(jobId);
  }

  win::HWND m_hControlWindow;
  JobSessionFactory m_sessions;
  MailboxStarter m_mailboxes;
  std::unique_ptr<CWorkerSlotPool> m_pPool;
  std::unique_ptr<win::CWinThread> m_pWorker;
};

// The run thread: runs the run window until it ends, then deletes it.
class CThreadExportLiveMailboxes : public win::CWinThread {
 public:
  CThreadExportLiveMailboxes(win::HWND controlWindow, JobSessionFactory sessions, MailboxStarter mailboxes)
      : m_controlWindow(controlWindow), m_sessions(std::move(sessions)), m_mailboxes(std::move(mailboxes)) {}
  ~CThreadExportLiveMailboxes() override { Join(); }

 protected:
  int Run() override {
    auto dialog = std::make_unique<CDlgThreadExportAllMailboxes>(m_controlWindow, m_sessions, m_mailboxes);
    if (dialog->OnInitDialog()) win::RunMessageLoop();
    dialog->DestroyWindow();
    dialog.reset();
    return 0;
  }

 private:
  win::HWND m_controlWindow;
  JobSessionFactory m_sessions;
  MailboxStarter m_mailboxes;
};

}  // namespace

std::unique_ptr<win::CWinThread> StartJobRun(win::HWND controlWindow, JobSessionFactory sessions,
                                             MailboxStarter mailboxes) {
  auto thread = std::make_unique<CThreadExportLiveMailboxes>(controlWindow, std::move(sessions), std::move(mailboxes));
  if (!thread->CreateThread(true)) return nullptr;
  thread->ResumeThread();
  return thread;
}
