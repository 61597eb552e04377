/*
 * Runs a hidden program from its instance mutex to its message loop. Two timers feed WindowProc,
 * which hands each tick to the pass or to the watchdog; both run on the loop's thread, so a long
 * pass also holds back the watchdog. The role supplies the titles, the names and the work, and the
 * same frame serves both programs of the pair.
 */
#include "scheduler/SchedulerFrame.h"

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/NamedMutex.h"
#include "platform/win/process/Process.h"
#include "common/paths/PathFunctions.h"
#include "scheduler/SchedulerTimings.h"

namespace {

constexpr uintptr_t kPassTimer = 1002;
constexpr uintptr_t kWatchdogTimer = 1102;

}  // namespace

// The window is the only sign of life looked at. A program that has been started but has no window
// yet may be started again at the next step; its instance mutex then ends the extra copy.
void StartProgramIfMissing(const std::string& windowTitle, const std::string& program) {
  if (win::FindWindowByTitle(windowTitle)) return;
  if (!win::PathExists(win::JoinPath(GetExeFolderPath(), program))) {
    // Nobody is there to read it: the text is made and dropped, and the next step tries again.
    const std::string ignored =
        win::ReplaceAll("Can not find \"<<EXE_NAME>>\". Please reinstall the software", "<<EXE_NAME>>", program);
    (void)ignored;
    return;
  }
  std::string ignored;
  win::StartSuiteProgram(program, {}, nullptr, ignored);
}

CRidadoSchedulerDlg::CRidadoSchedulerDlg(SchedulerRole role) : m_role(std::move(role)) {}

CRidadoSchedulerDlg::~CRidadoSchedulerDlg() {
  if (m_watchdogArmed) win::KillTimer(m_hWnd, kWatchdogTimer);
  if (m_passArmed) win::KillTimer(m_hWnd, kPassTimer);
}

bool CRidadoSchedulerDlg::OnInitDialog() {
  // The window comes first, as both timers are set on its handle.
  if (!Create(m_role.windowTitle)) return false;
  m_passArmed = win::SetTimer(m_hWnd, kPassTimer, g_schedulerTimings.passMs);
  m_watchdogArmed = win::SetTimer(m_hWnd, kWatchdogTimer, g_schedulerTimings.watchdogMs);
  return true;
}

int CRidadoSchedulerDlg::DoModal() { return win::RunMessageLoop(); }

win::LRESULT CRidadoSchedulerDlg::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) {
  if (message != win::WM_TIMER) return 0;  // nothing else reaches or ends the window
  // A timer message with another id than the watchdog's counts as a pass.
  if (wParam == kWatchdogTimer)
    OnWatchdog();
  else
    OnPass();
  return 0;
}

void CRidadoSchedulerDlg::OnWatchdog() {
  if (m_watchdogArmed) win::KillTimer(m_hWnd, kWatchdogTimer);
  // The flag follows the timer, so the destructor kills only a timer that is still set.
  m_watchdogArmed = false;
  StartProgramIfMissing(m_role.otherTitle, m_role.otherProgram);
  if (!m_watchdogArmed) m_watchdogArmed = win::SetTimer(m_hWnd, kWatchdogTimer, g_schedulerTimings.watchdogMs);
}

void CRidadoSchedulerDlg::OnPass() {
  if (m_passArmed) win::KillTimer(m_hWnd, kPassTimer);
  m_passArmed = false;
  if (m_role.pass) m_role.pass();
  // Set only now, so the interval counts from the end of the pass: with 100 ms and a pass of 3 s,
  // the next one begins about 3.1 s after this one did.
  if (!m_passArmed) m_passArmed = win::SetTimer(m_hWnd, kPassTimer, g_schedulerTimings.passMs);
}

int RunSchedulerProgram(SchedulerRole role) {
  // The timings must be loaded before OnInitDialog, which sets the timers from them.
  LoadSchedulerTimingsFromEnvironment();
  win::NamedMutex instance;
  // Claimed before the window is made, so a second copy never shows a second window of the same
  // title. The name is read here because the role is moved away on the next line.
  if (!instance.Create(role.mutexName, false) || instance.AlreadyExisted()) return 0;
  CRidadoSchedulerDlg window(std::move(role));
  if (window.OnInitDialog()) window.DoModal();
  // The window goes before the mutex is given up, so the next copy to get the mutex does not meet
  // this one's title.
  window.DestroyWindow();
  instance.Close();
  return 0;
}
