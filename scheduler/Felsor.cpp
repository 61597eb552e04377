// Felsor: the job checker. Hidden, always running: starts the report manager of every job whose
// runs were left unfinished, and the scheduler whenever the scheduler's window is missing.
#include "common/control/SchedulerLink.h"
#include "scheduler/JobChecker.h"
#include "scheduler/SchedulerFrame.h"

int main() {
  CJobChecker checker;
  return RunSchedulerProgram(SchedulerRole{kCheckerMutexName, kCheckerWindowTitle, kSchedulerWindowTitle,
                                           kSchedulerProgram, [&checker] { checker.CheckJobsPass(); }});
}
