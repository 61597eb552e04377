/*
 * Drives the wizard and tabbed sheet controllers without any window, using pages that write their
 * calls to a shared log. A page posts button flags when it becomes active, the controller turns
 * them into button states, and the tests read those states, the active index, the result and the
 * log. Start has to come before any move. Moves are refused by returning false, which leaves the
 * active page as it was.
 */
#include "platform/ui/logic/PropertySheet.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

TEST(WizardButtons, FlagsToStates) {
  // Without a finish flag Next is shown, and enabled only if its own flag is set. Either finish
  // flag puts Finish in the place of Next. With both finish flags given, the enabling one wins.
  struct Case {
    uint32_t flags;
    bool back, nextShown, nextEnabled, finishShown, finishEnabled;
  } cases[] = {
      {PSWIZB_NEXT, false, true, true, false, false},
      {PSWIZB_BACK | PSWIZB_NEXT, true, true, true, false, false},
      {PSWIZB_BACK, true, true, false, false, false},
      {PSWIZB_BACK | PSWIZB_FINISH, true, false, false, true, true},
      {PSWIZB_DISABLEDFINISH, false, false, false, true, false},
      {PSWIZB_FINISH | PSWIZB_DISABLEDFINISH, false, false, false, true, true},
  };
  for (const auto& c : cases) {
    // Starting from fresh default states keeps a case from inheriting buttons of the one before.
    WizardButtonStates s = ApplyWizardButtons(WizardButtonStates{}, c.flags);
    EXPECT_EQ(s.backEnabled, c.back) << c.flags;
    EXPECT_EQ(s.nextShown, c.nextShown) << c.flags;
    EXPECT_EQ(s.nextEnabled, c.nextEnabled) << c.flags;
    EXPECT_EQ(s.finishShown, c.finishShown) << c.flags;
    EXPECT_EQ(s.finishEnabled, c.finishEnabled) << c.flags;
  }
}

// A page that records its calls and posts buttons as the create-job pages do.
struct Page : IPropertyPage {
  WizardController* wizard = nullptr;
  std::string name;
  std::vector<std::string>* log = nullptr;
  // Zero posts nothing; otherwise the flags go to the wizard from inside OnSetActive, while the
  // controller is still carrying out the move.
  uint32_t postOnActive = 0;
  WizardMove next = WizardMove::Next();
  bool finish = true;
  bool apply = true;
  void OnCreate() override { log->push_back(name + ":create"); }
  void OnSetActive() override {
    log->push_back(name + ":active");
    if (postOnActive) wizard->PostWizardButtons(postOnActive);
  }
  WizardMove OnWizardNext() override {
    // Logged before the answer is given, so a refused Next leaves its entry too.
    log->push_back(name + ":next");
    return next;
  }
  // Leaves no log entry, so the expected logs never mention a finish.
  bool OnWizardFinish() override { return finish; }
  bool OnApply() override {
    log->push_back(name + ":apply");
    return apply;
  }
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pages keep raw pointers to the fixture's wizard and log, and the wizard gets pointers to the
    // pages, so all of them live side by side as members.
    for (int i = 0; i < 3; ++i) {
      pages[i].wizard = &wizard;
      pages[i].name = "p" + std::to_string(i);
      pages[i].log = &log;
      wizard.AddPage(&pages[i]);
    }
    // The first page offers no Back and the last offers Finish instead of Next. Tests that expect
    // a refused Next on page 2 rely on this.
    pages[0].postOnActive = PSWIZB_NEXT;
    pages[1].postOnActive = PSWIZB_BACK | PSWIZB_NEXT;
    pages[2].postOnActive = PSWIZB_BACK | PSWIZB_FINISH;
  }
  WizardController wizard;
  Page pages[3];
  std::vector<std::string> log;
};

