// restore_msg: the restore console's save-items run writes a whole backup as Unicode MSG files, one
// folder level per source folder, through the backup store session, the wizard's check tree and
// the hosted worker as the console uses them. Reports items a second, the peak memory and the
// bytes written; every item must be written (no failed item, one file per item).
//
//   restore_msg [--messages N] [--backup DIR] [--attachments] [--keep]
//
// With --backup it takes the PST files of that folder (the backup the restore_pst bench has the
// runner write). Without it, it writes its own backup with our engine: N messages (20,000 by
// default) of the PST benches' generator, split over two files as the runner splits a big
// mailbox. --attachments also runs the save-attachments worker over the same backup.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMessages.h"
#include "bench/BenchTools.h"
#include "common/filter/ExportFilterSetting.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace {

using bench::Seconds;
using bench::PeakMb;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two backup files of the benches' messages, half in each, in the folders Inbox and Inbox/Archive.
bool WriteBackup(const fs::path& folder, uint64_t messages, std::vector<std::string>& files) {
  bench::Generator gen(20240305);
  // The index runs on across both files, so the second continues with the messages after the first
  // one's instead of repeating them.
  uint64_t index = 0;
  for (int part = 0; part < 2; ++part) {
    const std::string path = (folder / (part == 0 ? "Mailbox.pst" : "Mailbox_1.pst")).string();
    std::string error;
    auto store = pst::PstStore::Create(path, "Mailbox", error);
    if (!store) {
      std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    pst::NID inbox = 0, archive = 0;
    if (!store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error) ||
        !store->CreateFolder(inbox, "Archive", "IPF.Note", archive, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    // The second file takes the odd message: with 5 messages the first gets indexes 0 and 1, the
    // second 2, 3 and 4.
    const uint64_t end = part == 0 ? messages / 2 : messages;
    for (; index < end; ++index) {
      bench::Built built = bench::MakeMessage(gen, index);
      pst::NID nid = 0;
      // One message in four goes to Archive. With the default 20,000, each file gets 2,500 there
      // and 7,500 in Inbox.
      if (!store->AddMessage(index % 4 == 0 ? archive : inbox, built.message, nid, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
      }
    }
    // Closing can fail too, so a path joins the list only after its store has closed without
    // error.
    if (!store->Close(error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    files.push_back(path);
  }
  return true;
}

// Walks the tree below the folder, resetting the caller's file count first. A folder that does not
// exist gives the end iterator at once, hence 0 files and 0 bytes, and a failed step also ends the
// walk. The count then falls short of the saved total that main compares it with.
uint64_t BytesBelow(const fs::path& folder, uint64_t& files) {
  uint64_t bytes = 0;
  files = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    ++files;
    bytes += it->file_size();
  }
  return bytes;
}

struct RunFigures {
  int counted = 0, saved = 0, failed = 0, rows = 0, notCompleted = 0;
};

// The column numbers are parameters because the two workers lay out their grids differently. Cells
// are read as text, and an empty or non-numeric one adds 0. A row whose status is anything but
// exactly "Completed" counts as not completed, even if its numbers add up.
RunFigures SumRows(const ui::GridModel& grid, int countColumn, int savedColumn, int failedColumn, int statusColumn) {
  RunFigures figures;
  for (ui::RowId row : grid.GetRows()) {
    ++figures.rows;
    figures.counted += std::atoi(grid.GetText(row, countColumn).c_str());
    figures.saved += std::atoi(grid.GetText(row, savedColumn).c_str());
    figures.failed += std::atoi(grid.GetText(row, failedColumn).c_str());
    if (grid.GetText(row, statusColumn) != "Completed") ++figures.notCompleted;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t messages = 20000;
  std::string backup;
  bool attachments = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that takes a value consumes the next argument. Given last, without its value, it
    // matches no branch and ends in the usage message with exit code 2.
    if (a == "--messages" && i + 1 < argc) messages = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--backup" && i + 1 < argc) backup = argv[++i];
    else if (a == "--attachments") attachments = true;
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: restore_msg [--messages N] [--backup DIR] [--attachments] [--keep]\n");
      return 2;
    }
  }
  // mkdtemp replaces the X's in place, so this must be a writable array, and the path is copied
  // from it only afterwards.
  char tmpl[] = "/tmp/qv-restore-msg-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);  // the session's temporary profile
  rdo::RegisterOutlookObjects();

  std::vector<std::string> files;
  const auto made = Clock::now();
  if (backup.empty()) {
    if (!WriteBackup(work, messages, files)) return 1;
    std::printf("backup: %llu messages written by the engine into 2 files in %.1f s\n",
                static_cast<unsigned long long>(messages), Seconds(Clock::now() - made));
  } else {
    for (const auto& entry : fs::directory_iterator(backup))
      if (entry.path().extension() == ".pst") files.push_back(entry.path().string());
    // Directory iteration has no defined order; sorting makes the runs repeatable. Mailbox.pst
    // comes before Mailbox_1.pst, since '.' sorts below '_'.
    std::sort(files.begin(), files.end());
    std::printf("backup: %zu files from %s\n", files.size(), backup.c_str());
  }

  CBackupStoreSession session;
  ui::TreeModel tree;
  restore::CSourceFolderTree sourceTree(tree);
  const ui::TreeItem directory = tree.InsertItem("Backup", restore::kNodeBackupDirectory, restore::kNodeBackupDirectory);
  std::string error;
  for (const std::string& file : files) {
    const ui::TreeItem node = tree.InsertItem(file, restore::kNodeBackupPstFile, restore::kNodeBackupPstFile, directory);
    // The three steps depend on each other in this order: the file is added to the session,
    // opened, and then its folders are loaded under its node. The chain stops at the first
    // failure, so the message printed belongs to that step.
    if (!session.AddBackupStore(file, error) || !session.OpenBackupStore(error, 0, file) ||
        !session.RefreshStoreFolderTree(&tree, node, error)) {
      std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
  }
  // Checking waits until the loop has put the folders of all files under this node, so that one
  // recursive call covers the whole backup.
  tree.SetCheckRecursive(directory, true);
  ST_EXPORT_FILTER_SETTING filter;

  CExportWorkerKinds kinds;
  kinds.Add({kProcessSaveItems, "CDlgExportPSTMultipleItemInDisk", CDlgExportPSTMultipleItemInDisk::kTemplateId,
             [] { return std::make_unique<CDlgExportPSTMultipleItemInDisk>(); }});
  kinds.Add({kProcessSaveAttachments, "CDlgExportPSTMultipleAttachInDisk", CDlgExportPSTMultipleAttachInDisk::kTemplateId,
             [] { return std::make_unique<CDlgExportPSTMultipleAttachInDisk>(); }});
  // Runs one worker of the given kind to its end. The worker gets plain pointers to the grid, the
  // session, the tree and the two local texts, so the run must be over before this lambda returns;
  // the callers also read the grid and the target folder straight afterwards.
  auto run = [&](int type, ui::GridModel& grid, const fs::path& target) {
    ui::SharedText status, attachmentText;
    // The status is the last column in both layouts: index 7 of 8 for items, index 8 of 9 for
    // attachments. The captions are mere placeholders, as the bench reads cells by index.
    const int columns = type == kProcessSaveItems ? 8 : 9;
    for (int c = 0; c < columns; ++c) grid.InsertColumn({"c" + std::to_string(c), 50});
    RunExportHeadless(kinds, type, [&](CExportWorkerDialog& dialog) {
      // The reference cast throws if a registered kind is not a disk worker. The pointer casts
      // below give null for the other kind, so each worker gets just its own extra setting.
      auto& worker = dynamic_cast<CDiskSaveWorker&>(dialog);
      worker.StatusGrid = &grid;
      worker.StatusTextWnd = &status;
      worker.StoreSession = &session;
      worker.SourceTree = &sourceTree;
      worker.FilterSettings = &filter;
      worker.TargetFolderPath = target.string();
      worker.HierarchyByFolderName = 1;
      if (auto* items = dynamic_cast<CDlgExportPSTMultipleItemInDisk*>(&worker)) items->SaveType = 0;
      if (auto* attached = dynamic_cast<CDlgExportPSTMultipleAttachInDisk*>(&worker))
        attached->AttachmentTextWnd = &attachmentText;
    });
  };

  bool ok = true;
  {
    ui::GridModel grid;
    const fs::path target = work / "Items";
    const auto start = Clock::now();
    run(kProcessSaveItems, grid, target);
    // The clock stops before the grid is summed and the target walked, so checking does not count
    // as export time.
    const double seconds = Seconds(Clock::now() - start);
    const RunFigures f = SumRows(grid, 3, 5, 6, 7);
    uint64_t written = 0;
    const uint64_t bytes = BytesBelow(target, written);
    std::printf("save items (MSG Unicode): %d items in %.1f s = %.0f items/s; %llu files, %.1f MB; %d rows, "
                "%d failed; peak memory %.0f MB\n",
                f.saved, seconds, f.saved / std::max(seconds, 1e-9), static_cast<unsigned long long>(written),
                bytes / 1048576.0, f.rows, f.failed, PeakMb());
    // The grid's own figures must agree with each other and with the files found on disk. The
    // comparison with the requested number applies only to a backup generated here, as the size of
    // a given one is not known beforehand. A failure is remembered rather than returned, so the
    // attachments run and the clean-up still happen.
    if (f.failed != 0 || f.notCompleted != 0 || f.saved != f.counted || written != static_cast<uint64_t>(f.saved) ||
        (backup.empty() && static_cast<uint64_t>(f.counted) != messages)) {
      std::fprintf(stderr, "FAILED: not every item was written once\n");
      ok = false;
    }
  }
  if (attachments) {
    ui::GridModel grid;
    const fs::path target = work / "Attachments";
    const auto start = Clock::now();
    run(kProcessSaveAttachments, grid, target);
    const double seconds = Seconds(Clock::now() - start);
    // The saved, failed and status columns sit one place further right than in the items grid.
    const RunFigures f = SumRows(grid, 3, 6, 7, 8);
    uint64_t written = 0;
    const uint64_t bytes = BytesBelow(target, written);
    std::printf("save attachments: %d items read in %.1f s = %.0f items/s; %d attachments, %llu files, %.1f MB; "
                "%d failed; peak memory %.0f MB\n",
                f.counted, seconds, f.counted / std::max(seconds, 1e-9), f.saved,
                static_cast<unsigned long long>(written), bytes / 1048576.0, f.failed, PeakMb());
    // Saved is not compared with counted here, because they count different things: one item with
    // two attachments counts 1 and saves 2.
    if (f.failed != 0 || f.notCompleted != 0 || written != static_cast<uint64_t>(f.saved)) {
      std::fprintf(stderr, "FAILED: not every attachment was written once\n");
      ok = false;
    }
  }
  // The session is logged off before the work folder goes, since that folder holds its profile and
  // any generated PST files.
  session.LogoffStoreSession();
  if (keep) {
    std::printf("kept: %s\n", work.c_str());
  } else {
    std::error_code ec;
    // A backup given with --backup stays untouched, as only the work folder is deleted. With the
    // error code passed in, a failed removal neither throws nor changes the exit status.
    fs::remove_all(work, ec);
  }
  return ok ? 0 : 1;
}
