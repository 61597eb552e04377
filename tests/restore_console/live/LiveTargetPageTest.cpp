// The export into one live store without a display and without a mail server: the form each
// opening mode gives the target page, the run's mode from the user's choices, every refusal of
// Next per way and kind, the enabling rule, the profile list with its default, a logon that fails
// on its thread and the stop question during it; the wizard's openers, titles and close rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/outlook/profiles/ProfileStore.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/FakeStatusPage.h"
#include "tests/restore_console/live/LiveTargetPageWorld.h"

namespace {

using namespace restore;
using live_page_test::RecordingView;
using live_page_test::WaitForLogonEnd;
using testing::HasSubstr;

// Every test gets its own recording view and page, so choices and recorded messages don't pass
// from one test to the next. Within a test the same page object is driven through many rows, and
// that is why the loops reset whatever the previous row left behind.
class LiveTargetPage : public rdo_test::RdoTest {
 protected:
  // Profiles in this test's own profile store; `defaultName` empty: none is the default.
  void SetProfiles(const std::vector<std::string>& names, const std::string& defaultName) {
    profiles::ProfileStore store;
    std::string error;
    // The callback works on the store's list in place and returns true to accept the change. A
    // failed ASSERT in a helper ends only the helper, so the calling test would run on with the
    // old profiles.
    ASSERT_TRUE(store.Change(
        [&](profiles::ProfileList& list, std::string&) {
          // The list is replaced, not extended, so a test can call this several times and each
          // call leaves exactly the given names.
          list.profiles.clear();
          for (const std::string& name : names) {
            profiles::Profile profile;
            // The id uses the list size before the push, which keeps ids distinct within one list:
            // the first profile gets {00000}, the second {00001}.
            profile.id = "{0000" + std::to_string(list.profiles.size()) + "}";
            profile.name = name;
            list.profiles.push_back(profile);
          }
          list.defaultName = defaultName;
          return true;
        },
        error))
        << error;
  }

