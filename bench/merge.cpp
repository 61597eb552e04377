// merge: the restore console's PST merge (Merge mode, duplicates left out within each folder) of
// two PSTs of N messages each (50,000 by default) into one new PST, through the merge worker on
// the run host as the wizard's status page runs it. Reports items a second, the peak memory, and
// the ratio to what our engine alone takes to read both sources and write the result (pst_read of
// both + pst_write of what the merge keeps, in this program, one thread). The result must pass
// pstcheck, and readpst and pffexport (when installed) must read every item it holds.
//
//   merge [--messages N] [--keep]
//
// Each source spreads its messages over five folders of the same paths in both files ("Inbox",
// "Sent Items", "Archive", "Archive/Older", "Projects"); every 50th message repeats the message id
// of the one before it in the same folder, so the merge leaves it out.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchTools.h"
#include "bench/BenchMessages.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/merge/MergeWorker.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using bench::Seconds;
using bench::PeakMb;
using bench::HaveProgram;
using bench::PffexportCount;
using bench::ReadpstCount;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFolders[] = {"Inbox", "Sent Items", "Archive", "Archive/Older", "Projects"};
constexpr std::size_t kDuplicateEvery = 50;

// The folders of a store by path ("Archive/Older"), below the top of the personal folders. (No
// folder is named by a number: readpst names its message files by number, and a subfolder of that
// name beside them would stop it.)
std::map<std::string, pst::NID> FolderPaths(pst::PstStore& store, std::string& error) {
  std::map<std::string, pst::NID> paths;
  std::map<pst::NID, std::string> names{{store.IpmSubtree(), ""}};
  store.WalkFolders(
      store.IpmSubtree(),
      [&](const pst::FolderInfo& info, int) {
        const std::string& parent = names[info.parent];
        const std::string path = parent.empty() ? info.displayName : parent + "/" + info.displayName;
        names[info.nid] = path;
        paths[path] = info.nid;
        return true;
      },
      error);
  return paths;
}

bool MakeFolders(pst::PstStore& store, std::map<std::string, pst::NID>& made, std::string& error) {
  for (const char* path : kFolders) {
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    const pst::NID parent = slash == std::string::npos ? store.IpmSubtree() : made[text.substr(0, slash)];
    pst::NID nid = 0;
    if (!store.CreateFolder(parent, slash == std::string::npos ? text : text.substr(slash + 1), "IPF.Note", nid, error))
      return false;
    made[text] = nid;
  }
  return true;
}

// A source of `messages` messages; every kDuplicateEvery-th repeats the one before it.
bool WriteSource(const std::string& path, const std::string& name, std::size_t messages, uint64_t seed,
                 std::string& error) {
  auto store = pst::PstStore::Create(path, name, error);
  if (!store) return false;
  std::map<std::string, pst::NID> folders;
  if (!MakeFolders(*store, folders, error)) return false;
  bench::Generator gen(seed);
  mapi::MessageData previous;
  for (std::size_t i = 0; i < messages; ++i) {
    const pst::NID folder = folders[kFolders[(i / kDuplicateEvery) % std::size(kFolders)]];
    mapi::MessageData message =
        (i % kDuplicateEvery == kDuplicateEvery - 1) ? previous : bench::MakeMessage(gen, seed * 1000000 + i).message;
    pst::NID added = 0;
    if (!store->AddMessage(folder, message, added, error)) return false;
    previous = std::move(message);
  }
  return store->Close(error);
}

// The engine alone: every message of both sources read, and the ones the merge keeps (the first of
// each message id in a folder) added to a new store under the same folder paths; one thread, the
// reads and the writes timed apart.
struct Baseline {
  std::size_t read = 0, written = 0;
  double readSeconds = 0, writeSeconds = 0;
  std::string error;
};

Baseline EngineMerge(const std::vector<std::string>& sources, const std::string& outPath) {
  Baseline b;
  auto out = pst::PstStore::Create(outPath, "Baseline", b.error);
  if (!out) return b;
  std::map<std::string, pst::NID> targets;
  if (!MakeFolders(*out, targets, b.error)) return b;
  for (const std::string& source : sources) {
    auto in = pst::PstStore::Open(source, false, b.error);
    if (!in) return b;
    for (const auto& [path, folder] : FolderPaths(*in, b.error)) {
      if (!targets.count(path)) continue;
      std::vector<pst::TableRow> rows;
      if (!in->ListContents(folder, rows, b.error)) return b;
      std::set<std::string> keys;
      for (const pst::TableRow& row : rows) {
        mapi::MessageData data;
        const auto t0 = Clock::now();
        if (!in->ReadMessage(row.rowId, data, b.error)) return b;
        const auto t1 = Clock::now();
        b.readSeconds += Seconds(t1 - t0);
        ++b.read;
        const mapi::PropValue* id = mapi::FindProp(data.props, mapi::PidTagInternetMessageId);
        const std::string* text = id ? id->Get<std::string>() : nullptr;
        if (text && !keys.insert(*text).second) continue;
        pst::NID added = 0;
        if (!out->AddMessage(targets[path], data, added, b.error)) return b;
        b.writeSeconds += Seconds(Clock::now() - t1);
        ++b.written;
      }
    }
  }
  const auto t = Clock::now();
  out->Close(b.error);
  b.writeSeconds += Seconds(Clock::now() - t);
  return b;
}

