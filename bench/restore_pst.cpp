// restore_pst: the restore console's export into PST files copies a whole backup the runner wrote
// (two split files, with attachments) into one new PST, with its default 30 copy threads, through
// the backup store session, the wizard's check tree and the runner's PST target as the console
// uses them. Reports items a second, the peak memory, and the ratio to what our engine alone takes
// to read the same messages from the backup files and write them into a new PST on one thread
// (pst_read + pst_write of the same payload). The result must pass pstcheck, and readpst and
// pffexport (when installed) must read every item.
//
//   restore_pst [--messages N] [--split-mb M] [--backup DIR] [--keep]
//
// Without --backup it runs the backup bench of the program folder (`backup --messages N
// --split-mb M --work ...`: its own mail server, the corpus loaded, Brimsel) for the data; N is
// 20,000 by default and M half the expected size of the backup, so that the runner writes two
// files. With --backup it takes the PST files of that folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchTools.h"
#include "common/filter/ExportFilterSetting.h"
#include "common/targets/PSTTarget.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/MessageBoxTypes.h"
#include "restore_console/export/pst/ExportToPstWorker.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using bench::Seconds;
using bench::PeakMb;
using bench::HaveProgram;
using bench::PffexportCount;
using bench::ReadpstCount;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using restore::kBackupRootText;
using restore::kNodeBackupDirectory;
using restore::kNodeBackupPstFile;
using restore::kNodeBackupRoot;

// Every message of every folder of a store (search folders list others' messages), in folder order.
bool ForEachMessage(pst::PstStore& store, const std::function<bool(pst::NID folder, pst::NID message)>& visit,
                    std::string& error) {
  std::vector<pst::NID> folders{store.RootFolder()};
  if (!store.WalkFolders(
          store.RootFolder(),
          [&](const pst::FolderInfo& info, int) {
            if (!info.searchFolder) folders.push_back(info.nid);
            return true;
          },
          error)) {
    return false;
  }
  std::vector<pst::TableRow> rows;
  for (pst::NID folder : folders) {
    if (!store.ListContents(folder, rows, error)) return false;
    for (const pst::TableRow& row : rows)
      if (!visit(folder, row.rowId)) return false;
  }
  return true;
}

// The engine alone: each message read from the backup files and added to a new store, one
// thread; the reads and the writes timed apart.
struct Baseline {
  std::size_t messages = 0;
  double readSeconds = 0, writeSeconds = 0;
  std::string error;
};

Baseline EngineCopy(const std::vector<std::string>& files, const std::string& outPath) {
  Baseline b;
  auto out = pst::PstStore::Create(outPath, "Baseline", b.error);
  if (!out) return b;
  pst::NID target = 0;
  if (!out->CreateFolder(out->IpmSubtree(), "All", "IPF.Note", target, b.error)) return b;
  for (const std::string& file : files) {
    auto in = pst::PstStore::Open(file, false, b.error);
    if (!in) return b;
    ForEachMessage(
        *in,
        [&](pst::NID, pst::NID message) {
          mapi::MessageData data;
          auto t0 = Clock::now();
          if (!in->ReadMessage(message, data, b.error)) return false;
          auto t1 = Clock::now();
          pst::NID added = 0;
          if (!out->AddMessage(target, data, added, b.error)) return false;
          b.writeSeconds += Seconds(Clock::now() - t1);
          b.readSeconds += Seconds(t1 - t0);
          ++b.messages;
          return true;
        },
        b.error);
    if (!b.error.empty()) return b;
  }
  auto t = Clock::now();
  out->Close(b.error);
  b.writeSeconds += Seconds(Clock::now() - t);
  return b;
}

