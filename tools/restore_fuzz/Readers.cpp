/*
 * Runs one backup PST through the console's session, dialogs and export workers without a display,
 * and adds what happened to a ReaderTally. DriveReaders builds a small source tree and adds the
 * store. If that succeeds, ListFolders lists the folders and passes records to ReadItems, Export
 * and SaveRuns work from a check tree filled from the source tree, and Search runs on the source
 * tree itself. Merge comes last, after the session is gone, even when the store was refused. A
 * count in `runs` says that a reader was driven, not that it succeeded.
 */
#include "tools/restore_fuzz/Readers.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/filter/ExportFilterSetting.h"
#include "common/session/CallAndCatch.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/export/disk/DiskSaveNames.h"
#include "restore_console/export/disk/SaveAttachmentsWorker.h"
#include "restore_console/export/disk/SaveItemsWorker.h"
#include "restore_console/export/pst/ExportToPstWorker.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/merge/MergeWorker.h"
#include "restore_console/preview/ItemPreviewLoader.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/search/SearchDialog.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"
#include "tests/restore_console/fetch/RecordingFrame.h"
#include "tools/pstcheck/PstCheck.h"

namespace restore_fuzz {

namespace {

namespace fs = std::filesystem;

// Folders and items past these are not read one by one: a case stays short, and the runs over the
// whole file (export, merge, search) read everything anyway.
constexpr std::size_t kFoldersRead = 48;
constexpr std::size_t kItemsReadPerFolder = 4;
// A cap on the attachments saved per item: an item with 20 attachments has its first 8 saved.
constexpr int32_t kAttachmentsSaved = 8;
// Save types run from 0 to 7. ReadItems goes through them in turn, and SaveRuns picks one with
// variant % kSaveTypes.
constexpr int32_t kSaveTypes = 8;

// The main frame as the fetch, the preview and the search see it.
using FuzzFrame = restore_list_test::SelectionFrame;

// Keeps a copy of every record a listing sends.
class RecordList : public win::CMessageWindow {
 public:
  // The window must exist before a listing starts, because its handle is what the dialog or
  // session gets as the place to send records.
  RecordList() { Create(); }
  ~RecordList() override { DestroyWindow(); }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    // For this message lParam carries the address of a record. The copy kept in `records` can be
    // read after the listing has ended, as ReadItems does. Other messages are ignored and also
    // answered with 0.
    if (message == WM_EXPORT_ITEM && wParam == kExportItemRecord) {
      records.push_back(*reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam));
    }
    return 0;
  }
  std::vector<ST_RDO_ITEM_INFORMATION> records;
};

// Adds a node whose code is used three times: as both image arguments and as the item data that
// tells what kind of node it is. A parent of 0 makes a top node.
ui::TreeItem AddNode(ui::TreeModel& tree, ui::TreeItem parent, const std::string& text, int code) {
  const ui::TreeItem node = tree.InsertItem(text, code, code, parent);
  tree.SetItemData(node, code);
  return node;
}

// Walks the tree depth first, a folder before its sub-folders. The recursion shares one vector, so
// the cap counts the whole walk: a first branch of 48 folders leaves no room for its siblings.
// Each deeper call follows a push, so the cap also bounds the depth.
void CollectFolders(const ui::TreeModel& tree, ui::TreeItem node, std::vector<ui::TreeItem>& folders) {
  for (ui::TreeItem child : tree.GetChildren(node)) {
    if (folders.size() >= kFoldersRead) return;
    folders.push_back(child);
    CollectFolders(tree, child, folders);
  }
}

// pstcheck's word on a file the restore side wrote from a damaged source: valid, without a warning.
void CheckTarget(const std::string& reader, const std::string& path, ReaderTally& tally) {
  // A bad verdict and each warning are separate failures, so a file that is not valid and has two
  // warnings adds three entries.
  const pstcheck::CheckResult check = pstcheck::CheckPstFile(path);
  if (check.verdict != pstcheck::Verdict::kValid) tally.failures.push_back(reader + " target not valid: " + check.message);
  for (const std::string& warning : check.warnings) tally.failures.push_back(reader + " target warning: " + warning);
}

