// restore_fuzz: the restore side's readers over mutants of backup PSTs our engine writes.
//
//   restore_fuzz [--mutants N] [--seed S] [--first I] [--work DIR] [--case-seconds T] [--no-save-runs] [--keep]
//
// Mutants are numbered from I (0 by default), so that a mutant of a long run can be made again.
// Seed backups are written through the Outlook objects (Seeds.h); each mutant is a seed changed
// one to three times, in its bytes (bits flipped, a range of up to 256 KB overwritten, a range
// copied over another, the file cut) or below the messaging layer with valid checksums (a node's
// data changed, a node gone or moved, a folder listed below another: PstDamage.h). Every mutant
// goes through every reader of the restore side that runs without a display (Readers.h), in a
// child process of its own batch, so that a crash, a sanitizer report or a case that runs longer
// than T seconds (30 by default) is caught, counted and kept: the mutant, what made it and the
// child's log stay in DIR/failures. The save items and save attachments runs go over each whole
// mutant too, unless --no-save-runs leaves them out. The program says how many mutants and reader runs it drove
// and ends with status 0 only when nothing went wrong.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "tools/restore_fuzz/PstDamage.h"
#include "tools/restore_fuzz/Readers.h"
#include "tools/restore_fuzz/Seeds.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 16;
constexpr uintmax_t kFreeSpaceNeeded = uintmax_t{256} << 20;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t Pick(std::mt19937_64& random, std::size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

// One change of the file's bytes, the page and block checksums left as they are.
std::string ChangeBytes(std::string& bytes, std::mt19937_64& random) {
  if (bytes.size() < 1024) return "too small to change";
  switch (Pick(random, 4)) {
    case 0: {
      const std::size_t flips = 1 + Pick(random, 32);
      for (std::size_t i = 0; i < flips; ++i) bytes[Pick(random, bytes.size())] ^= static_cast<char>(1 + Pick(random, 255));
      return std::to_string(flips) + " bytes flipped";
    }
    case 1: {
      const std::size_t length = std::min(bytes.size() / 2, std::size_t{16} << Pick(random, 15));  // 16 B to 256 KB
      const std::size_t at = Pick(random, bytes.size() - length);
      const std::size_t fill = Pick(random, 3);
      for (std::size_t i = at; i < at + length; ++i) {
        bytes[i] = static_cast<char>(fill == 0 ? 0 : fill == 1 ? 0xFF : Pick(random, 256));
      }
      return std::to_string(length) + " bytes overwritten at " + std::to_string(at);
    }
    case 2: {
      const std::size_t length = std::min(bytes.size() / 4, std::size_t{512} << Pick(random, 6));
      const std::size_t from = Pick(random, bytes.size() - length);
      const std::size_t to = Pick(random, bytes.size() - length);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), length, bytes.begin() + static_cast<std::ptrdiff_t>(to));
      return std::to_string(length) + " bytes copied from " + std::to_string(from) + " to " + std::to_string(to);
    }
    default: {
      const std::size_t keep = 512 + Pick(random, bytes.size() - 512);
      bytes.resize(keep);
      return "cut at " + std::to_string(keep);
    }
  }
}

// The mutant `index` of the seeds: a seed changed one to three times, half of the changes in its
// bytes and half below the messaging layer.
std::string MakeMutant(const std::vector<std::string>& seeds, uint64_t seed, uint64_t index, const std::string& path) {
  std::mt19937_64 random(seed * 1000003 + index);
  const std::string& from = seeds[index % seeds.size()];
  std::string what = fs::path(from).filename().string();
  std::error_code error;
  if (!fs::copy_file(from, path, fs::copy_options::overwrite_existing, error)) return what + "; not copied: " + error.message();
  const std::size_t changes = 1 + Pick(random, 3);
  for (std::size_t c = 0; c < changes; ++c) {
    if (Pick(random, 2) == 0) {
      std::string bytes = ReadFile(path);
      what += "; " + ChangeBytes(bytes, random);
      WriteFile(path, bytes);
    } else {
      std::string how, error;
      what += pst_damage::DamageAtRandom(path, random, how, error) ? "; " + how : "; (not changed: " + error + ")";
    }
  }
  return what;
}

// ------------------------------------------------------------------ the child

int RunChild(const std::string& work, const std::string& list, bool saveRuns) {
  rdo::RegisterOutlookObjects();
  ui::BecomeUiThread();
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t index = 0;
    std::string path;
    fields >> index;
    std::getline(fields >> std::ws, path);
    std::printf("begin %llu\n", static_cast<unsigned long long>(index));
    std::fflush(stdout);
    const std::string caseFolder = work + "/case";
    std::error_code ignored;
    fs::remove_all(caseFolder, ignored);
    fs::create_directories(caseFolder, ignored);
    restore_fuzz::ReaderTally tally;
    restore_fuzz::ReaderOptions options;
    options.variant = index;
    options.saveRuns = saveRuns;
    restore_fuzz::DriveReaders(path, caseFolder, options, tally);
    fs::remove_all(caseFolder, ignored);
    std::string failures;
    for (const std::string& failure : tally.failures) failures += (failures.empty() ? "" : " | ") + failure;
    std::string runs;
    for (const auto& [reader, times] : tally.runs) runs += (runs.empty() ? "" : ",") + reader + "=" + std::to_string(times);
    if (std::getenv("QV_FUZZ_NOTES") != nullptr) {
      for (const std::string& note : tally.notes) std::fprintf(stderr, "%llu: %s\n", static_cast<unsigned long long>(index), note.c_str());
    }
    std::printf("end %llu %s %s\n", static_cast<unsigned long long>(index), runs.empty() ? "-" : runs.c_str(),
                failures.empty() ? "-" : failures.c_str());
    std::fflush(stdout);
  }
  ui::LeaveUiThread();
  return 0;
}