std::size_t CountMessages(const std::string& path, std::string& error) {
  std::size_t n = 0;
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return 0;
  ForEachMessage(*store, [&](pst::NID, pst::NID) { return ++n, true; }, error);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t messages = 20000;
  int splitMb = 0;
  std::string backupDir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--messages" && i + 1 < argc) messages = std::size_t(std::max(1L, std::atol(argv[++i])));
    else if (a == "--split-mb" && i + 1 < argc) splitMb = std::max(1, std::atoi(argv[++i]));
    else if (a == "--backup" && i + 1 < argc) backupDir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: restore_pst [--messages N] [--split-mb M] [--backup DIR] [--keep]\n");
      return 2;
    }
  }
  // The corpus' large shape averages about 39 KB a message in the PST: half of that splits in two.
  if (splitMb == 0) splitMb = std::max<int>(1, int(double(messages) * 0.0195));

  const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
  char tmpl[] = "/tmp/qv-restore-pst-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  // The backup bench's mail server runs as another user, who must pass through (not list) it.
  chmod(tmpl, 0711);
  auto cleanUp = [&] {
    if (keep) std::fprintf(stderr, "restore_pst: kept %s\n", work.c_str());
    else fs::remove_all(work);
  };
  if (backupDir.empty()) {
    std::fprintf(stderr, "restore_pst: the backup bench writes %zu messages, split at %d MB\n", messages, splitMb);
    const fs::path data = work / "data";
    if (bench::RunProgram({(programFolder / "backup").string(), "--messages", std::to_string(messages),
                           "--split-mb", std::to_string(splitMb), "--work", data.string()},
                          false) != 0) {
      std::fprintf(stderr, "restore_pst: the backup bench failed\n");
      cleanUp();
      return 1;
    }
    backupDir = (data / "backup" / "Bench").string();
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(backupDir))
    if (entry.path().extension() == ".pst") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "restore_pst: no PST files in %s\n", backupDir.c_str());
    cleanUp();
    return 1;
  }
  for (const char* dir : {"config", "runtime", "tmp", "out"}) fs::create_directories(work / dir);
  fs::permissions(work / "runtime", fs::perms::owner_all);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
  ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
  rdo::RegisterOutlookObjects();

  // The backup directory as the Backup List shows it, copied into the wizard's check tree with
  // everything checked, as the wizard opens on a selected directory.
  std::string error;
  CBackupStoreSession session;
  ui::TreeModel mainTree, tree;
  const ui::TreeItem root = mainTree.InsertItem(kBackupRootText, kNodeBackupRoot, kNodeBackupRoot);
  const ui::TreeItem directory = mainTree.InsertItem("Bench", kNodeBackupDirectory, kNodeBackupDirectory, root);
  mainTree.SetItemData(directory, kNodeBackupDirectory);
  for (const std::string& file : files) {
    const ui::TreeItem node = mainTree.InsertItem(file, kNodeBackupPstFile, kNodeBackupPstFile, directory);
    mainTree.SetItemData(node, kNodeBackupPstFile);
    if (!session.AddBackupStore(file, error) || !session.OpenBackupStore(error, 0, file) ||
        !session.RefreshStoreFolderTree(&mainTree, node, error)) {
      std::fprintf(stderr, "restore_pst: %s: %s\n", file.c_str(), error.c_str());
      cleanUp();
      return 1;
    }
  }
  mainTree.SelectItem(directory);
  restore::CSourceFolderTree source(tree);
  source.SetMainTree(&mainTree, nullptr);
  if (!source.FillFromSourceLoaded(kNodeBackupDirectory)) {
    std::fprintf(stderr, "restore_pst: the check tree could not be filled\n");
    cleanUp();
    return 1;
  }
  tree.SetCheckRecursive(tree.GetRootItem(), true);

  ui::GridModel grid;
  for (const char* caption :
       {"Export", "Folder Name", "Item Count", "Processed Items", "Filtered Items", "Failed Items", "Status"}) {
    ui::GridColumn column;
    column.caption = caption;
    grid.InsertColumn(column);
  }
  ui::SharedText statusLine;
  ST_EXPORT_FILTER_SETTING filter;
  const std::string target = (work / "out" / "Restored.pst").string();
  int questions = 0;
  double seconds = 0;
  int32_t processed = 0, failed = 0;
  {
    CDlgExportPSTMultipleInPSTFiles worker;
    worker.StoreSession = &session;
    worker.SourceTree = &source;
    worker.FilterSettings = &filter;
    worker.ExistingPSTPath = target;
    worker.StatusGrid = &grid;
    worker.StatusTextWnd = &statusLine;
    worker.Prompt = [&](const std::string& text, const std::string&, ui::MsgButtons) {
      std::fprintf(stderr, "restore_pst: asked: %s\n", text.c_str());
      ++questions;
      return int(ui::IDNO);
    };
    worker.PrepareRun();
    const auto start = Clock::now();
    CPSTTarget pstTarget;
    worker.RunPSTExport(pstTarget);
    seconds = Seconds(Clock::now() - start);
  }
  const double peak = PeakMb();
  for (ui::RowId row : grid.GetRows()) {
    const ui::CellValue p = grid.GetValue(row, kExportColProcessed), f = grid.GetValue(row, kExportColFailed);
    if (auto* n = std::get_if<int32_t>(&p)) processed += *n;
    if (auto* n = std::get_if<int32_t>(&f)) failed += *n;
  }

  int status = 0;
  const Baseline baseline = EngineCopy(files, (work / "out" / "Baseline.pst").string());
  if (!baseline.error.empty()) {
    std::fprintf(stderr, "restore_pst: engine copy: %s\n", baseline.error.c_str());
    status = 1;
  }
  const std::size_t written = CountMessages(target, error);
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(target);
  const bool valid = check.verdict == pstcheck::Verdict::kValid && check.warnings.empty();

  std::printf("backup: %zu files, %zu items\n", files.size(), baseline.messages);
  std::printf("restore: %d items copied, %d failed, %d rows, in %.2f s: %.0f items/s\n", processed, failed,
              int(grid.GetRowCount()), seconds, seconds > 0 ? double(processed) / seconds : 0.0);
  const double engine = baseline.readSeconds + baseline.writeSeconds;
  std::printf("engine alone (pst_read + pst_write of the same payload, one thread): read %.2f s + write %.2f s = %.2f s\n",
              baseline.readSeconds, baseline.writeSeconds, engine);
  const double ratio = engine > 0 ? seconds / engine : 0;
  std::printf("ratio (restore / engine): %.2f (target at most 2: %s)\n", ratio, ratio <= 2.0 ? "met" : "missed");
  std::printf("peak memory: %.1f MB (target under 300 MB: %s)\n", peak, peak < 300 ? "met" : "missed");
  std::printf("pstcheck: %s%s\n", valid ? "valid" : "NOT valid: ", valid ? "" : check.message.c_str());
  if (!valid || questions != 0 || failed != 0 || written != baseline.messages ||
      std::size_t(processed) != baseline.messages) {
    std::fprintf(stderr, "restore_pst: the target holds %zu items of %zu (%d copied, %d failed)\n", written,
                 baseline.messages, processed, failed);
    status = 1;
  }
  if (HaveProgram("readpst")) {
    const std::size_t n = ReadpstCount(target, work / "readpst");
    std::printf("readpst: %zu items\n", n);
    if (n != baseline.messages) status = 1;
  }
  if (HaveProgram("pffexport")) {
    const std::size_t n = PffexportCount(target, work / "pffexport");
    std::printf("pffexport: %zu items\n", n);
    if (n != baseline.messages) status = 1;
  }
  cleanUp();
  return status;
}
