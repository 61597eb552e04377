// Brimsel: runs one backup job, named on its command line as "<job name>,<job identifier>".
#include <memory>

#include "platform/outlook/rdo/Rdo.h"
#include "runner/app/RunnerApp.h"
#include "runner/app/RunnerCommandLine.h"
#include "runner/logon/JobOutlookSession.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"
#include "runner/run/JobRun.h"

int main(int argc, char** argv) {
  rdo::RegisterOutlookObjects();
  StopRunOnTerminationSignal();
  LoadMailboxTimingsFromEnvironment();
  // Every mailbox thread of the run is kept here and joined before the process ends.
  auto mailboxThreads = std::make_shared<CMailboxBackupThreads>();
  CDrevlinApp app([mailboxThreads](win::HWND controlWindow) {
    return StartJobRun(
        controlWindow, [] { return std::make_unique<CJobOutlookSession>(); },
        [mailboxThreads](win::HWND runWindow, CWorkerSlot& slot, ST_MAILBOX_DETAIL& mailbox, IJobSession& session) {
          return mailboxThreads->Start(runWindow, slot, mailbox, session);
        });
  });
  return app.InitInstance(BuildRunnerCommandLine(argc, argv));
}