// Previews and saves the first items of one folder. What the saves return is not looked at: a
// damaged item may fail to save, and only a crash or a hang there is of interest.
void ReadItems(CBackupStoreSession& session, FuzzFrame& frame, const std::vector<ST_RDO_ITEM_INFORMATION>& records,
               const std::string& work, ReaderTally& tally) {
  const std::string saved = work + "/saved";
  const std::string attachments = work + "/attachments";
  std::error_code ignored;
  fs::create_directories(saved, ignored);
  fs::create_directories(attachments, ignored);
  ui::GridModel list;
  // The grid needs its columns before AddRow puts in the cells that MakeItemRowCells builds for a
  // record.
  for (int c = 0; c < kItemListColumnCount; ++c) list.InsertColumn({"c" + std::to_string(c), 50});
  // Each hook answers at once with a refusal or does nothing, so the preview cannot open a
  // document or wait for a user.
  PreviewDesktop desktop;
  desktop.openDocument = [](const std::string&, std::string&) { return false; };
  desktop.chooseFolder = [](const std::string&, std::string&) { return false; };
  desktop.showMessage = [](const std::string&) {};
  desktop.confirm = [](const std::string&) { return false; };
  CQZPreviewView pane(frame, desktop);
  CItemPreviewLoader loader(frame, pane);
  for (std::size_t i = 0; i < records.size() && i < kItemsReadPerFolder; ++i) {
    const ST_RDO_ITEM_INFORMATION& record = records[i];
    // The selected row points at the local grid `list`, so it is valid only while this function
    // runs. The preview reads the item through this row.
    frame.selectedRow = {&list, list.AddRow(MakeItemRowCells(record))};
    loader.PreviewItem(frame.selectedRow);
    ++tally.runs["preview"];

    COleDispatchDriver item;
    std::string error;
    // An item that cannot be opened by its entry id has been previewed already, but gets no saves
    // and no save counts. The next record is still tried.
    if (!session.GetStoreItemByEntryID(item, record.strEntryId, error)) continue;
    for (int32_t type = 0; type < kSaveTypes; ++type) {
      std::string extension;
      const int32_t format = static_cast<int32_t>(GetSaveTypeExtension(type, extension));
      std::string path;
      disk_save::SaveItemFileInFolder(item, saved, record.strSubject, extension, format, path);
      // The count goes under the extension without its leading dot: ".eml" is counted as
      // "save-eml". An extension without a dot is used as it is, and an empty one gives "save-".
      // The save is counted whether it worked or not.
      ++tally.runs["save-" + (extension.empty() || extension[0] != '.' ? extension : extension.substr(1))];
    }
    COleDispatchDriver collection;
    const int32_t count = disk_save::GetItemAttachments(item, collection);
    // Attachments are numbered from 1, so the loop ends at the count itself. A count of 0 leaves
    // it at once, and 20 is cut to 8.
    for (int32_t j = 1; j <= std::min(count, kAttachmentsSaved); ++j) {
      COleDispatchDriver attachment;
      // One unreadable attachment is skipped and the later ones are still tried.
      if (!CallForObject(collection, rdo::Attachments::Item, DISPATCH_PROPERTYGET, attachment, {j})) continue;
      std::string path;
      disk_save::SaveAttachmentInFolder(attachment, attachments, path);
    }
    // Counted once per opened item, also when it has no attachments.
    ++tally.runs["save-attachments"];
  }
  // The frame outlives `list`, so the pointer to the grid is taken back before the grid is
  // destroyed.
  frame.selectedRow = {};
  // The saved files go after each folder, so they do not pile up over as many as 48 folders.
  fs::remove_all(saved, ignored);
  fs::remove_all(attachments, ignored);
}

