#include "runner/app/ControlWindow.h"

#include <cstdio>

#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "runner/app/RunnerJob.h"
#include "runner/pool/RunState.h"

CDrevlinDlg::CDrevlinDlg(JobRunStarter starter) : m_starter(std::move(starter)) {}

CDrevlinDlg::~CDrevlinDlg() { m_pRunThread.reset(); }

bool CDrevlinDlg::OnInitDialog() {
  const ST_JOB_NAME* job = RunnerJobName();
  if (!job) return false;
  const std::string title = GetRunnerWindowTitle(job->strJobId);
  if (win::FindWindowByTitle(title)) return false;
  if (!Create(title)) return false;
  win::PostMessage(m_hWnd, kRunnerStartMessage, 0, 0);
  return true;
}

int CDrevlinDlg::DoModal() { return win::RunMessageLoop(); }

win::LRESULT CDrevlinDlg::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  switch (message) {
    case kRunnerStartMessage:
      OnStart();
      return 0;
    case kRunnerCloseMessage:
      OnClose();
      return 0;
    case WM_COMMAND:
      switch (static_cast<int>(wParam & 0xFFFF)) {
        case kButtonStart:
        case kButtonResume: RunState = kRunStateRunning; break;
        case kButtonStop: RunState = kRunStateStop; break;
        case kButtonPause: RunState = kRunStatePaused; break;
        default: break;
      }
      return 0;
    case win::WM_COPYDATA:
      if (lParam) OnControlMessage(*reinterpret_cast<const win::COPYDATASTRUCT*>(lParam));
      return 0;
    default:
      // WM_CLOSE among others: only the close handler ends the window.
      return 0;
  }
}

void CDrevlinDlg::OnStart() {
  // The start comes as a posted message, so the window is there and answers before the job is
  // loaded; no fixed wait is needed for that.
  std::string ignored;
  JobDefinition* job = RunnerJobDefinition();
  if (!job || !LoadJobFile(RunnerJobName()->strJobId, *job, ignored)) {
    NoteRunFailedBeforeMailboxes();
    win::PostMessage(m_hWnd, kRunnerCloseMessage, 0, 0);
    return;
  }
  m_pRunThread = m_starter ? m_starter(m_hWnd) : nullptr;
  if (!m_pRunThread) {
    NoteRunFailedBeforeMailboxes();
    win::PostMessage(m_hWnd, kRunnerCloseMessage, 0, 0);
  }
}

void CDrevlinDlg::OnClose() {
  // The run has ended (its dialog posted this from its destructor): its thread is finishing, and
  // the window goes once it has ended.
  m_pRunThread.reset();
  FreeRunnerJob();
  win::PostQuitMessage(0);
}

void CDrevlinDlg::OnControlMessage(const win::COPYDATASTRUCT& data) {
  if ((data.dwData != kRunnerQueryState && data.dwData != kRunnerSetRunState) || !data.lpData) return;
  // A payload that is not a whole command is not read at all; one for another job is not ours to
  // answer (its identifier would name another job's status file).
  JobRunnerCommand command;
  if (!JobRunnerCommand::FromBytes(data.lpData, data.cbData, command)) return;
  const ST_JOB_NAME* job = RunnerJobName();
  if (!job || command.jobId != job->strJobId) return;
  if (data.dwData == kRunnerSetRunState) {
    if (command.value == kRunnerValueStop) RunState = kRunStateStop;
    else if (command.value == kRunnerValuePause) RunState = kRunStatePaused;
    else if (command.value == kRunnerValueResume) RunState = kRunStateRunning;
    return;
  }
  if (command.value != kRunnerValueResume && command.value != kRunnerValuePause) return;
  ST_JOB_NAME asked;
  asked.strJobName = command.jobName;
  asked.strJobId = command.jobId;
  JobControl control;
  const std::string path = control.GetJobStatusFilePath(&asked);
  if (path.empty()) return;
  JobControl::DeleteStatusFile(path);
  const int state = RunState.load();
  const bool answer = command.value == kRunnerValueResume ? (state == kRunStateRunning || state == kRunStatePaused)
                                                          : state == kRunStatePaused;
  if (answer) {
    if (std::FILE* file = std::fopen(path.c_str(), "w+")) std::fclose(file);
  }
}