  // The view must stay declared before the page. The page is constructed over it, and members are
  // destroyed in reverse order, so the view outlives the page.
  RecordingView view;
  CExportInLiveExchangeTargetPage page{view};
};

// First the form for each opening mode, then the mode computed back from the choices. In the forms
// the store index counts from the first mode of its kind: mode 3 gives Exchange with store 2 (3 -
// 1), mode 6 gives Office 365 with store 2 (6 - 4).
TEST_F(LiveTargetPage, TheOpeningModeSetsTheFormAndTheChoicesGiveTheRunsMode) {
  const struct {
    int32_t sheetMode;
    int32_t kind;
    int store;
    const char* firstStore;
    const char* profileRadio;
    const char* mailboxRadio;
  } forms[] = {
      {1, kLiveKindExchange, 0, "Live Exchange Mailbox Store", "Migrate to default store (Microsoft Exchange online profile)",
       "Migrate to selected mailbox (Live Exchange)"},
      {2, kLiveKindExchange, 1, "Live Exchange Mailbox Store", "Migrate to default store (Microsoft Exchange online profile)",
       "Migrate to selected mailbox (Live Exchange)"},
      {3, kLiveKindExchange, 2, "Live Exchange Mailbox Store", "Migrate to default store (Microsoft Exchange online profile)",
       "Migrate to selected mailbox (Live Exchange)"},
      {4, kLiveKindOffice365, 0, "Office 365 Mailbox Store", "Migrate to default store (Office 365 online profile)",
       "Migrate to selected mailbox (Office 365 Mailbox)"},
      {6, kLiveKindOffice365, 2, "Office 365 Mailbox Store", "Migrate to default store (Office 365 online profile)",
       "Migrate to selected mailbox (Office 365 Mailbox)"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.sheetMode);
    page.OnInitDialog(f.sheetMode);
    EXPECT_EQ(page.targetKind, f.kind);
    EXPECT_EQ(page.storeKind, f.store);
    // The names are listed in the order of the store index, so index 0 is the mailbox, 1 the
    // public folders and 2 the archive. The two checks after the loop pin the other positions.
    EXPECT_EQ(LiveStoreNames(page.targetKind).front(), f.firstStore);
    EXPECT_EQ(page.profileRadioText, f.profileRadio);
    EXPECT_EQ(page.mailboxRadioText, f.mailboxRadio);
    // The mailbox way is preselected whatever the opening mode, so a profile is used only when the
    // user picks it.
    EXPECT_EQ(page.way, kLiveWayMailbox);
  }
  EXPECT_EQ(LiveStoreNames(kLiveKindOffice365)[2], "Office 365 Archive mailbox Store");
  EXPECT_EQ(LiveStoreNames(kLiveKindExchange)[1], "Live Exchange Public Folder Store");

  // A profile always gives the Exchange side, also in a wizard opened for Office 365; another
  // store kind than the command's is taken as chosen.
  const struct {
    // The mode is the store index plus 1 on the Exchange side and plus 4 for an Office 365
    // mailbox: store 2 gives 3 or 6. A profile with the Office 365 kind and store 1 therefore
    // gives 2, not 5. A value out of range in any of the three, such as store -1, kind 7 or way 5,
    // falls back to mode 1.
    int32_t way, kind;
    int store;
    int32_t mode;
  } modes[] = {
      {kLiveWayProfile, kLiveKindExchange, 0, 1}, {kLiveWayProfile, kLiveKindOffice365, 1, 2},
      {kLiveWayProfile, kLiveKindOffice365, 2, 3}, {kLiveWayMailbox, kLiveKindExchange, 1, 2},
      {kLiveWayMailbox, kLiveKindOffice365, 0, 4}, {kLiveWayMailbox, kLiveKindOffice365, 1, 5},
      {kLiveWayMailbox, kLiveKindOffice365, 2, 6}, {kLiveWayMailbox, kLiveKindOffice365, -1, 1},
      {kLiveWayMailbox, 7, 1, 1},                  {5, kLiveKindExchange, 2, 1},
  };
  for (const auto& m : modes)
    EXPECT_EQ(ComputeLiveExportMode(m.way, m.kind, m.store), m.mode) << m.way << " " << m.kind << " " << m.store;
}

TEST_F(LiveTargetPage, NextRefusesTheFirstMissingEntryOfEachWayAndKind) {
  struct Case {
    int32_t way, kind;
    std::string profile, user, password, exchange, mailbox;
    int32_t hosted;
    std::string hostedPassword;
    const char* refusal;  // null: accepted
  };
  // Several rows fill in entries of a way or kind that isn't chosen, to show that these neither
  // help nor hinder. The first row has a user, server and mailbox but still fails for its missing
  // profile. An unhosted mailbox may be a plain "anna", while the hosted box demands an address
  // and a password.
  const Case cases[] = {
      {kLiveWayProfile, kLiveKindExchange, "", "u@x", "p", "EX", "m", 0, "", kLiveNoProfileHint},  // none is listed
      {kLiveWayProfile, kLiveKindOffice365, "Outlook", "", "", "", "", 0, "", nullptr},
      {kLiveWayMailbox, kLiveKindOffice365, "Outlook", "", "p", "EX", "m", 0, "", kEnterOffice365User},
      {kLiveWayMailbox, kLiveKindOffice365, "", "admin", "", "", "", 0, "", kEnterOffice365UserLike},
      {kLiveWayMailbox, kLiveKindOffice365, "", "admin@x.test", "", "", "", 0, "", kEnterOffice365Password},
      {kLiveWayMailbox, kLiveKindOffice365, "", "admin@x.test", "p", "", "", 0, "", nullptr},
      {kLiveWayMailbox, kLiveKindExchange, "", "u@x", "p", "", "anna", 0, "", kLiveNoExchange},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "", 0, "", kLiveNoMailbox},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "anna", 0, "", nullptr},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "", 1, "pw", kLiveNoUserEmail},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "anna", 1, "pw", kLiveUserEmailNotAddress},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "anna@x.test", 1, "", kLiveNoHostedPassword},
      {kLiveWayMailbox, kLiveKindExchange, "", "", "", "EX01", "anna@x.test", 1, "pw", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.way << " " << c.kind << " " << (c.refusal ? c.refusal : "accepted"));
    view.messages.clear();
    page.way = c.way;
    page.targetKind = c.kind;
    page.profileText = c.profile;
    page.office365User = c.user;
    page.office365Password = c.password;
    page.exchangeName = c.exchange;
    page.mailboxName = c.mailbox;
    page.hosted = c.hosted;
    page.hostedPassword = c.hostedPassword;
    // With the store fixed at 1, the expected modes are 5 for the Office 365 mailbox rows and 2
    // for all the others.
    page.storeKind = 1;
    // Kept only to compare addresses. It must not be dereferenced after ValidateEntries, which
    // puts another target in its place.
    CLiveMailboxTarget* before = page.GetLiveTarget();
    EXPECT_EQ(page.ValidateEntries(), c.refusal == nullptr);
    EXPECT_EQ(view.messages, c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    // Every Next starts from a fresh target with the mode of the choices.
    EXPECT_NE(page.GetLiveTarget(), before);
    // The mode is set on refused rows too, so a target with a valid mode doesn't mean that the
    // entries were accepted.
    EXPECT_EQ(page.GetLiveTarget()->TargetMode, ComputeLiveExportMode(c.way, c.kind, 1));
    // Validation alone opens no session; that is left to the logon that follows an accepted Next.
    EXPECT_EQ(page.GetLiveTarget()->Session.m_lpDispatch, nullptr);
  }
  // A refused Next starts nothing and leaves the page as it was.
  page.exchangeName.clear();
  view.navigation.clear();
  EXPECT_EQ(page.OnWizardNext(), kRestoreNextStay);
  EXPECT_TRUE(page.IsPageIdle());
  // Navigation is switched off only once a logon really starts. Had a refused Next switched it
  // off, no logon end would come to switch it on again.
  EXPECT_TRUE(view.navigation.empty());
  // The entries are still those of the last accepted row, with just the server name cleared to
  // provoke the refusal.
  EXPECT_EQ(page.mailboxName, "anna@x.test");
}

