// backup: Brimsel backs up a mailbox of N messages (5,000 by default) of the private IMAP server into
// PST files, beside mbsync (isync) pulling the same mailbox into a Maildir, both pinned to the same
// cores. Reports both wall times, their ratio, the steady rate of each (messages a second from the
// first message on disk to the end), the CPU seconds of each per 1,000 messages, the peak memory of
// the runner and of the report manager it starts, how long the report manager ran on after the
// runner, the PST sizes and the machine's load; and checks that the run's PST files, every one the
// job report names and every one in the job's folder, hold every message of the mailbox exactly once
// (by the source key each copy carries) and that the job report counts them all. A run that fails
// any of these checks makes the bench fail.
//
//   backup [--corpus large|small] [--transport tls|plain] [--messages N] [--env SERVER_ENV]
//          [--item-threads N] [--split-mb N] [--runs N] [--cpus LIST] [--callgrind] [--keep] [--work DIR]
//
// Without --env it starts its own server (scripts/mailserver/start.sh) in a temporary folder and
// loads one user, "bulk", with N messages of a corpus (qv_corpus from the program folder, seed 1):
// "large" (the default) has the shape of the corpus preset "large" scaled to N (the preset itself at
// 5,000: every kind of message, three big attachments, some 37 KB a message); "small" is everyday
// short mail in the same folders, 200 to 6,000 characters of text and every 25th message with one
// attachment of 10 to 200 KB (some 11 KB a message). The corpus's sizes and kinds are printed from
// the manifest of the load. With --env it uses a running server whose "bulk" user holds such a
// mailbox of N messages.
// Brimsel runs from a private program folder (Brimsel, Norvick.Dll and Corvane copied into it) with
// a private configuration and runtime folder; the job's project user is the server's administrator.
// Both programs go over IMAPS with the server's certificate (--transport tls, the default) or both
// over plain IMAP on the loopback (--transport plain); mbsync without a flush per message. The disk
// is synced before each run, outside its time, so that no run writes out what another left.
//
// --runs N alternates N runs of each program (Brimsel first, each Brimsel run a new job) and ends
// with a table of every run. Each run gives both programs' wall and CPU times, their ratios, and
// their context switches a message (voluntary and involuntary, of every thread). --cpus pins both programs (and the report manager the runner starts)
// to those cores, "0-3" or "2,5,7" (default: the last four cores of the machine). --callgrind runs
// each program once under valgrind's callgrind (2,000 messages unless --messages says otherwise)
// and compares the instructions per message of the two; its times mean nothing.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "common/control/JobControl.h"
#include "common/jobs/JobDefinition.h"
#include "common/paths/PathFunctions.h"
#include "common/records/ProjectList.h"
#include "common/reports/ReportFiles.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tools/corpus/Corpus.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The cores both programs run on; empty: not pinned.
cpu_set_t g_cpus;
bool g_pinned = false;

// Starts a program; pinned to the bench's cores when they are set (a child takes the affinity of
// the thread that starts it, so the calling thread is pinned for the start and let go again).
pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  cpu_set_t before;
  CPU_ZERO(&before);
  const bool pin = g_pinned && sched_getaffinity(0, sizeof before, &before) == 0;
  if (pin) sched_setaffinity(0, sizeof g_cpus, &g_cpus);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (pin) sched_setaffinity(0, sizeof before, &before);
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

// "0-3,6" into a set of cores; false for anything else.
bool ParseCpus(const std::string& text, cpu_set_t& cpus) {
  CPU_ZERO(&cpus);
  std::stringstream parts(text);
  std::string part;
  int count = 0;
  while (std::getline(parts, part, ',')) {
    int first = 0, last = 0;
    char dash = 0;
    std::stringstream range(part);
    if (!(range >> first)) return false;
    last = first;
    if (range >> dash && (dash != '-' || !(range >> last))) return false;
    if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
    for (int c = first; c <= last; ++c, ++count) CPU_SET(c, &cpus);
  }
  return count > 0;
}

std::string CpuText(const cpu_set_t& cpus) {
  std::string text;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &cpus)) {
      if (!text.empty()) text += ',';
      text += std::to_string(c);
    }
  return text;
}

