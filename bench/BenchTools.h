#pragma once
// What the benchmarks share: starting a program and waiting for it, finding one on PATH, the mail
// server's settings file, wall-clock seconds and the process's peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs the program (looked up on PATH) and returns its exit code, -1 when it could not start or
// did not exit; quiet sends its standard output to /dev/null, quietErrors its error output too.
inline int RunProgram(const std::vector<std::string>& args, bool quiet, bool quietErrors = false) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// NAME=value lines of server.env, with the quoting of bash's %q undone for plain paths.
inline std::map<std::string, std::string> ReadServerEnv(const std::string& path) {
  std::map<std::string, std::string> env;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1), plain;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      if (value[i] != '\'') plain += value[i];
    }
    env[line.substr(0, eq)] = plain;
  }
  return env;
}

// True when PATH holds an executable of that name.
inline bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (end > at && ::access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Seconds(std::chrono::steady_clock::time_point since) {
  return Seconds(std::chrono::steady_clock::now() - since);
}

// The process's peak resident memory so far, in MiB.
inline double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Message files readpst writes (-S: one per message, attachments "N-name").
inline std::size_t ReadpstCount(const std::string& pst, const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  if (RunProgram({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-q", "-o", out.string(), pst}, true, true) != 0)
    return 0;
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
    if (entry.is_regular_file() && entry.path().filename().string().find('-') == std::string::npos) ++n;
  return n;
}

// The item folders pffexport writes ("Message00001", "Appointment00002", "Contact00003", ...),
// without its pass over free space and without the messages embedded in attachments.
inline bool IsItemFolderName(const std::string& name) {
  std::size_t letters = 0;
  while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
  if (letters == 0 || name.size() != letters + 5) return false;
  return std::all_of(name.begin() + letters, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::size_t PffexportCount(const std::string& pst, const std::filesystem::path& out) {
  if (RunProgram({"pffexport", "-q", "-m", "items", "-t", out.string(), pst}, true, true) != 0) return 0;
  std::size_t n = 0;
  const std::filesystem::path exported(out.string() + ".export");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(exported)) {
    if (entry.is_directory() && IsItemFolderName(entry.path().filename().string()) &&
        entry.path().string().find("/Attachments/") == std::string::npos) {
      ++n;
    }
  }
  return n;
}

}  // namespace bench
