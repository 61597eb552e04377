// The due test against a clock the test sets: each occurrence fires once when seen in time, a late
// one is skipped, a once schedule fires only within 5 s, and the schedule file is rewritten only
// when the noted next run or the last run changes.
#include "scheduler/ScheduleDue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "common/paths/PathFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

// Seeds a schedule file for each case, asks the due test once at a set clock and compares the
// answer and the file with the table. The record's noted next run and last run are the memory
// between passes, so a case is described by these two, the clock and what they become. The
// reference time is set before Load, and IsScheduleDue comes after both. A changed inode number
// tells a written file from an untouched one.
DATE At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

// Daily at 10:00 from 1 March 2025, no end date.
ScheduleRecord Daily() {
  ScheduleRecord r;
  r.kind = kScheduleDaily;
  r.frequency.startTime = At(2025, 3, 1, 10, 0, 0);
  r.duration.startDate = At(2025, 3, 1);
  r.duration.noEndDate = 1;
  return r;
}

ScheduleRecord Once(DATE runAt) {
  ScheduleRecord r;
  r.kind = kScheduleOnce;
  r.once.runAt = runAt;
  return r;
}

// A zero in noted or lastRun means that nothing has been noted or run yet.
struct DueCase {
  const char* name;
  ScheduleRecord record;
  DATE noted;
  DATE lastRun;
  COleDateTime now;
  bool due;
  // The file afterwards; nullopt: not written at all.
  std::optional<std::pair<DATE, DATE>> written;  // noted next run, last run
};

ScheduleRecord With(ScheduleRecord r, const std::function<void(ScheduleRecord&)>& change) {
  change(r);
  return r;
}

std::vector<DueCase> Cases() {
  // A daily occurrence is judged once the next run has moved past the noted one. At 10:00:00 the
  // next run is still today's and nothing happens; at 10:00:01 it is tomorrow's, so today's is due
  // and the note moves on. The last run gets the planned 10:00:00, not the clock's time. From 60 s
  // on the note still moves, but the last run stays as it was.
  const DATE today = At(2025, 3, 5, 10, 0, 0);
  const DATE tomorrow = At(2025, 3, 6, 10, 0, 0);
  // A last run slightly ahead of the clock, here 20 s, is cleared and today's run is noted again,
  // while one 40 s ahead stays. A once schedule keeps no noted run: it is due from 0 to 4 s after
  // its time, and its last run then stops a second start.
  return {
      {"first look only notes the next run", Daily(), 0, 0, COleDateTime(2025, 3, 5, 9, 0, 0), false,
       std::pair{today, 0.0}},
      {"exactly at the time the next run is still today's", Daily(), today, 0, COleDateTime(2025, 3, 5, 10, 0, 0),
       false, std::nullopt},
      {"on time", Daily(), today, 0, COleDateTime(2025, 3, 5, 10, 0, 1), true, std::pair{tomorrow, today}},
      {"59 s late", Daily(), today, 0, COleDateTime(2025, 3, 5, 10, 0, 59), true, std::pair{tomorrow, today}},
      {"60 s late: skipped, not made up", Daily(), today, 0, COleDateTime(2025, 3, 5, 10, 1, 0), false,
       std::pair{tomorrow, 0.0}},
      {"scheduler started 5 min late", Daily(), today, At(2025, 3, 4, 10, 0, 0), COleDateTime(2025, 3, 5, 10, 5, 0),
       false, std::pair{tomorrow, At(2025, 3, 4, 10, 0, 0)}},
      {"later passes of the day write nothing", Daily(), tomorrow, today, COleDateTime(2025, 3, 5, 10, 0, 2), false,
       std::nullopt},
      {"last run 20 s ahead: the clock went back", Daily(), tomorrow, At(2025, 3, 5, 10, 0, 20),
       COleDateTime(2025, 3, 5, 10, 0, 0), false, std::pair{today, 0.0}},
      {"last run 40 s ahead is kept", Daily(), today, At(2025, 3, 5, 10, 0, 40), COleDateTime(2025, 3, 5, 10, 0, 0),
       false, std::nullopt},
      {"end date passed", With(Daily(), [](ScheduleRecord& r) {
         r.duration.noEndDate = 0;
         r.duration.endDate = At(2025, 3, 4);
       }),
       today, 0, COleDateTime(2025, 3, 5, 10, 0, 1), false, std::nullopt},
      {"once, 4 s after its time", Once(today), 0, 0, COleDateTime(2025, 3, 5, 10, 0, 4), true, std::pair{0.0, today}},
      {"once, at its time", Once(today), 0, 0, COleDateTime(2025, 3, 5, 10, 0, 0), true, std::pair{0.0, today}},
      {"once, 5 s after its time: never", Once(today), 0, 0, COleDateTime(2025, 3, 5, 10, 0, 5), false, std::nullopt},
      {"once, before its time", Once(today), 0, 0, COleDateTime(2025, 3, 5, 9, 59, 59), false, std::nullopt},
      {"once that ran", Once(today), 0, today, COleDateTime(2025, 3, 5, 10, 0, 1), false, std::nullopt},
  };
}