// ------------------------------------------------------------------ the parent

struct Mutant {
  uint64_t index = 0;
  std::string path;
  std::string what;
};

struct Totals {
  uint64_t cases = 0, readerRuns = 0;
  std::map<std::string, uint64_t> byReader;
  uint64_t crashes = 0, sanitizerReports = 0, slowCases = 0, readerFailures = 0;
  double slowest = 0;
};

bool HasSanitizerReport(const std::string& log) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "ERROR: ThreadSanitizer"}) {
    if (log.find(mark) != std::string::npos) return true;
  }
  return false;
}

void Keep(const Mutant& mutant, const std::string& work, const std::string& why, const std::string& log) {
  const std::string folder = work + "/failures";
  const std::string base = folder + "/mutant-" + std::to_string(mutant.index);
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::copy_file(mutant.path, base + ".pst", fs::copy_options::overwrite_existing, error);
  if (!error) WriteFile(base + ".txt", why + "\nmade as: " + mutant.what + "\n\n" + log);
  std::printf("  mutant %llu: %s (%s)%s\n", static_cast<unsigned long long>(mutant.index), why.c_str(), mutant.what.c_str(),
              error ? (" - not kept: " + error.message()).c_str() : "");
  std::fflush(stdout);
}

// Runs the child over the mutants from `first` on; returns the position after the last one it
// finished or gave up on.
struct Settings {
  int caseSeconds = 30;
  bool saveRuns = true;
};

std::size_t RunBatch(const std::vector<Mutant>& mutants, std::size_t first, const std::string& work,
                     const Settings& settings, Totals& totals) {
  const int caseSeconds = settings.caseSeconds;
  const std::string list = work + "/batch.txt";
  {
    std::ofstream out(list, std::ios::trunc);
    for (std::size_t i = first; i < mutants.size(); ++i) out << mutants[i].index << " " << mutants[i].path << "\n";
  }
  const std::string logPath = work + "/child.log";
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return mutants.size();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {"restore_fuzz", "--child", work, list};
  if (settings.saveRuns) args.push_back("save-runs");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    std::fprintf(stderr, "restore_fuzz: the child cannot be started: %s\n", std::strerror(spawned));
    return mutants.size();
  }

  std::size_t next = first;  // the mutant the child takes next
  bool inCase = false;
  Clock::time_point caseStart = Clock::now();
  std::string pending;
  bool killedSlow = false;
  for (;;) {
    int wait = -1;
    if (inCase) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - caseStart).count();
      wait = static_cast<int>(std::max<int64_t>(0, caseSeconds * 1000LL - spent));
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, wait);
    if (ready == 0) {
      ::kill(child, SIGKILL);
      killedSlow = true;
      break;
    }
    char buffer[4096];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::istringstream fields(line);
      std::string word;
      fields >> word;
      if (word == "begin") {
        inCase = true;
        caseStart = Clock::now();
      } else if (word == "end") {
        uint64_t index = 0;
        std::string runs, failures;
        fields >> index >> runs;
        std::getline(fields >> std::ws, failures);
        for (std::size_t at = 0; runs != "-" && at < runs.size();) {
          const std::size_t comma = std::min(runs.find(',', at), runs.size());
          const std::string item = runs.substr(at, comma - at);
          const std::size_t equals = item.find('=');
          if (equals != std::string::npos) {
            const uint64_t times = std::strtoull(item.c_str() + equals + 1, nullptr, 10);
            totals.byReader[item.substr(0, equals)] += times;
            totals.readerRuns += times;
          }
          at = comma + 1;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - caseStart).count();
        totals.slowest = std::max(totals.slowest, seconds);
        ++totals.cases;
        if (failures != "-") {
          ++totals.readerFailures;
          Keep(mutants[next], work, "readers: " + failures, std::string());
        }
        inCase = false;
        ++next;
      }
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string log = ReadFile(logPath);
  const bool sanitizer = HasSanitizerReport(log);
  if (inCase && next < mutants.size()) {
    // The case under way did not end: too slow, a sanitizer report, or a crash.
    ++totals.cases;
    std::string why;
    if (killedSlow) {
      ++totals.slowCases;
      why = "over " + std::to_string(caseSeconds) + " s";
    } else if (sanitizer) {
      ++totals.sanitizerReports;
      why = "sanitizer report";
    } else {
      ++totals.crashes;
      why = WIFSIGNALED(status) ? std::string("killed by signal ") + std::to_string(WTERMSIG(status))
                                : "ended with status " + std::to_string(WEXITSTATUS(status));
    }
    Keep(mutants[next], work, why, log);
    return next + 1;
  }
  if (sanitizer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Every case ended, yet the child did not end cleanly (a leak report at its exit).
    ++totals.sanitizerReports;
    std::printf("  batch from mutant %llu: the child ended badly after its cases\n%s\n",
                static_cast<unsigned long long>(mutants[first].index), log.c_str());
  }
  return mutants.size();
}

