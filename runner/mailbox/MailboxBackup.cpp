#include "runner/mailbox/MailboxBackup.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "runner/pool/RunState.h"

MailboxTimings g_mailboxTimings;

void LoadMailboxTimingsFromEnvironment() {
  const char* text = std::getenv("QUORVAST_SERVER_AWAY_MS");
  if (text == nullptr || *text == '\0' || *text == '-') return;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end == '\0' && value >= 1 && value <= 3600000) g_mailboxTimings.serverAwayLimitMs = static_cast<unsigned>(value);
}

namespace {

constexpr const char kDatabaseFailedText[] = "Connection failed to mailbox database to check already exported items";

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double Now() { return COleDateTime::GetCurrentTime().m_dt; }

}  // namespace

std::string OpenRetryText(int failedTries, int attempts, const std::string& error) {
  return "The mailbox could not be opened in " + std::to_string(failedTries) + " of " + std::to_string(attempts) +
         " tries, trying again: " + (error.empty() ? std::string("no reason was given") : win::Utf16Left(error, 800));
}

std::string GetMailboxWindowTitle(const std::string& mailboxKey) {
  return win::ReplaceAll("Ridado_Job_MB_<<MN>>_JOB_RUN_Manager", "<<MN>>", mailboxKey);
}

// ---------------------------------------------------------------------------------------------
// The window and its worker.

CDlgThreadExportMailbox::CDlgThreadExportMailbox(win::HWND runWindow, CWorkerSlot* mailboxSlot,
                                                 ST_MAILBOX_DETAIL* mailbox, CJobOutlookSession* session,
                                                 const JobDefinition* job)
    : m_pJob(job),
      m_pMailboxSlot(mailboxSlot),
      m_pMailbox(mailbox),
      m_pSession(session),
      m_rotation(m_target, Job()),
      m_hRunWindow(runWindow),
      m_strMailboxKey(mailbox ? mailbox->strMailboxKey : std::string()),
      m_itemLog(Job().header.strJobId, m_strMailboxKey, [] { return WaitWhilePaused(); }) {}

CDlgThreadExportMailbox::~CDlgThreadExportMailbox() {
  if (m_pWorker) m_pWorker->Wait(win::INFINITE, true);
  m_pWorker.reset();
  // Waits until every item thread has set its slot free, then lets the threads go.
  m_pItemPool.reset();
  EndItemThreads();
  m_pSource.reset();
  m_target.ClosePSTTarget();
  if (m_hWnd) DestroyWindow();
  // What the mailbox ended with counts for the runner's exit status (one the run left alone, as
  // another runner's, counts for nothing).
  switch (m_report.m_mailboxRecord.status) {
    case kMailboxStatusCompleted: NoteMailboxOutcome(MailboxOutcome::Completed); break;
    case kMailboxStatusFailed: NoteMailboxOutcome(MailboxOutcome::Failed); break;
    case kMailboxStatusStopped: NoteMailboxOutcome(MailboxOutcome::Stopped); break;
    default: break;
  }
  // The job run may start the next mailbox, and end the process, once this is set: nothing of
  // this object may be used afterwards.
  if (m_pMailboxSlot) m_pMailboxSlot->m_event.SetEvent();
}

const JobDefinition& CDlgThreadExportMailbox::Job() const {
  static const JobDefinition empty;
  return m_pJob ? *m_pJob : empty;
}

int CDlgThreadExportMailbox::AttemptCount() const { return Job().settings.nMapiAttempts; }

