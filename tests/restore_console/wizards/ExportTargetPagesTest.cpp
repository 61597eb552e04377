// The target pages of the restore wizards without a display: what each page's Next refuses and in
// which order, the split sizes at and beyond their limits, the export modes with several sources,
// what reaches the worker, the save type a command opens with, the date-folder preview, and the
// stop question of the sheets.
#include "restore_console/wizards/ExportTargetPages.h"

#include <gtest/gtest.h>

#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/wizards/PageNoticeWindow.h"
#include "restore_console/wizards/RestoreSheetFamily.h"
#include "tests/restore_console/FakeStatusPage.h"

namespace {

using namespace restore;

class RecordingView : public IRestorePageView {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

ChooseTargetPath Chooses(std::string path) {
  return [path](std::string& out) {
    out = path;
    return true;
  };
}
bool Cancels(std::string&) { return false; }

TEST(ExportTargetPage, NextRefusesInItsOrderAndComputesTheSplitSize) {
  struct Case {
    int mode;
    std::string existing;
    std::string folder;
    int passwordOn;
    std::string password;
    int splitOn;
    int unit;
    std::string size;
    std::string message;  // empty: Next goes on
    int64_t bytes;
  };
  const std::string mb = kTargetSplitMb, gb = kTargetSplitGb;
  const std::vector<Case> cases = {
      // Modes and the empty boxes, each refusal before the ones after it.
      {0, "", "/t", 0, "", 0, 0, "0", kTargetNoPstFile, 0},
      {0, "", "", 1, "", 1, 0, "", kTargetNoPstFile, 0},
      {0, "/a.pst", "", 1, "", 0, 0, "0", "", 0},  // the folder and password belong to new mode
      {1, "/a.pst", "", 0, "", 0, 0, "0", kTargetNoNewFolder, 0},
      {1, "", "", 1, "", 1, 0, "5", kTargetNoNewFolder, 0},
      {1, "", "/t", 1, "", 1, 0, "5", kTargetNoPassword, 0},
      {1, "", "/t", 0, "", 0, 0, "0", "", 0},
      // Split sizes at and beyond each limit; an empty box is read as 0.
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "", mb, 0},
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "99", mb, 0},
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "100", "", 104857600},
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "51200", "", 53687091200},
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "51201", mb, 0},
      {1, "", "/t", 0, "", 1, kSplitUnitMb, "99999999999", mb, 0},  // too long for the field: never wraps
      {1, "", "/t", 0, "", 1, kSplitUnitGb, "0", gb, 0},
      {1, "", "/t", 0, "", 1, kSplitUnitGb, "1", "", 1073741824},
      {1, "", "/t", 0, "", 1, kSplitUnitGb, "50", "", 53687091200},
      {1, "", "/t", 0, "", 1, kSplitUnitGb, "51", gb, 0},
      {0, "/a.pst", "", 0, "", 1, kSplitUnitGb, "4294967297", gb, 0},
      // Split off: the size is not looked at.
      {1, "", "/t", 0, "", 0, kSplitUnitMb, "7", "", 0},
      {1, "", "/t", 0, "", 0, kSplitUnitGb, "", "", 0},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.mode) + "/" + c.size + "/" + std::to_string(c.unit);
    CExportTargetPage page;
    page.OnSetActive(false);
    if (c.mode == 0) page.OnExistingModeClicked();
    page.ExistingPSTPath = c.existing;
    page.TargetFolderPath = c.folder;
    if (c.passwordOn) page.OnPasswordCheckClicked();
    page.PSTPassword = c.password;
    if (c.splitOn) page.OnSplitCheckClicked();
    page.SplitSizeUnit = c.unit;
    page.SplitSizeText = c.size;
    RecordingView view;
    const int result = page.OnWizardNext(view);
    if (c.message.empty()) {
      EXPECT_EQ(result, kRestoreNextGoOn) << label;
      EXPECT_TRUE(view.messages.empty()) << label;
      EXPECT_EQ(page.Options().SplitPSTSizeBytes, c.bytes) << label;
    } else {
      EXPECT_EQ(result, kRestoreNextStay) << label;
      EXPECT_EQ(view.messages, std::vector<std::string>{c.message}) << label;
    }
    EXPECT_EQ(page.SplitSizeText, c.size.empty() ? "0" : c.size) << label;  // the only entry Next writes
  }
}

