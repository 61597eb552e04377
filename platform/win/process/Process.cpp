#include "platform/win/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win/Files.h"
#include "platform/win/UniqueFd.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace win {
namespace {

constexpr std::array<std::string_view, 8> kSuitePrograms = {"Quorvast", "Brimsel",  "Corvane", "Durnik",
                                                            "Felsor",   "Tandrel", "Pellorin", "Osterval"};

// What the two forked processes tell the caller through the report pipe. Each report is written
// in one write of less than PIPE_BUF bytes, so reports never interleave.
struct ChildReport {
  int32_t kind;
  int32_t value;  // a process id or an errno value
};
enum : int32_t { kReportPid = 1, kReportSetupFailed = 2, kReportForkFailed = 3, kReportExecFailed = 4 };
// The exit code of an intermediate process that could not learn how its program ended.
constexpr int kIntermediateLostProgram = 255;

// Between fork and exec only async-signal-safe calls: the caller may have other threads, whose
// locks (the allocator's among them) the child inherits in whatever state they were.
void WriteReport(int fd, int32_t kind, int32_t value) {
  const ChildReport report{kind, value};
  while (::write(fd, &report, sizeof(report)) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int devNull, int reportFd) {
  // Blocked and ignored signals survive exec; the program must start with the defaults.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof(byDefault));
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &byDefault, nullptr);
  }
  for (int target = 0; target <= 2; ++target) {
    if (::dup2(devNull, target) < 0) {
      WriteReport(reportFd, kReportSetupFailed, errno);
      ::_exit(127);
    }
  }
  // Descriptors some library opened without close-on-exec (a lock, a socket) must not leak into
  // the program: a leaked lock would outlive its holder there. The report pipe stays open until
  // exec, which closes it and so tells the caller that the program runs.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(path, argv, environ);
  WriteReport(reportFd, kReportExecFailed, errno);
  ::_exit(127);
}

[[noreturn]] void RunIntermediate(const char* path, char* const* argv, int devNull, int reportFd, bool waitForExit) {
  // A new session without a terminal; the grandchild is no session leader, so it can never gain
  // a controlling terminal either.
  if (::setsid() < 0) {
    WriteReport(reportFd, kReportSetupFailed, errno);
    ::_exit(127);
  }
  // _Fork: the async-signal-safe fork, without the atfork handlers.
  const pid_t grandchild = ::_Fork();
  if (grandchild < 0) {
    WriteReport(reportFd, kReportForkFailed, errno);
    ::_exit(127);
  }
  if (grandchild == 0) RunGrandchild(path, argv, devNull, reportFd);
  WriteReport(reportFd, kReportPid, grandchild);
  if (!waitForExit) {
    // Exiting at once hands the grandchild to the reaper of orphans: no zombie is left behind.
    ::_exit(0);
  }
  // The caller wants to know how the program ended: this process waits for it and ends with its
  // exit code (128 + the signal when a signal ended it). The report pipe closes here, so the
  // caller's wait for the start ends as soon as the program runs.
  ::close(reportFd);
  int status = 0;
  while (::waitpid(grandchild, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(kIntermediateLostProgram);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kIntermediateLostProgram);
}

// Keeps a descriptor clear of 0, 1 and 2, which the child fills with /dev/null.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads the children's reports until the pipe closes: both the intermediate child has ended and
// the grandchild has exec'ed or failed. A copy of the write end that a concurrent fork elsewhere
// in this process still holds could delay the end, so the wait is bounded once the pid is known.
void ReadReports(int fd, int& pid, int& failureKind, int& failureErrno) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  std::array<char, sizeof(ChildReport) * 4> buffer;
  std::size_t filled = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 && pid > 0) return;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, pid > 0 ? static_cast<int>(std::max<long long>(left, 0)) : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (got == 0) return;
    filled += static_cast<std::size_t>(got);
    std::size_t used = 0;
    while (filled - used >= sizeof(ChildReport)) {
      ChildReport report;
      std::memcpy(&report, buffer.data() + used, sizeof(report));
      used += sizeof(report);
      if (report.kind == kReportPid) {
        pid = report.value;
      } else if (failureKind == 0) {
        failureKind = report.kind;
        failureErrno = report.value;
      }
    }
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
  }
}