// Writes out what other programs left in the page cache before a run is timed: mbsync does not
// flush its Maildir, the server writes its index files, and the load leaves the corpus. The kernel
// writes such pages some time later (ten minutes here), in the middle of whatever run it is then,
// and the runner's own syncs and write-back then wait for the disk with them. Every run of either
// program starts from the same clean state.
void SettleDisk() { ::sync(); }

// The 1-minute load average.
double Load() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// The seconds the hypervisor has so far given the pinned cores to others (the steal column of
// /proc/stat): on a shared virtual machine the part of a run's spread that is not the programs'.
double StolenSeconds() {
  std::ifstream stat("/proc/stat");
  double ticks = 0;
  for (std::string line; std::getline(stat, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3]))) continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    double user, nice, system, idle, iowait, irq, softirq, steal = 0;
    fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &g_cpus)) ticks += steal;
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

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

// The instructions a callgrind output file counted (its "summary:" or "totals:" line); 0 when none.
uint64_t CallgrindInstructions(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  uint64_t total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::max<uint64_t>(total, std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10));
  }
  return total;
}

// The sum over the output files callgrind left with that name prefix (one per process).
uint64_t CallgrindTotal(const fs::path& folder, const std::string& prefix) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) total += CallgrindInstructions(entry.path());
  return total;
}

std::vector<std::string> CallgrindCommand(const fs::path& work, const std::string& prefix) {
  return {"valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=" + (work / (prefix + ".%p")).string()};
}

// Context switches of a process and all its threads, voluntary (a wait) and involuntary (put off
// its core), as wait4 counts them.
double ContextSwitches(const rusage& usage) { return double(usage.ru_nvcsw) + double(usage.ru_nivcsw); }

// Both programs read the mailbox over TLS from the first byte, or both over plain IMAP.
enum class Transport { Tls, Plain };

struct MbsyncResult {
  size_t messages = 0, bytes = 0;
  double seconds = 0, steadySeconds = 0, cpuSeconds = 0, load = 0, stolen = 0, switches = 0;
  uint64_t instructions = 0;
  std::string error;
};

MbsyncResult RunMbsync(const std::map<std::string, std::string>& env, const std::string& user,
                       const std::string& password, const fs::path& work, Transport transport, bool callgrind) {
  MbsyncResult r;
  fs::path maildir = work / "maildir";
  fs::remove_all(maildir);
  fs::create_directories(maildir);
  fs::path config = work / "mbsyncrc";
  {
    // The fixture password of the private test server, in a private folder, removed afterwards.
    std::ofstream out(config);
    out << "FSync no\n\n";
    out << "IMAPAccount bench\nHost localhost\nUser " << user << "\nPass " << password << "\n";
    if (transport == Transport::Tls)
      out << "Port " << env.at("QV_IMAPS_PORT") << "\nSSLType IMAPS\nCertificateFile " << env.at("QV_IMAPS_CERT") << "\n";
    else
      out << "Port " << env.at("QV_IMAP_PORT") << "\nSSLType None\n";
    out << "\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << maildir.string() << "/\nInbox "
        << (maildir / "INBOX").string() << "\nSubFolders Verbatim\n\nChannel bench\nFar :remote:\nNear :local:\n"
        << "Patterns * !\"Public Folders*\" !Shared*\nCreate Near\nSync Pull\nSyncState *\n";
  }
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> command;
  if (callgrind) command = CallgrindCommand(work, "callgrind.mbsync");
  for (const char* word : {"mbsync", "-q", "-c"}) command.push_back(word);
  command.push_back(config.string());
  command.push_back("bench");
  SettleDisk();
  r.load = Load();
  const double stolenBefore = StolenSeconds();
  auto started = Clock::now();
  FirstFileWatch first(maildir, true);
  rusage usage{};
  int rc = Wait(Spawn(command, true), &usage);
  auto ended = Clock::now();
  r.stolen = StolenSeconds() - stolenBefore;
  r.seconds = std::chrono::duration<double>(ended - started).count();
  r.steadySeconds = std::chrono::duration<double>(ended - first.Seen(ended)).count();
  r.cpuSeconds = CpuSeconds(usage);
  r.switches = ContextSwitches(usage);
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
  if (callgrind) r.instructions = CallgrindTotal(work, "callgrind.mbsync");
  return r;
}

