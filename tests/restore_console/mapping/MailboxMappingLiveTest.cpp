// The mapping page's validation through a live target logged on with the administrator's rights
// to the private Dovecot that ./test.sh starts: mailboxes of the server open and read "Valid
// Mailbox" (each the very record it was paired with, also where two share a display name), one
// the server does not have fails with its reason; and a validation stopped after its first row
// leaves the rows after it unvisited, with their pairing. Skipped when QV_IMAP_PORT is not set.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"
#include "tests/support/MailUsers.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/mapping/MappingTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using namespace restore;
using namespace mapping_test;
using testing_support::Env;

constexpr ui::Rgb kFailedColour = ui::RGB(172, 25, 61);
constexpr ui::Rgb kCompletedColour = ui::RGB(25, 150, 27);

class MailboxMappingLive : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corpus::Manifest manifest;
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest, error)) << error;
    // Two users of the corpus, whose mailboxes the administrator may open.
    for (const std::string& user : manifest.users) {
      if (users_.size() < 2 && user.rfind("bulk@", 0) != 0) users_.push_back(user);
    }
    ASSERT_EQ(users_.size(), 2u);
    win::SettingsFile settings(imap::kAccountSettingsKey);
    for (const std::string& section : {std::string("@qv.test"), Env("QV_IMAP_ADMIN")}) {
      settings.WriteString(section, "Server", "127.0.0.1");
      settings.WriteString(section, "Port", Env("QV_IMAP_PORT"));
      settings.WriteString(section, "Security", "none");
    }
    ASSERT_TRUE(live_.LogonHostedMailbox(Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error, 0)) << error;
    live_.SetLiveTargetOption(kMailboxListFromProfile);
  }

  // A page over one PST file per user and one for a mailbox the server does not have, each
  // paired by its address with its record of the target list. The two users' mailboxes show the
  // same display name, as mailboxes of one name do in a large directory.
  // Others: mailboxes the administrator cannot write into, each under its own name.
  std::unique_ptr<PageRig> MakeRig(const std::vector<std::string>& others = {"nobody@qv.test"}) {
    std::vector<std::string> files;
    std::vector<std::shared_ptr<ST_MAILBOX_DETAIL>> mailboxes;
    std::vector<std::string> all = {users_[0], users_[1]};
    all.insert(all.end(), others.begin(), others.end());
    for (const std::string& user : all) {
      files.push_back("Mailbox - " + user);
      const bool other = std::find(others.begin(), others.end(), user) != others.end();
      mailboxes.push_back(Mailbox(other ? user : "Team Mailbox", user));
    }
    auto rig = std::make_unique<PageRig>(files, files);
    rig->target.list->push_back(Entry(live_.GetLiveSessionIdentity(), std::move(mailboxes)));
    rig->target.current = rig->target.list->front().get();
    rig->target.live = &live_;
    rig->page.OnSetActive();
    rig->view.answers = {true};
    return rig;
  }

  static ui::OptionalRgb Colour(PageRig& rig, const std::string& source) {
    ui::Cell cell;
    rig.Model().GetCell(rig.Row(source), kColMapValidation, cell);
    return cell.background;
  }

  std::vector<std::string> users_;
  CLiveMailboxTarget live_;
};

TEST_F(MailboxMappingLive, ValidationOpensEveryPairedMailboxAndNamesTheOnesThatFail) {
  // A mailbox the administrator was never given full access to opens, but takes nothing.
  // No other test grants the administrator full access to every mailbox meanwhile, this user
  // included (MailUsers.h).
  const testing_support::ServerRightsLock rightsStayAsGranted;
  const testing_support::TestMailUser refusing = testing_support::AddTestMailUser("mapping-norights");
  auto rig = MakeRig({"nobody@qv.test", refusing.address});
  rig->page.OnValidateTarget();
  ASSERT_TRUE(rig->page.IsValidating());
  ASSERT_EQ(win::WaitForEvent(rig->page.ValidationEndedEvent(), 60000, true), win::WAIT_OBJECT_0);
  EXPECT_EQ(rig->view.messages, std::vector<std::string>{kMappingValidationDone});
  for (const std::string& user : users_) {
    SCOPED_TRACE(user);
    const std::string source = "Mailbox - " + user;
    EXPECT_EQ(rig->Validation(source), kMappingValidMailbox);
    EXPECT_EQ(Colour(*rig, source), kCompletedColour);
    ASSERT_TRUE(rig->page.Grid().HasTarget(rig->Row(source)));
    EXPECT_EQ(rig->page.Grid().GetTarget(rig->Row(source))->strEmailAddress, user);
  }
  const std::string missing = "Mailbox - nobody@qv.test";
  EXPECT_NE(rig->Validation(missing), "");
  EXPECT_NE(rig->Validation(missing), kMappingValidMailbox);
  EXPECT_EQ(Colour(*rig, missing), kFailedColour);
  EXPECT_FALSE(rig->page.Grid().HasTarget(rig->Row(missing)));
  const std::string refused = "Mailbox - " + refusing.address;
  EXPECT_EQ(rig->Validation(refused).rfind(kMappingRefusedMailbox, 0), 0u) << rig->Validation(refused);
  EXPECT_NE(rig->Validation(refused).find("doesn't exist: INBOX"), std::string::npos)
      << "the server's answer is not named: " << rig->Validation(refused);
  EXPECT_EQ(Colour(*rig, refused), kFailedColour);
  EXPECT_FALSE(rig->page.Grid().HasTarget(rig->Row(refused)));
  EXPECT_EQ(live_.SelectedMailbox, nullptr);  // the failed one is not left chosen
  // The failed row is found again in the list at Next: every row holds a target, so no question.
  const std::string reason = rig->Validation(missing);
  rig->view.answers = {};
  EXPECT_EQ(rig->page.OnWizardNext().kind, ui::WizardMove::Default);
  EXPECT_EQ(rig->Validation(missing), reason == kMappingInvalidMailbox ? kMappingFoundInList : reason);
  EXPECT_EQ(rig->view.questions, std::vector<std::string>{kMappingValidateQuestion});
}

