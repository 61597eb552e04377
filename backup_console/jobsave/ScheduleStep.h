#pragma once
// The schedule pages' forward step: the schedule the editor saved into a temporary file becomes
// the job's own schedule file "<program folder>/SchData/<GUID>.dat", or the job is made a job
// without a schedule. The create page runs it from Next, the edit tab from its apply.
#include <string>

#include "common/jobs/JobDefinition.h"

// Refusal of a schedule that was never saved or is empty.
inline constexpr char kAddSchedulerOptionsText[] = "Please add Scheduler options";

// "<program folder>/SchData/<GUID text>.dat" with a new GUID; SchData is created when missing,
// the file is not.
std::string NewScheduleFilePath();

// Puts a copy of `source` in place of `target`: the bytes go to a new file beside the target,
// which is then renamed over it, so that the target is at every moment either the old schedule
// or the whole new one. False with error when the copy or the rename failed; the old target is
// then untouched and no new file is left behind.
bool ReplaceScheduleFile(const std::string& source, const std::string& target, std::string& error);

// What the page's controls say.
struct SchedulePageChoice {
  bool scheduleOn = false;
  std::string tempPath;  // the file the editor saves
  bool editPage = false; // the edit tab also removes its temporary file when the schedule goes off
};

// Runs the forward step on the job's header: the manual-run flag and the schedule file. True to
// go on; false with the text to show, the page staying as it is. With the schedule on, a
// temporary file that is missing or empty is refused; a copy that fails keeps the job's previous
// schedule file and says why. The temporary file is removed only after its copy is in place. With
// the schedule off, the job gets the manual-run flag and its schedule file is deleted (the path
// stays in the definition). A schedule path that is not a file directly in SchData is never
// written or deleted: the job gets a new schedule file instead.
bool ApplyScheduleChoice(const SchedulePageChoice& choice, JobHeader& header, std::string& message);