TEST(ExportTargetPage, SeveralSourcesTakeAwayTheExistingFileAndEveryVisitOpensInNewMode) {
  CExportTargetPage page;
  page.OnSetActive(true);
  ExportTargetControls controls = page.Controls();
  EXPECT_FALSE(controls.existingRadioEnabled);
  EXPECT_TRUE(controls.newRadioChecked);
  EXPECT_FALSE(controls.existingControlsEnabled);
  EXPECT_TRUE(controls.newControlsEnabled);

  // Back with one source checked: the existing file may be chosen, yet the page still opens new.
  page.OnSetActive(false);
  EXPECT_TRUE(page.Controls().existingRadioEnabled);
  EXPECT_EQ(page.ExportMode, 1);
  page.OnExistingModeClicked();
  EXPECT_TRUE(page.OnBrowseExistingPST(Chooses("/in/old.pst")));
  page.OnPasswordCheckClicked();
  page.OnSplitCheckClicked();
  controls = page.Controls();
  EXPECT_TRUE(controls.existingControlsEnabled);
  EXPECT_FALSE(controls.newControlsEnabled);
  EXPECT_FALSE(controls.passwordEditEnabled);  // its box belongs to new mode
  EXPECT_TRUE(controls.splitControlsEnabled);  // the split stays as it is in both modes
  EXPECT_EQ(page.GetExistingPSTPath(), "/in/old.pst");

  page.OnSetActive(false);
  EXPECT_EQ(page.ExportMode, 1);
  EXPECT_TRUE(page.Controls().passwordEditEnabled);
  EXPECT_EQ(page.ExistingPSTPath, "/in/old.pst");  // kept, but handed on only in existing mode
  EXPECT_EQ(page.GetExistingPSTPath(), "");
}

TEST(ExportTargetPage, WhatTheWorkerGetsInEachMode) {
  CExportTargetPage page;
  page.OnSetActive(false);
  page.ExistingPSTPath = "/in/old.pst";
  page.TargetFolderPath = "/out";
  page.PSTPassword = "s3cret";
  page.SplitSizeText = "2";
  page.SplitSizeUnit = kSplitUnitGb;
  page.OnSplitCheckClicked();
  RecordingView view;
  ASSERT_EQ(page.OnWizardNext(view), kRestoreNextGoOn);

  ExportPstTargetOptions options = page.Options();  // new mode, password box unchecked
  EXPECT_EQ(options.ExistingPSTPath, "");
  EXPECT_EQ(options.TargetFolderPath, "/out");
  EXPECT_EQ(options.PSTPassword, "");  // text in the box is not a password until the box is checked
  EXPECT_TRUE(options.CreateUnicodePST);
  EXPECT_EQ(options.SplitPSTEnabled, 1);
  EXPECT_EQ(options.SplitPSTSizeBytes, 2 * (int64_t{1} << 30));

  page.OnPasswordCheckClicked();
  EXPECT_EQ(page.Options().PSTPassword, "s3cret");
  page.OnExistingModeClicked();
  page.CreateUnicodePST = 0;
  page.OnSplitCheckClicked();
  options = page.Options();
  EXPECT_EQ(options.ExistingPSTPath, "/in/old.pst");
  EXPECT_EQ(options.TargetFolderPath, "/out");  // in either mode
  EXPECT_EQ(options.PSTPassword, "");           // never into an existing file
  EXPECT_FALSE(options.CreateUnicodePST);
  EXPECT_EQ(options.SplitPSTEnabled, 0);
  EXPECT_EQ(options.SplitPSTSizeBytes, 0);  // a size computed before the split was turned off stays home
}

TEST(TargetPages, FolderBrowseTakesOnlyAWholePath) {
  const std::string longest = "/" + std::string(kTargetFolderMaxPath - 1, 'd');
  struct Case {
    ChooseTargetPath choose;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Chooses("/new/place"), "/new/place"}, {Cancels, "/old"},        {Chooses(""), "/old"},
      {Chooses(longest), longest},           {Chooses(longest + "x"), "/old"},
      {nullptr, "/old"},
  };
  for (const Case& c : cases) {
    CExportTargetPage exportPage;
    CSaveTargetPage savePage;
    CSaveAttachTargetPage attachPage;
    exportPage.TargetFolderPath = savePage.TargetFolderPath = attachPage.TargetFolderPath = "/old";
    exportPage.OnBrowseTargetFolder(c.choose);
    savePage.OnBrowseTargetFolder(c.choose);
    attachPage.OnBrowseTargetFolder(c.choose);
    EXPECT_EQ(exportPage.TargetFolderPath, c.expected);
    EXPECT_EQ(savePage.TargetFolderPath, c.expected);
    EXPECT_EQ(attachPage.TargetFolderPath, c.expected);
  }
  CExportTargetPage page;
  page.ExistingPSTPath = "/in/a.pst";
  EXPECT_FALSE(page.OnBrowseExistingPST(Cancels));
  EXPECT_EQ(page.ExistingPSTPath, "/in/a.pst");
}