int Usage() {
  std::fprintf(stderr, "usage: restore_fuzz [--mutants N] [--seed S] [--first I] [--work DIR] [--case-seconds T] [--no-save-runs] [--keep]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--child") return RunChild(argv[2], argv[3], argc > 4);
  uint64_t count = 200, seed = 1, first = 0;
  Settings settings;
  std::string work;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mutants" && i + 1 < argc) count = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--first" && i + 1 < argc) first = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else if (a == "--case-seconds" && i + 1 < argc) settings.caseSeconds = std::atoi(argv[++i]);
    else if (a == "--no-save-runs") settings.saveRuns = false;
    else if (a == "--keep") keep = true;
    else return Usage();
  }
  if (work.empty()) {
    char folder[] = "/tmp/qv-restore-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    work = folder;
  }
  fs::create_directories(work + "/tmp");
  fs::create_directories(work + "/config");
  fs::create_directories(work + "/mutants");
  // The sessions' temporary profiles and working files stay inside the run's folder.
  ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  ::setenv("TMPDIR", (work + "/tmp").c_str(), 1);
  rdo::RegisterOutlookObjects();

  std::vector<std::string> seeds;
  std::string error;
  fs::create_directories(work + "/seeds");
  if (!restore_fuzz::WriteSeeds(work + "/seeds", seeds, error)) {
    std::fprintf(stderr, "restore_fuzz: the seeds cannot be written: %s\n", error.c_str());
    return 1;
  }
  std::printf("restore_fuzz: %llu mutants of %zu seeds, seed %llu, in %s\n", static_cast<unsigned long long>(count),
              seeds.size(), static_cast<unsigned long long>(seed), work.c_str());
  std::fflush(stdout);

  Totals totals;
  const auto start = Clock::now();
  for (uint64_t from = first; from < first + count; from += kBatch) {
    // A disk that fills up under the run (other programs write to it too) makes every reader
    // fail on its targets: that says nothing about the readers, so the run stops and says so.
    std::error_code spaceError;
    if (fs::space(work, spaceError).available < kFreeSpaceNeeded && !spaceError) {
      std::printf("restore_fuzz: less than %llu MB free in %s: stopped after %llu mutants\n",
                  static_cast<unsigned long long>(kFreeSpaceNeeded >> 20), work.c_str(),
                  static_cast<unsigned long long>(totals.cases));
      break;
    }
    std::vector<Mutant> mutants;
    for (uint64_t index = from; index < std::min(first + count, from + kBatch); ++index) {
      Mutant mutant;
      mutant.index = index;
      mutant.path = work + "/mutants/" + std::to_string(index) + ".pst";
      mutant.what = MakeMutant(seeds, seed, index, mutant.path);
      mutants.push_back(std::move(mutant));
    }
    for (std::size_t next = 0; next < mutants.size();) next = RunBatch(mutants, next, work, settings, totals);
    for (const Mutant& mutant : mutants) fs::remove(mutant.path, spaceError);
    std::printf("restore_fuzz: %llu of %llu run\n", static_cast<unsigned long long>(totals.cases),
                static_cast<unsigned long long>(count));
    std::fflush(stdout);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string readers;
  for (const auto& [reader, times] : totals.byReader) readers += " " + reader + " " + std::to_string(times) + ";";
  std::printf("restore_fuzz: reader runs:%s\n", readers.c_str());
  std::printf("restore_fuzz: %llu mutants run, %llu reader runs of %zu readers in %.0f s (slowest case %.1f s); "
              "%llu crashes, %llu sanitizer reports, %llu cases over %d s, %llu with reader failures\n",
              static_cast<unsigned long long>(totals.cases), static_cast<unsigned long long>(totals.readerRuns),
              totals.byReader.size(), seconds, totals.slowest,
              static_cast<unsigned long long>(totals.crashes), static_cast<unsigned long long>(totals.sanitizerReports),
              static_cast<unsigned long long>(totals.slowCases), settings.caseSeconds,
              static_cast<unsigned long long>(totals.readerFailures));
  const bool clean = totals.crashes == 0 && totals.sanitizerReports == 0 && totals.slowCases == 0 &&
                     totals.readerFailures == 0 && totals.cases == count;
  std::error_code ignored;
  if (clean && !keep) fs::remove_all(work, ignored);
  else std::printf("restore_fuzz: kept %s\n", work.c_str());
  return clean ? 0 : 1;
}
