// Durnik: the scheduler. Hidden, always running: starts the runner of every job whose schedule
// falls due, and the job checker whenever the job checker's window is missing.
#include "common/control/SchedulerLink.h"
#include "scheduler/SchedulerFrame.h"
#include "scheduler/SchedulerPass.h"

int main() {
  CSchedulerPass pass;
  return RunSchedulerProgram(SchedulerRole{kSchedulerMutexName, kSchedulerWindowTitle, kCheckerWindowTitle,
                                           kCheckerProgram, [&pass] { pass.RunPass(); }});
}