std::size_t CountMessages(const std::string& path, std::string& error) {
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return 0;
  std::size_t n = 0;
  for (const auto& [folderPath, folder] : FolderPaths(*store, error)) {
    std::vector<pst::TableRow> rows;
    if (store->ListContents(folder, rows, error)) n += rows.size();
  }
  return n;
}

int32_t ColumnSum(const ui::GridModel& grid, int col) {
  int32_t sum = 0;
  for (ui::RowId row : grid.GetRows()) {
    const ui::CellValue value = grid.GetValue(row, col);
    if (const auto* n = std::get_if<int32_t>(&value)) sum += *n;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t messages = 50000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--messages" && i + 1 < argc) messages = std::size_t(std::max(1L, std::atol(argv[++i])));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: merge [--messages N] [--keep]\n");
      return 2;
    }
  }
  char tmpl[] = "/tmp/qv-merge-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  auto cleanUp = [&] {
    if (keep) std::fprintf(stderr, "merge: kept %s\n", work.c_str());
    else fs::remove_all(work);
  };
  for (const char* dir : {"config", "runtime", "tmp", "out"}) fs::create_directories(work / dir);
  fs::permissions(work / "runtime", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
  ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
  rdo::RegisterOutlookObjects();

  std::string error;
  const std::vector<std::string> sources = {(work / "first.pst").string(), (work / "second.pst").string()};
  std::fprintf(stderr, "merge: writing two sources of %zu messages\n", messages);
  if (!WriteSource(sources[0], "First", messages, 1, error) || !WriteSource(sources[1], "Second", messages, 2, error)) {
    std::fprintf(stderr, "merge: sources: %s\n", error.c_str());
    cleanUp();
    return 1;
  }
  const double sourcesPeak = PeakMb();

  ST_PST_MERGE_OPTIONS options;
  options.strTargetFolder = (work / "out").string();
  options.strFileName = "Merged.pst";
  options.strStoreName = "Merged";
  options.nMergeMode = kMergeModeMerge;
  options.nExcludeDuplicates = 1;
  options.nExcludeDeleted = 1;
  CExportWorkerKinds kinds;
  AddMergeWorkerKind(kinds);
  ui::GridModel grid;
  SetUpMergeStatusGrid(grid);
  ui::SharedText currentFile, targetLabel;
  auto outcome = std::make_shared<CMergeRunOutcome>();
  const auto start = Clock::now();
  RunExportHeadless(kinds, kProcessPstMerge, [&](CExportWorkerDialog& worker) {
    auto& merge = dynamic_cast<CDlgMargeThread&>(worker);
    merge.SourceFiles = sources;
    merge.Options = &options;
    merge.StatusGrid = &grid;
    merge.CurrentFileLabel = &currentFile;
    merge.TargetLabel = &targetLabel;
    merge.Progress = std::make_shared<CMergeProgress>();
    merge.Outcome = outcome;
  });
  const double seconds = Seconds(Clock::now() - start);
  const double peak = PeakMb();
  const std::string target = targetLabel.Get();
  const int32_t processed = ColumnSum(grid, kMergeColProcessed);
  const int32_t filtered = ColumnSum(grid, kMergeColFiltered);
  const int32_t failed = ColumnSum(grid, kMergeColFailed);

  int status = 0;
  const Baseline baseline = EngineMerge(sources, (work / "out" / "Baseline.pst").string());
  if (!baseline.error.empty()) {
    std::fprintf(stderr, "merge: engine alone: %s\n", baseline.error.c_str());
    status = 1;
  }
  const std::size_t written = CountMessages(target, error);
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(target);
  const bool valid = check.verdict == pstcheck::Verdict::kValid && check.warnings.empty();

  std::printf("sources: 2 x %zu items (peak memory while writing them %.1f MB)\n", messages, sourcesPeak);
  std::printf("merge: %d items copied, %d duplicates left out, %d failed, in %.2f s: %.0f items/s\n", processed,
              filtered, failed, seconds, seconds > 0 ? double(processed + filtered) / seconds : 0.0);
  const double engine = baseline.readSeconds + baseline.writeSeconds;
  std::printf("engine alone (pst_read of both + pst_write of the result, one thread): read %.2f s + write %.2f s = %.2f s\n",
              baseline.readSeconds, baseline.writeSeconds, engine);
  const double ratio = engine > 0 ? seconds / engine : 0;
  std::printf("ratio (merge / engine): %.2f (target at most 1.5: %s)\n", ratio, ratio <= 1.5 ? "met" : "missed");
  std::printf("peak memory: %.1f MB (target under 300 MB: %s)\n", peak, peak < 300 ? "met" : "missed");
  std::printf("pstcheck: %s%s\n", valid ? "valid" : "NOT valid: ", valid ? "" : check.message.c_str());
  if (!valid || failed != 0 || written != baseline.written || std::size_t(processed) != baseline.written) {
    std::fprintf(stderr, "merge: the target holds %zu items, the engine alone kept %zu (%d copied, %d failed)\n",
                 written, baseline.written, processed, failed);
    status = 1;
  }
  if (HaveProgram("readpst")) {
    const std::size_t n = ReadpstCount(target, work / "readpst");
    std::printf("readpst: %zu items\n", n);
    if (n != written) status = 1;
  }
  if (HaveProgram("pffexport")) {
    const std::size_t n = PffexportCount(target, work / "pffexport");
    std::printf("pffexport: %zu items\n", n);
    if (n != written) status = 1;
  }
  cleanUp();
  return status;
}