TEST(SaveTargetPage, CommandsPresetTheSaveTypeTheListShows) {
  struct Case {
    int command;
    std::string name;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {32868, "Msg Unicode", ".msg"}, {32894, "Msg Unicode", ".msg"}, {32895, "Msg", ".msg"},
      {32896, "Eml", ".eml"},         {32897, "HTML", ".html"},       {32898, "Rtf", ".rtf"},
      {32899, "Cal", ".cal"},         {32900, "VCal", ".vcal"},       {32901, "VCard", ".vcard"},
      {32902, "Msg Unicode", ".msg"},  // the item list's command is not the tree's
      {0, "Msg Unicode", ".msg"},
  };
  const std::vector<std::string> names = CSaveTargetPage::SaveTypeNames();
  for (const Case& c : cases) {
    CSaveTargetPage page;
    page.InitialSaveType = PresetSaveTypeOfCommand(c.command);
    page.OnInitDialog(COleDateTime(2024, 3, 5, 10, 0, 0));
    ASSERT_LT(static_cast<std::size_t>(page.saveTypeIndex), names.size());
    EXPECT_EQ(names[static_cast<std::size_t>(page.saveTypeIndex)], c.name) << c.command;
    page.TargetFolderPath = "/out";
    RecordingView view;
    ASSERT_EQ(page.OnWizardNext(view), kRestoreNextGoOn);
    std::string extension;
    GetSaveTypeExtension(page.Options().SaveType, extension);
    EXPECT_EQ(extension, c.extension) << c.command;
  }
}

TEST(SaveTargetPages, DatePreviewKeepsTheMomentOfCreation) {
  const std::vector<std::string> expected = {"05-03-24",   "05-03-2024", "03-05-24", "03-05-2024",
                                             "Tuesday, March 05, 2024", "Tuesday, March 05, 24"};
  CSaveTargetPage page;
  page.OnInitDialog(COleDateTime(2024, 3, 5, 23, 59, 59));
  EXPECT_FALSE(page.IsDateFormatEnabled());
  ASSERT_EQ(HierarchyDateFormats().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    page.dateFormatIndex = static_cast<int>(i);
    EXPECT_EQ(page.DatePreview(), expected[i]) << i;
  }
  page.HierarchyByMessageDate = 1;
  EXPECT_TRUE(page.IsDateFormatEnabled());
}

TEST(SaveTargetPages, NextRefusesAnEmptyFolderAndHandsOnTheDateFormatEvenUnchecked) {
  CSaveAttachTargetPage attach;
  attach.OnInitDialog(COleDateTime(2024, 3, 5, 10, 0, 0));
  EXPECT_EQ(attach.HierarchyByFolderName, 1);
  EXPECT_EQ(attach.HierarchyBySubject, 0);
  EXPECT_EQ(attach.HierarchyByMessageDate, 0);
  attach.dateFormatIndex = 4;
  RecordingView view;
  EXPECT_EQ(attach.OnWizardNext(view), kRestoreNextStay);
  EXPECT_EQ(view.messages, std::vector<std::string>{kTargetNoSaveFolder});
  attach.TargetFolderPath = "/out";
  attach.HierarchyByFolderName = 0;  // every combination of levels is accepted
  attach.HierarchyBySubject = 1;
  EXPECT_EQ(attach.OnWizardNext(view), kRestoreNextGoOn);
  const SaveAttachTargetOptions options = attach.Options();
  EXPECT_EQ(options.TargetFolderPath, "/out");
  EXPECT_EQ(options.HierarchyByFolderName, 0);
  EXPECT_EQ(options.HierarchyBySubject, 1);
  EXPECT_EQ(options.HierarchyByMessageDate, 0);
  EXPECT_EQ(options.HierarchyDateFormat, "%A, %B %d, %Y");

  CSaveTargetPage save;
  save.OnInitDialog(COleDateTime(2024, 3, 5, 10, 0, 0));
  EXPECT_EQ(save.OnWizardNext(view), kRestoreNextStay);
  EXPECT_EQ(view.messages.back(), kTargetNoSaveFolder);
  save.TargetFolderPath = "/out";
  save.HierarchyByFolderName = 0;
  EXPECT_EQ(save.OnWizardNext(view), kRestoreNextGoOn);
  EXPECT_EQ(save.Options().HierarchyDateFormat, "%d-%m-%y");
  EXPECT_EQ(save.Options().HierarchyByFolderName, 0);
}

