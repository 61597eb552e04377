// The job name page's logon test through the console's own Outlook session against the private
// Dovecot that ./test.sh starts: the project's user and password let Next go on; a wrong password
// stays on the page with the session's text, which never shows the password. Skipped when
// QV_IMAP_PORT is not set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "backup_console/wizards/JobNamePageLogic.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Env;

class JobNamePageLive : public rdo_test::RdoTest {
 protected:
  testing_support::ProgramFolderScope program_;
};

TEST_F(JobNamePageLive, TheProjectsCredentialsAreTriedThroughTheConsolesSession) {
  if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
  std::ifstream users(Env("QV_IMAP_USERS_FILE"));
  std::string user, password;
  while (users >> user >> password && user == Env("QV_IMAP_ADMIN")) {
  }
  ASSERT_TRUE(users && user != Env("QV_IMAP_ADMIN")) << "no test user in QV_IMAP_USERS_FILE";
  win::SettingsFile settings(imap::kAccountSettingsKey);
  const std::string domain = user.substr(user.find('@'));
  settings.WriteString(domain, "Server", "127.0.0.1");
  settings.WriteString(domain, "Port", Env("QV_IMAP_PORT"));
  settings.WriteString(domain, "Security", "none");

  ST_PROJECT_NAME project = wizards_test::MakeProject("Live", "{AAAAAAAA-0000-0000-0000-000000000001}", true);
  project.strUserName = user;
  const std::string wrong = "Wrong-" + password;
  for (const std::string& typed : {wrong, password}) {
    project.strPassword = typed;
    wizards_test::WriteProjects({project});
    const std::string directory = program_ / "Backups";
    win::CreateDirectory(directory);
    wizards_test::WriteDirectories({directory});
    CJobNamePageLogic page;
    page.RefreshProjects();
    page.RefreshDirectories();
    JobNamePageInput input;
    input.jobName = "Live Job";
    input.project = 0;
    input.directory = 0;
    JobDefinition job;
    CConsoleJobLogon logon;
    wizards_test::RecordingView view;
    const int result = page.CheckCreate(input, job, logon, view);
    if (typed == wrong) {
      EXPECT_EQ(result, kNextStay);
      ASSERT_EQ(view.messages.size(), 1u);
      EXPECT_THAT(view.messages[0], testing::HasSubstr("0x80040111"));
      EXPECT_THAT(view.messages[0], testing::Not(testing::HasSubstr(wrong)));
    } else {
      EXPECT_EQ(result, kNextGoOn) << testing::PrintToString(view.messages);
      EXPECT_EQ(job.header.strJobName, "Live Job");
    }
  }
}

}  // namespace
