#pragma once
// Whether a job's schedule falls due in this pass. The scheduler keeps two values in the schedule
// file itself: the noted next run (the next run it computed and saved last) and the last run (the
// occurrence that last made the job due). An occurrence fires at most once; one the scheduler
// did not see within a minute is skipped, not made up later; a once schedule fires only when seen
// within 5 s of its time. The file is written only when one of the two values changes.
#include <string>

#include "common/schedule/ScheduleRule.h"

// The rule of the job under examination, with the path its record was read from (saves go there)
// and the clock that gives the current time.
struct ScheduleDueTest {
  explicit ScheduleDueTest(ScheduleRule::Clock clock);

  // Replaces the rule's record by the schedule file's content; on success the path becomes the
  // rule's path and `text` the schedule's description, else `text` is the reading's error.
  bool Load(const std::string& path, std::string& text);
  // The due test against the rule's reference time (the pass time). On return `next` holds the
  // computed next run, or, when the noted next run moved, the occurrence that was judged.
  bool IsScheduleDue(COleDateTime& next);
  // The current time, in whole seconds.
  COleDateTime Now() const;

  ScheduleRule::Clock clock;
  ScheduleRule rule;
  std::string path;

 private:
  void Save();
};

// (a - b) rounded to the nearest whole second, halves away from zero.
long long SecondsBetween(const COleDateTime& a, const COleDateTime& b);