bool CDlgThreadExportMailbox::OnInitDialog() {
  // The key names the window, the report files and the item log: only a key of the expected form
  // may do that.
  if (m_pMailbox == nullptr || m_pMailbox->strMailboxKey.empty() || !IsValidMailboxKey(m_pMailbox->strMailboxKey)) {
    return false;
  }
  const std::string title = GetMailboxWindowTitle(m_strMailboxKey);
  if (win::FindWindowByTitle(title)) return false;  // another runner backs this mailbox up
  if (!Create(title)) return false;

  const std::string& jobId = Job().header.strJobId;
  m_report.SetRunFolder(GetRunnerRunFolder());
  m_report.m_mailboxRecord.jobId.CopyTextToField(jobId);
  m_report.m_mailboxRecord.mailboxKey.CopyTextToField(m_strMailboxKey);
  m_report.m_mailboxRecord.status = kMailboxStatusRunning;
  m_report.m_mailboxRecord.startTime = Now();
  m_report.WriteMailboxRecord();
  m_report.m_itemRecord.jobId = jobId;
  m_report.m_itemRecord.mailboxKey = m_strMailboxKey;
  m_report.m_folderRecord.jobId.CopyTextToField(jobId);
  m_report.m_folderRecord.mailboxKey.CopyTextToField(m_strMailboxKey);

  m_pItemPool = std::make_unique<CWorkerSlotPool>(Job().settings.nItemThreads);
  m_copyWidth = CCopyWidth(m_pItemPool->GetSlotCount());
  m_pWorker = win::BeginWorkerThread([this] {
    BackupMailbox();
    win::PostMessage(m_hWnd, kMailboxDoneMessage, 0, 0);
    return 0;
  });
  if (!m_pWorker) {
    SetFailedStatus("The mailbox worker could not be started.");
    return false;
  }
  return true;
}

int CDlgThreadExportMailbox::DoModal() {
  if (!OnInitDialog()) return 1;
  return win::RunMessageLoop();
}

win::LRESULT CDlgThreadExportMailbox::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) {
  if (message == kMailboxDoneMessage) OnMailboxDone();
  else if (message == 0x0111 /* WM_COMMAND */ && static_cast<int>(wParam & 0xFFFF) == kMailboxStopButton) OnStop();
  return 0;
}

void CDlgThreadExportMailbox::OnStop() { win::PostMessage(m_hWnd, kMailboxDoneMessage, 0, 0); }

void CDlgThreadExportMailbox::OnMailboxDone() {
  // The worker posts this message as its last act; a stop button may post it earlier, and the
  // mailbox then ends only when the worker (which waits for its item threads) has.
  if (m_pWorker) m_pWorker->Wait(win::INFINITE, true);
  WaitWhilePaused();
  ST_MAILBOX_RUN_RECORD& record = m_report.m_mailboxRecord;
  if (record.status == kMailboxStatusWaiting || record.status == kMailboxStatusRunning) {
    const std::string incomplete = IncompleteText();
    if (MailboxEnded()) {
      record.status = kMailboxStatusFailed;
      record.failureText.CopyTextToField(EndReason() + (incomplete.empty() ? std::string() : "; " + incomplete));
    } else if (incomplete.empty()) {
      record.status = kMailboxStatusCompleted;
    } else {
      record.status = kMailboxStatusFailed;
      record.failureText.CopyTextToField(incomplete);
    }
    record.endTime = Now();
    m_report.WriteMailboxRecord();
  }
  m_itemLog.Disconnect();
  win::PostQuitMessage(0);
}

std::string CDlgThreadExportMailbox::IncompleteText() const {
  std::string text;
  const int32_t failed = m_report.m_mailboxRecord.failed;
  if (failed > 0) text = std::to_string(failed) + (failed == 1 ? " item" : " items") + " could not be exported";
  if (m_nFailedFolders > 0) {
    if (!text.empty()) text += "; ";
    text += std::to_string(m_nFailedFolders) + (m_nFailedFolders == 1 ? " folder" : " folders") +
            " could not be read or made in the PST file";
    // What the administrator can act on: the rights to the mailbox, in the server's own words.
    if (!m_strRefusal.empty()) text = kMailboxRefusedText + m_strRefusal + "; " + text;
  }
  return text;
}

void CDlgThreadExportMailbox::SetStoppedStatus() {
  if (!m_bMailboxRecordOpen) return;
  m_bMailboxRecordOpen = false;
  m_report.m_mailboxRecord.status = kMailboxStatusStopped;
  m_report.m_mailboxRecord.endTime = Now();
  m_report.WriteMailboxRecord();
}

void CDlgThreadExportMailbox::EndMailboxWithFailure(const std::string& reason) { EndEarly(kEndedServerAway, reason); }

void CDlgThreadExportMailbox::EndEarly(EndKind kind, const std::string& reason) {
  std::lock_guard lock(m_endLock);
  if (m_endKind.load() != kNotEnded) return;
  m_strEndReason = reason;
  m_endKind.store(kind);
}

std::string CDlgThreadExportMailbox::EndReason() const {
  std::lock_guard lock(m_endLock);
  return m_strEndReason;
}