// The kind decides which group is shown, while the way decides whether that group can be edited.
// The mailbox label follows the hosted box alone: in the second row it asks for the user's email
// although the Exchange group is hidden and the hosted password is disabled.
TEST_F(LiveTargetPage, ControlsFollowTheWayTheKindAndTheHostedBox) {
  const struct {
    int32_t way, kind, hosted;
    bool profile, exchangeShown, exchangeOn, hostedPasswordOn, o365Shown, o365On;
    const char* mailboxLabel;
  } cases[] = {
      {kLiveWayProfile, kLiveKindExchange, 0, true, true, false, false, false, false, kLiveMailboxLabel},
      {kLiveWayProfile, kLiveKindOffice365, 1, true, false, false, false, true, false, kLiveUserEmailLabel},
      {kLiveWayMailbox, kLiveKindOffice365, 0, false, false, false, false, true, true, kLiveMailboxLabel},
      {kLiveWayMailbox, kLiveKindExchange, 0, false, true, true, false, false, false, kLiveMailboxLabel},
      {kLiveWayMailbox, kLiveKindExchange, 1, false, true, true, true, false, false, kLiveUserEmailLabel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.way << " " << c.kind << " " << c.hosted);
    page.way = c.way;
    page.targetKind = c.kind;
    page.hosted = c.hosted;
    const LiveTargetControls controls = page.Controls();
    EXPECT_EQ(controls.profileEnabled, c.profile);
    EXPECT_EQ(controls.targetKindEnabled, !c.profile);
    EXPECT_EQ(controls.exchangeShown, c.exchangeShown);
    EXPECT_EQ(controls.exchangeEnabled, c.exchangeOn);
    EXPECT_EQ(controls.hostedPasswordEnabled, c.hostedPasswordOn);
    EXPECT_EQ(controls.office365Shown, c.o365Shown);
    EXPECT_EQ(controls.office365Enabled, c.o365On);
    EXPECT_TRUE(controls.storeEnabled);
    EXPECT_EQ(controls.mailboxLabel, c.mailboxLabel);
  }
  // The hosted box empties the mailbox field both ways.
  for (bool checked : {true, false}) {
    // Filled again before each click, so the unchecking round also has something to empty.
    page.mailboxName = "anna";
    page.OnHostedClicked(checked);
    EXPECT_EQ(page.hosted, checked ? 1 : 0);
    EXPECT_EQ(page.mailboxName, "");
  }
}

