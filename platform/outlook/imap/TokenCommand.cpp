/*
 * Obtains a logon token by running a configured program and reading its standard output. The
 * command line is first split into arguments, then the program is spawned with its output on a
 * pipe, which is read until end of file, the deadline or the size limit. The child is waited for
 * before its result is judged, and only a zero exit status with output that is not blank yields a
 * token.
 */
#include "platform/outlook/imap/TokenCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace imap {

bool SplitCommandLine(const std::string& line, std::vector<std::string>& argv, std::string& error) {
  argv.clear();
  std::string current;
  // Tracks a started word apart from its text, so that '' still produces an empty argument.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) argv.push_back(current);
      current.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) {
        error = "the token command has an unclosed quote";
        return false;
      }
      current += line.substr(i + 1, end - i - 1);
      // Landing on the closing quote lets the loop step past it with the word still open, so a'b
      // c'd becomes the single argument "ab cd".
      i = end;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        // Skipping the backslash adds the escaped character as plain text and keeps \" from ending
        // the quoted part; before other characters the backslash stays.
        if (line[j] == '\\' && j + 1 < line.size() && (line[j + 1] == '"' || line[j + 1] == '\\')) ++j;
        current += line[j];
      }
      if (j >= line.size()) {
        error = "the token command has an unclosed quote";
        return false;
      }
      i = j;
    } else if (c == '\\' && i + 1 < line.size()) {
      current += line[++i];
    } else {
      current += c;
    }
  }
  if (inWord) argv.push_back(current);
  if (argv.empty()) {
    error = "no token command is set";
    return false;
  }
  return true;
}

bool RunTokenCommand(const std::string& commandLine, int timeoutSeconds, std::string& token, std::string& error) {
  token.clear();
  std::vector<std::string> args;
  if (!SplitCommandLine(commandLine, args, error)) return false;
  const std::string program = args[0];
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program; the copy made as
  // descriptor 1 below is what it writes to.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = "the token command cannot be started (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // These pointers refer into args, which must stay unchanged until the spawn call returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The spawn call returns its error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    error = "the token command " + program + " cannot be started (" + std::strerror(rc) + ")";
    return false;
  }
  std::string output;
  bool timedOut = false, tooLong = false;
  // The deadline is fixed once, so a program that prints slowly cannot extend its time with each
  // piece of output.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, size_t(n));
    // The check follows the append, so output can reach at most 65536 + 4096 bytes before reading
    // stops.
    if (output.size() > 64 * 1024) {
      tooLong = true;
      break;
    }
  }
  ::close(out[0]);
  if (timedOut || tooLong) ::kill(pid, SIGKILL);
  int wstatus = 0;
  // Waiting reaps the child and fills wstatus for the exit check; a wait interrupted by a signal
  // is repeated.
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  auto wipe = [&] {
    std::fill(output.begin(), output.end(), '\0');
    output.clear();
  };
  // Timeout and excess output are reported before the exit status, since a child killed above
  // would otherwise show up as "killed by a signal".
  if (timedOut) {
    wipe();
    error = "the token command " + program + " did not finish within " + std::to_string(timeoutSeconds) + " s";
    return false;
  }
  if (tooLong) {
    wipe();
    error = "the token command " + program + " printed more than a token";
    return false;
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    wipe();
    error = "the token command " + program + " failed (" +
            (WIFEXITED(wstatus) ? "exit status " + std::to_string(WEXITSTATUS(wstatus)) : std::string("killed by a signal")) + ")";
    return false;
  }
  // For " abc\n" first is 1 and last is 3, giving "abc"; output of blanks alone leaves the token
  // empty and fails below.
  size_t first = output.find_first_not_of(" \t\r\n"), last = output.find_last_not_of(" \t\r\n");
  if (first != std::string::npos) token = output.substr(first, last - first + 1);
  wipe();
  if (token.empty()) {
    error = "the token command " + program + " printed no token";
    return false;
  }
  return true;
}

}  // namespace imap
