#pragma once
// The backup console's link to the scheduler: keeping it running, the edit lock "CU.ed" that keeps
// it from starting a job being edited, and its bookkeeping list "Scheduler.sh".
#include <cstdint>
#include <list>
#include <string>

#include "platform/win/UniqueFd.h"

class CArchive;

// The named mutex that the scheduler's pass and the console's edit both hold while they read,
// change and write "Scheduler.sh", so that neither writes back a list the other has just changed.
inline constexpr const char* kSchedulerStateMutexName = "Ridado_Quorvast_Scheduler_State";

// Window title and program of the scheduler.
inline constexpr const char* kSchedulerWindowTitle = "quorvast_scheduler_window";
inline constexpr const char* kSchedulerProgram = "Durnik";

// One entry of "Scheduler.sh". Nothing reads the numbers; they are carried through unchanged.
struct ST_JOB_LAST_SCHEDULED_TIME {
  std::string jobId;
  int32_t value = 0;
  double firstTime = 0.0;
  double secondTime = 0.0;
};
using LastScheduledTimeList = std::list<ST_JOB_LAST_SCHEDULED_TIME>;

void InitLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry);
void ClearLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry);
void StoreLastScheduledTime(const ST_JOB_LAST_SCHEDULED_TIME& entry, CArchive& ar);
void LoadLastScheduledTime(ST_JOB_LAST_SCHEDULED_TIME& entry, CArchive& ar);
// Reads the count, then that many entries, appended at the tail.
void ReadLastScheduledTimeList(LastScheduledTimeList& list, CArchive& ar);
void ClearLastScheduledTimeList(LastScheduledTimeList& list);

std::string GetSchedulerFolder();
std::string GetSchedulerStateFilePath();
std::string GetEditLockFilePath();

// Appends the entries of "Scheduler.sh" to the list; false when the file is missing (message left
// as it was) or cannot be read completely (entries read before the failure stay).
bool LoadSchedulerStateFile(LastScheduledTimeList& list, std::string& message);
bool SaveSchedulerStateFile(const LastScheduledTimeList& list, std::string& message);

// Writes "CU.ed" with the text (cut at its first zero character and to 1023 UTF-16 units).
bool SaveEditLockFile(const std::string& text, std::string& message);
// Reads the job identifier that "CU.ed" names; false when no job is being edited.
bool LoadEditLockFile(std::string& jobId, std::string& message);
// Whether a living console holds "CU.ed": while its edit sheet is open the console keeps a record
// lock on the file, which the system drops when the console ends, also when it is killed. A file
// that nobody holds was left by a console that died during an edit: the scheduler disregards it.
bool IsEditLockFileHeld();
// Removes a "CU.ed" that no living console holds (a console does it when it starts), so that a
// dead console's edit no longer stands in the way of the job's schedule.
void RemoveStaleEditLockFile();

class SchedulerLink {
 public:
  SchedulerLink() = default;
  ~SchedulerLink() { ClearLastScheduledTimeList(m_list); }

  // Starts the scheduler when its window is missing; message says why it could not.
  void EnsureSchedulerRunning(std::string& message);
  // Writes "CU.ed" and holds it (IsEditLockFileHeld) until DeleteEditLockFile or the link's end.
  void WriteEditLockFile(const std::string& jobId);
  // Removes "CU.ed" when it still names the job: another edit may have named its own job since.
  // The hold ends either way.
  void DeleteEditLockFile(const std::string& jobId);
  // Takes the job's first entry out of "Scheduler.sh" after an edit changed its schedule, holding
  // the scheduler's state mutex for at most waitMs. The file is rewritten only when an entry was
  // taken out of a list that was read completely. False with message when the mutex stayed
  // taken, the list exists but could not be read, or the rewrite failed.
  bool RemoveJobEntry(const std::string& jobId, std::string& message, uint32_t waitMs = kSchedulerStateWaitMs);

  // How long the console waits for a scheduler pass to finish with the list.
  static constexpr uint32_t kSchedulerStateWaitMs = 5000;

  LastScheduledTimeList m_list;

 private:
  win::UniqueFd m_editLockHold;  // the open "CU.ed" whose record lock says a console edits the job
};
