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

#if QV_RUNNER_JEMALLOC
// jemalloc's settings, read at its start (MALLOC_CONF in the environment goes over them).
// - One arena behind the threads' caches: with its default of four arenas a core, each kept the
//   freed pages of the messages it had served (peaks of 145 and 170 MB at 20,000 messages); with
//   two arenas the peak was 107 to 118 MB at 50,000 messages, with one 92 to 106. Tried again
//   later: two arenas took some 13 % of the CPU away at 20,000 large messages (less on small
//   mail, inside the host's swings), but the peak rose from 71 to 73 MB to 82 to 93; a shorter
//   decay that kept it down took the CPU back.
// - Its background thread gives dirty pages back a second after they are freed, so that what
//   the big messages and the contents tables' rewrites leave behind does not pile up with the
//   mailbox, without a system call on the item threads' way.
// - Pages are given back outright (no lazy freeing, whose pages still count until the system
//   needs them).
extern "C" {
const char* malloc_conf = "narenas:1,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
#endif

int main(int argc, char** argv) {
#if !QV_RUNNER_JEMALLOC
  // (Builds with sanitizers keep the C library's allocator; the others link jemalloc, set above.)
  // The runner's threads make and free messages of every size, up to attachments of many
  // megabytes, on whichever heap the allocator gives them: with one heap per thread (up to eight
  // per core) each keeps its own high-water mark, and the runner's memory grew with the mailbox.
  // Four heaps shared by all keep the peak flat for a little more waiting on their locks.
  mallopt(M_ARENA_MAX, 4);
  // A buffer of four megabytes or more (a big message and its attachment's copies) is mapped for
  // itself and given back when freed. Left to the allocator, that threshold rises to the biggest
  // such buffer freed, and after the first big message each later one was carved from the heaps,
  // which kept its pages: the peak rose by some 50 MB. Fixing the threshold would also make every
  // free that leaves 128 KB at a heap's top give it back, to be taken again at once; a heap's
  // freed pages go back every 5,000 items instead (ItemCopyWorker.cpp).
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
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