void ListFolders(CBackupStoreSession& session, FuzzFrame& frame, ui::TreeModel& tree, ui::TreeItem file,
                 const std::string& pst, const std::string& work, ReaderTally& tally) {
  std::vector<ui::TreeItem> folders;
  // The walk starts at the file node's first child, the store node, which is not itself among the
  // folders listed.
  CollectFolders(tree, tree.GetChildItem(file), folders);
  CHeadlessFetchRunner dialogs;
  for (ui::TreeItem node : folders) {
    std::string classes;
    // The path ends with a separator, and all three listings get it in this form.
    const std::string path = restore::CFoldersTreeLogic(tree).GetFolderPath(node, classes) + kStoreFolderSeparator;
    tree.SelectItem(node);
    RecordList byTable;
    CGetItemProgressLogic dialog;
    dialog.m_pSession = frame.GetStoreSessionOfItem(node);
    dialog.m_nSourceNodeType = kSourceBackupDirectory;
    dialog.m_hNotifyWindow = byTable.m_hWnd;
    dialog.m_hFolderNode = node;
    dialog.m_strFolderPath = path;
    dialog.m_strSeparator = kStoreFolderSeparator;
    dialogs.RunItemProgress(dialog);
    ++tally.runs["list-by-table"];

    std::string error;
    // The store is opened again for each folder before the session lists it directly. The result
    // is not tested: the listings below run either way.
    session.OpenBackupStore(error, 0, pst);
    RecordList byItem;
    // Both session windows are set to `byItem`, so the two listings that follow report there. Its
    // records are only received; ReadItems works from those of the table listing.
    session.SetStoreSessionWindows(byItem.m_hWnd, byItem.m_hWnd);
    session.ListStoreFolderItems(path, kStoreFolderSeparator, error, 1);
    ++tally.runs["list-item-by-item"];
    session.ListStoreFolderItems(path, kStoreFolderSeparator, error, kSearchTableListingLimit, true);
    ++tally.runs["list-key-rows"];
    // `byItem` is destroyed at the end of this pass, so the session must let go of its handle
    // first.
    session.SetStoreSessionWindows(win::HWND{}, win::HWND{});
    ReadItems(session, frame, byTable.records, work, tally);
  }
}

void Export(CBackupStoreSession& session, restore::CSourceFolderTree& source, const std::string& work,
            ReaderTally& tally) {
  const std::string target = work + "/export";
  std::error_code ignored;
  fs::create_directories(target, ignored);
  CExportWorkerKinds kinds;
  kinds.Add({CDlgExportPSTMultipleInPSTFiles::kProcessType, "CDlgExportPSTMultipleInPSTFiles",
             CDlgExportPSTMultipleInPSTFiles::kTemplateId, [] { return std::make_unique<CDlgExportPSTMultipleInPSTFiles>(); }});
  ST_EXPORT_FILTER_SETTING filter;
  // One column for each caption, seven in all. The loop that notes the rows below reads columns 0
  // to 6, so a change to the captions needs a change there too.
  ui::GridModel grid;
  for (const char* caption : {"Export", "Folder Name", "Item Count", "Processed Items", "Filtered Items", "Failed Items",
                              "Status"}) {
    ui::GridColumn column;
    column.caption = caption;
    grid.InsertColumn(column);
  }
  ui::SharedText status;
  // The callback sets up the worker with the addresses of this function's locals, so `filter`,
  // `grid` and `status` are declared before the run and live past it. The cast by reference throws
  // if the worker is of another kind.
  const ExportRunResult result = RunExportHeadless(kinds, CDlgExportPSTMultipleInPSTFiles::kProcessType, [&](CExportWorkerDialog& w) {
    auto& worker = dynamic_cast<CDlgExportPSTMultipleInPSTFiles&>(w);
    worker.StoreSession = &session;
    worker.SourceTree = &source;
    worker.FilterSettings = &filter;
    worker.TargetFolderPath = target;
    worker.StatusGrid = &grid;
    worker.StatusTextWnd = &status;
    // Every question gets the answer No at once, since nobody is there to answer it.
    worker.Prompt = [](const std::string&, const std::string&, ui::MsgButtons) { return ui::IDNO; };
    // Waits of 1 ms between tries keep folders that cannot be opened from using up the time of the
    // case.
    worker.FolderOpenRetryMs = 1;
    worker.SplitRetryMs = 1;
  });
  ++tally.runs["export"];
  // A run has to report its end exactly once. Both 0 and 2 completions are failures, whatever the
  // rows say.
  if (result.completions != 1) tally.failures.push_back("export: " + std::to_string(result.completions) + " completions");
  for (ui::RowId row : grid.GetRows()) {
    std::string text = "export row:";
    for (int c = 0; c < 7; ++c) text += " " + grid.GetText(row, c) + " |";
    tally.notes.push_back(text);
  }
  // The error code overloads do not throw: a folder that cannot be read ends the walk. Files are
  // looked for at every depth, because the names and places of the targets are up to the worker.
  for (auto it = fs::recursive_directory_iterator(target, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->path().extension() == ".pst" && it->is_regular_file(ignored)) CheckTarget("export", it->path().string(), tally);
  }
}

