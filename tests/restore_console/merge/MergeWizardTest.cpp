// The merge wizard's pages without a display: the source list, the options with their mode
// defaults and checks, and the status page's run states, buttons, stop question and end texts.
#include "restore_console/merge/wizard/MergeWizard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// Takes the place of the screen for a page: refusals are collected in order, so a test can check
// both their wording and how many there were.
struct RecordingView : IRestorePageView {
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

class MergeSourcePageTest : public ::testing::Test {
 protected:
  // The columns must exist before a file is added, since each row is written into them. The width
  // of 600 handed in here is what gives the first column its 400.
  MergeSourcePageTest() { page_.SetUpGrid(600); }
  // Writes a file of exactly the given length. The stream is a temporary that closes at the end of
  // its statement, so the full size is on disk before the page asks for it.
  std::string File(const std::string& name, std::size_t bytes) {
    const std::string path = dir_ / name;
    std::ofstream(path) << std::string(bytes, 'x');
    return path;
  }
  std::vector<std::string> Sizes() const {
    std::vector<std::string> sizes;
    for (ui::RowId row : grid_.GetRows()) sizes.push_back(grid_.GetText(row, kMergeSourceSizeColumn));
    return sizes;
  }
  testing_support::TempDir dir_;
  RecordingView view_;
  ui::GridModel grid_;
  // The page holds on to the view and the grid, so it is declared after them: it is built last and
  // destroyed first.
  CPSTFilesSourceSelectionPage page_{view_, grid_};
};

TEST_F(MergeSourcePageTest, ListsEachFileOnceWithItsSizeAndNeedsTwo) {
  EXPECT_EQ(grid_.GetColumn(0).caption, "File Name");
  EXPECT_EQ(grid_.GetColumn(0).width, 400);
  EXPECT_EQ(grid_.GetColumn(1).caption, "File Size (Bytes)");
  const std::string big = File("Big.pst", 1234567);
  // Four entries, two rows: the empty one is skipped, and "big.PST" with blanks around it is
  // recognised as the Big.pst already listed. The path without a file behind it is listed all the
  // same, with the size -1.
  page_.AddFiles({big, "", "  " + dir_ / "big.PST" + " ", dir_ / "missing.pst"});
  EXPECT_EQ(page_.GetSourceFiles(), (std::vector<std::string>{big, dir_ / "missing.pst"}));
  EXPECT_EQ(Sizes(), (std::vector<std::string>{"1,234,567", "-1"}));
  EXPECT_TRUE(page_.IsFileListed(" " + dir_ / "MISSING.pst"));

  // One file is not enough; two go on.
  page_.OnRemove();  // nothing selected
  // Row 1 is the file that does not exist. Removing it leaves a single source, which Next must
  // refuse.
  grid_.SetSelected(grid_.GetRows()[1], true);
  page_.OnRemove();
  EXPECT_EQ(page_.OnWizardNext(), kRestoreNextStay);
  page_.AddFiles({File("small.pst", 5)});
  EXPECT_EQ(page_.OnWizardNext(), kRestoreNextGoOn);
  // The first message comes from OnRemove with nothing selected, the second from Next with one
  // source. The removal of a selected row and the accepted Next added none.
  EXPECT_EQ(view_.messages, (std::vector<std::string>{kMergeSelectOne, kMergeAddTwo}));
}

TEST_F(MergeSourcePageTest, RemovesSelectedRowsAndAllOnlyWhenConfirmed) {
  int asked = 0;
  // Builds the confirmation callback that OnRemoveAll takes, with a fixed answer, a count of the
  // calls and a check of the question. The inner lambda copies yes because it outlives the outer
  // call; asked is shared by reference so that the calls add up.
  auto answer = [&](bool yes) { return [&asked, yes](const std::string& q) { ++asked; EXPECT_EQ(q, kMergeRemoveAllQuestion); return yes; }; };
  page_.OnRemoveAll(answer(true));  // an empty list asks nothing
  EXPECT_EQ(asked, 0);
  page_.AddFiles({dir_ / "a.pst", dir_ / "b.pst", dir_ / "c.pst"});
  EXPECT_TRUE(page_.RemoveEnabled());
  grid_.SetSelected(grid_.GetRows()[0], true);
  // Rows 0 and 2 are selected with one between them, so a removal that lost its place after the
  // first deletion would take the wrong file or leave one behind.
  grid_.SetSelected(grid_.GetRows()[2], true);
  page_.OnRemove();
  EXPECT_EQ(page_.GetSourceFiles(), std::vector<std::string>{dir_ / "b.pst"});
  page_.OnRemoveAll(answer(false));
  EXPECT_EQ(page_.GetSourceFiles().size(), 1u);
  page_.OnRemoveAll(answer(true));
  EXPECT_FALSE(page_.RemoveEnabled());
  // Two questions for three calls with a callback: the first call met an empty list and did not
  // ask.
  EXPECT_EQ(asked, 2);
}

TEST_F(MergeSourcePageTest, AChoiceThatOverflowsTheNameBufferAddsNothing) {
  const std::string folder = dir_.path();
  std::vector<std::string> names;
  // Just fits: the folder, each name and the nulls take the whole buffer.
  std::size_t used = folder.size() + 2;
  while (used + 14 <= kMergeNameBuffer) {
    // Adding 100000000 and cutting off the leading 1 pads the number to eight digits: the first
    // name is "f00000000.pst". All names are therefore 13 characters long and take 14 with their
    // null, the step the loop condition tests for.
    names.push_back("f" + std::to_string(100000000 + names.size()).substr(1) + ".pst");  // 13 characters
    used += names.back().size() + 1;
  }
  // The page is handed full paths, although in the buffer count the folder stands once and each
  // file adds just its name.
  const auto inFolder = [&folder](const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& name : files) paths.push_back(folder + "/" + name);
    return paths;
  };
  page_.AddChosenFiles(inFolder(names));
  EXPECT_EQ(page_.GetSourceFiles().size(), names.size());
  // The list is emptied first, so that no rows afterwards means the whole overflowing choice was
  // dropped and not just its last name.
  grid_.RemoveAllRows();
  names.push_back("one-more.pst");
  page_.AddChosenFiles(inFolder(names));
  EXPECT_TRUE(page_.GetSourceFiles().empty());
}