using restore_test::FakeStatusPage;

TEST(RestoreSheets, CloseAsksOnlyWhileARunGoesOn) {
  struct Case {
    bool statusActive;
    int complete;
    bool answer;
    bool closes;
    std::vector<int> states;
    int stops;
  };
  const std::vector<Case> cases = {
      {false, 0, true, true, {}, 0},
      {true, 1, true, true, {}, 0},
      {true, 0, false, false, {2, 0}, 0},
      {true, 0, true, false, {2, 1}, 1},
  };
  for (const Case& c : cases) {
    FakeStatusPage page;
    page.complete = c.complete;
    std::vector<std::string> asked;
    const bool closes = ConfirmStopOnClose(c.statusActive, &page, [&](const std::string& question) {
      asked.push_back(question);
      EXPECT_EQ(page.states, std::vector<int>{2});  // the workers hold while the question is open
      return c.answer;
    });
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(page.states, c.states);
    EXPECT_EQ(page.stops, c.stops);
    EXPECT_EQ(asked, c.states.empty() ? std::vector<std::string>{} : std::vector<std::string>{kRestoreStopQuestion});
  }
}

TEST(RestoreSheets, StopQuestionOverATaskAsksItsOwnQuestionAndGoesOnWithoutAnAnswer) {
  for (const bool hasAsk : {true, false}) {
    std::vector<int32_t> states;
    int stops = 0;
    std::vector<std::string> asked;
    std::function<bool(const std::string&)> ask;
    if (hasAsk) ask = [&](const std::string& question) {
      asked.push_back(question);
      return true;
    };
    EXPECT_FALSE(AskStopRunningTask(
        "Stop the check?", [&](int32_t state) { states.push_back(state); }, [&] { ++stops; }, ask));
    EXPECT_EQ(states, hasAsk ? std::vector<int32_t>({2, 1}) : std::vector<int32_t>({2, 0}));
    EXPECT_EQ(stops, hasAsk ? 1 : 0);
    EXPECT_EQ(asked, hasAsk ? std::vector<std::string>{"Stop the check?"} : std::vector<std::string>{});
  }
}

// A task that ended while its question was open stays ended: neither answer restarts or stops it.
TEST(RestoreSheets, AnAnswerAfterTheTaskEndedLeavesItsState) {
  for (const bool yes : {true, false}) {
    std::vector<int32_t> states;
    int stops = 0;
    bool running = true;
    EXPECT_FALSE(AskStopRunningTask(
        "Stop the check?", [&](int32_t state) { states.push_back(state); }, [&] { ++stops; },
        [&](const std::string&) {
          running = false;  // the task's end arrives while the question is open
          return yes;
        },
        [&] { return running; }));
    EXPECT_EQ(states, std::vector<int32_t>({2})) << yes;
    EXPECT_EQ(stops, 0) << yes;
  }
}

// A page's end posted just before its stop question opened reaches the question's message loop:
// the page's window keeps it until the question is answered, then hands it on once.
TEST(RestoreSheets, AnEndPostedBeforeTheQuestionWaitsForTheAnswer) {
  bool asking = false;
  int ends = 0;
  CPageNoticeWindow window(WM_PAGE_TASK_DONE, [&] { ++ends; }, [&] { return asking; });
  window.Create();
  win::PostMessage(window.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
  asking = true;  // the question opens; its loop pumps the end
  win::PumpWaitingMessages();
  EXPECT_EQ(ends, 0);
  window.ReleaseHeld();  // still asking: nothing yet
  asking = false;        // answered
  window.ReleaseHeld();
  EXPECT_EQ(ends, 0) << "handed on from the loop, after what the answer does";
  win::PumpWaitingMessages();
  EXPECT_EQ(ends, 1);
  window.ReleaseHeld();
  win::PumpWaitingMessages();
  EXPECT_EQ(ends, 1) << "an end is handed on once";
  // Without a question the end goes through at once.
  win::PostMessage(window.m_hWnd, WM_PAGE_TASK_DONE, 0, 0);
  win::PumpWaitingMessages();
  EXPECT_EQ(ends, 2);
}

}  // namespace