// The save items run (in a save type the variant picks) and the save attachments run over the
// whole file, as their wizards start them.
void SaveRuns(CBackupStoreSession& session, restore::CSourceFolderTree& source, const std::string& work,
              uint64_t variant, ReaderTally& tally) {
  CExportWorkerKinds kinds;
  kinds.Add({kProcessSaveItems, "CDlgExportPSTMultipleItemInDisk", CDlgExportPSTMultipleItemInDisk::kTemplateId,
             [] { return std::make_unique<CDlgExportPSTMultipleItemInDisk>(); }});
  kinds.Add({kProcessSaveAttachments, "CDlgExportPSTMultipleAttachInDisk", CDlgExportPSTMultipleAttachInDisk::kTemplateId,
             [] { return std::make_unique<CDlgExportPSTMultipleAttachInDisk>(); }});
  ST_EXPORT_FILTER_SETTING filter;
  for (const int type : {kProcessSaveItems, kProcessSaveAttachments}) {
    const std::string target = work + (type == kProcessSaveItems ? "/save-items" : "/save-attachments");
    std::error_code ignored;
    fs::create_directories(target, ignored);
    ui::GridModel grid;
    for (int c = 0; c < 9; ++c) grid.InsertColumn({"c" + std::to_string(c), 50});
    ui::SharedText status, attachmentText;
    const ExportRunResult result = RunExportHeadless(kinds, type, [&](CExportWorkerDialog& dialog) {
      // Both workers share this base, so the common settings are made once. The two pointer casts
      // further down give null for the other kind, and so each extra setting reaches only its own
      // worker. With variant 13 the save type is 13 % 8 = 5.
      auto& worker = dynamic_cast<CDiskSaveWorker&>(dialog);
      worker.StatusGrid = &grid;
      worker.StatusTextWnd = &status;
      worker.StoreSession = &session;
      worker.SourceTree = &source;
      worker.FilterSettings = &filter;
      worker.TargetFolderPath = target;
      worker.HierarchyByFolderName = 1;
      worker.Prompt = [](const std::string&, const std::string&, ui::MsgButtons) { return ui::IDNO; };
      if (auto* items = dynamic_cast<CDlgExportPSTMultipleItemInDisk*>(&worker)) items->SaveType = static_cast<int32_t>(variant % kSaveTypes);
      if (auto* attached = dynamic_cast<CDlgExportPSTMultipleAttachInDisk*>(&worker)) attached->AttachmentTextWnd = &attachmentText;
    });
    ++tally.runs[type == kProcessSaveItems ? "save-items-run" : "save-attachments-run"];
    if (result.completions != 1) tally.failures.push_back("save run: " + std::to_string(result.completions) + " completions");
    // The saved files are not checked, only that the run completed, so they are removed before the
    // next run.
    fs::remove_all(target, ignored);
  }
}

void Search(FuzzFrame& frame, ui::TreeModel& tree, ui::TreeItem file, ReaderTally& tally) {
  const ui::TreeItem storeNode = tree.GetChildItem(file);
  // Without a store node there is nothing to search, and no search is counted.
  if (storeNode == 0) return;
  for (int run = 0; run < 2; ++run) {
    tree.SelectItem(storeNode);
    // The check tree and the dialog are new for each run, so the second starts without the first
    // one's settings.
    ui::TreeModel checkTree;
    CDlgSearch dialog(&frame, checkTree, &tree);
    dialog.m_nSourceKind = kSourceBackupDirectory;
    dialog.m_hooks.showInfo = [&tally](const std::string& text) { tally.notes.push_back("search: " + text); };
    dialog.m_hooks.askYesNo = [](const std::string&) { return true; };
    dialog.OnInitDialog();
    dialog.OnFillFolderTree();
    // The second run needs every item opened: it asks for attachments.
    if (run == 1) dialog.AttachmentPage().kind = kSearchWithAttachments;
    dialog.OnSearch();
    // The search can still be running when OnSearch returns, and it uses the dialog, so the dialog
    // must not leave scope before the end event. A search that does not end is stopped by the time
    // limit that main.cpp sets on the case.
    if (dialog.IsRunning()) win::WaitForEvent(dialog.EndedEvent(), UINT32_MAX, true);
    ++tally.runs["search"];
  }
}

