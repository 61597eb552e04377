// Brimsel: runs one backup job, named on its command line as "<job name>,<job identifier>".
#include <malloc.h>

#include <memory>

#include "platform/outlook/rdo/Rdo.h"
#include "runner/app/RunnerApp.h"
#include "runner/app/RunnerCommandLine.h"
#include "runner/app/RunnerJob.h"
#include "runner/logon/JobOutlookSession.h"
#include "runner/mailbox/MailboxBackup.h"
#include "runner/pool/RunState.h"
#include "runner/run/JobRun.h"

int main(int argc, char** argv) {
  // The runner's threads make and free messages of every size, up to attachments of many
  // megabytes, on whichever heap the allocator gives them: with one heap per thread (up to eight
  // per core) each keeps its own high-water mark, and the runner's memory grew with the mailbox.
  // Four heaps shared by all keep the peak flat for a little more waiting on their locks.
  mallopt(M_ARENA_MAX, 4);
  rdo::RegisterOutlookObjects();
  StopRunOnTerminationSignal();
  LoadMailboxTimingsFromEnvironment();
  // Every mailbox thread of the run is kept here and joined before the process ends.
  auto mailboxThreads = std::make_shared<CMailboxBackupThreads>();
  CDrevlinApp app([mailboxThreads](win::HWND controlWindow) {
    return StartJobRun(
        controlWindow, [] { return std::make_unique<CJobOutlookSession>(); },
        [mailboxThreads](win::HWND runWindow, CWorkerSlot& slot, ST_MAILBOX_DETAIL& mailbox, IJobSession& session) {
          // The run has loaded the process's job; each mailbox is handed the job it belongs to.
          const JobDefinition* job = RunnerJobDefinition();
          return job != nullptr && mailboxThreads->Start(runWindow, slot, *job, mailbox, session);
        });
  });
  return app.InitInstance(BuildRunnerCommandLine(argc, argv));
}