// Telling writes by inode works only as long as a save puts a new file in the old one's place
// instead of changing it. A failed stat gives 0.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ScheduleDue, DecidesEachOccurrenceOnceAndWritesOnlyChanges) {
  testing_support::ProgramFolderScope program;
  const std::string path = CreateFolderChain(program.path(), "SchData") + "/{11111111-2222-4333-8444-555555555555}.dat";
  for (const DueCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ScheduleRecord record = c.record;
    record.notedRun = c.noted;
    record.lastRun = c.lastRun;
    std::string error;
    ASSERT_TRUE(SaveScheduleFile(path, record, error)) << error;
    // Taken after the seeding save, which would otherwise count as a write by the due test.
    const ino_t before = InodeOf(path);

    COleDateTime now = c.now;
    ScheduleDueTest test([&] { return now; });
    test.rule.SetReferenceTime(now);  // the pass time
    std::string text;
    ASSERT_TRUE(test.Load(path, text)) << text;
    COleDateTime next(0.0);
    EXPECT_EQ(test.IsScheduleDue(next), c.due);

    ScheduleRecord after;
    ASSERT_TRUE(LoadScheduleFile(path, after, error)) << error;
    if (c.written) {
      EXPECT_NE(InodeOf(path), before) << "written";
      EXPECT_EQ(after.notedRun, c.written->first);
      EXPECT_EQ(after.lastRun, c.written->second);
    } else {
      EXPECT_EQ(InodeOf(path), before) << "not written";
    }
  }
}

TEST(ScheduleDue, TheJudgedOccurrenceIsHandedBack) {
  testing_support::ProgramFolderScope program;
  const std::string path = CreateFolderChain(program.path(), "SchData") + "/{11111111-2222-4333-8444-555555555556}.dat";
  ScheduleRecord record = Daily();
  record.notedRun = At(2025, 3, 5, 10, 0, 0);
  std::string error;
  ASSERT_TRUE(SaveScheduleFile(path, record, error));
  COleDateTime now(2025, 3, 5, 10, 0, 3);
  ScheduleDueTest test([&] { return now; });
  test.rule.SetReferenceTime(now);
  ASSERT_TRUE(test.Load(path, error));
  // After a successful Load the text holds the schedule's description, not an error.
  EXPECT_NE(error.find("Occurs"), std::string::npos) << "the schedule's description: " << error;
  COleDateTime next(0.0);
  ASSERT_TRUE(test.IsScheduleDue(next));
  // The planned time is handed back, not the clock's 10:00:03 at which it was judged.
  EXPECT_EQ(next, COleDateTime(2025, 3, 5, 10, 0, 0));
  // An unreadable file keeps the earlier path, and nothing is due from it.
  EXPECT_FALSE(test.Load(program / "SchData/none.dat", error));
  EXPECT_EQ(test.path, path);
}

TEST(ScheduleDue, SecondsAreRoundedToTheNearestSecond) {
  const COleDateTime base(2025, 3, 5, 10, 0, 0);
  // A DATE counts days, so seconds are divided by 86400. The result is first minus second, rounded
  // alike on both sides of zero: 59.6 becomes 60, which is already too late for a daily run, and
  // -4.6 becomes -5.
  EXPECT_EQ(SecondsBetween(COleDateTime(base.m_dt + 59.4 / 86400), base), 59);
  EXPECT_EQ(SecondsBetween(COleDateTime(base.m_dt + 59.6 / 86400), base), 60);
  EXPECT_EQ(SecondsBetween(base, COleDateTime(base.m_dt + 4.6 / 86400)), -5);
  EXPECT_EQ(SecondsBetween(base, COleDateTime(base.m_dt + 4.4 / 86400)), -4);
}

}  // namespace