TEST_F(WizardTest, PagesAreMadeOnceAndButtonsFollowThePostedRequests) {
  int told = 0;
  wizard.SetListener([&] { ++told; });
  wizard.Start();
  EXPECT_FALSE(wizard.GetButtons().backEnabled);
  EXPECT_FALSE(wizard.IsPageCreated(1));
  // The number of notifications is left open; what counts is that the listener hears of the start
  // at all.
  EXPECT_GT(told, 0);
  EXPECT_FALSE(wizard.Back());
  ASSERT_TRUE(wizard.Next());
  ASSERT_TRUE(wizard.Next());
  EXPECT_EQ(wizard.GetActiveIndex(), 2);
  EXPECT_TRUE(wizard.GetButtons().finishShown);
  EXPECT_FALSE(wizard.GetButtons().nextShown);
  EXPECT_FALSE(wizard.Next());  // Next is not there on the last page
  ASSERT_TRUE(wizard.Back());
  ASSERT_TRUE(wizard.Next());
  // Going back logs just the activation: the page being left is not asked. On the second visit p2
  // is activated without another create, so a page keeps its state between visits.
  EXPECT_EQ(log, (std::vector<std::string>{"p0:create", "p0:active", "p0:next", "p1:create", "p1:active", "p1:next",
                                           "p2:create", "p2:active", "p1:active", "p1:next", "p2:active"}));
  EXPECT_TRUE(wizard.Finish());
  EXPECT_EQ(wizard.GetResult(), SheetResult::Finished);
  EXPECT_FALSE(wizard.Cancel());  // over
}

TEST_F(WizardTest, ARefusingPageStaysAndANamedPageIsJumpedTo) {
  wizard.Start();
  // The answer is read at the time of the call, so changing the field between two calls to Next
  // changes what the same page does.
  pages[0].next = WizardMove::Refuse();
  EXPECT_FALSE(wizard.Next());
  EXPECT_EQ(wizard.GetActiveIndex(), 0);
  pages[0].next = WizardMove::Page(2);
  EXPECT_TRUE(wizard.Next());
  EXPECT_EQ(wizard.GetActiveIndex(), 2);
  // Jumping from 0 to 2 does not create the page passed over. It is made on its first activation,
  // further down.
  EXPECT_FALSE(wizard.IsPageCreated(1));
  pages[2].finish = false;
  EXPECT_FALSE(wizard.Finish());
  // A refused finish leaves the sheet running, which is why the moves below still work.
  EXPECT_EQ(wizard.GetResult(), SheetResult::Running);
  // A page's own handler moves on without Next: the page is made and activated, its posted
  // buttons applied; the page itself and a place outside the wizard are no move.
  log.clear();
  EXPECT_TRUE(wizard.SetActivePage(1));
  EXPECT_EQ(wizard.GetActiveIndex(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"p1:create", "p1:active"}));
  EXPECT_TRUE(wizard.GetButtons().backEnabled);
  EXPECT_FALSE(wizard.SetActivePage(1));
  EXPECT_FALSE(wizard.SetActivePage(3));
}

TEST_F(WizardTest, APageWhoseTaskEndedMovesTheWizardItself) {
  wizard.Start();
  // Next stayed while the page's task ran; its end shows the page it chose, buttons and all.
  pages[0].next = WizardMove::Refuse();
  EXPECT_FALSE(wizard.Next());
  ASSERT_TRUE(wizard.SetActivePage(2));
  EXPECT_EQ(wizard.GetActiveIndex(), 2);
  EXPECT_TRUE(wizard.GetButtons().finishShown);
  EXPECT_FALSE(wizard.SetActivePage(2));  // already there
  EXPECT_FALSE(wizard.SetActivePage(3));  // no such page
  ASSERT_TRUE(wizard.SetActivePage(1));
  EXPECT_EQ(log.back(), "p1:active");
  EXPECT_TRUE(wizard.Cancel());
  // Cancel has set the result, and from then on even a valid index is refused.
  EXPECT_FALSE(wizard.SetActivePage(0)) << "a wizard that ended moves no more";
}

