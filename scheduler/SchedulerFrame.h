#pragma once
// The frame of the two hidden programs that always run, the scheduler Durnik and the job checker
// Felsor: one instance per user (a named mutex), one window that is never shown and exists so
// that the other programs find the program by its title, and two timers on it:
//  - timer 1002 (100 ms after the end of the previous pass) runs the program's pass;
//  - timer 1102 (every 4 s) starts the other program of the pair when its window is missing, so
//    each of the two keeps the other alive.
// Each timer is killed before its work and set again after it: passes never overlap, and a slow
// pass delays the next one instead of stacking timer messages.
#include <functional>
#include <string>

#include "platform/win/messaging/MessageLoop.h"

inline constexpr const char* kCheckerWindowTitle = "quorvast_check_job_window";
inline constexpr const char* kCheckerProgram = "Felsor";

struct SchedulerRole {
  std::string mutexName;     // the instance mutex, one per program
  std::string windowTitle;   // this program's window
  std::string otherTitle;    // the window of the other program of the pair
  std::string otherProgram;  // the other program's file in the program folder
  std::function<void()> pass;
};

class CRidadoSchedulerDlg : public win::CMessageWindow {
 public:
  explicit CRidadoSchedulerDlg(SchedulerRole role);
  ~CRidadoSchedulerDlg() override;

  // Takes the title and sets both timers.
  bool OnInitDialog();
  int DoModal();
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

 private:
  void OnWatchdog();
  void OnPass();

  SchedulerRole m_role;
  bool m_watchdogArmed = false;
  bool m_passArmed = false;
};

// The watchdog step: starts the program from the program folder, with no parameters, when no
// window has the title. A missing program file is tried again at the next step.
void StartProgramIfMissing(const std::string& windowTitle, const std::string& program);

// The whole life of the program; returns its exit code. A second copy ends at once.
int RunSchedulerProgram(SchedulerRole role);
