#include "platform/win/process/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Files.h"
#include "tests/platform/win/process/ChildProcessSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using process_test::DirectChild;
using process_test::EnvScope;
using process_test::InstallChild;
using process_test::StartedProgram;
using process_test::WaitForFile;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(InstallChild(programFolder_.path(), "Brimsel").empty()); }

  process_test::RuntimeFolderScope runtime_;
  testing_support::ProgramFolderScope programFolder_;
  testing_support::TempDir work_;
};

// Field `index` (1-based) of /proc/<pid>/stat; the command name in field 2 may hold blanks.
std::string StatField(int pid, int index) {
  const std::string text = process_test::ReadText("/proc/" + std::to_string(pid) + "/stat");
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return "";
  int field = 2;
  while (field < index) {
    at = text.find(' ', at + 1);
    if (at == std::string::npos) return "";
    ++field;
  }
  const std::size_t end = text.find(' ', at + 1);
  return text.substr(at + 1, end - at - 1);
}

TEST(SuiteProgramNameTest, OnlyTheSuitesExecutablesByTheirExactNames) {
  for (const char* name : {"Quorvast", "Brimsel", "Corvane", "Durnik", "Felsor", "Tandrel", "Pellorin", "Osterval"})
    EXPECT_TRUE(win::IsSuiteProgramName(name)) << name;
  for (const char* name : {"", "brimsel", "BRIMSEL", "Brimsel.exe", "Brimsel ", "./Brimsel", "../Brimsel", "sh", "Norvick.Dll"})
    EXPECT_FALSE(win::IsSuiteProgramName(name)) << name;
}

TEST_F(ProcessTest, StartPassesEveryArgumentUnchanged) {
  const std::string record = work_ / "args";
  EnvScope recordScope("QV_CHILD_RECORD", record);
  const std::vector<std::string> args = {"1212",
                                         "a,b,,c",
                                         "\"quoted\" and 'single'",
                                         "with  two blanks ",
                                         "-leading-dash",
                                         "--help",
                                         "",
                                         "Grüße, Ærøskøbing, 日本語",
                                         "$HOME `id` ; | & > *",
                                         "back\\slash\ttab\nline"};
  int pid = -1;
  std::string error;
  ASSERT_TRUE(win::StartSuiteProgram("Brimsel", args, &pid, error)) << error;
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, ::getpid());
  EXPECT_EQ(win::WaitForProcess(pid, 20000), win::ProcessWaitResult::Exited);
  ASSERT_TRUE(WaitForFile(record));
  const auto recorded = process_test::ReadRecordedArgs(record);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(*recorded, args);
}

