// The live-store target page against the private Dovecot that ./test.sh starts: each way of
// reaching the target logs on on the page's thread and moves on to the status page with the
// target logged on in the run's mode; a wrong password says why without showing it; the
// public-folder mapping is offered with the store's top public folders and put into the check
// tree; a stop confirmed during a logon discards even a good logon. Skipped without QV_IMAP_PORT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/win/Settings.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/live/LiveTargetPageWorld.h"
#include "tests/support/OstervalSettings.h"

namespace {

using namespace restore;
using com::Variant;
using live_page_test::RecordingView;
using live_page_test::WaitForLogonEnd;
using testing::HasSubstr;
using testing::IsSupersetOf;
using testing::Not;
using testing_support::Env;

// A user the corpus fills, whose public folders the server shares with every user.
constexpr char kUser[] = "anna@qv.test";

class LiveTargetPageLive : public rdo_test::RdoTest {
 public:  // the table of ways below fills the page through the fixture
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::string address, secret;
    while (users >> address >> secret)
      if (address == kUser) password_ = secret;
    ASSERT_FALSE(password_.empty()) << "no password for " << kUser;
    testing_support::WriteMailAccountSettingsForTestServer();
    win::SettingsFile(imap::kAccountSettingsKey).WriteString("@qv.test", "CaFile", Env("QV_IMAPS_CERT"));
  }

  // A profile whose mailbox service logs the user on with the user's password.
  void MakeProfile(const std::string& name) {
    COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
    COleDispatchDriver profile =
        rdo_test::Call(profiles, rdo::Profiles::Add, {Variant(name), Variant(false), Variant(false), Variant(0)});
    COleDispatchDriver service =
        rdo_test::Call(rdo_test::Get(profile, rdo::Profile::Services), rdo::Services::Add,
                       {Variant(std::string(profiles::kLiveMailboxService)), Variant(std::string(kUser)),
                        Variant(false), Variant(0)});
    COleDispatchDriver bag = rdo_test::Create(rdo::kPropertyBagProgId);
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagProfileUser)), Variant(std::string(kUser))});
    rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password_)});
    rdo_test::Do(service, rdo::Service::Configure,
                 {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});
  }

  void Office365Way(int storeKind, const std::string& password) {
    page.way = kLiveWayMailbox;
    page.targetKind = kLiveKindOffice365;
    page.office365User = kUser;
    page.office365Password = password;
    page.storeKind = storeKind;
  }

  std::string password_;
  RecordingView view;
  CExportInLiveExchangeTargetPage page{view};
};