void CDlgThreadExportMailbox::NoteSourceRead(bool ok, const std::string& error, SCODE code) {
  using Clock = std::chrono::steady_clock;
  std::string reason;
  {
    std::lock_guard lock(m_endLock);
    if (ok) {
      m_sourceAwaySince.reset();
      return;
    }
    if (!IsServerUnreachableCode(code) && !IsServerUnreachableText(error)) return;
    const Clock::time_point now = Clock::now();
    if (!m_sourceAwaySince) m_sourceAwaySince = now;
    const auto away = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_sourceAwaySince);
    if (away.count() < static_cast<long long>(g_mailboxTimings.serverAwayLimitMs)) return;
    const long long seconds = (away.count() + 500) / 1000;
    const std::string span = seconds >= 120  ? std::to_string(seconds / 60) + " minutes"
                             : seconds == 1 ? std::string("1 second")
                                            : std::to_string(seconds) + " seconds";
    reason = "The mail server could not be reached for " + span + ": " + win::Utf16Left(error, 300);
  }
  EndMailboxWithFailure(reason);
}

void CDlgThreadExportMailbox::SetFailedStatus(const std::string& text) {
  m_report.m_mailboxRecord.status = kMailboxStatusFailed;
  m_report.m_mailboxRecord.failureText.CopyTextToField(text);
  m_report.m_mailboxRecord.endTime = Now();
  m_report.WriteMailboxRecord();
}

void CDlgThreadExportMailbox::BackupMailbox() {
  if (m_pMailboxSlot == nullptr || m_pMailbox == nullptr) return;
  if (WaitWhilePaused()) {
    SetStoppedStatus();
    return;
  }
  m_bDatabaseReady = m_itemLog.Open();
  if (!m_bDatabaseReady) {
    SetFailedStatus(kDatabaseFailedText);
    return;
  }

  m_pSource = std::make_unique<CLiveMailboxSource>(m_pSession ? &m_pSession->Session() : nullptr);
  std::string error;
  bool storeOpen = false;
  bool pstOpen = false;
  if (!WaitWhilePaused()) {
    bool triedAgain = false;
    for (int tries = 1;; ++tries) {
      if (m_pSource->OpenSourceMailbox(error, 0, m_pMailbox)) {
        storeOpen = true;
        error.clear();  // what a failure reports now is the PST's
        if (triedAgain) {
          m_report.m_mailboxRecord.failureText.CopyTextToField(std::string());  // the tries are over
          m_report.WriteMailboxRecord();
        }
        pstOpen = OpenMailboxPst(error);
        break;
      }
      if (WaitWhilePaused() || tries >= AttemptCount()) break;
      // While the tries go on, the mailbox's record says why (the report shows it): a server that
      // does not answer keeps a mailbox a while before it fails.
      m_report.m_mailboxRecord.failureText.CopyTextToField(OpenRetryText(tries, AttemptCount(), error));
      m_report.WriteMailboxRecord();
      triedAgain = true;
      Sleep(g_mailboxTimings.openRetryMs);
    }
  }
  if (WaitWhilePaused()) {
    SetStoppedStatus();
    m_target.ClosePSTTarget();
    m_pSource->ReleaseStores();
    m_pSource.reset();
    return;
  }
  if (!storeOpen || !pstOpen) {
    m_target.ClosePSTTarget();
    m_pSource->ReleaseStores();
    m_pSource.reset();
    SetFailedStatus(!error.empty() ? error
                    : storeOpen    ? std::string("The backup PST file could not be opened.")
                                   : std::string("The mailbox could not be opened."));
    return;
  }

  // A marker that stands while items are being copied: when a run finds it, the run before was
  // killed, and the PST may hold items that the item log does not name yet.
  if (m_itemLog.MarkerFound()) ReconcileItemLogWithPst();
  m_itemLog.SetMarker(m_rotation.CurrentPath());
  if (m_pMailbox->strMailboxKind == kMailboxKindPublicFolder) {
    ExportPublicFolders();
  } else {
    WalkTopFolders(m_pSource->RootFolder());
    EndMailboxWalk();
  }
  m_itemLog.RemoveMarker();
}

void CDlgThreadExportMailbox::NoteDiskFull(const std::string& errorText) {
  // The text for the report is the system's, from the engine: "There is not enough space on the
  // disk: <reason> (<folder>)".
  EndEarly(kEndedDiskFull, DiskFullReason(errorText));
}