// Starts a program detached: double fork, the grandchild's pid and any failure reported back
// through a close-on-exec pipe. With exitWaiter, the intermediate process stays until the program
// ends and ends with its exit code; *exitWaiter is then that process, which the caller must reap.
bool StartDetached(const std::string& path, const std::vector<std::string>& argvText, int* pidOut,
                   std::string& errorText, int* exitWaiter = nullptr) {
  for (const std::string& arg : argvText) {
    if (arg.find('\0') != std::string::npos) {
      errorText = "An argument for " + path + " holds a zero byte and cannot be passed.";
      return false;
    }
  }
  // Everything the children use is made here, before fork.
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (const std::string& arg : argvText) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int devNull = AboveStandardStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull < 0) {
    errorText = "Cannot open /dev/null: " + ErrnoText(errno);
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    errorText = "Cannot start " + path + ": " + ErrnoText(errno);
    CloseFd(devNull);
    return false;
  }
  int readFd = AboveStandardStreams(pipeFds[0]);
  int writeFd = AboveStandardStreams(pipeFds[1]);
  if (readFd < 0 || writeFd < 0) {
    errorText = "Cannot start " + path + ": " + ErrnoText(errno);
    CloseFd(readFd);
    CloseFd(writeFd);
    CloseFd(devNull);
    return false;
  }

  const pid_t child = ::fork();
  if (child < 0) {
    errorText = "Cannot start " + path + ": " + ErrnoText(errno);
    CloseFd(readFd);
    CloseFd(writeFd);
    CloseFd(devNull);
    return false;
  }
  if (child == 0) RunIntermediate(path.c_str(), argv.data(), devNull, writeFd, exitWaiter != nullptr);

  CloseFd(writeFd);
  CloseFd(devNull);
  int pid = 0;
  int failureKind = 0;
  int failureErrno = 0;
  ReadReports(readFd, pid, failureKind, failureErrno);
  CloseFd(readFd);
  const bool started = failureKind == 0 && pid > 0;
  if (started && exitWaiter) {
    *exitWaiter = child;  // it lives as long as the program
  } else {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }

  if (!started) {
    const char* step = failureKind == kReportExecFailed  ? ""
                       : failureKind == kReportForkFailed ? " (fork)"
                                                          : " (set-up)";
    errorText = "Cannot start " + path + step + ": " +
                (failureKind != 0 ? ErrnoText(failureErrno) : std::string("no process was started"));
    return false;
  }
  if (pidOut) *pidOut = pid;
  return true;
}

// Whether a file can be started: a regular file we may execute.
bool CheckProgramFile(const std::string& path, std::string& errorText) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    errorText = "The program " + path + " was not found: " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    errorText = "The program " + path + " is not a program file.";
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    errorText = "The program " + path + " cannot be run: " + ErrnoText(errno);
    return false;
  }
  return true;
}

