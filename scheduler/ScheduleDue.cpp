/*
 * Judges whether a schedule has come due by comparing the next run computed now with the one noted
 * in the schedule file. Load must succeed before IsScheduleDue, which changes the record and saves
 * it to the loaded path. Since the state lives in the file, it survives a restart of the
 * scheduler.
 */
#include "scheduler/ScheduleDue.h"

#include <memory>

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr long long kOnceWindowSeconds = 5;
constexpr long long kRecurringWindowSeconds = 60;
constexpr long long kClockSetBackSeconds = 30;

bool BothValid(const COleDateTime& a, const COleDateTime& b) {
  return a.GetStatus() == COleDateTime::valid && b.GetStatus() == COleDateTime::valid;
}
bool IsLater(const COleDateTime& a, const COleDateTime& b) { return BothValid(a, b) && a > b; }

COleDateTime LocalNow() { return COleDateTime::GetCurrentTime(); }

}  // namespace

// The added half second makes up for day fractions that fall just short of a whole second. A gap
// of 4.6 s becomes 5.1 and is cut to 5.
long long SecondsBetween(const COleDateTime& a, const COleDateTime& b) {
  const double days = a.m_dt - b.m_dt;
  const double half = 0.5 / kSecondsPerDay;
  return static_cast<long long>((days >= 0 ? days + half : days - half) * kSecondsPerDay);
}

// The rule is built from the clock member, so clock must stay declared before rule.
ScheduleDueTest::ScheduleDueTest(ScheduleRule::Clock c) : clock(c ? std::move(c) : ScheduleRule::Clock(LocalNow)), rule(clock) {}

COleDateTime ScheduleDueTest::Now() const { return clock(); }

bool ScheduleDueTest::Load(const std::string& filePath, std::string& text) {
  auto record = std::make_unique<ScheduleRecord>();
  InitScheduleRecord(*record);
  std::string error;
  const bool loaded = LoadScheduleFile(filePath, *record, error);
  // The rule takes the new record even when the read failed, while path still names the earlier
  // file. Callers must therefore go on only after true.
  rule.SetOwnedRecord(std::move(record));
  if (!loaded) {
    text = error;
    return false;
  }
  path = filePath;
  text = rule.GetScheduleDescription();
  return true;
}

void ScheduleDueTest::Save() {
  std::string ignored;  // a failed save leaves the file as it was; the next pass works from that
  if (rule.GetRecord() != nullptr && !path.empty()) SaveScheduleFile(path, *rule.GetRecord(), ignored);
}

bool ScheduleDueTest::IsScheduleDue(COleDateTime& next) {
  ScheduleRecord* record = rule.GetRecord();
  if (record == nullptr) return false;
  const COleDateTime passTime = rule.GetReferenceTime();
  const COleDateTime lastRun(record->lastRun);
  // Only the rule's copy is zeroed when the last run lies ahead of the pass time; the record keeps
  // its value for the tests below.
  rule.SetLastRunCopy(IsLater(lastRun, passTime) ? 0.0 : record->lastRun);
  if (record->kind != kScheduleOnce && !rule.IsEndDateNotPassed()) return false;
  std::string text;
  if (!rule.ComputeNextRun(next, text)) return false;

  if (record->kind == kScheduleOnce) {
    // A last run of any value means that a once schedule is spent.
    if (record->lastRun != 0.0) return false;
    const COleDateTime now = Now();
    if (now == next || (IsLater(now, next) && SecondsBetween(now, next) < kOnceWindowSeconds)) {
      record->lastRun = next.m_dt;
      Save();
      return true;
    }
    return false;
  }

  if (record->lastRun != 0.0 && lastRun == next) return false;
  if (record->lastRun != 0.0) {
    // The clock was set back a little: the last run lies ahead. It is forgotten, without a start.
    const COleDateTime now = Now();
    if (IsLater(lastRun, now) && SecondsBetween(lastRun, now) < kClockSetBackSeconds) {
      record->notedRun = next.m_dt;
      record->lastRun = 0.0;
      Save();
      return false;
    }
  }
  // A pass that finds nothing noted only notes the next run; an occurrence can fire only after an
  // earlier pass has noted it.
  if (record->notedRun == 0.0) {
    record->notedRun = next.m_dt;
    Save();
    return false;
  }
  if (COleDateTime(record->notedRun) == next) return false;
  // The computed next run has moved on from the noted one: the noted occurrence has passed. It
  // fires when it passed less than a minute ago.
  const COleDateTime occurrence(record->notedRun);
  // Say 10:00 today was noted and 10:00 tomorrow is computed. Tomorrow is noted and today's is
  // judged: seen at 10:00:30 it fires, seen at 10:01:00 it is 60 s late and is skipped. A noted
  // time still ahead of the clock does not fire either.
  record->notedRun = next.m_dt;
  next = occurrence;
  const COleDateTime now = Now();
  const bool due = now == occurrence || (IsLater(now, occurrence) && SecondsBetween(now, occurrence) < kRecurringWindowSeconds);
  if (due) record->lastRun = occurrence.m_dt;
  // Saved whether due or not, because the noted run has moved. The save comes before the caller
  // starts anything, so a failed start does not make the same occurrence due again.
  Save();
  return due;
}