// What the PST files of a run hold: every message of every folder's contents table, read back
// whole, by the source key it carries.
struct PstCount {
  size_t items = 0;
  size_t withoutKey = 0;
  size_t repeated = 0;  // messages whose source key another message (of any file) carries too
};

bool CountPstItems(const std::string& path, std::set<std::string>& keys, PstCount& count, size_t& inFile,
                   std::string& error) {
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return false;
  const mapi::PropertyName sourceKey = mapi::PropertyName::String(mapi::PS_PUBLIC_STRINGS, "RidadoSourceEntryID");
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
      ++count.items;
      ++inFile;
      const mapi::PropValue* key = store->FindNamedValue(message.props, sourceKey, mapi::PT_UNICODE);
      const std::string* text = key ? key->Get<std::string>() : nullptr;
      if (text == nullptr || text->empty())
        ++count.withoutKey;
      else if (!keys.insert(*text).second)
        ++count.repeated;
    }
  }
  return true;
}

// The bench's mailbox of `messages` in the preset "large"'s folders: three fifths in the inbox, a
// fifth sent, the rest in two project folders. The large corpus is that preset scaled, with its three
// big attachments; the small one is short mail alone, every 25th message with an attachment.
std::string ScaledRecipe(const std::string& corpusName, size_t messages) {
  const bool small = corpusName == "small";
  const size_t inbox = messages * 3 / 5, sent = messages / 5, projects = messages / 10;
  const size_t big = !small && messages >= 100 ? 3 : 0;
  const size_t rest = messages - inbox - sent - projects - big;
  if (small) {
    const std::string kinds = " short*24,short-attachment\n";
    return "user bulk\n"
           "folder INBOX " + std::to_string(inbox) + kinds +
           "folder \"Sent Items\" " + std::to_string(sent) + kinds +
           "folder \"Projects/2023\" " + std::to_string(projects) + kinds +
           "folder \"Projects/2024\" " + std::to_string(rest) + kinds +
           "folder \"Archive/2021\" 0 plain\n";
  }
  return "user bulk\n"
         "folder INBOX " + std::to_string(inbox) +
         " plain,html,alternative,plain,attachments,alternative,international,inline,embedded,invitation,contact,html\n"
         "folder \"Sent Items\" " + std::to_string(sent) + " plain,alternative,attachments,html\n"
         "folder \"Projects/2023\" " + std::to_string(projects) + " mix\n"
         "folder \"Projects/2024\" " + std::to_string(rest) + " mix\n"
         "folder \"Large Attachments\" " + std::to_string(big) + " big\n"
         "folder \"Archive/2021\" 0 plain\n";
}

