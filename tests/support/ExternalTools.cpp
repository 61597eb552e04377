/*
 * Runs outside programs for the tests and counts the messages of a PST file by what such programs
 * write to disk. A program named in the table is taken from the path compiled in for it; any other
 * name is looked for on PATH. The counting functions go through RunTool and then walk the output
 * folder, and ExpectReadersCount asks HaveTool before it calls them. Problems are recorded as
 * GoogleTest failures that do not stop the caller, so these functions belong inside a running
 * test.
 */
#include "tests/support/ExternalTools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

namespace testing_support {

namespace {

struct ConfiguredTool {
  const char* name;
  const char* path;
};

// What cmake/TestTools.cmake found.
constexpr ConfiguredTool kConfiguredTools[] = {
    {"readpst", QV_READPST},       {"lspst", QV_LSPST},           {"pffexport", QV_PFFEXPORT},
    {"pffinfo", QV_PFFINFO},       {"msgconvert", QV_MSGCONVERT}, {"olecfinfo", QV_OLECFINFO},
    {"python3", QV_PYTHON3},       {"doveadm", QV_DOVEADM},
};

const ConfiguredTool* Configured(const char* name) {
  for (const ConfiguredTool& tool : kConfiguredTools) {
    if (std::strcmp(tool.name, name) == 0) return &tool;
  }
  return nullptr;
}

}  // namespace

// For a name outside the table the caller's own pointer comes back, so it is good only as long as
// the caller's text.
const char* ToolPath(const char* name) {
  const ConfiguredTool* tool = Configured(name);
  return tool ? tool->path : name;
}

bool HaveTool(const std::string& name) {
  if (const ConfiguredTool* tool = Configured(name.c_str())) {
    if (::access(tool->path, X_OK) == 0) return true;
    ADD_FAILURE() << name << " is gone from " << tool->path << " since the tree was configured";
    return false;
  }
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry is passed over; joined with the name it would point into the root
    // folder.
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

int RunTool(const std::vector<std::string>& argv, std::string& output, bool withErrors) {
  output.clear();
  if (argv.empty()) return -1;
  // A slash marks a path, which is used as it stands. The child still sees argv[0] as the caller
  // wrote it.
  const char* program = argv[0].find('/') == std::string::npos ? ToolPath(argv[0].c_str()) : argv[0].c_str();
  // Everything the child needs is made before the fork: a test with threads of its own may fork
  // while another thread holds the allocator's lock, and the child then must not allocate.
  std::vector<char*> args;
  // These pointers lead into argv, which has to stay unchanged until the child has started its
  // program.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(fds[1], 1);
    if (withErrors) ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execvp(program, args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end had to be closed first, or read would never see the end of the output.
  // Reading comes before waitpid because a child that fills the pipe blocks until someone empties
  // it.
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, int> ReadpstFolderCounts(const std::string& pstPath, const std::string& outFolder) {
  namespace fs = std::filesystem;
  std::map<std::string, int> counts;
  fs::create_directories(outFolder);
  std::string log;
  EXPECT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", outFolder, pstPath}, log), 0) << log;
  // Whatever lies below outFolder is counted, so each call needs a fresh folder.
  for (const auto& entry : fs::recursive_directory_iterator(outFolder)) {
    if (!entry.is_regular_file() || entry.path().filename().string().find('-') != std::string::npos) continue;
    // The key is the folder's last name alone: two messages in A/Inbox and three in B/Inbox give 5
    // for "Inbox". A folder without messages has no entry.
    ++counts[entry.path().parent_path().filename().string()];
  }
  return counts;
}

int PffexportItemCount(const std::string& pstPath, const std::string& outFolder) {
  namespace fs = std::filesystem;
  std::string log;
  EXPECT_EQ(RunTool({"pffexport", "-m", "items", "-f", "all", "-t", outFolder, pstPath}, log), 0) << log;
  int count = 0;
  const fs::path top = outFolder + ".export";
  if (!fs::is_directory(top)) return 0;
  // The whole name has to match, so "Message00001" counts and a mail folder such as "Inbox" does
  // not.
  const std::regex itemFolder("[A-Z][a-z]+[0-9]{5}");
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (!entry.is_directory() || !std::regex_match(entry.path().filename().string(), itemFolder)) continue;
    const fs::path parent = entry.path().parent_path();
    // Leaves out an item directly in "Attachments" as well as one a level deeper, such as
    // Attachments/x/Message00001.
    if (parent.filename() == "Attachments" || parent.parent_path().filename() == "Attachments") continue;
    ++count;
  }
  return count;
}

void ExpectReadersCount(const std::string& pstPath, int messages, const std::string& workFolder) {
  if (HaveTool("readpst")) {
    int read = 0;
    for (const auto& [folder, count] : ReadpstFolderCounts(pstPath, workFolder + "/readpst")) read += count;
    EXPECT_EQ(read, messages) << pstPath << ": readpst";
  }
  if (HaveTool("pffexport")) {
    EXPECT_EQ(PffexportItemCount(pstPath, workFolder + "/pff"), messages) << pstPath << ": pffexport";
  }
}

}  // namespace testing_support
