// backup: Brimsel backs up a mailbox of N messages (5,000 by default) of the private IMAP server into
// PST files, beside mbsync (isync) pulling the same mailbox into a Maildir in the same run. Reports
// both wall times, their ratio, the steady rate of each (messages a second from the first message
// on disk to the end), the CPU seconds of each per 1,000 messages, the peak memory of the runner
// and of the report manager it starts, the PST sizes, and checks that the PST files hold every
// message of the mailbox.
//
//   backup [--messages N] [--env SERVER_ENV] [--item-threads N] [--split-mb N] [--keep] [--work DIR]
//
// Without --env it starts its own server (scripts/mailserver/start.sh) in a temporary folder and
// loads one user, "bulk", with the shape of the corpus preset "large" scaled to N messages (the
// preset itself at 5,000) with qv_corpus from the program folder. With --env it uses a running
// server whose "bulk" user holds such a mailbox of N messages.
// Brimsel runs from a private program folder (Brimsel, Norvick.Dll and Corvane copied into it) with
// a private configuration and runtime folder; the job's project user is the server's administrator.
// Both programs go over IMAPS with the server's certificate; mbsync without a flush per message.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/ProjectList.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "common/paths/PathFunctions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for a child; its exit status (or -1), and its own resource use.
int Wait(pid_t pid, rusage* usage = nullptr) {
  if (pid < 0) return -1;
  int status = 0;
  rusage local{};
  while (wait4(pid, &status, 0, usage ? usage : &local) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Run(const std::vector<std::string>& args, bool quiet) { return Wait(Spawn(args, quiet)); }

// The peak resident size of a running process in MB (0 when it is gone).
double PeakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The moment something first appears under a folder: a watcher polls for it every few milliseconds
// while a program runs. The steady rate is counted from there.
class FirstFileWatch {
 public:
  FirstFileWatch(fs::path folder, bool recursive) : folder_(std::move(folder)), recursive_(recursive) {
    thread_ = std::thread([this] {
      while (!done_) {
        if (Found()) {
          seen_ = Clock::now();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~FirstFileWatch() { Stop(); }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // When the first file appeared (the end when none did).
  Clock::time_point Seen(Clock::time_point otherwise) {
    Stop();
    return seen_ == Clock::time_point{} ? otherwise : seen_;
  }

 private:
  bool Found() {
    std::error_code e;
    if (!recursive_) {
      for (fs::directory_iterator it(folder_, e), end; !e && it != end; it.increment(e))
        if (it->path().extension() == ".pst") return true;
      return false;
    }
    for (fs::recursive_directory_iterator it(folder_, e), end; !e && it != end; it.increment(e)) {
      std::string parent = it->path().parent_path().filename().string();
      if ((parent == "cur" || parent == "new") && it->is_regular_file(e)) return true;
    }
    return false;
  }
  fs::path folder_;
  bool recursive_;
  std::atomic<bool> done_{false};
  Clock::time_point seen_{};
  std::thread thread_;
};

double CpuSeconds(const rusage& usage) {
  return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec) +
         double(usage.ru_stime.tv_usec) / 1e6;
}

struct MbsyncResult {
  size_t messages = 0, bytes = 0;
  double seconds = 0, steadySeconds = 0, cpuSeconds = 0;
  std::string error;
};

MbsyncResult RunMbsync(const std::map<std::string, std::string>& env, const std::string& user,
                       const std::string& password, const fs::path& work) {
  MbsyncResult r;
  fs::path maildir = work / "maildir";
  fs::remove_all(maildir);
  fs::create_directories(maildir);
  fs::path config = work / "mbsyncrc";
  {
    // The fixture password of the private test server, in a private folder, removed afterwards.
    std::ofstream out(config);
    out << "FSync no\n\n";
    out << "IMAPAccount bench\nHost localhost\nPort " << env.at("QV_IMAPS_PORT") << "\nUser " << user << "\nPass "
        << password << "\nSSLType IMAPS\nCertificateFile " << env.at("QV_IMAPS_CERT")
        << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << maildir.string() << "/\nInbox "
        << (maildir / "INBOX").string() << "\nSubFolders Verbatim\n\nChannel bench\nFar :remote:\nNear :local:\n"
        << "Patterns * !\"Public Folders*\" !Shared*\nCreate Near\nSync Pull\nSyncState *\n";
  }
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  auto started = Clock::now();
  FirstFileWatch first(maildir, true);
  rusage usage{};
  int rc = Wait(Spawn({"mbsync", "-q", "-c", config.string(), "bench"}, true), &usage);
  auto ended = Clock::now();
  r.seconds = std::chrono::duration<double>(ended - started).count();
  r.steadySeconds = std::chrono::duration<double>(ended - first.Seen(ended)).count();
  r.cpuSeconds = CpuSeconds(usage);
  fs::remove(config);
  if (rc != 0) r.error = "mbsync ended with status " + std::to_string(rc);
  for (auto& entry : fs::recursive_directory_iterator(maildir)) {
    if (!entry.is_regular_file()) continue;
    std::string parent = entry.path().parent_path().filename().string();
    if (parent == "cur" || parent == "new") {
      ++r.messages;
      r.bytes += entry.file_size();
    }
  }
  return r;
}

// The messages of a PST: every row of every folder's contents table that reads back as a message.
bool CountPstItems(const std::string& path, size_t& items, std::string& error) {
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return false;
  std::vector<pst::NID> folders{store->RootFolder()};
  if (!store->WalkFolders(
          store->RootFolder(),
          [&](const pst::FolderInfo& info, int) {
            folders.push_back(info.nid);
            return true;
          },
          error))
    return false;
  std::vector<pst::TableRow> contents;
  for (pst::NID folder : folders) {
    pst::FolderInfo info;
    if (!store->GetFolder(folder, info, error)) return false;
    if (info.searchFolder) continue;  // its rows are messages of other folders
    if (!store->ListContents(folder, contents, error)) return false;
    for (const auto& row : contents) {
      mapi::MessageData message;
      if (!store->ReadMessage(row.rowId, message, error)) return false;
      ++items;
    }
  }
  return true;
}

// The preset "large" scaled to `messages`: three fifths in the inbox, a fifth sent, the rest in two
// project folders, and three big attachments.
std::string ScaledRecipe(size_t messages) {
  const size_t inbox = messages * 3 / 5, sent = messages / 5, projects = messages / 10;
  const size_t big = messages >= 100 ? 3 : 0;
  const size_t rest = messages - inbox - sent - projects - big;
  return "user bulk\n"
         "folder INBOX " + std::to_string(inbox) +
         " plain,html,alternative,plain,attachments,alternative,international,inline,embedded,invitation,contact,html\n"
         "folder \"Sent Items\" " + std::to_string(sent) + " plain,alternative,attachments,html\n"
         "folder \"Projects/2023\" " + std::to_string(projects) + " mix\n"
         "folder \"Projects/2024\" " + std::to_string(rest) + " mix\n"
         "folder \"Large Attachments\" " + std::to_string(big) + " big\n"
         "folder \"Archive/2021\" 0 plain\n";
}

struct Options {
  size_t messages = 5000;
  std::string envFile;
  int itemThreads = 4;
  int splitMegabytes = 2048;
  bool keep = false;
  std::string work;  // an empty folder to work in, kept afterwards (the restore bench's data)
};

struct Setup {
  fs::path program, backup;
  std::string jobName = "Bench", jobId;
};

// The private program folder, configuration and runtime folders, the account settings that send
// the job's logons to the private server, the project and the job.
bool Prepare(const Options& options, const fs::path& work, const std::map<std::string, std::string>& env,
             const std::string& user, Setup& setup, std::string& error) {
  setup.program = work / "program";
  setup.backup = work / "backup";
  for (const fs::path& dir : {setup.program, setup.backup, work / "config", work / "runtime"}) fs::create_directories(dir);
  fs::permissions(work / "runtime", fs::perms::owner_all);
  for (const auto& [name, file] : {std::pair<const char*, const char*>{"Brimsel", QV_RUNNER_PROGRAM},
                                   {"Norvick.Dll", QV_NORVICK_LIBRARY},
                                   {"Corvane", QV_REPORT_MANAGER_PROGRAM}}) {
    std::error_code e;
    fs::copy_file(file, setup.program / name, fs::copy_options::overwrite_existing, e);
    if (e) {
      error = std::string("cannot copy ") + file + ": " + e.message();
      return false;
    }
  }
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
  win::SetProgramFolderForTesting(setup.program.string());
  {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    for (const std::string& section : {"@" + user.substr(user.find('@') + 1), env.at("QV_IMAP_ADMIN")}) {
      settings.WriteString(section, "Server", "localhost");  // the name in the server's certificate
      settings.WriteString(section, "Port", env.at("QV_IMAPS_PORT"));
      settings.WriteString(section, "Security", "tls");
      settings.WriteString(section, "CaFile", env.at("QV_IMAPS_CERT"));
    }
  }
  const std::string projectId = CreateGUIDText();
  ProjectList projects;
  auto project = std::make_unique<ST_PROJECT_NAME>();
  project->strProjectName = "Bench";
  project->strProjectId = projectId;
  project->strUserName = env.at("QV_IMAP_ADMIN");
  project->strPassword = env.at("QV_IMAP_ADMIN_PASSWORD");
  projects.projects.push_back(std::move(project));
  if (!SaveProjectListFile(GetProjectListFilePath(), projects, error)) return false;

  setup.jobId = CreateGUIDText();
  JobDefinition job;
  job.header.strJobName = setup.jobName;
  job.header.strJobId = setup.jobId;
  job.header.strProjectId = projectId;
  job.backupDirectory.strPath = setup.backup.string();
  job.settings.nMailboxThreads = 1;
  job.settings.nItemThreads = options.itemThreads;
  job.settings.nSplitUnit = kSplitUnitMegabytes;
  job.settings.nSplitSize = options.splitMegabytes;
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strDisplayName = "Bulk";
  mailbox->strEmailAddress = user;
  mailbox->strMailboxKey = CreateGUIDText();
  job.mailboxes.push_back(std::move(mailbox));
  return SaveJobFile(setup.jobId, job, error);
}

struct RunnerResult {
  int status = -1;
  double seconds = 0, steadySeconds = 0, cpuUser = 0, cpuSystem = 0, peakMb = 0, reportManagerPeakMb = 0;
  double reportManagerLinger = -1;  // seconds Corvane ran on after Brimsel ended (-1: not seen to end)
  bool reportManagerSeen = false;
};

// Runs the job once; meanwhile samples the report manager's peak, and waits (a while) for it to end.
RunnerResult RunBrimsel(const Setup& setup) {
  RunnerResult r;
  std::atomic<bool> runnerDone{false};
  std::atomic<pid_t> reportManager{0};
  std::atomic<double> reportManagerPeak{0};
  std::atomic<Clock::time_point::rep> runnerEnded{0}, reportManagerEnded{0};
  std::thread watcher([&] {
    const std::string title = GetReportManagerWindowTitle(setup.jobId);
    auto until = Clock::time_point::max();
    while (Clock::now() < until) {
      if (runnerDone && until == Clock::time_point::max()) until = Clock::now() + std::chrono::seconds(30);
      if (reportManager == 0) {
        if (win::HWND window = win::FindWindowByTitle(title)) {
          if (int pid = win::GetWindowProcessId(window); pid > 0) reportManager = pid;
        }
      } else {
        double peak = PeakOf(reportManager);
        if (peak == 0) {  // ended
          reportManagerEnded = Clock::now().time_since_epoch().count();
          break;
        }
        if (peak > reportManagerPeak) reportManagerPeak = peak;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto started = Clock::now();
  FirstFileWatch first(setup.backup / setup.jobName, false);
  rusage usage{};
  // QV_BENCH_RUNNER_WRAPPER puts a profiler in front of the runner (words split at spaces), such
  // as "heaptrack -o /tmp/brimsel" or "perf record -g -o /tmp/brimsel.data".
  std::vector<std::string> command;
  if (const char* wrapper = std::getenv("QV_BENCH_RUNNER_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.push_back((setup.program / "Brimsel").string());
  command.push_back(setup.jobName + "," + setup.jobId);
  r.status = Wait(Spawn(command, false), &usage);
  auto ended = Clock::now();
  r.seconds = std::chrono::duration<double>(ended - started).count();
  r.steadySeconds = std::chrono::duration<double>(ended - first.Seen(ended)).count();
  r.peakMb = double(usage.ru_maxrss) / 1024.0;
  r.cpuUser = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
  r.cpuSystem = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
  runnerEnded = ended.time_since_epoch().count();
  runnerDone = true;
  watcher.join();
  if (reportManagerEnded != 0)
    r.reportManagerLinger =
        std::max(0.0, std::chrono::duration<double>(Clock::duration(reportManagerEnded - runnerEnded)).count());
  r.reportManagerSeen = reportManager != 0;
  r.reportManagerPeakMb = reportManagerPeak;
  // A report manager still running long after its runner is stopped, so that nothing outlives the bench.
  if (r.reportManagerSeen && PeakOf(reportManager) > 0) {
    std::fprintf(stderr, "backup: Corvane had not ended 30 s after Brimsel; stopped\n");
    ::kill(reportManager, SIGTERM);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--messages" && i + 1 < argc) options.messages = size_t(std::max(1L, std::atol(argv[++i])));
    else if (a == "--env" && i + 1 < argc) options.envFile = argv[++i];
    else if (a == "--item-threads" && i + 1 < argc) options.itemThreads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--split-mb" && i + 1 < argc) options.splitMegabytes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") options.keep = true;
    else if (a == "--work" && i + 1 < argc) options.work = argv[++i], options.keep = true;
    else {
      std::fprintf(stderr, "usage: backup [--messages N] [--env SERVER_ENV] [--item-threads N] [--split-mb N] [--keep] "
                 "[--work DIR]\n");
      return 2;
    }
  }
  fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
  char tmpl[] = "/tmp/qv-backup-bench-XXXXXX";
  if (options.work.empty() && !mkdtemp(tmpl)) return 1;
  fs::path work = options.work.empty() ? fs::path(tmpl) : fs::path(options.work);
  if (!options.work.empty()) {
    std::error_code e;
    fs::create_directories(work, e);
  }
  // As root the server's mail processes run as another user, who must pass through (not list) it.
  chmod(work.c_str(), 0711);
  fs::path data = work / "server";
  const bool ownServer = options.envFile.empty();
  auto cleanUp = [&] {
    if (ownServer) Run({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/stop.sh", data.string()}, true);
    if (options.keep) std::fprintf(stderr, "backup: kept %s\n", work.c_str());
    else fs::remove_all(work);
  };
  if (ownServer) {
    std::fprintf(stderr, "backup: starting a private server in %s and loading %zu messages\n", data.c_str(),
                 options.messages);
    const fs::path recipe = work / "bulk.recipe";
    std::ofstream(recipe) << ScaledRecipe(options.messages);
    if (Run({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/start.sh", data.string()}, true) != 0 ||
        Run({(programFolder / "qv_corpus").string(), "load", "--recipe", recipe.string(), "--env",
             (data / "server.env").string()},
            false) != 0) {
      std::fprintf(stderr, "backup: the server could not be started and filled\n");
      cleanUp();
      return 1;
    }
    options.envFile = (data / "server.env").string();
  }
  auto env = bench::ReadServerEnv(options.envFile);
  std::string user, password;
  {
    std::ifstream users(env["QV_IMAP_USERS_FILE"]);
    std::string address, secret;
    while (users >> address >> secret)
      if (address.rfind("bulk@", 0) == 0) user = address, password = secret;
  }
  if (user.empty()) {
    std::fprintf(stderr, "backup: the server has no user bulk\n");
    cleanUp();
    return 1;
  }
  Setup setup;
  std::string error;
  if (!Prepare(options, work, env, user, setup, error)) {
    std::fprintf(stderr, "backup: %s\n", error.c_str());
    cleanUp();
    return 1;
  }

  int status = 0;
  MbsyncResult warm = RunMbsync(env, user, password, work);  // brings the server's files into memory for both
  RunnerResult runner = RunBrimsel(setup);
  MbsyncResult mbsync = RunMbsync(env, user, password, work);
  for (const MbsyncResult* r : {&warm, &mbsync})
    if (!r->error.empty()) {
      std::fprintf(stderr, "backup: %s\n", r->error.c_str());
      status = 1;
    }
  if (runner.status != 0) {
    std::fprintf(stderr, "backup: Brimsel ended with status %d\n", runner.status);
    status = 1;
  }

  size_t items = 0;
  uintmax_t pstBytes = 0;
  std::vector<fs::path> files;
  if (fs::is_directory(setup.backup / setup.jobName))
    for (const auto& entry : fs::directory_iterator(setup.backup / setup.jobName))
      if (entry.path().extension() == ".pst") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::printf("item threads: %d, split size: %d MB\n", options.itemThreads, options.splitMegabytes);
  for (const fs::path& file : files) {
    size_t inFile = 0;
    if (!CountPstItems(file.string(), inFile, error)) {
      std::fprintf(stderr, "backup: %s: %s\n", file.c_str(), error.c_str());
      status = 1;
    }
    items += inFile;
    pstBytes += fs::file_size(file);
    std::printf("PST %s: %.1f MB, %zu items\n", file.filename().c_str(), double(fs::file_size(file)) / 1e6, inFile);
  }
  std::printf("mbsync to Maildir:  %zu messages (%.1f MB) in %.2f s\n", mbsync.messages, double(mbsync.bytes) / 1e6,
              mbsync.seconds);
  std::printf("Brimsel to PST:     %zu items (%.1f MB in %zu files) in %.2f s\n", items, double(pstBytes) / 1e6,
              files.size(), runner.seconds);
  auto rate = [](size_t n, double seconds) { return seconds > 0 ? double(n) / seconds : 0.0; };
  std::printf("steady rate (from the first message on disk): Brimsel %.0f/s in %.2f s, mbsync %.0f/s in %.2f s\n",
              rate(items, runner.steadySeconds), runner.steadySeconds, rate(mbsync.messages, mbsync.steadySeconds),
              mbsync.steadySeconds);
  std::printf("Brimsel CPU: %.2f s user, %.2f s system\n", runner.cpuUser, runner.cpuSystem);
  const double perThousand = 1000.0 / double(std::max<size_t>(1, options.messages));
  const double runnerCpu = (runner.cpuUser + runner.cpuSystem) * perThousand, mbsyncCpu = mbsync.cpuSeconds * perThousand;
  std::printf("CPU per 1,000 messages: Brimsel %.2f s, mbsync %.2f s (%.1fx; target at most 3x: %s)\n", runnerCpu,
              mbsyncCpu, mbsyncCpu > 0 ? runnerCpu / mbsyncCpu : 0, runnerCpu <= 3 * mbsyncCpu ? "met" : "missed");
  const double ratio = mbsync.seconds > 0 ? runner.seconds / mbsync.seconds : 0;
  std::printf("ratio (Brimsel / mbsync): %.2f (target at most 1.25: %s)\n", ratio, ratio <= 1.25 ? "met" : "missed");
  std::printf("Brimsel peak memory: %.1f MB (target under 200 MB: %s)\n", runner.peakMb,
              runner.peakMb < 200 ? "met" : "missed");
  if (runner.reportManagerSeen)
    std::printf("Corvane peak memory: %.1f MB, ended %.1f s after Brimsel\n", runner.reportManagerPeakMb,
                runner.reportManagerLinger);
  else
    std::printf("Corvane: not seen\n");
  if (items != mbsync.messages || items != options.messages) {
    std::fprintf(stderr, "backup: the PST files hold %zu items; the mailbox has %zu messages (%zu expected)\n", items,
                 mbsync.messages, options.messages);
    status = 1;
  }
  cleanUp();
  return status;
}