// What the server holds, from the manifest of its load: how many messages, their sizes, and the
// share of each kind (for the small corpus the kind "short-attachment" is the attachment share).
void PrintCorpus(const std::map<std::string, std::string>& env, const fs::path& envFile) {
  // A server started again has a new settings file; the manifest stays beside it.
  const auto path = env.find("QV_CORPUS_MANIFEST");
  std::ifstream in(path == env.end() ? (envFile.parent_path() / "corpus-manifest.txt").string() : path->second,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  corpus::Manifest manifest;
  std::string error;
  if (!in || !corpus::ParseManifest(text.str(), manifest, error)) {
    std::printf("corpus: no manifest of the server's load to describe it\n");
    return;
  }
  std::vector<size_t> sizes;
  std::map<std::string, size_t> kinds;
  for (const auto& folder : manifest.folders)
    for (const auto& message : folder.messages) {
      sizes.push_back(message.size);
      ++kinds[message.kind];
    }
  if (sizes.empty()) return;
  std::sort(sizes.begin(), sizes.end());
  double total = 0;
  for (size_t size : sizes) total += double(size);
  std::printf("corpus %s (seed %llu): %zu messages, %.1f MB, %.1f KB a message on average, median %.1f KB, "
              "%.1f KB to %.1f KB\n  kinds:",
              manifest.recipe.c_str(), static_cast<unsigned long long>(manifest.seed), sizes.size(), total / 1e6,
              total / double(sizes.size()) / 1e3, double(sizes[sizes.size() / 2]) / 1e3, double(sizes.front()) / 1e3,
              double(sizes.back()) / 1e3);
  for (const auto& [kind, count] : kinds)
    std::printf(" %s %.1f %%", kind.c_str(), 100.0 * double(count) / double(sizes.size()));
  std::printf("\n");
}

struct Options {
  std::string corpus = "large";
  Transport transport = Transport::Tls;
  size_t messages = 5000;
  bool messagesGiven = false;
  std::string envFile;
  int itemThreads = 4;
  int splitMegabytes = 2048;
  int runs = 1;
  std::string cpus;  // empty: the last four cores
  bool callgrind = false;
  bool keep = false;
  std::string work;  // an empty folder to work in, kept afterwards (the restore bench's data)
};

struct Setup {
  fs::path program, backup;
  std::string jobName = "Bench", jobId, projectId, mailboxKey;
};

// The private program folder, configuration and runtime folders, the account settings that send
// the job's logons to the private server, and the project.
bool Prepare(const fs::path& work, const std::map<std::string, std::string>& env, const std::string& user,
             Transport transport, Setup& setup, std::string& error) {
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
      if (transport == Transport::Tls) {
        settings.WriteString(section, "Port", env.at("QV_IMAPS_PORT"));
        settings.WriteString(section, "Security", "tls");
        settings.WriteString(section, "CaFile", env.at("QV_IMAPS_CERT"));
      } else {
        settings.WriteString(section, "Port", env.at("QV_IMAP_PORT"));
        settings.WriteString(section, "Security", "none");
      }
    }
  }
  setup.projectId = CreateGUIDText();
  ProjectList projects;
  auto project = std::make_unique<ST_PROJECT_NAME>();
  project->strProjectName = "Bench";
  project->strProjectId = setup.projectId;
  project->strUserName = env.at("QV_IMAP_ADMIN");
  project->strPassword = env.at("QV_IMAP_ADMIN_PASSWORD");
  projects.projects.push_back(std::move(project));
  return SaveProjectListFile(GetProjectListFilePath(), projects, error);
}

// A new job for the next run: nothing of an earlier run (its PST files, item log or reports) is
// left for it to find.
bool PrepareJob(const Options& options, const std::string& user, Setup& setup, std::string& error) {
  std::error_code e;
  fs::remove_all(setup.backup / setup.jobName, e);
  if (!setup.jobId.empty()) fs::remove_all(setup.program / "MMReports" / setup.jobId, e);
  setup.jobId = CreateGUIDText();
  setup.mailboxKey = CreateGUIDText();
  JobDefinition job;
  job.header.strJobName = setup.jobName;
  job.header.strJobId = setup.jobId;
  job.header.strProjectId = setup.projectId;
  job.backupDirectory.strPath = setup.backup.string();
  job.settings.nMailboxThreads = 1;
  job.settings.nItemThreads = options.itemThreads;
  job.settings.nSplitUnit = kSplitUnitMegabytes;
  job.settings.nSplitSize = options.splitMegabytes;
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strDisplayName = "Bulk";
  mailbox->strEmailAddress = user;
  mailbox->strMailboxKey = setup.mailboxKey;
  job.mailboxes.push_back(std::move(mailbox));
  return SaveJobFile(setup.jobId, job, error);
}

struct RunnerResult {
  int status = -1;
  double seconds = 0, steadySeconds = 0, cpuUser = 0, cpuSystem = 0, switches = 0, peakMb = 0,
         reportManagerPeakMb = 0;
  double reportManagerLinger = -1;  // seconds Corvane ran on after Brimsel ended (-1: not seen to end)
  bool reportManagerSeen = false;
  double load = 0, stolen = 0;
  uint64_t instructions = 0;
};