// The page shows the store's list as of the last read, so each change of the store is followed by
// an activation or a refresh before the checks.
TEST_F(LiveTargetPage, TheProfileListSelectsTheDefaultByItsExactName) {
  SetProfiles({"Outlook", "Restore", "Archive"}, "Restore");
  page.OnSetActive();
  EXPECT_EQ(page.profileNames, (std::vector<std::string>{"Outlook", "Restore", "Archive"}));
  EXPECT_EQ(page.profileIndex, 1);
  EXPECT_EQ(page.profileText, "Restore");

  // The default is compared exactly: a name in other letter case is no default, and the first
  // entry is taken.
  SetProfiles({"Outlook", "Restore"}, "restore");
  // Leaving and entering the page again must show the new list: three names before, two now. The
  // selection moves from index 1 to the first entry.
  page.OnWizardBack();
  page.OnSetActive();
  EXPECT_EQ(page.profileNames, (std::vector<std::string>{"Outlook", "Restore"}));
  EXPECT_EQ(page.profileText, "Outlook");

  // With no profile at all the page says which way is left, on the page and on Next.
  EXPECT_EQ(page.NoProfileHint(), "");
  SetProfiles({}, "");
  // Refresh reads the list again without leaving the page. An empty list gives index -1, so the
  // index needs a check before it is used on the names.
  page.OnRefresh();
  EXPECT_TRUE(page.profileNames.empty());
  EXPECT_EQ(page.profileIndex, -1);
  EXPECT_EQ(page.NoProfileHint(), kLiveNoProfileHint);
  page.way = kLiveWayProfile;
  EXPECT_EQ(page.OnWizardNext(), kRestoreNextStay);
  EXPECT_EQ(view.messages, std::vector<std::string>{kLiveNoProfileHint});

  std::string name = "unchanged";
  // In the profile way the call returns 1 and overwrites the name, here with an empty one because
  // nothing is selected. In the mailbox way it returns 0 and leaves the caller's string alone, so
  // callers must look at the result before they use the name.
  EXPECT_EQ(page.GetExportProfileName(name), 1);
  EXPECT_EQ(name, "");
  page.way = kLiveWayMailbox;
  name = "unchanged";
  EXPECT_EQ(page.GetExportProfileName(name), 0);
  EXPECT_EQ(name, "unchanged");
}

// A logon to a named Exchange server without a sign-in program fails at once, on the page's
// thread, with the session's reason.
void PrepareFailingLogon(CExportInLiveExchangeTargetPage& page) {
  // Both the server and the mailbox must be filled, or Next would refuse before any thread starts.
  page.way = kLiveWayMailbox;
  page.targetKind = kLiveKindExchange;
  page.exchangeName = "EXCH01";
  page.mailboxName = "anna@x.test";
  // With the hosted box on, Next would also demand a hosted password.
  page.hosted = 0;
}

TEST_F(LiveTargetPage, AFailedLogonSaysWhyAndLeavesThePageEditing) {
  PrepareFailingLogon(page);
  EXPECT_EQ(page.OnWizardNext(), kRestoreNextStay);
  // This can't race with a quick failure. The thread posts its end to this thread, and the page
  // stays busy until WaitForLogonEnd handles that message.
  EXPECT_FALSE(page.IsPageIdle());
  EXPECT_EQ(page.GetPageTaskState(), kPageTaskRunning);
  EXPECT_FALSE(page.IsStopped());
  // A second Next while the logon runs starts nothing.
  EXPECT_EQ(page.OnWizardNext(), kRestoreNextStay);
  WaitForLogonEnd(page);
  // Off once at the start and on once at the end. A second logon started by the repeated Next
  // would have added another pair.
  EXPECT_EQ(view.navigation, (std::vector<bool>{false, true}));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_THAT(view.messages[0], HasSubstr("No sign-in program is set for the mailbox anna@x.test"));
  EXPECT_EQ(page.GetLogonResult(), 0);
  EXPECT_EQ(page.GetPageTaskState(), kPageTaskAtRest);
  // IsStopped is true for a page at rest after a plain failure too, so it doesn't by itself mean
  // that the user stopped the logon.
  EXPECT_TRUE(page.IsStopped());
  EXPECT_EQ(page.ProgressLine().Get(), "");
  EXPECT_EQ(view.statusActivations, 0);
  EXPECT_EQ(page.exchangeName, "EXCH01");
}

TEST_F(LiveTargetPage, TheStopQuestionDuringALogonHoldsItsEndAndYesDiscardsItsResult) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    view.messages.clear();
    PrepareFailingLogon(page);
    ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
    int greyed = 0;
    std::vector<std::string> questions;
    // The question callback runs inside this call, between the page being paused and the answer
    // taking effect, so the checks in it see the paused state.
    const bool closes = CanCloseLiveWizard(
        kLivePageTarget, &page, [&] { ++greyed; }, nullptr, [&](const std::string& question) {
          questions.push_back(question);
          // While the question is open the page holds the logon's end, whatever the logon did.
          EXPECT_EQ(page.GetPageTaskState(), kPageTaskPaused);
          // Delivers the logon's end if it has already been posted. The page must stay busy either
          // way, so the check holds however fast the thread was.
          win::PumpWaitingMessages();
          EXPECT_FALSE(page.IsPageIdle());
          return yes;
        });
    EXPECT_FALSE(closes) << "the wizard never closes on the question";
    EXPECT_EQ(questions, std::vector<std::string>{"Would you like to stop the process?"});
    EXPECT_EQ(greyed, yes ? 1 : 0);
    EXPECT_EQ(page.IsStopped(), yes);
    // Yes puts the state at rest at once, while No resumes the running state. The outcome is
    // reported later, so the messages are read only after WaitForLogonEnd.
    EXPECT_EQ(page.GetPageTaskState(), yes ? kPageTaskAtRest : kPageTaskRunning);
    WaitForLogonEnd(page);
    // Exactly one message in both rounds: after Yes the stop text takes the place of the failure's
    // reason and isn't shown in addition to it.
    ASSERT_EQ(view.messages.size(), 1u);
    if (yes) {
      EXPECT_EQ(view.messages[0], kLiveStopped);
    } else {
      EXPECT_THAT(view.messages[0], HasSubstr("No sign-in program"));
    }
    // Idle again: Cancel closes at once.
    EXPECT_TRUE(CanCloseLiveWizard(kLivePageTarget, &page, nullptr, nullptr, nullptr));
  }
}

