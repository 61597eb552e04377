#pragma once
// The run of a job over all its mailboxes: a hidden run window on the run thread and one worker
// thread that makes the run folder, starts the report manager, logs on once for the job (with
// retries), hands each mailbox to a thread of its own through the mailbox slot pool, waits for
// them, and tells the report manager that the job ended (or that the logon failed).
//
// The session and the mailbox backup are seams: the run takes a factory of job sessions and a
// function that starts one mailbox, so that it is the same code whatever logs on and backs up.
#include <functional>
#include <memory>
#include <string>

#include "common/records/MailboxDetail.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"
#include "runner/pool/WorkerSlot.h"

// The job's Outlook session as the run uses it.
class IJobSession {
 public:
  virtual ~IJobSession() = default;
  virtual bool LogonByCredentials(const std::string& userName, const std::string& password, std::string& error) = 0;
  virtual bool LogonByProfile(const std::string& profileName, std::string& error) = 0;
  // Releases the root folder, the default store, the store collection and the session, in this
  // order (no logoff).
  virtual void ReleaseSession() = 0;
};
using JobSessionFactory = std::function<std::unique_ptr<IJobSession>()>;

// Starts the backup of one mailbox on a thread of its own. The slot is busy when this is called;
// the mailbox frees it (sets its event) as its last act. False when nothing could be started
// (the run then frees the slot itself).
using MailboxStarter = std::function<bool(win::HWND runWindow, CWorkerSlot& slot, ST_MAILBOX_DETAIL& mailbox,
                                          IJobSession& session)>;

constexpr win::UINT kRunDoneMessage = win::WM_USER + 272;

// Starts the run thread for the process's loaded job. When the run has ended, the run window
// posts kRunDoneMessage (WM_USER+272) to `controlWindow`.
std::unique_ptr<win::CWinThread> StartJobRun(win::HWND controlWindow, JobSessionFactory sessions,
                                             MailboxStarter mailboxes);

// "<program folder>/MMReports/<name>/<sub-name>", every level made when missing.
std::string GetRunReportFolder(const std::string& name, const std::string& subName);
// The run folder's name for a moment: "%d-%m-%y %H_%M_%S" in local time.
std::string RunFolderTimeText(std::time_t when);
// The name of a new run folder of the job: that of the current second, or of the next when a
// run of the job has the current one already (waited for, at most 3 s).
std::string NewRunFolderName(const std::string& jobId);

// How long the worker waits between two logon tries (500 ms).
struct JobRunTimings {
  unsigned logonRetryMs = 500;
};
extern JobRunTimings g_jobRunTimings;
