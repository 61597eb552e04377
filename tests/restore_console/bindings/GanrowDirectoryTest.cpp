// The directory library "Ganrow.Dll" behind its binding against the private Dovecot that ./test.sh
// starts (label imap; skipped without it): the mailboxes of the server's users file, as the page's
// listing walks them, and a wrong password refused without the password in any text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/office365/Office365MailboxFetcher.h"
#include "restore_console/bindings/GanrowWrapper.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Env;

class GanrowDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QV_GANROW_LIBRARY, folder_ / kGanrowFileName);
    server_ = testing_support::WriteOstervalSettingsForTestServer(config_.path());
    if (server_.empty() || Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_DOVEADM_URL is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    for (std::string address, password; users >> address >> password;) users_.insert(address);
    ASSERT_FALSE(users_.empty());
  }

  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};
  testing_support::ProgramFolderScope folder_;
  std::string server_;
  std::set<std::string> users_;
};

TEST_F(GanrowDirectory, ListsTheMailServersUsersAsThePageWalksThem) {
  CGanrowWrapper ganrow;
  ASSERT_NE(ganrow.GetModule(), nullptr) << ganrow.GetLoadError();
  ExchangeList* servers = nullptr;
  std::string error;
  // The page releases first, also a null list.
  ganrow.ADSIReleasePointer(&servers);
  int32_t status = ganrow.ADSIGetExchangeName(" " + server_ + " ", Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"),
                                              &servers, error);
  ASSERT_EQ(status, 0) << error;
  ASSERT_NE(servers, nullptr);
  std::set<std::string> listed;
  for (auto& server : *servers) {
    EXPECT_TRUE(server->mailboxes.empty()) << "rows come with the fill";
    status = ganrow.ADSIFillExchangeMailboxsName(server.get(), error);
    EXPECT_EQ(server->strServer, server_);
    for (const auto& row : server->mailboxes) {
      listed.insert(row->strEmailAddress);
      EXPECT_EQ(row->strDisplayName, row->strEmailAddress.substr(0, row->strEmailAddress.find('@')));
      // The GUID address: the mailbox GUID and the address's domain, by the delegate-rights
      // client's rule (an address whose "@" comes too early keeps all of it).
      ASSERT_GT(row->strGuidAddress.size(), 36u);
      EXPECT_EQ(row->strGuidAddress, MakeOstervalGuidAddress(row->strGuidAddress.substr(0, 36), row->strEmailAddress));
    }
  }
  EXPECT_EQ(status, 0) << error;
  ganrow.ADSICloseConnection();
  // Other tests add users of their own meanwhile: those of the users file are all there.
  for (const std::string& user : users_) EXPECT_TRUE(listed.count(user)) << user;
  ganrow.ADSIReleasePointer(&servers);
  EXPECT_EQ(servers, nullptr);
}

TEST_F(GanrowDirectory, AWrongPasswordOrAnUnknownDomainIsRefusedWithAText) {
  CGanrowWrapper ganrow;
  const std::string secret = "Wrong-Pa55-word";
  struct Case {
    std::string domain;
    std::string password;
  } cases[] = {{server_, secret}, {"unknown.invalid:993", secret}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    ExchangeList* servers = nullptr;
    std::string error;
    EXPECT_EQ(ganrow.ADSIGetExchangeName(c.domain, Env("QV_IMAP_ADMIN"), c.password, &servers, error), 1);
    EXPECT_EQ(servers, nullptr);
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    // The page walks the (empty) list and ends the connection all the same.
    ganrow.ADSICloseConnection();
  }
}

}  // namespace
