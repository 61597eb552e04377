// The item filter page's rules: the message-class text as the runner gets it, the date and folder
// lists' refusals, and the filter written on every leaving from a reset record.
#include <gtest/gtest.h>

#include <functional>

#include "backup_console/wizards/ItemFilterPageLogic.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"

namespace {

using wizards_test::RecordingView;

// The fixed 09:30 gives every bound a time of day, which lets the tests tell a comparison by day
// from one by exact time.
COleDateTime Day(int y, int m, int d) { return COleDateTime(y, m, d, 9, 30, 0); }

// A semicolon separates classes. Empty pieces are dropped, but blanks are neither trimmed nor
// dropped: " ; ;; " splits into " ", " ", "" and " ", of which three remain.
TEST(ItemFilterRules, MessageClassTextSplitsAtSeparatorsKeepingBlanks) {
  struct Case {
    const char* text;
    std::vector<std::string> classes;
  };
  const Case cases[] = {
      {"IPM.Note", {"IPM.Note"}},
      {";IPM.Note;;IPM.Task;", {"IPM.Note", "IPM.Task"}},
      {"IPM.Note; IPM.Task", {"IPM.Note", " IPM.Task"}},
      {" ; ;; ", {" ", " ", " "}},  // the page trims the whole text first
      {";;;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitMessageClassText(c.text), c.classes);
  }
  // A text of separators only passes the blank test, switches the filter on and stores no class.
  CItemFilterPageLogic page;
  page.classesOn = true;
  // Trimmed, this is ";;", which is not blank, so Next is allowed, and both pieces around the
  // separators are empty. Split without the trim it would give two classes of one blank each.
  page.messageClassText = " ;; ";
  JobItemFilter filter;
  RecordingView view;
  EXPECT_EQ(page.WriteFilter(filter, view), kNextGoOn);
  EXPECT_TRUE(filter.bClassesOn);
  EXPECT_TRUE(filter.messageClasses.empty());
}

// The steps share one page and build on each other, so their order matters: a duplicate is refused
// only because an earlier step added its twin.
TEST(ItemFilterRules, ListButtonsRefuseAsTheirTableSays) {
  CItemFilterPageLogic page;
  RecordingView view;
  struct Step {
    std::function<bool()> act;
    const char* message;  // nullptr: accepted
  };
  // In the third step 23:00 is later than 09:30, yet the refusal is for a listed range and not for
  // a wrong order, so bounds are compared by day. The fourth differs only in its end and is
  // accepted. "inbox" matches " INBOX " because case and outer blanks are ignored, while "   "
  // passes because only a truly empty name is refused. Row 7 does not exist and counts as no
  // selection.
  const Step steps[] = {
      {[&] { return page.AddDateRange(Day(2024, 3, 2), Day(2024, 3, 1), view); }, kFromAfterToText},
      {[&] { return page.AddDateRange(Day(2024, 3, 1), Day(2024, 3, 1), view); }, nullptr},
      {[&] { return page.AddDateRange(COleDateTime(2024, 3, 1, 23, 0, 0), Day(2024, 3, 1), view); }, kDateRangeListedText},
      {[&] { return page.AddDateRange(Day(2024, 3, 1), Day(2024, 3, 2), view); }, nullptr},
      {[&] { return page.RemoveDateRows({}, view); }, kSelectRowText},
      {[&] { return page.AddFolder("", view); }, kEnterFolderNameText},
      {[&] { return page.AddFolder(" INBOX ", view); }, nullptr},
      {[&] { return page.AddFolder("inbox", view); }, kFolderListedText},
      {[&] { return page.AddFolder("   ", view); }, nullptr},
      {[&] { return page.AddFolder("Sent", view); }, nullptr},
      {[&] { return page.RemoveFolderRows({7}, view); }, kSelectRowText},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(++n);
    // The view collects messages, so it is emptied before each step; an accepted step must then
    // show none at all.
    view.messages.clear();
    EXPECT_EQ(step.act(), step.message == nullptr);
    EXPECT_EQ(view.messages, step.message ? std::vector<std::string>{step.message} : std::vector<std::string>{});
  }
  ASSERT_EQ(page.dateRows.size(), 2u);
  EXPECT_EQ(page.dateRows[0].fromText, "03/01/2024");
  // Names are stored as typed, with their blanks and case, although the duplicate check ignores
  // both.
  EXPECT_EQ(page.folderRows, (std::vector<std::string>{" INBOX ", "   ", "Sent"}));
  // An invalid bound never counts as later.
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  view.messages.clear();
  EXPECT_TRUE(page.AddDateRange(Day(2024, 3, 1), invalid, view));
  EXPECT_TRUE(view.messages.empty());

  // Both indexes refer to the list as it was before the removal: 2 is "Sent" and 0 is " INBOX ".
  // Removing 0 first and then looking up 2 in the shortened list would miss "Sent".
  EXPECT_TRUE(page.RemoveFolderRows({2, 0}, view));
  EXPECT_EQ(page.folderRows, (std::vector<std::string>{"   "}));
}

TEST(ItemFilterRules, LeavingRefusesEmptyFiltersAndWritesOnlyWhatIsOn) {
  struct Case {
    bool classes, dates, folders;
    const char* classText;
    bool dateRow, folderRow;
    const char* message;
  };
  // Each of the first three cases switches on one filter and leaves only that filter's entry
  // missing, so the message must come from it. The last case has every entry filled and every
  // filter off: leaving is allowed and no entry is written.
  const Case cases[] = {
      {true, false, false, "  ", true, true, kEnterMessageClassText},
      {false, true, false, "", false, true, kAddDateRangeText},
      {false, false, true, "", true, false, kAddFolderNameText},
      {true, true, true, "IPM.Note", true, true, nullptr},
      {false, false, false, "IPM.Note", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.classes << c.dates << c.folders);
    CItemFilterPageLogic page;
    RecordingView view;
    page.classesOn = c.classes;
    page.datesOn = c.dates;
    page.foldersOn = c.folders;
    page.messageClassText = c.classText;
    page.datesInclude = false;
    if (c.dateRow) {
      ASSERT_TRUE(page.AddDateRange(Day(2024, 1, 1), Day(2024, 1, 31), view));
    }
    if (c.folderRow) {
      ASSERT_TRUE(page.AddFolder("Inbox", view));
    }
    JobItemFilter filter;
    // A leftover from an earlier write. The later comparison with exactly {"Inbox"} or an empty
    // list fails if WriteFilter adds to the record without resetting it.
    filter.folderNames = {"stale"};
    const int result = page.WriteFilter(filter, view);
    EXPECT_EQ(result, c.message ? kNextStay : kNextGoOn);
    EXPECT_EQ(view.Last(), c.message ? c.message : "");
    if (c.message) continue;
    EXPECT_EQ(filter.bClassesOn, c.classes);
    EXPECT_EQ(filter.messageClasses.size(), c.classes ? 1u : 0u);
    // The page's include choice was left at its default, so the stored flag is true only when the
    // class filter is on; for a filter that is off it stays false.
    EXPECT_EQ(filter.bClassesInclude, c.classes);
    EXPECT_EQ(filter.bDatesOn, c.dates);
    EXPECT_FALSE(filter.bDatesInclude);  // "Exclude" chosen
    EXPECT_EQ(filter.dateRanges.size(), c.dates ? 1u : 0u);
    EXPECT_EQ(filter.folderNames, c.folders ? std::vector<std::string>{"Inbox"} : std::vector<std::string>{});
  }
}

TEST(ItemFilterRules, NextTwiceListsEachEntryOnceAndTheEditTabRoundTrips) {
  CItemFilterPageLogic page;
  RecordingView view;
  page.classesOn = page.datesOn = page.foldersOn = true;
  page.messageClassText = "IPM.Note;IPM.Task";
  page.foldersInclude = false;
  ASSERT_TRUE(page.AddDateRange(Day(2024, 1, 1), Day(2024, 1, 31), view));
  ASSERT_TRUE(page.AddFolder("Junk", view));
  JobItemFilter filter;
  ASSERT_EQ(page.WriteFilter(filter, view), kNextGoOn);
  // The second write goes into the same record. Appending would give 4 classes, 2 ranges and 2
  // folders instead of 2, 1 and 1.
  ASSERT_EQ(page.WriteFilter(filter, view), kNextGoOn);
  EXPECT_EQ(filter.messageClasses.size(), 2u);
  EXPECT_EQ(filter.dateRanges.size(), 1u);
  EXPECT_EQ(filter.folderNames.size(), 1u);

  // The edit tab shows the stored filter and, applied unchanged, writes the same one back.
  CItemFilterPageLogic edit;
  // LoadFilter rebuilds the page from the record alone, joining the stored classes with semicolons
  // into the text that WriteFilter would split again.
  edit.LoadFilter(filter);
  EXPECT_TRUE(edit.classesOn && edit.datesOn && edit.foldersOn);
  EXPECT_FALSE(edit.foldersInclude);
  EXPECT_EQ(edit.messageClassText, "IPM.Note;IPM.Task");
  JobItemFilter again;
  ASSERT_EQ(edit.ApplyToJob(again, view), kApplyWritten);
  EXPECT_EQ(again.GetMessageClassFilterText(), filter.GetMessageClassFilterText());
  EXPECT_EQ(again.GetDateRangeFilterText(), filter.GetDateRangeFilterText());
  // A row's text shows the day only, as in "03/01/2024". Equality with 09:30 therefore proves that
  // the row carries the bound itself and that it is not read back from the text.
  EXPECT_EQ(again.dateRanges.front()->dtFrom, Day(2024, 1, 1));  // the exact stored bound
  EXPECT_EQ(again.folderNames, filter.folderNames);
  EXPECT_EQ(again.bFoldersInclude, false);

  // Unchecking a filter stores it off and empty; its rows stay on the page.
  edit.foldersOn = false;
  // The record still holds "Junk" from the apply before, so the empty list shows that this apply
  // cleared it. The page keeps its row, and checking the filter again would not need the name
  // typed anew.
  ASSERT_EQ(edit.ApplyToJob(again, view), kApplyWritten);
  EXPECT_FALSE(again.bFoldersOn);
  EXPECT_TRUE(again.folderNames.empty());
  EXPECT_EQ(edit.folderRows.size(), 1u);
}

}  // namespace