// The user presses Cancel once the first row is valid: the wizard pauses the validation while it
// asks, and Yes stops it before the next row.
TEST_F(MailboxMappingLive, AStoppedValidationLeavesTheRowsAfterItUnvisited) {
  auto rig = MakeRig();
  const std::string first = "Mailbox - " + users_[0];
  win::CEvent paused(true);
  rig->Model().SetChangeListener([&] {
    if (!paused.IsSet() && rig->Validation(first) == kMappingValidMailbox) {
      rig->page.SetValidationState(kValidationPaused);
      paused.SetEvent();
    }
  });
  rig->page.OnValidateTarget();
  ASSERT_EQ(win::WaitForEvent(paused, 60000, true), win::WAIT_OBJECT_0);
  EXPECT_TRUE(rig->page.IsValidating());
  rig->page.SetValidationState(kValidationIdle);
  rig->page.OnValidationStopConfirmed();
  ASSERT_EQ(win::WaitForEvent(rig->page.ValidationEndedEvent(), 60000, true), win::WAIT_OBJECT_0);
  rig->Model().SetChangeListener(nullptr);
  EXPECT_EQ(rig->view.messages, std::vector<std::string>{kMappingValidationStopped});
  EXPECT_EQ(rig->Validation(first), kMappingValidMailbox);
  EXPECT_TRUE(rig->page.Grid().HasTarget(rig->Row(first)));
  // The rows after it: no text, and the target each was paired with before the validation.
  const std::string second = "Mailbox - " + users_[1];
  for (const std::string& source : {second, std::string("Mailbox - nobody@qv.test")}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(rig->Validation(source), "");
    ASSERT_TRUE(rig->page.Grid().HasTarget(rig->Row(source)));
  }
  EXPECT_EQ(rig->page.Grid().GetTarget(rig->Row(second))->strEmailAddress, users_[1]);
}

// A directory list of two servers: the one named like the logged-on session's identity (in any
// letter case) is chosen first, and the rows pair with its mailboxes.
TEST_F(MailboxMappingLive, TheServerOfTheSessionIsChosenFirst) {
  const std::string identity = live_.GetLiveSessionIdentity();
  ASSERT_FALSE(identity.empty());
  PageRig rig({"Mailbox - " + users_[0]}, {"Mailbox - " + users_[0]});
  rig.target.kind = kTargetListFromDirectory;
  rig.target.serverList = true;
  rig.target.list->push_back(Entry("EXCH-OTHER", {Mailbox(users_[0], "elsewhere@qv.test")}));
  rig.target.list->push_back(Entry(win::ToLower(identity), {Mailbox(users_[0], users_[0])}));
  rig.target.live = &live_;
  rig.page.OnSetActive();
  EXPECT_TRUE(rig.page.serverChoiceShown);
  EXPECT_EQ(rig.page.serverSelection, 1);
  EXPECT_EQ(rig.page.GetCurrentTargetName(), win::ToLower(identity));
  ASSERT_TRUE(rig.page.Grid().HasTarget(rig.Row("Mailbox - " + users_[0])));
  EXPECT_EQ(rig.page.Grid().GetTarget(rig.Row("Mailbox - " + users_[0]))->strEmailAddress, users_[0]);
}

}  // namespace
