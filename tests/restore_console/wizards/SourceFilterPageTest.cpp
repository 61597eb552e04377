// The filter page of the restore wizards: the date ranges it refuses, the item filter its Next
// builds (read back through the filter test the restore workers run), and going back and forth.
#include "restore_console/wizards/SourceFilterPage.h"

#include <gtest/gtest.h>

namespace {

using namespace restore;

class RecordingView : public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

COleDateTime Day(int year, int month, int day, int hour = 12) { return COleDateTime(year, month, day, hour, 0, 0); }

bool Skipped(const CSourceFilterPage& page, const std::string& messageClass, const COleDateTime& date) {
  return IsItemSkippedByFilter(&page.filterSetting, messageClass, "someone", date);
}

TEST(SourceFilterPage, MessageClassTextBuildsTheClassStep) {
  struct Case {
    std::string text;
    int mode;
    std::vector<std::string> classes;
    uint8_t include;
  };
  const std::vector<Case> cases = {
      {"IPM.Note", 1, {"IPM.Note"}, 0},
      {"IPM.Note;;IPM.Contact;", 0, {"IPM.Note", "IPM.Contact"}, 1},
      {";IPM.Note; IPM.Task ;", 0, {"IPM.Note", " IPM.Task "}, 1},
  };
  for (const Case& c : cases) {
    CSourceFilterPage page(false);
    page.messageClassText = c.text;
    page.classMode = c.mode;
    EXPECT_EQ(page.OnWizardNext(), kRestoreNextGoOn);
    EXPECT_EQ(page.filterSetting.bMessageClassOn, 1) << c.text;
    EXPECT_EQ(page.filterSetting.messageClasses, c.classes) << c.text;
    EXPECT_EQ(page.filterSetting.bMessageClassInclude, c.include) << c.text;
  }

  CSourceFilterPage page(false);
  page.OnWizardNext();
  EXPECT_EQ(page.filterSetting.bMessageClassOn, 0);
  EXPECT_EQ(page.filterSetting.bDateOn, 0);
  EXPECT_FALSE(Skipped(page, "IPM.Note", Day(2020, 1, 1)));

  // Excluding notes, then going back and clearing the text, restores everything again.
  page.messageClassText = "IPM.Note";
  page.classMode = 1;
  page.OnWizardNext();
  EXPECT_TRUE(Skipped(page, "IPM.Note", Day(2020, 1, 1)));
  EXPECT_FALSE(Skipped(page, "IPM.Contact", Day(2020, 1, 1)));
  page.messageClassText.clear();
  page.OnWizardNext();
  EXPECT_EQ(page.filterSetting.bMessageClassOn, 0);
  EXPECT_TRUE(page.filterSetting.messageClasses.empty());
  EXPECT_FALSE(Skipped(page, "IPM.Note", Day(2020, 1, 1)));
}

TEST(SourceFilterPage, DateRangesRefuseInvertedAndRepeatedDaysAndBuildTheDateStep) {
  CSourceFilterPage page(false);
  RecordingView view;
  page.fromDate = Day(2020, 1, 10);
  page.toDate = Day(2020, 1, 9);
  EXPECT_FALSE(page.AddDateRange(view));
  page.fromDate = Day(2020, 1, 1, 8);
  page.toDate = Day(2020, 1, 1, 7);  // same day, From an hour later: still inverted
  EXPECT_FALSE(page.AddDateRange(view));
  page.toDate = Day(2020, 1, 10);
  EXPECT_TRUE(page.AddDateRange(view));
  page.fromDate = Day(2020, 1, 1, 23);  // the same two days at other times
  EXPECT_FALSE(page.AddDateRange(view));
  page.fromDate = Day(2020, 3, 1);
  page.toDate = Day(2020, 3, 1);
  EXPECT_TRUE(page.AddDateRange(view));
  EXPECT_EQ(view.messages, (std::vector<std::string>{kFilterFromAfterTo, kFilterFromAfterTo, kFilterRangeListed}));
  EXPECT_EQ(std::string(kFilterFromAfterTo), "\"From\" Date must be less then or equal to \"To\" date.");
  ASSERT_EQ(page.dateRows.size(), 2u);
  EXPECT_EQ(page.dateRows[0].fromText, "01/01/2020");
  EXPECT_EQ(page.dateRows[0].toText, "01/10/2020");

  page.OnWizardNext();
  EXPECT_EQ(page.filterSetting.bDateOn, 1);
  EXPECT_EQ(page.filterSetting.pDateRanges->size(), 2u);
  EXPECT_FALSE(Skipped(page, "IPM.Note", Day(2020, 1, 10, 23)));
  EXPECT_FALSE(Skipped(page, "IPM.Note", Day(2020, 3, 1, 1)));
  EXPECT_TRUE(Skipped(page, "IPM.Note", Day(2020, 1, 11)));

  // Removing needs a selection; every Next rebuilds the ranges from the grid.
  EXPECT_FALSE(page.RemoveDateRows({}, view));
  EXPECT_EQ(view.messages.back(), kFilterSelectRow);
  EXPECT_TRUE(page.RemoveDateRows({1}, view));
  page.OnWizardNext();
  EXPECT_EQ(page.filterSetting.pDateRanges->size(), 1u);
  EXPECT_TRUE(Skipped(page, "IPM.Note", Day(2020, 3, 1)));
  EXPECT_TRUE(page.RemoveDateRows({0}, view));
  page.OnWizardNext();
  EXPECT_EQ(page.filterSetting.bDateOn, 0);
  EXPECT_TRUE(page.filterSetting.pDateRanges->empty());
}

TEST(SourceFilterPage, BoundThatIsNoDateNeverMatches) {
  CSourceFilterPage page(false);
  COleDateTime bad;
  bad.SetStatus(COleDateTime::invalid);
  page.AddDateRangeRow(bad, Day(2020, 1, 10));
  page.OnWizardNext();
  EXPECT_TRUE(Skipped(page, "IPM.Note", Day(2020, 1, 5)));
}

TEST(SourceFilterPage, DuplicateOptionAndInaccurateItems) {
  CSourceFilterPage pst(false);
  EXPECT_FALSE(pst.ShowDuplicateOption());
  pst.OnWizardNext();
  EXPECT_EQ(pst.filterSetting.nSkipDuplicates, 0);

  CSourceFilterPage live(true);
  EXPECT_TRUE(live.ShowDuplicateOption());
  live.exportDuplicates = 0;
  live.OnWizardNext();
  EXPECT_EQ(live.filterSetting.nSkipDuplicates, 1);
  live.exportDuplicates = 1;
  live.OnWizardNext();
  EXPECT_EQ(live.filterSetting.nSkipDuplicates, 0);

  live.OnSetActive();
  EXPECT_FALSE(live.ShowInaccurateOption());
  EXPECT_EQ(live.excludeInaccurate, 1);
}

}  // namespace