TEST_F(ProcessTest, StartFailsWithATextForWhatCannotBeStarted) {
  const std::string folder = programFolder_.path();
  testing_support::WriteFileText(folder + "/Felsor", "not executable");
  ::chmod((folder + "/Felsor").c_str(), 0600);
  ::mkdir((folder + "/Corvane").c_str(), 0700);
  // Executable but not a program: it must fail, not be handed to a shell that would run it.
  const std::string marker = folder + "/ran-by-a-shell";
  testing_support::WriteFileText(folder + "/Tandrel", ": > '" + marker + "'\n");
  ::chmod((folder + "/Tandrel").c_str(), 0700);
  ASSERT_FALSE(InstallChild(folder, "Helper").empty());

  struct Case {
    const char* label;
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"not a suite name", "Helper", {}},
      {"a path instead of a name", "../Brimsel", {}},
      {"missing file", "Durnik", {}},
      {"file without execute permission", "Felsor", {}},
      {"folder", "Corvane", {}},
      {"file that is no program", "Tandrel", {}},
      {"argument with a zero byte", "Brimsel", {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int pid = -1;
    std::string error;
    EXPECT_FALSE(win::StartSuiteProgram(c.program, c.args, &pid, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(pid, -1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(win::PathExists(marker));
}

TEST_F(ProcessTest, StartedProgramIsDetachedWithNothingInherited) {
  // A descriptor opened without close-on-exec, as a careless library would leave one.
  const int leaked = ::open((work_ / "leaked").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  StartedProgram program;
  std::string error;
  const std::string ready = work_ / "ready";
  const bool started =
      win::StartSuiteProgram("Brimsel", {"--ready", ready, "--sleep-ms", "60000"}, &program.pid, error);
  ::close(leaked);
  ASSERT_TRUE(started) << error;
  // Looked at once it runs its own code: while the loader starts it, it has files of its own open.
  ASSERT_TRUE(WaitForFile(ready));

  EXPECT_NE(::getsid(program.pid), ::getsid(0));
  EXPECT_NE(::getsid(program.pid), program.pid) << "a session leader could gain a terminal";
  EXPECT_NE(StatField(program.pid, 4), std::to_string(::getpid())) << "the program must not be our child";
  const std::string fdFolder = "/proc/" + std::to_string(program.pid) + "/fd";
  EXPECT_EQ(testing_support::ListNames(fdFolder), (std::vector<std::string>{"0", "1", "2"}));
  for (const char* fd : {"0", "1", "2"}) {
    char target[256] = {};
    ASSERT_GT(::readlink((fdFolder + "/" + fd).c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, "/dev/null") << "descriptor " << fd;
  }
}

TEST_F(ProcessTest, TerminateEndsAStartedProgramAndWaitSeesTheEnd) {
  StartedProgram program;
  std::string error;
  ASSERT_TRUE(win::StartSuiteProgram("Brimsel", {"--sleep-ms", "60000"}, &program.pid, error)) << error;
  EXPECT_TRUE(win::IsProcessRunning(program.pid));
  EXPECT_TRUE(win::IsSuiteProcess(program.pid));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(win::WaitForProcess(program.pid, 200), win::ProcessWaitResult::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));

  ASSERT_TRUE(win::TerminateSuiteProcess(program.pid));
  EXPECT_EQ(win::WaitForProcess(program.pid, 20000), win::ProcessWaitResult::Exited);
  EXPECT_FALSE(win::IsProcessRunning(program.pid));
  EXPECT_FALSE(win::IsSuiteProcess(program.pid));
  EXPECT_FALSE(win::TerminateSuiteProcess(program.pid));
}

TEST_F(ProcessTest, EndAsksFirstThenKillsAndOnlyTheNamedPrograms) {
  struct Case {
    std::vector<std::string> args;
    bool needsKill;
  } cases[] = {{{"--sleep-ms", "60000"}, false}, {{"--ignore-term", "--sleep-ms", "60000"}, true}};
  for (const auto& c : cases) {
    StartedProgram program;
    std::string error;
    const std::string ready = work_ / (c.needsKill ? "ready-stubborn" : "ready-willing");
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--ready", ready});
    ASSERT_TRUE(win::StartSuiteProgram("Brimsel", args, &program.pid, error)) << error;
    ASSERT_TRUE(WaitForFile(ready));  // its signal handling is in place
    EXPECT_EQ(win::SuiteProgramOfProcess(program.pid), "Brimsel");
    // Not one of the programs this caller may end: nothing is sent.
    EXPECT_FALSE(win::EndSuiteProcess(program.pid, {"Corvane"}, 100));
    EXPECT_TRUE(win::IsProcessRunning(program.pid));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(win::EndSuiteProcess(program.pid, {"Brimsel", "Corvane"}, 700));
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(win::IsProcessRunning(program.pid));
    if (c.needsKill)
      EXPECT_GE(took, std::chrono::milliseconds(700));
    else
      EXPECT_LT(took, std::chrono::milliseconds(700));
  }
}

TEST_F(ProcessTest, EndWaitsForAProgramEndingByItselfBeforeAskingIt) {
  // Ends in 400 ms while up to 20 s are given: it is neither asked nor killed, and the wait is over
  // when it has ended. It ignores SIGTERM, so being asked would show as a kill after 700 ms.
  StartedProgram program;
  std::string error;
  const std::string farewell = work_ / "farewell";
  ASSERT_TRUE(win::StartSuiteProgram(
      "Brimsel", {"--ignore-term", "--farewell", farewell, "--sleep-ms", "400"}, &program.pid, error))
      << error;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(win::EndSuiteProcess(program.pid, {"Brimsel"}, 700, 20000));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(win::IsProcessRunning(program.pid));
  EXPECT_TRUE(WaitForFile(farewell)) << "it ended by itself";
  EXPECT_LT(took, std::chrono::seconds(5));

  // One that does not end within its own time is asked, and killed when it does not answer.
  StartedProgram stubborn;
  const std::string never = work_ / "never";
  ASSERT_TRUE(win::StartSuiteProgram(
      "Brimsel", {"--ignore-term", "--farewell", never, "--sleep-ms", "60000"}, &stubborn.pid, error))
      << error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(win::EndSuiteProcess(stubborn.pid, {"Brimsel"}, 300, 300));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_FALSE(win::IsProcessRunning(stubborn.pid));
  EXPECT_FALSE(win::PathExists(never));
}

TEST_F(ProcessTest, TerminateRefusesEveryProcessThatIsNotOurs) {
  testing_support::TempDir elsewhere;
  const std::string lookAlike = InstallChild(elsewhere.path(), "Brimsel");
  const std::string otherName = InstallChild(programFolder_.path(), "Helper");
  ASSERT_FALSE(lookAlike.empty());
  ASSERT_FALSE(otherName.empty());
  const std::vector<std::string> sleep = {"--sleep-ms", "60000"};

  struct Case {
    const char* label;
    std::function<int(std::vector<std::unique_ptr<DirectChild>>&)> start;
  };
  auto spawn = [](const std::string& path, const std::vector<std::string>& args) {
    return [path, args](std::vector<std::unique_ptr<DirectChild>>& keep) {
      keep.push_back(std::make_unique<DirectChild>(path, args));
      return keep.back()->pid();
    };
  };
  const std::vector<Case> cases = {
      {"this test process", [](auto&) { return static_cast<int>(::getpid()); }},
      {"a system program", spawn("/bin/sleep", {"60"})},
      {"a suite name outside the program folder", spawn(lookAlike, sleep)},
      {"another name inside the program folder", spawn(otherName, sleep)},
  };
  std::vector<std::unique_ptr<DirectChild>> children;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int pid = c.start(children);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile("/proc/" + std::to_string(pid) + "/exe"));
    EXPECT_FALSE(win::IsSuiteProcess(pid));
    EXPECT_FALSE(win::TerminateSuiteProcess(pid));
    EXPECT_EQ(win::WaitForProcess(pid, 300), win::ProcessWaitResult::Timeout);
    EXPECT_TRUE(win::IsProcessRunning(pid));
  }
}

TEST_F(ProcessTest, EndedAndInvalidProcessesAreNotRunning) {
  for (int pid : {0, -1}) {
    EXPECT_FALSE(win::IsProcessRunning(pid));
    EXPECT_FALSE(win::IsSuiteProcess(pid));
    EXPECT_FALSE(win::TerminateSuiteProcess(pid));
    EXPECT_EQ(win::WaitForProcess(pid, 0), win::ProcessWaitResult::Failed);
  }
  // Ended but not yet reaped: the process still answers kill(pid, 0).
  DirectChild zombie("/bin/true", {});
  ASSERT_GT(zombie.pid(), 0);
  EXPECT_EQ(win::WaitForProcess(zombie.pid(), 20000), win::ProcessWaitResult::Exited);
  EXPECT_FALSE(win::IsProcessRunning(zombie.pid()));
  EXPECT_EQ(win::WaitForProcess(zombie.pid(), 0), win::ProcessWaitResult::Exited);
}

class OpenDocumentTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    ASSERT_FALSE(InstallChild(tools_.path(), "xdg-open").empty());
  }

  testing_support::TempDir tools_;  // holds a stand-in xdg-open that records what it is given
};

TEST_F(OpenDocumentTest, PassesThePathAsOneArgumentThatIsNeverAnOption) {
  EnvScope path("PATH", tools_.path() + ":/usr/bin:/bin");
  const std::string report = work_ / "Report 12, \"final\".html";
  testing_support::WriteFileText(report, "<html></html>");
  // A relative name that begins with "-" is looked up from the current folder.
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(work_.path());
  testing_support::WriteFileText(work_ / "-rf report.txt", "text");

  struct Case {
    std::string path;
    std::string passed;
  };
  const std::vector<Case> cases = {
      {report, report},
      {"-rf report.txt", "./-rf report.txt"},
      {"https://example.com/a b?c=1", "https://example.com/a b?c=1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const std::string record = work_ / ("record" + std::to_string(i));
    EnvScope recordScope("QV_CHILD_RECORD", record);
    std::string error;
    ASSERT_TRUE(win::OpenDocument(cases[i].path, error)) << error;
    ASSERT_TRUE(WaitForFile(record));
    EXPECT_EQ(process_test::ReadRecordedArgs(record), std::vector<std::string>{cases[i].passed});
  }
  std::filesystem::current_path(previous);
}

// An opener that gives up is no success: the caller is told whether no program is set up for the
// file or the program failed. One that opens it (or still runs) is.
TEST_F(OpenDocumentTest, AnOpenerThatGivesUpIsReportedWithItsReason) {
  EnvScope path("PATH", tools_.path() + ":/usr/bin:/bin");
  const std::string item = work_ / "{item}.msg";
  testing_support::WriteFileText(item, "message");
  struct Case {
    const char* status;
    bool opened;
    const char* text;
  };
  const Case cases[] = {
      {"0", true, ""},
      {"3", false, "No program is set up on this computer to open \"{item}.msg\"."},
      {"4", false, "The program set up to open \"{item}.msg\" could not open it."},
      {"1", false, "\"{item}.msg\" could not be opened (the opener ended with status 1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EnvScope record("QV_CHILD_RECORD", work_ / (std::string("record") + c.status));
    EnvScope status("QV_CHILD_EXIT", c.status);
    std::string error;
    EXPECT_EQ(win::OpenDocument(item, error), c.opened);
    EXPECT_EQ(error, c.text);
  }
}

TEST_F(OpenDocumentTest, RefusesWhatCannotBeOpened) {
  const std::string report = work_ / "report.html";
  testing_support::WriteFileText(report, "<html></html>");
  struct Case {
    const char* label;
    std::string path;
    std::string searchPath;
  };
  const std::vector<Case> cases = {
      {"empty path", "", tools_.path()},
      {"missing file", work_ / "missing.html", tools_.path()},
      {"a drive-like name is no URL", "c:report.html", tools_.path()},
      {"no xdg-open on PATH", report, work_.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EnvScope path("PATH", c.searchPath);
    std::string error;
    EXPECT_FALSE(win::OpenDocument(c.path, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