void Merge(const std::string& pst, const std::string& work, uint64_t variant, ReaderTally& tally) {
  const std::string target = work + "/merge";
  std::error_code ignored;
  fs::create_directories(target, ignored);
  CExportWorkerKinds kinds;
  AddMergeWorkerKind(kinds);
  ST_PST_MERGE_OPTIONS options;
  options.strTargetFolder = target;
  options.strFileName = "Merged";
  options.strStoreName = "Merged";
  // The variant is split into three independent choices, so 12 variants in a row cover all 3 x 2 x
  // 2 combinations. Variant 10 gives mode 10 % 3 = 1, duplicates 10 / 3 % 2 = 1 and deleted 10 / 6
  // % 2 = 1.
  options.nMergeMode = static_cast<int32_t>(variant % 3);
  options.nExcludeDuplicates = static_cast<int32_t>(variant / 3 % 2);
  options.nExcludeDeleted = static_cast<int32_t>(variant / 6 % 2);
  ui::GridModel grid;
  SetUpMergeStatusGrid(grid);
  ui::SharedText currentFile, targetLabel;
  const ExportRunResult result = RunExportHeadless(kinds, kProcessPstMerge, [&](CExportWorkerDialog& w) {
    auto& worker = dynamic_cast<CDlgMargeThread&>(w);
    worker.SourceFiles = {pst};
    worker.Options = &options;
    worker.StatusGrid = &grid;
    worker.CurrentFileLabel = &currentFile;
    worker.TargetLabel = &targetLabel;
    worker.Progress = std::make_shared<CMergeProgress>();
    worker.Outcome = std::make_shared<CMergeRunOutcome>();
  });
  ++tally.runs["merge"];
  if (result.completions != 1) tally.failures.push_back("merge: " + std::to_string(result.completions) + " completions");
  for (ui::RowId row : grid.GetRows()) {
    std::string text = "merge row:";
    for (int c = 0; c <= kMergeColStatus; ++c) text += " " + grid.GetText(row, c) + " |";
    tally.notes.push_back(text);
  }
  // The label's text is used as the path of the merged file. When it names no existing file,
  // nothing is checked and no failure is added.
  if (fs::exists(targetLabel.Get(), ignored)) CheckTarget("merge", targetLabel.Get(), tally);
}

}  // namespace

uint64_t ReaderTally::Total() const {
  uint64_t total = 0;
  for (const auto& [reader, count] : runs) total += count;
  return total;
}

void DriveReaders(const std::string& pst, const std::string& work, const ReaderOptions& options, ReaderTally& tally) {
  {
    // Declared first and so destroyed last in this block: the frame refers to the tree and the
    // session, and goes before them. The block ends before Merge, which opens the file by its
    // path.
    CBackupStoreSession session;
    ui::TreeModel tree;
    const ui::TreeItem root = AddNode(tree, 0, restore::kBackupRootText, restore::kNodeBackupRoot);
    const ui::TreeItem directory = AddNode(tree, root, "Fuzz - (" + work + ")", restore::kNodeBackupDirectory);
    const ui::TreeItem file = AddNode(tree, directory, pst, restore::kNodeBackupPstFile);
    tree.SetItemData(tree.InsertItem("", restore::kNodePlaceholderImage, restore::kNodePlaceholderImage, file), 0);
    FuzzFrame frame(tree, &session);

    std::string error;
    // A damaged file may be refused here. That is no failure: the attempt is counted, and the
    // readers that need the store are skipped.
    const bool added = session.AddBackupStore(pst, error);
    ++tally.runs["open"];
    if (added) {
      CHeadlessFetchRunner dialogs;
      LoadBackupStoreFolders(frame, tree, dialogs, file, pst, false);
      ++tally.runs["fetch-folders"];
      ListFolders(session, frame, tree, file, pst, work, tally);

      // The directory node is selected before the check tree is filled from a source of that same
      // kind.
      tree.SelectItem(directory);
      ui::TreeModel checkTree;
      restore::CSourceFolderTree source(checkTree);
      source.SetMainTree(&tree, &frame);
      if (source.FillFromSourceLoaded(restore::kNodeBackupDirectory)) {
        // Checking the whole tree makes the export and the save runs cover every folder loaded. If
        // the tree could not be filled, both are left out, but the search still runs.
        checkTree.SetCheckRecursive(checkTree.GetRootItem(), true);
        Export(session, source, work, tally);
        if (options.saveRuns) SaveRuns(session, source, work, options.variant, tally);
      }
      Search(frame, tree, file, tally);
    }
  }
  Merge(pst, work, options.variant, tally);
}

}  // namespace restore_fuzz