TEST(MergeOptionsPage, ModesSetTheirNamesAndFiltersAndNextChecksInOrder) {
  RecordingView view;
  CPSTFilesMergeOptionsPage page(view);
  // Untouched: Join with the store name's blank.
  EXPECT_EQ(page.fileName, "Ridado_Join.pst");
  EXPECT_EQ(page.storeName, "Ridado Join");
  EXPECT_FALSE(page.duplicatesEnabled);
  EXPECT_TRUE(page.deletedEnabled);

  struct Case {
    int32_t mode;
    const char* file;
    const char* store;
    // Whether the two exclusion boxes can be used in that mode, not whether they are ticked.
    bool duplicates, deleted;
  };
  const Case cases[] = {
      {kMergeModeMerge, "Ridado_Merge.pst", "Ridado_Merge", true, true},
      {kMergeModeContacts, "Ridado_Merge_Contacts.pst", "Ridado_Merge_Contacts", false, false},
      {kMergeModeJoin, "Ridado_Join.pst", "Ridado_Join", false, true},
      {kMergeModeJoin, "Ridado_Join.pst", "Ridado_Join", false, true},  // the selected mode again
  };
  for (const Case& c : cases) {
    // Typed values and ticked exclusions go in before each mode change, to show that OnMode
    // replaces both names and clears both exclusions, even when the mode is the one already
    // selected.
    page.fileName = "typed.pst";
    page.storeName = "typed";
    page.excludeDuplicates = page.excludeDeleted = 1;
    page.OnMode(c.mode);
    EXPECT_EQ(std::make_tuple(page.mergeMode, page.fileName, page.storeName, page.duplicatesEnabled, page.deletedEnabled,
                              page.excludeDuplicates, page.excludeDeleted),
              std::make_tuple(c.mode, std::string(c.file), std::string(c.store), c.duplicates, c.deleted, 0, 0));
  }

  // A cancelled chooser returns false, and the target folder keeps its value, here the empty one.
  page.OnBrowse([](std::string&) { return false; });
  EXPECT_EQ(page.targetFolder, "");
  testing_support::TempDir out;
  testing_support::ReadOnlyFolder readOnly;
  struct Next {
    std::string folder;
    const char* file;
    const char* store;
    std::string refusal;  // the start of the message; empty: Next goes on
  };
  std::vector<Next> nexts = {
      {"", "", "", kMergeNoTargetFolder},
      {out.path(), "", "", kMergeNoFileName},
      {out.path(), "x", "", kMergeNoStoreName},
      // A folder typed into the box is held to what a chosen one is.
      {out / "gone", "x", "x", "The folder \"" + out / "gone" + "\" does not exist."},
      {out.path(), " ", " ", ""},  // only emptiness counts
  };
  // The extra case is inserted before the last one, so the accepted case still ends the loop. The
  // checks after the loop rely on that: they expect out.path() as the folder left on the page.
  if (readOnly.Usable())
    nexts.insert(nexts.end() - 1, {readOnly.path(), "x", "x", "Nothing can be written into the folder \"" + readOnly.path() + "\": "});
  for (const Next& n : nexts) {
    view.messages.clear();
    // The comma expression stores the folder and then returns true, as a chooser does that was
    // closed with OK; an empty folder can be put in this way too.
    page.OnBrowse([&](std::string& folder) { return folder = n.folder, true; });
    page.fileName = n.file;
    page.storeName = n.store;
    EXPECT_EQ(page.OnWizardNext(), n.refusal.empty() ? kRestoreNextGoOn : kRestoreNextStay) << n.folder << n.file;
    if (n.refusal.empty()) {
      EXPECT_TRUE(view.messages.empty());
    } else {
      // Exactly one message: the checks run in order (folder, file name, store name) and the first
      // that fails ends them, so a row with everything empty hears about the folder alone.
      ASSERT_EQ(view.messages.size(), 1u);
      // rfind from position 0 tests for a beginning. What follows the colon in the read-only case
      // is not compared.
      EXPECT_EQ(view.messages[0].rfind(n.refusal, 0), 0u) << view.messages[0];
    }
  }
  page.OnMode(kMergeModeMerge);
  // Set after OnMode, which would have cleared it. The store name is not set again, so the options
  // below show the mode's own "Ridado_Merge" next to the typed "m".
  page.excludeDuplicates = 1;
  page.fileName = "m";
  ASSERT_EQ(page.OnWizardNext(), kRestoreNextGoOn);
  EXPECT_EQ(std::make_tuple(page.options.strTargetFolder, page.options.strFileName, page.options.strStoreName,
                            page.options.strPassword, page.options.nExcludeDuplicates, page.options.nExcludeDeleted,
                            page.options.nMergeMode),
            std::make_tuple(out.path(), std::string("m"), std::string("Ridado_Merge"), std::string(), 1, 0,
                            kMergeModeMerge));
}