// xdg-open on PATH, as execvp would find it; found here because execvp itself is not safe to
// call between fork and exec. Empty (relative) entries of PATH are skipped: the current folder
// is no place to pick a program from.
std::string FindXdgOpen() {
  const char* env = std::getenv("PATH");
  const std::string pathList = (env && *env) ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= pathList.size()) {
    std::size_t end = pathList.find(':', start);
    if (end == std::string::npos) end = pathList.size();
    const std::string folder = pathList.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      const std::string candidate = JoinPath(folder, "xdg-open");
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

// "scheme:" as URLs begin (RFC 3986: a letter, then letters, digits, "+", "-" or ".").
bool LooksLikeUrl(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "c:" would be a drive, not a scheme
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

int OpenPidFd(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

}  // namespace

bool IsSuiteProgramName(std::string_view name) {
  return std::find(kSuitePrograms.begin(), kSuitePrograms.end(), name) != kSuitePrograms.end();
}

bool StartSuiteProgram(const std::string& programName, const std::vector<std::string>& args, int* pid,
                       std::string& errorText) {
  errorText.clear();
  if (!IsSuiteProgramName(programName)) {
    errorText = "\"" + programName + "\" is not a program of the suite.";
    return false;
  }
  const std::string folder = GetProgramFolder();
  if (folder.empty()) {
    errorText = "The program folder is not known.";
    return false;
  }
  const std::string path = JoinPath(folder, programName);
  if (!CheckProgramFile(path, errorText)) return false;
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return StartDetached(path, argv, pid, errorText);
}

namespace {

std::string OpenerFailureText(const std::string& path, int exitCode) {
  // xdg-open's exit codes.
  switch (exitCode) {
    case 2: return "Cannot open " + path + ": it does not exist.";
    case 3: return "Cannot open " + path + ": no program is set up to open it.";
    case 4: return "Cannot open " + path + ": the program that opens it failed.";
    case 5: return "Cannot open " + path + ": it may not be read.";
    default: break;
  }
  if (exitCode > 128 && exitCode < kIntermediateLostProgram)
    return "Cannot open " + path + ": xdg-open was ended by signal " + std::to_string(exitCode - 128) + ".";
  return "Cannot open " + path + ": xdg-open ended with code " + std::to_string(exitCode) + ".";
}

}  // namespace

bool OpenDocument(const std::string& path, std::string& errorText, OpenerEnded ended) {
  errorText.clear();
  if (path.empty()) {
    errorText = "No document to open.";
    return false;
  }
  if (!PathExists(path) && !LooksLikeUrl(path)) {
    errorText = "The document " + path + " was not found.";
    return false;
  }
  const std::string xdgOpen = FindXdgOpen();
  if (xdgOpen.empty()) {
    errorText = "Cannot open " + path + ": xdg-open was not found.";
    return false;
  }
  const std::string argument = path[0] == '-' ? "./" + path : path;
  if (!ended) return StartDetached(xdgOpen, {xdgOpen, argument}, nullptr, errorText);
  int waiter = 0;
  if (!StartDetached(xdgOpen, {xdgOpen, argument}, nullptr, errorText, &waiter)) return false;
  // The opener may run as long as the program it hands the document to (without a desktop
  // session xdg-open runs that program itself): its end is awaited on a thread of its own.
  std::thread([waiter, path, ended = std::move(ended)] {
    int status = 0;
    while (::waitpid(waiter, &status, 0) < 0) {
      if (errno != EINTR) {
        ended(false, "Cannot open " + path + ": " + ErrnoText(errno));
        return;
      }
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : kIntermediateLostProgram;
    ended(code == 0, code == 0 ? std::string() : OpenerFailureText(path, code));
  }).detach();
  return true;
}

bool IsProcessRunning(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A process that has ended but was not yet reaped still answers kill(); its state tells.
  std::string text;
  if (const UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC)); fd) {
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t close = text.rfind(')');  // the command name may itself hold ")" or blanks
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

std::string SuiteProgramOfProcess(int pid) {
  if (pid <= 0) return std::string();
  // The identity of the running file (device and inode) against the suite's files in the program
  // folder: a link in a private program folder still counts, a look-alike elsewhere does not.
  struct stat running {};
  if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) != 0) return std::string();
  const std::string folder = GetProgramFolder();
  if (folder.empty()) return std::string();
  for (std::string_view name : kSuitePrograms) {
    struct stat program {};
    if (::stat(JoinPath(folder, name).c_str(), &program) == 0 && S_ISREG(program.st_mode) &&
        program.st_dev == running.st_dev && program.st_ino == running.st_ino)
      return std::string(name);
  }
  return std::string();
}

bool IsSuiteProcess(int pid) { return !SuiteProgramOfProcess(pid).empty(); }

ProcessWaitResult WaitForProcess(int pid, uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  if (pid <= 0) return ProcessWaitResult::Failed;
  const int pidFd = OpenPidFd(pid);
  if (pidFd < 0) return errno == ESRCH ? ProcessWaitResult::Exited : ProcessWaitResult::Failed;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ProcessWaitResult result = ProcessWaitResult::Failed;
  for (;;) {
    int pollMs = -1;
    if (timeoutMs != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollMs = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd pfd{pidFd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, pollMs);
    if (ready > 0) {
      result = ProcessWaitResult::Exited;  // a pid descriptor becomes readable when the process ends
      break;
    }
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && timeoutMs != INFINITE && Clock::now() >= deadline) {
      result = ProcessWaitResult::Timeout;
      break;
    }
  }
  ::close(pidFd);
  return result;
}

bool TerminateSuiteProcess(int pid) {
  if (!IsSuiteProcess(pid)) return false;
  // The pid descriptor pins the process that has the id now. If the id was recycled after the
  // check above, the check below sees the new process; and if the pinned process ends before the
  // signal, the signal fails rather than reaching whoever takes the id next. So the process that
  // passes the second check is the one that is killed.
  const int pidFd = OpenPidFd(pid);
  if (pidFd < 0) return false;
  const bool killed = IsSuiteProcess(pid) && ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0U) == 0;
  ::close(pidFd);
  return killed;
}

}  // namespace win

namespace win {

bool EndSuiteProcess(int pid, std::initializer_list<std::string_view> programs, uint32_t graceMs,
                     uint32_t ownEndMs) {
  auto isOneOf = [&](const std::string& program) {
    for (std::string_view p : programs)
      if (program == p) return true;
    return false;
  };
  if (!isOneOf(SuiteProgramOfProcess(pid))) return false;
  // Pinned from here on: a signal through the descriptor reaches this process or none, never one
  // that takes the id after it ends. The check is made again on the pinned process.
  const int pidFd = OpenPidFd(pid);
  if (pidFd < 0) return false;
  // A pid descriptor becomes readable when its process ends.
  auto endsWithin = [pidFd](uint32_t ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd pfd{pidFd, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
      if (ready > 0) return true;
      if ((ready < 0 && errno != EINTR) || (ready == 0 && Clock::now() >= deadline)) return false;
    }
  };
  bool ended = ownEndMs > 0 && endsWithin(ownEndMs);
  if (!ended && isOneOf(SuiteProgramOfProcess(pid)) &&
      ::syscall(SYS_pidfd_send_signal, pidFd, SIGTERM, nullptr, 0U) == 0) {
    ended = endsWithin(graceMs) ||
            (::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0U) == 0 && endsWithin(5000));
  }
  ::close(pidFd);
  return ended;
}

}  // namespace win