TEST_F(LiveTargetPageLive, EveryWayLogsOnOnItsThreadAndMovesOnWithTheTargetInTheRunsMode) {
  MakeProfile("Restore");
  const struct {
    const char* name;
    std::function<void(LiveTargetPageLive&)> fill;
    int32_t mode;
    const char* root;
    const char* mailboxName;  // the public-folder mapping's listing names the public root
  } ways[] = {
      {"profile",
       [](LiveTargetPageLive& t) {
         t.page.way = kLiveWayProfile;
         t.page.targetKind = kLiveKindOffice365;  // a profile is the Exchange side whatever the kind
         t.page.OnSetActive();
         t.page.storeKind = 2;
       },
       3, "Top of Information Store", kUser},
      {"Office 365", [](LiveTargetPageLive& t) { t.Office365Way(0, t.password_); }, 4, "Top of Information Store",
       kUser},
      {"hosted Exchange on the typed server over TLS",
       [](LiveTargetPageLive& t) {
         t.page.way = kLiveWayMailbox;
         t.page.targetKind = kLiveKindExchange;
         t.page.exchangeName = "127.0.0.1:" + Env("QV_IMAPS_PORT");
         t.page.hosted = 1;
         t.page.mailboxName = kUser;
         t.page.hostedPassword = t.password_;
         t.page.storeKind = 1;
       },
       2, "All Public Folders", "All Public Folders"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    view.messages.clear();
    view.statusActivations = 0;
    way.fill(*this);
    ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
    WaitForLogonEnd(page);
    EXPECT_EQ(view.messages, std::vector<std::string>{});
    EXPECT_EQ(view.statusActivations, 1);
    EXPECT_FALSE(page.IsReloadPending());
    CLiveMailboxTarget* target = page.GetLiveTarget();
    EXPECT_EQ(target->TargetMode, way.mode);
    EXPECT_EQ(target->MailboxName, way.mailboxName);
    ASSERT_NE(target->TargetRootFolder.m_lpDispatch, nullptr);
    EXPECT_EQ(rdo_test::Text(target->TargetRootFolder, rdo::Folder::Name), way.root);
    EXPECT_EQ(page.ProgressLine().Get(), "");
  }
  std::string profile;
  EXPECT_EQ(page.GetExportProfileName(profile), 0);

  // A wrong password: the session's reason, without the password, and the page stays.
  view.messages.clear();
  view.statusActivations = 0;
  const std::string wrong = "Wrong-" + password_;
  Office365Way(0, wrong);
  ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
  WaitForLogonEnd(page);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_THAT(view.messages[0], HasSubstr("0x80040111"));
  EXPECT_THAT(view.messages[0], Not(HasSubstr(wrong)));
  EXPECT_EQ(view.statusActivations, 0);
  EXPECT_EQ(page.GetLiveTarget()->TargetRootFolder.m_lpDispatch, nullptr);
}

TEST_F(LiveTargetPageLive, APublicFolderTargetOffersTheMappingAndTheTreeTakesItsPairs) {
  // The user maps every source folder onto one of the store's top public folders.
  view.answer = {{kAllFoldersMapping, "Team"}};
  Office365Way(1, password_);
  ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
  WaitForLogonEnd(page);
  EXPECT_EQ(page.GetLiveTarget()->TargetMode, kTargetOffice365PublicFolders);
  EXPECT_EQ(view.mappingsShown, 1);
  EXPECT_EQ(view.offeredSources, std::vector<std::string>{kAllFoldersMapping});
  EXPECT_THAT(view.offeredTargets, IsSupersetOf({"Ankündigungen", "Team"}));
  EXPECT_TRUE(view.tree.mappingOn);
  EXPECT_EQ(view.tree.mappingTargets, std::vector<std::string>{"Team"});
  EXPECT_EQ(view.tree.MapPublicFolderPath("Inbox<<VSFOLDERTag>>2024"), "Team<<VSFOLDERTag>>2024");

  // Each move on starts from no mapping: closed without pairs, and for another store kind.
  const struct {
    int storeKind;
    std::vector<std::pair<std::string, std::string>> answer;
    int shown;
  } again[] = {{1, {}, 2}, {0, {{kAllFoldersMapping, "Team"}}, 2}};
  for (const auto& a : again) {
    view.tree.mappingOn = true;
    view.tree.mappingSources = {"Old"};
    view.tree.mappingTargets = {"Old"};
    view.answer = a.answer;
    Office365Way(a.storeKind, password_);
    ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
    WaitForLogonEnd(page);
    EXPECT_EQ(view.mappingsShown, a.shown) << a.storeKind;
    EXPECT_FALSE(view.tree.mappingOn) << a.storeKind;
    EXPECT_TRUE(view.tree.mappingSources.empty() && view.tree.mappingTargets.empty()) << a.storeKind;
  }

  // A source tree without folders below its top offers nothing to map: no dialog.
  view.model.DeleteItem(view.model.GetChildItem(view.model.GetRootItem()));
  view.answer = {{kAllFoldersMapping, "Team"}};
  Office365Way(1, password_);
  ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
  WaitForLogonEnd(page);
  EXPECT_EQ(view.mappingsShown, 2);
  EXPECT_FALSE(view.tree.mappingOn);
  EXPECT_EQ(view.statusActivations, 4);
}

TEST_F(LiveTargetPageLive, AStopConfirmedDuringAGoodLogonDiscardsItAndNoLetsItMoveOn) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    view.messages.clear();
    view.statusActivations = 0;
    Office365Way(0, password_);
    ASSERT_EQ(page.OnWizardNext(), kRestoreNextStay);
    CanCloseLiveWizard(kLivePageTarget, &page, nullptr, nullptr, [&](const std::string&) {
      // The logon comes back while the question is open; its end waits for the answer.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (page.GetLogonResult() != 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      EXPECT_EQ(page.GetLogonResult(), 1);
      win::PumpWaitingMessages();
      EXPECT_FALSE(page.IsPageIdle());
      return yes;
    });
    WaitForLogonEnd(page);
    EXPECT_EQ(view.messages, yes ? std::vector<std::string>{kLiveStopped} : std::vector<std::string>{});
    EXPECT_EQ(view.statusActivations, yes ? 0 : 1);
  }
}

}  // namespace