TEST(MergeStatusPage, StopQuestionHoldsTheRunAndYesStopsIt) {
  CPSTFilesMergeStatusPage page;
  std::vector<int32_t> forwarded;
  int stops = 0;
  auto ask = [](bool yes) { return [yes](const std::string& q) { EXPECT_EQ(q, kRestoreStopQuestion); return yes; }; };

  EXPECT_TRUE(ConfirmStopOnClose(true, &page, ask(true)));  // nothing runs yet: the wizard closes
  // The page gets two ways to the run: one passes state changes on, the other asks for the stop.
  // Both are recorded to show when they are used.
  page.OnRunStarted([&](int32_t state) { forwarded.push_back(state); }, [&] { ++stops; });
  EXPECT_EQ(page.Buttons().cancelText, "Stop");
  EXPECT_FALSE(page.Buttons().finishEnabled);
  EXPECT_TRUE(ConfirmStopOnClose(false, &page, ask(true)));  // another page: closes without asking

  EXPECT_FALSE(ConfirmStopOnClose(true, &page, ask(false)));
  EXPECT_EQ(page.GetState(), CPSTFilesMergeStatusPage::State::Running);
  EXPECT_FALSE(ConfirmStopOnClose(true, &page, ask(true)));
  // The first pair belongs to the answer No: 2 while the question is open, then 0 to let the run
  // go on. The second belongs to Yes: 2 again, then 1 for the stop, which also calls the stop
  // callback once.
  EXPECT_EQ(forwarded, (std::vector<int32_t>{2, 0, 2, 1}));
  EXPECT_EQ(stops, 1);
  // Between Yes and the real end of the run Cancel, Close and Finish are all disabled, so the
  // wizard cannot go away under a worker that is still winding down.
  const MergeStatusButtons stopping = page.Buttons();
  EXPECT_EQ(std::make_tuple(stopping.cancelText, stopping.cancelEnabled, stopping.closeEnabled, stopping.finishEnabled),
            std::make_tuple(std::string("Cancel"), false, false, false));

  CMergeRunOutcome outcome;
  // The outcome holds no failure at all, yet the text is the one for a stop: a confirmed stop
  // takes precedence over the success text.
  EXPECT_EQ(page.OnMergeEnd(kMergeModeMerge, outcome), kMergeStoppedByUser);
  const MergeStatusButtons ended = page.Buttons();
  EXPECT_EQ(std::make_tuple(ended.cancelText, ended.cancelEnabled, ended.closeEnabled, ended.finishEnabled,
                            ended.exportReportEnabled),
            std::make_tuple(std::string("Cancel"), false, true, true, true));
  // After the end the page keeps its own copy only.
  page.SetStopState(2);
  EXPECT_EQ(forwarded.size(), 4u);
  EXPECT_TRUE(ConfirmStopOnClose(true, &page, ask(true)));
}