// Runs the job once; meanwhile samples the report manager's peak, and waits (a while) for it to end.
RunnerResult RunBrimsel(const Setup& setup, const fs::path& work, bool callgrind) {
  RunnerResult r;
  std::atomic<bool> runnerDone{false};
  std::atomic<pid_t> reportManager{0};
  std::atomic<double> reportManagerPeak{0};
  std::atomic<Clock::time_point::rep> runnerEnded{0}, reportManagerEnded{0};
  // The runner's own high-water mark, read while it runs (see below).
  std::atomic<pid_t> runner{0};
  std::atomic<double> runnerPeak{0};
  std::thread watcher([&] {
    const std::string title = GetReportManagerWindowTitle(setup.jobId);
    auto until = Clock::time_point::max();
    while (Clock::now() < until) {
      if (!runnerDone && runner != 0) runnerPeak = std::max(runnerPeak.load(), PeakOf(runner));
      if (runnerDone && until == Clock::time_point::max()) until = Clock::now() + std::chrono::seconds(60);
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
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  SettleDisk();
  r.load = Load();
  auto started = Clock::now();
  FirstFileWatch first(setup.backup / setup.jobName, false);
  rusage usage{};
  // QV_BENCH_RUNNER_WRAPPER puts a profiler in front of the runner (words split at spaces), such
  // as "perf record -g -o /tmp/brimsel.data" or "strace -c -f -o /tmp/brimsel.txt".
  std::vector<std::string> command;
  if (callgrind) command = CallgrindCommand(work, "callgrind.brimsel");
  if (const char* wrapper = std::getenv("QV_BENCH_RUNNER_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) command.push_back(word);
  }
  const bool wrapped = !command.empty();  // the spawned process is a profiler's, not the runner
  command.push_back((setup.program / "Brimsel").string());
  command.push_back(setup.jobName + "," + setup.jobId);
  const double stolenBefore = StolenSeconds();
  const pid_t pid = Spawn(command, false);
  runner = pid;
  r.status = Wait(pid, &usage);
  auto ended = Clock::now();
  r.stolen = StolenSeconds() - stolenBefore;
  r.seconds = std::chrono::duration<double>(ended - started).count();
  r.steadySeconds = std::chrono::duration<double>(ended - first.Seen(ended)).count();
  r.cpuUser = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
  r.cpuSystem = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
  r.switches = ContextSwitches(usage);
  runnerEnded = ended.time_since_epoch().count();
  runnerDone = true;
  watcher.join();
  // The runner's own high-water mark, read while it ran. wait4's figure is not its own: the child
  // is spawned sharing the bench's memory, and the kernel counts the bench's high-water mark into
  // the child's at its exec, so every run after the first PST read back gave the bench's figure.
  // Behind a wrapper the watched process is the wrapper, and wait4's figure stands.
  r.peakMb = wrapped ? double(usage.ru_maxrss) / 1024.0 : runnerPeak.load();
  if (reportManagerEnded != 0)
    r.reportManagerLinger =
        std::max(0.0, std::chrono::duration<double>(Clock::duration(reportManagerEnded - runnerEnded)).count());
  r.reportManagerSeen = reportManager != 0;
  r.reportManagerPeakMb = reportManagerPeak;
  // A report manager still running long after its runner is stopped, so that nothing outlives the bench.
  if (r.reportManagerSeen && PeakOf(reportManager) > 0) {
    std::fprintf(stderr, "backup: Corvane had not ended 60 s after Brimsel; stopped\n");
    ::kill(reportManager, SIGTERM);
  }
  if (callgrind) r.instructions = CallgrindTotal(work, "callgrind.brimsel");
  return r;
}

// What a run left: its PST files (those the job report names and those in the job's folder), the
// messages in them, and the job report's account of the mailbox. Every check that fails is said.
struct RunCheck {
  size_t items = 0;
  uintmax_t pstBytes = 0;
  size_t files = 0;
  std::vector<std::string> problems;
};

RunCheck CheckRun(const Setup& setup, size_t messages) {
  RunCheck check;
  std::string error;
  // The job report of the run (the report manager's JobReport.dat).
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  std::vector<std::string> runs;
  const std::string jobFolder = ListRunFolders(setup.jobId, runs);
  if (runs.size() != 1) {
    check.problems.push_back("the job has " + std::to_string(runs.size()) + " run folders, not one");
  } else if (!LoadJobReportFile(GetJobReportFilePath(jobFolder + "/" + runs[0]), report, error)) {
    check.problems.push_back("the job report cannot be read: " + error);
  }
  std::set<std::string> files;
  const ST_MAILBOX_REPORT_DETAIL* mailbox = FindMailboxReportByKey(report, setup.mailboxKey);
  if (mailbox == nullptr) {
    if (runs.size() == 1) check.problems.push_back("the job report has no record of the mailbox");
  } else {
    if (mailbox->nStatus != kReportStatusCompleted)
      check.problems.push_back("the job report gives the mailbox status " + std::to_string(mailbox->nStatus) + " (" +
                               mailbox->strMessage + "), not completed");
    if (size_t(mailbox->nExported) != messages || mailbox->nFailed != 0 || mailbox->nFiltered != 0 ||
        mailbox->nAlreadyExported != 0)
      check.problems.push_back("the job report counts " + std::to_string(mailbox->nExported) + " exported, " +
                               std::to_string(mailbox->nFailed) + " failed, " + std::to_string(mailbox->nFiltered) +
                               " filtered and " + std::to_string(mailbox->nAlreadyExported) +
                               " already exported items; the mailbox has " + std::to_string(messages));
    for (const std::string& file : mailbox->backupFiles) {
      if (!fs::is_regular_file(file)) check.problems.push_back("the job report names " + file + ", which is not there");
      files.insert(fs::weakly_canonical(file).string());
    }
  }
  std::error_code e;
  for (fs::directory_iterator it(setup.backup / setup.jobName, e), end; !e && it != end; it.increment(e)) {
    if (it->path().extension() != ".pst") continue;
    const std::string file = fs::weakly_canonical(it->path()).string();
    if (mailbox != nullptr && files.count(file) == 0)
      check.problems.push_back("the job report does not name " + file);
    files.insert(file);
  }
  std::set<std::string> keys;
  PstCount count;
  for (const std::string& file : files) {
    if (!fs::is_regular_file(file)) continue;
    size_t inFile = 0;
    if (!CountPstItems(file, keys, count, inFile, error)) check.problems.push_back(file + ": " + error);
    check.pstBytes += fs::file_size(file);
    ++check.files;
    std::printf("  PST %s: %.1f MB, %zu items\n", fs::path(file).filename().c_str(), double(fs::file_size(file)) / 1e6,
                inFile);
  }
  check.items = count.items;
  if (count.items != messages)
    check.problems.push_back("the PST files hold " + std::to_string(count.items) + " items; the mailbox has " +
                             std::to_string(messages));
  if (count.withoutKey != 0) check.problems.push_back(std::to_string(count.withoutKey) + " items carry no source key");
  if (count.repeated != 0) check.problems.push_back(std::to_string(count.repeated) + " items are there twice");
  if (keys.size() != messages)
    check.problems.push_back(std::to_string(keys.size()) + " distinct messages of " + std::to_string(messages));
  return check;
}

struct RunPair {
  RunnerResult runner;
  MbsyncResult mbsync;
  RunCheck check;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

const char* Met(bool met) { return met ? "met" : "missed"; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc && (std::string(argv[i + 1]) == "large" || std::string(argv[i + 1]) == "small"))
      options.corpus = argv[++i];
    else if (a == "--transport" && i + 1 < argc && (std::string(argv[i + 1]) == "tls" || std::string(argv[i + 1]) == "plain"))
      options.transport = std::string(argv[++i]) == "tls" ? Transport::Tls : Transport::Plain;
    else if (a == "--messages" && i + 1 < argc) options.messages = size_t(std::max(1L, std::atol(argv[++i]))), options.messagesGiven = true;
    else if (a == "--env" && i + 1 < argc) options.envFile = argv[++i];
    else if (a == "--item-threads" && i + 1 < argc) options.itemThreads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--split-mb" && i + 1 < argc) options.splitMegabytes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cpus" && i + 1 < argc) options.cpus = argv[++i];
    else if (a == "--callgrind") options.callgrind = true;
    else if (a == "--keep") options.keep = true;
    else if (a == "--work" && i + 1 < argc) options.work = argv[++i], options.keep = true;
    else {
      std::fprintf(stderr,
                   "usage: backup [--corpus large|small] [--transport tls|plain] [--messages N] [--env SERVER_ENV] "
                   "[--item-threads N] [--split-mb N] [--runs N] [--cpus LIST] [--callgrind] [--keep] [--work DIR]\n");
      return 2;
    }
  }
  if (options.callgrind) {
    if (!options.messagesGiven) options.messages = 2000;
    options.runs = 1;
  }
  if (options.cpus.empty()) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    options.cpus = std::to_string(std::max(0L, online - 4)) + "-" + std::to_string(std::max(0L, online - 1));
  }
  if (!ParseCpus(options.cpus, g_cpus)) {
    std::fprintf(stderr, "backup: --cpus takes cores such as 0-3 or 2,5,7\n");
    return 2;
  }
  g_pinned = true;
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
    if (ownServer) bench::RunProgram({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/stop.sh", data.string()}, true);
    if (options.keep) std::fprintf(stderr, "backup: kept %s\n", work.c_str());
    else fs::remove_all(work);
  };
  if (ownServer) {
    std::fprintf(stderr, "backup: starting a private server in %s and loading %zu messages\n", data.c_str(),
                 options.messages);
    const fs::path recipe = work / "bulk.recipe";
    std::ofstream(recipe) << ScaledRecipe(options.corpus, options.messages);
    if (bench::RunProgram({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/start.sh", data.string()}, true) != 0 ||
        bench::RunProgram({(programFolder / "qv_corpus").string(), "load", "--recipe", recipe.string(), "--env",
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
  if (!Prepare(work, env, user, options.transport, setup, error)) {
    std::fprintf(stderr, "backup: %s\n", error.c_str());
    cleanUp();
    return 1;
  }

  const char* transportName = options.transport == Transport::Tls ? "TLS" : "plain IMAP";
  std::printf("corpus: %s, messages: %zu, transport: %s, item threads: %d, split size: %d MB, cores: %s%s\n",
              options.corpus.c_str(), options.messages, transportName, options.itemThreads, options.splitMegabytes,
              CpuText(g_cpus).c_str(), options.callgrind ? ", under callgrind" : "");
  PrintCorpus(env, options.envFile);
  // The targets: the small corpus's are the same at every size, the large one's time is looser below
  // 50,000 messages (the mailbox's opening weighs more there).
  const bool small = options.corpus == "small";
  const double ratioTarget = small || options.messages >= 50000 ? 1.25 : 1.5;
  const double cpuTarget = small ? 2.5 : 3, instructionTarget = small ? 3 : 2;
  const double switchTarget = small ? 0.5 : 0;  // a message; 0: none
  int status = 0;
  // Brings the server's files into memory for both.
  if (!options.callgrind) {
    MbsyncResult warm = RunMbsync(env, user, password, work, options.transport, false);
    if (!warm.error.empty()) {
      std::fprintf(stderr, "backup: %s\n", warm.error.c_str());
      status = 1;
    }
  }
  std::vector<RunPair> pairs;
  for (int run = 1; run <= options.runs; ++run) {
    RunPair pair;
    if (!PrepareJob(options, user, setup, error)) {
      std::fprintf(stderr, "backup: %s\n", error.c_str());
      cleanUp();
      return 1;
    }
    std::printf("run %d\n", run);
    pair.runner = RunBrimsel(setup, work, options.callgrind);
    pair.check = CheckRun(setup, options.messages);
    pair.mbsync = RunMbsync(env, user, password, work, options.transport, options.callgrind);
    if (pair.runner.status != 0) pair.check.problems.push_back("Brimsel ended with status " + std::to_string(pair.runner.status));
    if (!pair.mbsync.error.empty()) pair.check.problems.push_back(pair.mbsync.error);
    if (pair.mbsync.messages != options.messages)
      pair.check.problems.push_back("mbsync fetched " + std::to_string(pair.mbsync.messages) + " messages");
    if (pair.runner.reportManagerLinger < 0) pair.check.problems.push_back("Corvane was not seen to end");
    for (const std::string& problem : pair.check.problems) std::fprintf(stderr, "backup: run %d: %s\n", run, problem.c_str());
    if (!pair.check.problems.empty()) status = 1;

    const RunnerResult& b = pair.runner;
    const MbsyncResult& m = pair.mbsync;
    const double perThousand = 1000.0 / double(options.messages);
    // Under callgrind only the instructions are a figure of the programs; times and memory are the tool's.
    const auto judged = [&](bool met) { return options.callgrind ? "not judged under callgrind" : Met(met); };
    std::printf("  mbsync to Maildir:  %zu messages (%.1f MB) in %.2f s (load %.1f, %.1f s stolen)\n", m.messages,
                double(m.bytes) / 1e6, m.seconds, m.load, m.stolen);
    std::printf("  Brimsel to PST:     %zu items (%.1f MB in %zu files) in %.2f s (load %.1f, %.1f s stolen)\n",
                pair.check.items, double(pair.check.pstBytes) / 1e6, pair.check.files, b.seconds, b.load, b.stolen);
    std::printf("  steady rate (from the first message on disk): Brimsel %.0f/s in %.2f s, mbsync %.0f/s in %.2f s\n",
                Ratio(double(pair.check.items), b.steadySeconds), b.steadySeconds,
                Ratio(double(m.messages), m.steadySeconds), m.steadySeconds);
    std::printf("  Brimsel CPU: %.2f s user, %.2f s system\n", b.cpuUser, b.cpuSystem);
    const double runnerCpu = (b.cpuUser + b.cpuSystem) * perThousand, mbsyncCpu = m.cpuSeconds * perThousand;
    std::printf("  CPU per 1,000 messages: Brimsel %.2f s, mbsync %.2f s (%.1fx; target at most %gx: %s)\n",
                runnerCpu, mbsyncCpu, Ratio(runnerCpu, mbsyncCpu), cpuTarget,
                judged(runnerCpu <= cpuTarget * mbsyncCpu));
    const double ratio = Ratio(b.seconds, m.seconds);
    std::printf("  ratio (Brimsel / mbsync): %.2f (target at most %.2f: %s)\n", ratio, ratioTarget,
                judged(ratio <= ratioTarget));
    const double runnerSwitches = b.switches / double(options.messages);
    const double mbsyncSwitches = m.switches / double(options.messages);
    if (switchTarget > 0)
      std::printf("  context switches a message: Brimsel %.2f, mbsync %.3f (target at most %.1f: %s)\n",
                  runnerSwitches, mbsyncSwitches, switchTarget, judged(runnerSwitches <= switchTarget));
    else
      std::printf("  context switches a message: Brimsel %.2f, mbsync %.3f\n", runnerSwitches, mbsyncSwitches);
    std::printf("  Brimsel peak memory: %.1f MB (target under 200 MB: %s)\n", b.peakMb, judged(b.peakMb < 200));
    if (b.reportManagerSeen)
      std::printf("  Corvane peak memory: %.1f MB, ended %.1f s after Brimsel (target at most 2 s: %s)\n",
                  b.reportManagerPeakMb, b.reportManagerLinger, Met(b.reportManagerLinger >= 0 && b.reportManagerLinger <= 2));
    else
      std::printf("  Corvane: not seen\n");
    if (options.callgrind) {
      const double ours = double(b.instructions) / double(options.messages);
      const double theirs = double(m.instructions) / double(options.messages);
      std::printf("  instructions per message: Brimsel %.0f, mbsync %.0f (%.2fx; target at most %gx: %s)\n", ours,
                  theirs, Ratio(ours, theirs), instructionTarget, Met(ours <= instructionTarget * theirs));
      if (b.instructions == 0 || m.instructions == 0) {
        std::fprintf(stderr, "backup: callgrind counted nothing (is valgrind installed?)\n");
        status = 1;
      }
    }
    pairs.push_back(std::move(pair));
  }

  if (pairs.size() > 1) {
    std::printf("\ncorpus %s, %zu messages, %s, cores %s\n", options.corpus.c_str(), options.messages, transportName,
                CpuText(g_cpus).c_str());
    std::printf("run | load | stolen s | Brimsel s | mbsync s | ratio | CPU s/1,000 Brimsel / mbsync (x) | "
                "switches a message Brimsel / mbsync | peak MB | Corvane after s\n");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const RunPair& p = pairs[i];
      const double perThousand = 1000.0 / double(options.messages);
      const double runnerCpu = (p.runner.cpuUser + p.runner.cpuSystem) * perThousand;
      const double mbsyncCpu = p.mbsync.cpuSeconds * perThousand;
      std::printf("%zu | %.1f / %.1f | %.1f / %.1f | %.2f | %.2f | %.2f | %.2f / %.2f (%.1f) | %.2f / %.3f | %.0f | %.1f%s\n",
                  i + 1, p.runner.load, p.mbsync.load, p.runner.stolen, p.mbsync.stolen, p.runner.seconds,
                  p.mbsync.seconds, Ratio(p.runner.seconds, p.mbsync.seconds), runnerCpu, mbsyncCpu,
                  Ratio(runnerCpu, mbsyncCpu), p.runner.switches / double(options.messages),
                  p.mbsync.switches / double(options.messages), p.runner.peakMb, p.runner.reportManagerLinger,
                  p.check.problems.empty() ? "" : "  FAILED");
    }
  }
  cleanUp();
  return status;
}
