#pragma once
// OK of the edit-job sheet: the tabs' applies in tab order, then the edited job stored (job file,
// job-list entry, the scheduler's list), and the edit lock "Scheduler/CU.ed" that keeps the
// scheduler from starting the job while the sheet is open.
//
// Order of the store: the job list is read first (an existing list that cannot be read stops the
// save before anything is written), then the job file is written, then the list, and, when the
// schedule changed, the job's line leaves "Scheduler.sh" under the scheduler's state mutex. Every
// failure comes back as a text for the sheet to show.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup_console/jobsave/JobFinish.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/schedule/ScheduleRecord.h"

// Whether two schedules are the same for the scheduler: every field but the first two strings of
// the head; strings exactly, numbers and dates by value.
bool ScheduleRecordsEqual(const ScheduleRecord& a, const ScheduleRecord& b);

// One tab of the sheet as the OK sees it.
struct EditTabApply {
  bool windowExists = true;          // shown at least once; a tab never shown keeps the stored values
  std::function<int()> applyToJob;   // 1 written, 0 show this tab and stay, -1 refused with its own message
};

// The outcome of the applies: go on, or stay (on `activateTab` when it is not -1).
struct EditApplyOutcome {
  bool proceed = false;
  int activateTab = -1;
};

// Runs the applies in tab order: the job name tab (index 0) always, every other tab only when its
// window exists; stops at the first that does not return 1.
EditApplyOutcome RunEditTabApplies(const std::vector<EditTabApply>& tabs);

// Result of storing the edited job.
struct EditSaveResult {
  // 1 the job is stored (the sheet closes with OK), 0 it is not (the sheet stays open).
  int result = 0;
  // The text for the sheet to show; with result 1 a warning about the scheduler's list.
  std::string message;
};

struct EditSaveRequest {
  JobDefinition* job = nullptr;           // the edited definition; its identifier is the job's
  ST_JOB_NAME* callerEntry = nullptr;     // the dashboard's entry of the job: its name follows
  const ScheduleRecord* storedSchedule = nullptr;  // the schedule as it was when the sheet opened
  RecordJobAssociationsFn recordAssociations;      // only when the mailboxes tab exists
  double now = 0.0;                       // the modification date (OLE date, local time)
  uint32_t schedulerWaitMs = 5000;        // how long to wait for a scheduler pass to finish
};

// Stores the edited job after its applies went through.
EditSaveResult SaveEditedJob(const EditSaveRequest& request);