TEST_F(WizardTest, PostedRequestsOutsideAStepWaitForTheFlush) {
  wizard.Start();
  int hooks = 0;
  // The hook tells the owner that something is waiting. Posting outside a step calls it once and
  // changes no button until FlushPosted runs; posts made by a page during Start or Next need no
  // flush here.
  wizard.SetPostHook([&] { ++hooks; });
  wizard.PostWizardButtons(PSWIZB_DISABLEDFINISH);
  EXPECT_EQ(hooks, 1);
  EXPECT_TRUE(wizard.GetButtons().nextShown);  // not yet
  wizard.FlushPosted();
  EXPECT_TRUE(wizard.GetButtons().finishShown);
  EXPECT_FALSE(wizard.GetButtons().finishEnabled);
  // The page itself would agree, as its finish field is still true. The refusal comes from the
  // disabled button.
  EXPECT_FALSE(wizard.Finish());
}

TEST_F(WizardTest, StopAndCloseDuringARunAsTheStatusPagesUseThem) {
  wizard.Start();
  int questions = 0;
  bool answerYes = false;
  // Returning false keeps the sheet open. The counter shows whether the question was put at all,
  // which the return value of Cancel alone cannot tell.
  wizard.SetCancelHandler([&] {
    ++questions;
    return answerYes;
  });
  wizard.SetCancelText("Stop");
  EXPECT_EQ(wizard.GetButtons().cancelText, "Stop");
  EXPECT_FALSE(wizard.Cancel());  // "No"
  EXPECT_FALSE(wizard.Close());   // the close box asks the same question
  EXPECT_EQ(questions, 2);
  // Stopping: Cancel disabled and the close command greyed; nothing closes the sheet.
  wizard.SetCancelText("Cancel");
  wizard.EnableCancel(false);
  wizard.EnableClose(false);
  // The handler would now agree, so the two refusals below and the unchanged count show that a
  // disabled command never reaches it.
  answerYes = true;
  EXPECT_FALSE(wizard.Cancel());
  EXPECT_FALSE(wizard.Close());
  EXPECT_EQ(questions, 2);
  // Finished: the close command closes at once.
  wizard.SetCloseHandler([] { return true; });
  wizard.EnableClose(true);
  // Cancel is still disabled at this point; enabling the close command is enough. The result is
  // Cancelled, as a closed sheet has no result of its own here.
  EXPECT_TRUE(wizard.Close());
  EXPECT_EQ(wizard.GetResult(), SheetResult::Cancelled);
}

TEST_F(WizardTest, TabbedSheetAsksOnlyThePagesThatWereShown) {
  // The fixture's pages serve a second controller here. When activated they still post to the
  // fixture's wizard, which is never started and whose buttons this test does not read.
  SheetController sheet;
  for (auto& p : pages) sheet.AddPage(&p);
  sheet.Start();
  EXPECT_TRUE(sheet.IsPageCreated(0));
  EXPECT_FALSE(sheet.IsPageCreated(2));
  ASSERT_TRUE(sheet.SetActivePage(2));
  pages[2].apply = false;
  log.clear();
  sheet.SetActivePage(0);
  EXPECT_FALSE(sheet.Ok());
  EXPECT_EQ(sheet.GetActiveIndex(), 2);  // the refusing page is shown
  // Ok asks the pages in index order: p0 agrees, p1 was never created and is skipped, p2 refuses.
  // The sheet then activates p2 so that the user sees where the refusal came from.
  EXPECT_EQ(log, (std::vector<std::string>{"p0:active", "p0:apply", "p2:apply", "p2:active"}));
  pages[2].apply = true;
  EXPECT_TRUE(sheet.Ok());
  EXPECT_EQ(sheet.GetResult(), SheetResult::Ok);
}

}  // namespace
