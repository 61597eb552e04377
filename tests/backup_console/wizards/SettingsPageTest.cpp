// The settings page's thread lists and limits: the lists a mailbox count gives, the product limit,
// the split sizes of each unit, the guard of a job without mailboxes, and the edit tab's showing.
#include <gtest/gtest.h>

#include "backup_console/wizards/SettingsPageLogic.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"

namespace {

using wizards_test::RecordingView;

TEST(SettingsRules, ThreadListsFollowTheMailboxCount) {
  struct Case {
    std::size_t mailboxes;
    int mailboxItems, mailboxValue, itemItems, itemValue;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},  // nothing is divided by zero: the lists stay empty
      {1, 1, 1, 30, 1},
      {3, 3, 3, 30, 30},
      {10, 10, 10, 30, 9},
      {45, 30, 30, 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mailboxes);
    CSettingsPageLogic page;
    page.RebuildThreadLists(c.mailboxes);
    EXPECT_EQ(page.mailboxThreadItems, c.mailboxItems);
    EXPECT_EQ(page.mailboxThreadIndex + 1, c.mailboxValue);
    EXPECT_EQ(page.itemThreadItems, c.itemItems);
    EXPECT_EQ(page.itemThreadIndex + 1, c.itemValue);
  }
  // Back, more mailboxes, forward: a chosen value that still fits stays.
  CSettingsPageLogic page;
  page.RebuildThreadLists(5);
  page.mailboxThreadIndex = 1;
  page.itemThreadIndex = 3;
  page.RebuildThreadLists(8);
  EXPECT_EQ(page.mailboxThreadIndex + 1, 2);
  EXPECT_EQ(page.itemThreadIndex + 1, 4);
  page.RebuildThreadLists(1);
  EXPECT_EQ(page.mailboxThreadIndex + 1, 1);
}

TEST(SettingsRules, LeavingChecksThreadsAndSplitSizes) {
  struct Case {
    int mailboxThreads, itemThreads;  // 0: no selection
    const char* size;
    int unit;
    std::string message;  // empty: written
  };
  const Case cases[] = {
      {0, 1, "20", kSplitUnitGigabytes, kMailboxThreadText},
      {1, 0, "20", kSplitUnitGigabytes, kItemThreadText},
      {10, 10, "20", kSplitUnitGigabytes, ThreadLimitText()},
      {10, 9, "20", kSplitUnitGigabytes, ""},
      {1, 30, "20", kSplitUnitGigabytes, ""},
      {3, 30, "20", kSplitUnitGigabytes, ""},
      {4, 23, "20", kSplitUnitGigabytes, ThreadLimitText()},
      {1, 1, "51200", kSplitUnitMegabytes, ""},
      {1, 1, "100", kSplitUnitMegabytes, ""},
      {1, 1, "99", kSplitUnitMegabytes, kSplitMbText},
      {1, 1, "51201", kSplitUnitMegabytes, kSplitMbText},
      {1, 1, "50", kSplitUnitGigabytes, ""},
      {1, 1, "1", kSplitUnitGigabytes, ""},
      {1, 1, "0", kSplitUnitGigabytes, kSplitGbText},
      {1, 1, "51", kSplitUnitGigabytes, kSplitGbText},
      {1, 1, "", kSplitUnitGigabytes, kSplitNumberText},
      {1, 1, "2x", kSplitUnitGigabytes, kSplitNumberText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mailboxThreads << "x" << c.itemThreads << " " << c.size << " unit " << c.unit);
    CSettingsPageLogic page;
    page.RebuildThreadLists(30);
    page.mailboxThreadIndex = c.mailboxThreads - 1;
    page.itemThreadIndex = c.itemThreads - 1;
    page.splitSizeText = c.size;
    page.splitUnitIndex = c.unit;
    page.office365AttemptIndex = 2;
    page.mapiAttemptIndex = -1;
    JobSettings settings;
    RecordingView view;
    const int result = page.CheckAndWrite(settings, view);
    EXPECT_EQ(result, c.message.empty() ? kNextGoOn : kNextStay);
    EXPECT_EQ(view.Last(), c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(settings.nMailboxThreads, 1);  // untouched
      continue;
    }
    EXPECT_EQ(settings.nMailboxThreads, c.mailboxThreads);
    EXPECT_EQ(settings.nItemThreads, c.itemThreads);
    EXPECT_EQ(settings.nSplitSize, std::stoi(c.size));
    EXPECT_EQ(settings.nSplitUnit, c.unit);
    EXPECT_EQ(settings.nOffice365Attempts, 3);
    EXPECT_EQ(settings.nMapiAttempts, 0);  // no selection: the job file stores the default
  }
  EXPECT_EQ(ThreadLimitNote(),
            "NOTE: The Multiplication of Mailbox and Item thread should not exceed the limit of \"90\".");
}