void CDlgThreadExportMailbox::EndMailboxWalk() {
  WaitAllItemSlots();
  EndItemThreads();
  if (DiskFull()) {
    SetFailedStatus(EndReason());
  } else if (WaitWhilePaused()) {
    SetStoppedStatus();
  } else {
    m_report.m_mailboxRecord.endTime = Now();
    m_report.WriteMailboxRecord();
  }
  m_target.ClosePSTTarget();
  if (m_pSource) {
    m_pSource->ReleaseStores();
    m_pSource.reset();
  }
  m_itemLog.Disconnect();
}

// ---------------------------------------------------------------------------------------------
// The item pool.

CWorkerSlot& CDlgThreadExportMailbox::AcquireItemSlot() { return m_pItemPool->AcquireFreeSlot(); }

void CDlgThreadExportMailbox::WaitAllItemSlots() { m_pItemPool->WaitUntilAllFree(); }

void CDlgThreadExportMailbox::StartItemThread(CWorkerSlot& slot) {
  std::unique_ptr<ItemThread>& entry = m_itemThreads[&slot];
  if (!entry) {
    auto made = std::make_unique<ItemThread>();
    ItemThread* worker = made.get();
    CWorkerSlot* pSlot = &slot;
    made->thread = win::BeginWorkerThread([this, worker, pSlot] {
      for (;;) {
        std::unique_lock lock(worker->lock);
        worker->wake.wait(lock, [worker] { return worker->pending || worker->quit; });
        if (!worker->pending) return 0;  // asked to end with nothing handed over
        worker->pending = false;
        lock.unlock();
        // The items waiting go through the same slot; the last one sets it free.
        do {
          CSlotFreeGuard<CWorkerSlot> freeSlot(*pSlot);  // on an exception's way out
          CopyItemOfSlot(pSlot);
          freeSlot.Release();
        } while (TakeNextItem(*pSlot));
      }
    });
    if (!made->thread) {
      // Without a thread the item is not copied now; the next run takes it again.
      m_itemThreads.erase(&slot);
      slot.m_event.SetEvent();
      return;
    }
    entry = std::move(made);
  }
  {
    std::lock_guard lock(entry->lock);
    entry->pending = true;
  }
  entry->wake.notify_one();
}

void CDlgThreadExportMailbox::FillSlot(CWorkerSlot& slot, COleDispatchDriver& item, const std::string& readError) {
  slot.m_pReport = &m_report;
  slot.m_strError = readError;
  slot.m_item.AttachDispatch(item.DetachDispatch());
  slot.m_pCopyTarget = &m_target;
  slot.m_pOwnerDialog = this;
  slot.m_hOwnerWindow = m_hWnd;
}

void CDlgThreadExportMailbox::HandOverItem(COleDispatchDriver& item, const std::string& readError) {
  // The item's size, as the server gave it, bounds what waits (and counts for the split size); an
  // item of no known size waits for a free slot instead.
  com::Variant size;
  if (item.m_lpDispatch != nullptr) {
    CallAndCatch([&] {
      item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYGET, VT_VARIANT, &size,
                        {com::Variant(static_cast<int32_t>(mapi::PidTagMessageSize))});
    });
  }
  const uint64_t bytes = size.vt() == VT_I4 && size.ToInt() > 0 ? static_cast<uint64_t>(size.ToInt()) : 0;
  for (;;) {
    CWorkerSlot* slot = nullptr;
    {
      std::lock_guard lock(m_handLock);
      // A free slot is looked for by its event first: taking one waits, and nearly always every
      // slot is busy.
      // The width never passes the pool's slot count, which it was made with.
      for (int i = 0; i < m_copyWidth.Width() && slot == nullptr; ++i) {
        if (m_pItemPool->GetSlot(i).m_event.IsSet()) slot = m_pItemPool->AcquireSlot(0);
      }
      if (slot != nullptr) {
        slot->m_event.ResetEvent();
      } else if (bytes > 0 && m_waiting.size() < kWaitingItems &&
                 (m_waiting.empty() || m_waitingBytes + bytes <= kWaitingBytes)) {
        m_waiting.push_back(WaitingItem{COleDispatchDriver(), readError, bytes});
        m_waiting.back().item.AttachDispatch(item.DetachDispatch());
        m_waitingBytes += bytes;
        return;
      } else {
        m_walkWaits = true;
      }
    }
    if (slot != nullptr) {
      FillSlot(*slot, item, readError);
      StartItemThread(*slot);
      return;
    }
    // The thread's messages are handled while it waits, as in every wait for a slot.
    while (win::WaitForEvent(m_roomEvent, workers::kSlotWaitStepMs) != win::WAIT_OBJECT_0) win::PumpWaitingMessages();
  }
}