TEST(MergeStatusPage, EndTextsSayWhatFailed) {
  struct Case {
    int32_t mode;
    bool targetFailed;
    int32_t failedSources, withoutContacts;
    int64_t failedItems;
    const char* text;
    // This field and the two after it have defaults, so the rows that do not need them can leave
    // them out.
    const char* endReason = "";  // the failure that ended the run early
    int32_t damagedSources = 0;
    int64_t unreadableItems = 0;
  };
  // A text is built from the mode's wording and one part for each count that is not zero, with
  // singular and plural kept apart. In the last row one damaged source, one unreadable item and
  // two failed items give three parts, in that order.
  const Case cases[] = {
      {kMergeModeJoin, false, 0, 0, 0, "PST files have been joined successfully."},
      {kMergeModeMerge, false, 0, 0, 0, "PST files have been merged successfully."},
      {kMergeModeContacts, false, 0, 0, 0, "PST files have been merged contact successfully."},
      {kMergeModeJoin, false, 1, 0, 3,
       "PST files have been joined with errors: 1 PST file could not be opened, 3 items could not be copied. See the "
       "status list for details."},
      {kMergeModeContacts, false, 0, 2, 1,
       "PST files have been merged contact with errors: 2 PST files have no contact folder, 1 item could not be "
       "copied. See the status list for details."},
      {kMergeModeMerge, true, 0, 0, 0,
       "The target PST file could not be opened; no PST file has been merged.\n\rCan not open PST File: \"/x.pst\""},
      // A full disk ended the run: its words come first.
      {kMergeModeMerge, false, 0, 0, 41,
       "PST files have been merged with errors: the merge stopped: There is not enough space on the disk: No space "
       "left on device (/out), 41 items could not be copied. See the status list for details.",
       "There is not enough space on the disk: No space left on device (/out)"},
      // Items a source lists but that cannot be read are lost, never "filtered".
      {kMergeModeMerge, false, 0, 0, 0,
       "PST files have been merged with errors: 20 items could not be read. See the status list for details.", "", 0,
       20},
      {kMergeModeJoin, false, 0, 0, 2,
       "PST files have been joined with errors: 1 PST file has a damaged folder tree, 1 item could not be read, 2 "
       "items could not be copied. See the status list for details.",
       "", 1, 1},
  };
  for (const Case& c : cases) {
    CMergeRunOutcome outcome;
    outcome.targetFailed = c.targetFailed;
    if (c.targetFailed) outcome.SetTargetError(MergeLogonFailureText("/x.pst", ""));
    outcome.failedSources = c.failedSources;
    outcome.sourcesWithoutContacts = c.withoutContacts;
    outcome.failedItems = c.failedItems;
    outcome.damagedSources = c.damagedSources;
    outcome.unreadableItems = c.unreadableItems;
    CPSTFilesMergeStatusPage page;
    // The state and stop callbacks are null because no state changes here before the end. The
    // third callback supplies the reason for an early end; an empty text means that there was
    // none.
    page.OnRunStarted(nullptr, nullptr, [&] { return std::string(c.endReason); });
    EXPECT_EQ(page.OnMergeEnd(c.mode, outcome), c.text);
  }
}

TEST(MergeStatusPage, ReportTitleFollowsTheMode) {
  // The time is given as 14:07 to show the twelve-hour form with PM; the month stands before the
  // day, and the weekday comes from the date.
  const COleDateTime when(2024, 3, 5, 14, 7, 0);
  EXPECT_EQ(MergeReportTitle(kMergeModeJoin, when), "Join PST Files status report at \"Tue 03/05/2024 02:07 PM\"");
  EXPECT_EQ(MergeReportTitle(kMergeModeMerge, when), "Merge PST Files status report at \"Tue 03/05/2024 02:07 PM\"");
  EXPECT_EQ(MergeReportTitle(kMergeModeContacts, when),
            "Merge Contacts PST Files status report at \"Tue 03/05/2024 02:07 PM\"");
  EXPECT_EQ(MergeReportSubTitle("/out/Ridado_Merge.pst"), "Target PST File Name: /out/Ridado_Merge.pst");
}

}  // namespace
