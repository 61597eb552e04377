// Brimsel: runs one backup job, named on its command line as "<job name>,<job identifier>".
#include <memory>

#include "platform/outlook/rdo/Rdo.h"
#include "runner/app/RunnerApp.h"
#include "runner/app/RunnerCommandLine.h"
#include "runner/logon/JobOutlookSession.h"
#include "runner/run/JobRun.h"

int main(int argc, char** argv) {
  rdo::RegisterOutlookObjects();
  CDrevlinApp app([](win::HWND controlWindow) {
    return StartJobRun(
        controlWindow, [] { return std::make_unique<CJobOutlookSession>(); },
        // The mailbox backup is not part of the runner yet: each mailbox gives its slot back.
        nullptr);
  });
  return app.InitInstance(BuildRunnerCommandLine(argc, argv));
}