uint64_t CDlgThreadExportMailbox::WaitingBytes() {
  std::lock_guard lock(m_handLock);
  return m_waitingBytes;
}

bool CDlgThreadExportMailbox::IsOpenSlot(CWorkerSlot& slot) {
  for (int i = 0; i < m_copyWidth.Width(); ++i) {
    if (&m_pItemPool->GetSlot(i) == &slot) return true;
  }
  return false;
}

bool CDlgThreadExportMailbox::TakeNextItem(CWorkerSlot& slot) {
  WaitingItem next;
  bool taken = false, wakeWalk = false;
  {
    std::lock_guard lock(m_handLock);
    const int width = m_copyWidth.Width();
    // Items that wait, or a walk that waits for room: the copy sets the pace.
    const bool behind = !m_waiting.empty() || m_walkWaits;
    if (m_copyWidth.ItemEnded(behind, CCopyWidth::Clock::now()) > width) {
      wakeWalk = m_walkWaits;  // to hand the slot just opened an item
      m_walkWaits = false;
    }
    if (!m_waiting.empty() && IsOpenSlot(slot)) {
      next = std::move(m_waiting.front());
      m_waiting.pop_front();
      m_waitingBytes -= next.bytes;
      taken = true;
    }
    // The walk goes on once half the waiting items have gone, or a slot is free.
    if (m_walkWaits && (!taken || m_waiting.size() <= kWaitingItems / 2)) {
      wakeWalk = true;
      m_walkWaits = false;
    }
    if (!taken) slot.m_event.SetEvent();  // this thread's last touch of the slot
  }
  if (wakeWalk) m_roomEvent.SetEvent();
  if (!taken) return false;
  slot.ClearForNextItem();
  FillSlot(slot, next.item, next.readError);
  return true;
}

void CDlgThreadExportMailbox::EndItemThreads() {
  for (auto& [slot, worker] : m_itemThreads) {
    {
      std::lock_guard lock(worker->lock);
      worker->quit = true;
    }
    worker->wake.notify_one();
  }
  m_itemThreads.clear();  // joins each thread once it has finished what it was given
}

// ---------------------------------------------------------------------------------------------
// The mailbox threads of the job run.

namespace {

// The mailbox's thread: runs the window until it ends, then lets it go (which frees the slot).
class CThreadExportSingleLiveMailbox : public win::CWinThread {
 public:
  explicit CThreadExportSingleLiveMailbox(std::unique_ptr<CDlgThreadExportMailbox> dialog)
      : m_pDialog(std::move(dialog)) {}
  ~CThreadExportSingleLiveMailbox() override { Join(); }

 protected:
  int Run() override {
    m_pDialog->DoModal();
    m_pDialog.reset();
    return 0;
  }

 private:
  std::unique_ptr<CDlgThreadExportMailbox> m_pDialog;
};

}  // namespace

CMailboxBackupThreads::~CMailboxBackupThreads() {
  std::lock_guard lock(m_lock);
  m_threads.clear();
}

bool CMailboxBackupThreads::Start(win::HWND runWindow, CWorkerSlot& slot, const JobDefinition& job,
                                  ST_MAILBOX_DETAIL& mailbox, IJobSession& session) {
  auto* jobSession = dynamic_cast<CJobOutlookSession*>(&session);
  if (jobSession == nullptr) return false;
  std::lock_guard lock(m_lock);
  for (auto it = m_threads.begin(); it != m_threads.end();) {
    it = (*it)->Wait(0) == win::WAIT_OBJECT_0 ? m_threads.erase(it) : std::next(it);
  }
  auto thread = std::make_unique<CThreadExportSingleLiveMailbox>(
      std::make_unique<CDlgThreadExportMailbox>(runWindow, &slot, &mailbox, jobSession, &job));
  if (!thread->CreateThread(true)) return false;
  thread->ResumeThread();
  m_threads.push_back(std::move(thread));
  return true;
}
