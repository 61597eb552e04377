// The console's Outlook session against the private Dovecot that ./test.sh starts: a test user
// logs on with its own name and password, and through a profile made in a private profile store.
// The server is found as the programs find it, through the per-user account settings of the
// test's own configuration folder. Skipped when QV_IMAP_PORT is not set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/targets/ConsoleOutlookSession.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Settings.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using com::Variant;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

using testing_support::Env;

class ConsoleOutlookSessionLive : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    // The first test user of the server, with its own password (never the administrator: the
    // session logs on as the mailbox's own user).
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    while (users >> user_ >> password_ && user_ == Env("QV_IMAP_ADMIN")) {
    }
    ASSERT_TRUE(users && user_ != Env("QV_IMAP_ADMIN")) << "no test user in QV_IMAP_USERS_FILE";
    const std::size_t at = user_.find('@');
    ASSERT_NE(at, std::string::npos);
    win::SettingsFile settings(imap::kAccountSettingsKey);
    settings.WriteString(user_.substr(at), "Server", "127.0.0.1");
    settings.WriteString(user_.substr(at), "Port", Env("QV_IMAP_PORT"));
    settings.WriteString(user_.substr(at), "Security", "none");
  }

  // The top folder's name, read from the folder the session holds.
  static std::string HeldFolderName(const CLiveMailboxTarget& session) {
    return rdo_test::Text(session.TargetRootFolder, rdo::Folder::Name);
  }

  std::string user_;
  std::string password_;
  std::string error_;
};

TEST_F(ConsoleOutlookSessionLive, CredentialLogonOpensTheUsersTopFolderAndAWrongPasswordSaysWhy) {
  CLiveMailboxTarget session;
  ASSERT_TRUE(LogonOffice365AndFindStores(session, user_, password_, error_, 0)) << error_;
  EXPECT_EQ(session.MailboxName, user_);
  EXPECT_FALSE(HeldFolderName(session).empty());

  const std::string wrong = "Wrong-" + password_;
  EXPECT_FALSE(LogonOffice365AndFindStores(session, user_, wrong, error_, 0));
  EXPECT_THAT(error_, HasSubstr("0x80040111"));
  EXPECT_THAT(error_, Not(HasSubstr(wrong)));
  EXPECT_EQ(session.TargetRootFolder.m_lpDispatch, nullptr);
}

TEST_F(ConsoleOutlookSessionLive, AProfileOfTheProfileStoreIsListedAndLogsOn) {
  // A profile with the mailbox service of the test user, its password sealed in the store.
  COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
  COleDispatchDriver profile =
      rdo_test::Call(profiles, rdo::Profiles::Add, {Variant("Anna's mailbox"), Variant(false), Variant(false), Variant(0)});
  COleDispatchDriver service =
      rdo_test::Call(rdo_test::Get(profile, rdo::Profile::Services), rdo::Services::Add,
                     {Variant(std::string(profiles::kLiveMailboxService)), Variant(user_), Variant(false), Variant(0)});
  COleDispatchDriver bag = rdo_test::Create(rdo::kPropertyBagProgId);
  rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagProfileUser)), Variant(user_)});
  rdo_test::Do(bag, rdo::PropertyBag::SetProperty, {Variant(int32_t(profiles::kTagLogonPassword)), Variant(password_)});
  rdo_test::Do(service, rdo::Service::Configure,
               {Variant(0), Variant(0), Variant(static_cast<com::Dispatch*>(bag.m_lpDispatch))});

  CLiveMailboxTarget session;
  std::list<std::string> names;
  std::string defaultProfile;
  ASSERT_TRUE(FillOutlookProfileNames(session, names, defaultProfile, error_)) << error_;
  EXPECT_THAT(names, Contains("Anna's mailbox"));
  EXPECT_EQ(defaultProfile, "Anna's mailbox");

  ASSERT_TRUE(LogonProfileAndFindStores(session, "Anna's mailbox", error_, 0)) << error_;
  EXPECT_EQ(session.MailboxName, user_);
  EXPECT_FALSE(HeldFolderName(session).empty());

  // A profile the store does not hold: the session's own text.
  error_.clear();
  EXPECT_FALSE(LogonProfileAndFindStores(session, "No such profile", error_, 0));
  EXPECT_THAT(error_, HasSubstr("No such profile"));
}

}  // namespace
