// A writer killed while it adds messages leaves a file that the independent readers read as it is,
// before our engine opens it again: the store commits its contents tables on a schedule, so
// readpst and pffexport list every message added up to the last table commit, and pstcheck finds
// the file sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "../MessagingTestUtil.h"
#include "OracleTools.h"
#include "tests/support/TestSupport.h"

namespace msg_test {
namespace {

namespace fs = std::filesystem;
using oracle_tools::HaveTool;
using oracle_tools::PffSubjects;
using oracle_tools::ReadText;
using oracle_tools::ReadpstSubjects;
using oracle_tools::RunTool;

struct Report {
  int32_t index = 0;     // the add that returned
  uint32_t commits = 0;  // table commits made so far
};

std::string Subject(int32_t i) { return "Nachricht " + std::to_string(i); }

class KilledWriterOracle : public ::testing::TestWithParam<FileFormat> {};
INSTANTIATE_TEST_SUITE_P(Formats, KilledWriterOracle, ::testing::ValuesIn(BothFormats()), FormatTestName());

TEST_P(KilledWriterOracle, ReadersListEveryMessageUpToTheLastTableCommitBeforeTheEngineReopensTheFile) {
  if (!HaveTool("readpst") || !HaveTool("pffexport")) GTEST_SKIP() << "pst-utils or pff-tools is not installed";
  testing_support::TempDir dir;
  const std::string path = dir / "killed.pst";
  std::string error;
  NID folder = 0;
  {
    auto store = PstStore::Create(path, "Abbruch", error, GetParam());
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Eingang", "IPF.Note", folder, error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    auto store = PstStore::Open(path, true, error);
    if (!store) ::_exit(2);
    // Short bounds, so that a test of a second sees several table commits of each kind.
    store->SetTableCommitPolicy({std::chrono::milliseconds(150), 25});
    for (int32_t i = 0;; ++i) {
      MessageData m = UnicodeMessage(Subject(i), "Text " + std::to_string(i));
      if (i % 7 == 0) m.attachments.push_back(MakeFileAttachment("a.bin", PatternBytes(20000, static_cast<uint32_t>(i))));
      NID nid = 0;
      if (!store->AddMessage(folder, m, nid, error)) ::_exit(3);
      const Report report{i, static_cast<uint32_t>(store->TableCommits())};
      if (::write(fds[1], &report, sizeof report) != sizeof report) ::_exit(4);
      if (i % 40 == 39) ::usleep(200000);  // a pause: the next add commits the tables on time
    }
  }
  ::close(fds[1]);
  // The last add after which the tables were committed (that add included).
  int32_t listedUpTo = -1;
  uint32_t commits = 0;
  std::set<std::string> returned;
  Report report;
  auto take = [&] {
    returned.insert(Subject(report.index));
    if (report.commits != commits) listedUpTo = report.index;
    commits = report.commits;
  };
  while (commits < 8 && ::read(fds[0], &report, sizeof report) == sizeof report) take();
  // Somewhere inside an add, or between two.
  ::usleep(static_cast<useconds_t>(::getpid() % 3000));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  while (::read(fds[0], &report, sizeof report) == sizeof report) take();
  ::close(fds[0]);
  ASSERT_GE(listedUpTo, 25);

  // Before anything of ours opens the file again.
  const auto check = pstcheck::CheckPstFile(path);
  EXPECT_TRUE(check.verdict == pstcheck::Verdict::kMapsInvalid || check.verdict == pstcheck::Verdict::kValid)
      << check.message;
  std::set<std::string> listed;
  for (int32_t i = 0; i <= listedUpTo; ++i) listed.insert(Subject(i));

  std::string log;
  const std::string readpstOut = dir / "readpst";
  fs::create_directory(readpstOut);
  ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", readpstOut, path}, log), 0) << log;
  const auto byReadpst = ReadpstSubjects(fs::path(readpstOut) / "Abbruch" / "Eingang");
  const auto byPff = [&] {
    const std::string target = dir / "pff";
    EXPECT_EQ(RunTool({"pffexport", "-m", "items", "-f", "all", "-t", target, path}, log), 0) << log;
    return PffSubjects(fs::path(target + ".export") / "Top of Outlook data file" / "Eingang");
  }();
  for (const auto* found : {&byReadpst, &byPff}) {
    const char* reader = found == &byReadpst ? "readpst" : "pffexport";
    for (const std::string& subject : listed) EXPECT_EQ(found->count(subject), 1u) << reader << " lacks " << subject;
    // Nothing but what was added (the add under way at most), each once.
    for (const std::string& subject : *found) {
      EXPECT_EQ(found->count(subject), 1u) << reader << " lists " << subject << " twice";
      EXPECT_TRUE(returned.count(subject) || subject == Subject(report.index + 1)) << reader << ": " << subject;
    }
  }

  // Our engine then lists every add that returned and closes a valid file.
  auto store = PstStore::Open(path, true, error);
  ASSERT_TRUE(store) << error;
  std::vector<TableRow> rows;
  ASSERT_TRUE(store->ListContents(folder, rows, error)) << error;
  std::set<std::string> all;
  for (const auto& row : rows) all.insert(GetText(row.values, TagId(PidTagSubject)));
  for (const std::string& subject : returned) EXPECT_TRUE(all.count(subject)) << subject << " is lost";
  ASSERT_TRUE(store->Close(error)) << error;
  ExpectValidPst(path);
}

}  // namespace
}  // namespace msg_test