TEST(SettingsRules, AJobWithoutMailboxesCannotBeLeftForward) {
  CSettingsPageLogic page;
  page.RebuildThreadLists(0);
  JobSettings settings;
  RecordingView view;
  EXPECT_EQ(page.CheckAndWrite(settings, view), kNextStay);
  EXPECT_EQ(view.Last(), kMailboxThreadText);
  CSettingsPageLogic edit;
  edit.ShowStored(JobSettings(), 0);
  EXPECT_EQ(edit.ApplyToJob(settings, view), kApplyRefused);
}

TEST(SettingsRules, TheEditTabShowsTheStoredValuesAndWritesThemBackUnchanged) {
  struct Case {
    JobSettings stored;
    std::size_t mailboxes;
    int mailboxValue, itemValue, o365Index, mapiIndex;
    std::string size;
    int unit;
  };
  auto settings = [](int m, int i, int o, int p, int unit, int size) {
    JobSettings s;
    s.nMailboxThreads = m;
    s.nItemThreads = i;
    s.nOffice365Attempts = o;
    s.nMapiAttempts = p;
    s.nSplitUnit = unit;
    s.nSplitSize = size;
    return s;
  };
  const Case cases[] = {
      {settings(2, 7, 3, 8, kSplitUnitMegabytes, 500), 4, 2, 7, 2, 7, "500", kSplitUnitMegabytes},
      {settings(0, 0, 5, 5, kSplitUnitMegabytes, 0), 6, 6, 15, 4, 4, "20", kSplitUnitGigabytes},
      {settings(9, 40, 7, 10, kSplitUnitGigabytes, 5), 4, 1, 1, -1, 9, "5", kSplitUnitGigabytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CSettingsPageLogic page;
    page.ShowStored(c.stored, c.mailboxes);
    EXPECT_EQ(page.mailboxThreadItems, static_cast<int>(c.mailboxes));
    EXPECT_EQ(page.mailboxThreadIndex + 1, c.mailboxValue);
    EXPECT_EQ(page.itemThreadIndex + 1, c.itemValue);
    EXPECT_EQ(page.office365AttemptIndex, c.o365Index);
    EXPECT_EQ(page.mapiAttemptIndex, c.mapiIndex);
    EXPECT_EQ(page.splitSizeText, c.size);
    EXPECT_EQ(page.splitUnitIndex, c.unit);
  }
  // Looking at the tab and pressing OK stores what was stored.
  JobSettings stored = settings(2, 7, 3, 8, kSplitUnitMegabytes, 500);
  CSettingsPageLogic page;
  page.ShowStored(stored, 4);
  JobSettings written;
  RecordingView view;
  ASSERT_EQ(page.ApplyToJob(written, view), kApplyWritten);
  EXPECT_EQ(written.nMailboxThreads, 2);
  EXPECT_EQ(written.nItemThreads, 7);
  EXPECT_EQ(written.nOffice365Attempts, 3);
  EXPECT_EQ(written.nMapiAttempts, 8);
  EXPECT_EQ(written.nSplitUnit, kSplitUnitMegabytes);
  EXPECT_EQ(written.nSplitSize, 500);
}

}  // namespace