using restore_test::FakeStatusPage;

// The title follows the mode, not the caption: the three Office 365 commands share one caption but
// give three titles.
TEST(LiveExportSheet, OpenersTitlesAndTheCloseRuleOfTheOtherPages) {
  const struct {
    int command;
    const char* caption;
    int32_t mode;
    const char* title;
  } openers[] = {
      {32886, "Export In Live Exchange", 1, "Export Items to Live Exchange Mailbox"},
      {32887, "Export In Live Exchange Public Folde", 2, "Export Items to Live Exchange Public Folder"},
      {32888, "Export In Live Exchange Archive", 3, "Export Items to Live Exchange Archive Mailbox"},
      {32910, "Export In Office 365", 4, "Export Items to Office 365 Mailbox"},
      {32911, "Export In Office 365", 5, "Export Items to Office 365 Public Folder"},
      {32912, "Export In Office 365", 6, "Export Items to Office 365 Archive Mailbox"},
  };
  for (const auto& o : openers) {
    const LiveWizardOpener opener = FindLiveWizardOpener(o.command);
    ASSERT_NE(opener.caption, nullptr) << o.command;
    EXPECT_STREQ(opener.caption, o.caption);
    EXPECT_EQ(opener.mode, o.mode);
    EXPECT_EQ(LiveExportSheetTitle(opener.mode, opener.caption), o.title);
  }
  // A null caption is the sign that a command opens no wizard, so callers test it before using the
  // mode.
  for (int other : {32889, 32890, 32913, 0}) EXPECT_EQ(FindLiveWizardOpener(other).caption, nullptr) << other;
  // Modes outside 1 to 6 have no title of their own, and the sheet shows the caption instead.
  for (int32_t mode : {0, 7, -1}) EXPECT_EQ(LiveExportSheetTitle(mode, "Export In Office 365"), "Export In Office 365");

  // The source and filter pages close at once; the status page asks while its run goes on.
  int asked = 0;
  // Builds a question callback with a fixed answer. The answer is captured by value because the
  // parameter is gone once the lambda returns, while the counter is shared by reference across all
  // callbacks.
  const auto ask = [&](bool answer) {
    return [&asked, answer](const std::string&) {
      ++asked;
      return answer;
    };
  };
  FakeStatusPage status;
  EXPECT_TRUE(CanCloseLiveWizard(kLivePageSource, nullptr, nullptr, &status, ask(true)));
  EXPECT_TRUE(CanCloseLiveWizard(kLivePageFilter, nullptr, nullptr, &status, ask(true)));
  // An index of -1, which stands for none of the pages, closes like the source and filter pages.
  EXPECT_TRUE(CanCloseLiveWizard(-1, nullptr, nullptr, &status, ask(true)));
  EXPECT_EQ(asked, 0);
  // Neither answer closes the wizard while the run goes on. Yes only asks the run to stop, and
  // closing takes another attempt once it has ended.
  EXPECT_FALSE(CanCloseLiveWizard(kLivePageStatus, nullptr, nullptr, &status, ask(false)));
  EXPECT_FALSE(CanCloseLiveWizard(kLivePageStatus, nullptr, nullptr, &status, ask(true)));
  // Each question adds two states: 2 before the answer, then 0 after No or 1 after Yes. The No
  // comes first here, which gives 2, 0, 2, 1 and a single stop.
  EXPECT_EQ(status.states, (std::vector<int>{2, 0, 2, 1}));
  EXPECT_EQ(status.stops, 1);
  status.complete = 1;
  EXPECT_TRUE(CanCloseLiveWizard(kLivePageStatus, nullptr, nullptr, &status, ask(true)));
  // Still the two questions from the running state: once the run is complete, closing succeeds
  // without asking.
  EXPECT_EQ(asked, 2);
}

}  // namespace
