// list_fill: fills the restore console's item list from one folder of a backup PST through the
// real pipeline: the item progress dialog's worker lists the folder through the backup store
// session and sends each record to the item list's window on this (the user-interface) thread,
// which makes the row and lays the grid out as the console does. No display is needed: the list
// is the console's own list class over the kit's grid model.
//
// It reports when the first rows were shown (the grid's first layout), when the fill was complete
// (the count in the caption), how often the grid was laid out while filling, and the peak memory.
//
//   list_fill [--pst FILE --folder NAME] [--items N]
//
// Without --pst it writes a PST of N messages (20,000 by default) into one folder with the engine
// first, in a private temporary folder that it removes again.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchMessages.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Files.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "restore_console/itemlist/ItemListFiller.h"
#include "restore_console/itemlist/ItemView.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The main frame as the fill sees it: one backup PST, its session, nothing previewed.
class BenchFrame : public restore::IRestoreFrame {
 public:
  BenchFrame(CBackupStoreSession& session, std::string path) : session_(session), path_(std::move(path)) {}
  restore::IItemListPane* pane = nullptr;

  int GetFocusedPane() const override { return 0; }
  void SetFocusedPane(int) override {}
  int GetSourceNodeType(ui::TreeItem) override { return kSourceBackupDirectory; }
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem) override {
    std::string error;
    session_.OpenBackupStore(error, 0, path_);
    return &session_;
  }
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem&, ui::TreeItem&, ui::TreeItem&, int&) override {
    return nullptr;
  }
  int GetSelectedStoreNode(ui::TreeItem&) override { return 0; }
  std::string GetSelectedFolderPath() override { return {}; }
  void ResetPreview() override {}
  void ResetItemList() override {
    if (pane) ResetItemListPane(*pane);
  }
  void SetCaptionBarText(const std::string&) override {}
  restore::ListRowRef GetSelectedListRow() override { return {}; }
  void RefreshBackupList() override {}
  void RefreshBackupDirectory() override {}
  void LoadSubFolders(ui::TreeItem, std::string, bool) override {}
  void FillItemList(ui::TreeItem) override {}
  void PreviewItem(restore::ListRowRef) override {}
  void OpenListItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenAttachment(const std::string&, int) override {}
  void ShowNotAvailable(const std::string&) override {}

 private:
  CBackupStoreSession& session_;
  std::string path_;
};

bool WritePst(const std::string& path, const std::string& folder, uint64_t items) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Benchmark", error);
  pst::NID nid = 0;
  if (!store || !store->CreateFolder(store->IpmSubtree(), folder, "IPF.Note", nid, error)) {
    std::fprintf(stderr, "list_fill: %s\n", error.c_str());
    return false;
  }
  bench::Generator gen(1);
  for (uint64_t i = 0; i < items; ++i) {
    pst::NID message = 0;
    if (!store->AddMessage(nid, bench::MakeMessage(gen, i).message, message, error)) {
      std::fprintf(stderr, "list_fill: message %llu: %s\n", static_cast<unsigned long long>(i), error.c_str());
      return false;
    }
  }
  return store->Close(error);
}

int Usage() {
  std::fprintf(stderr, "usage: list_fill [--pst FILE --folder NAME] [--items N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pstPath;
  std::string folder = "Folder 1";
  uint64_t items = 20000;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return Usage();
    if (!std::strcmp(argv[i], "--pst")) {
      pstPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--folder")) {
      folder = argv[++i];
    } else if (!std::strcmp(argv[i], "--items")) {
      items = std::strtoull(argv[++i], nullptr, 10);
    } else {
      return Usage();
    }
  }
  // The session's temporary profile (and a written PST) go to a private folder, never the user's.
  const std::string privateFolder = win::CreatePrivateTempFolder("list_fill");
  if (privateFolder.empty()) return 1;
  ::setenv("XDG_CONFIG_HOME", privateFolder.c_str(), 1);
  if (pstPath.empty()) {
    pstPath = privateFolder + "/list_fill.pst";
    const auto start = Clock::now();
    if (!WritePst(pstPath, folder, items)) return 1;
    std::printf("written:            %llu items in %.1f s\n", static_cast<unsigned long long>(items),
                Seconds(Clock::now() - start));
  }
  rdo::RegisterOutlookObjects();
  ui::BecomeUiThread();

  int result = 0;
  {
    CBackupStoreSession session;
    std::string error;
    if (!session.AddBackupStore(pstPath, error)) {
      std::fprintf(stderr, "list_fill: open %s: %s\n", pstPath.c_str(), error.c_str());
      return 1;
    }
    ui::TreeModel tree;
    const ui::TreeItem root = tree.InsertItem("Backup Directory", 16, 16);
    tree.SetItemData(root, 16);
    const ui::TreeItem directory = tree.InsertItem("Bench", 17, 17, root);
    tree.SetItemData(directory, 17);
    const ui::TreeItem file = tree.InsertItem(pstPath, 25, 25, directory);
    tree.SetItemData(file, 25);
    BenchFrame frame(session, pstPath);
    CHeadlessFetchRunner dialogs;
    LoadBackupStoreFolders(frame, tree, dialogs, file, pstPath, false);
    ui::TreeItem folderNode = 0;
    for (ui::TreeItem child : tree.GetChildren(tree.GetChildItem(file)))
      if (tree.GetItemText(child) == folder) folderNode = child;
    if (folderNode == 0) {
      std::fprintf(stderr, "list_fill: no folder \"%s\" in %s\n", folder.c_str(), pstPath.c_str());
      result = 1;
    } else {
      CQZItemView view(frame);
      frame.pane = &view;
      view.OnInitialUpdate();
      Clock::time_point start;
      Clock::time_point firstShown;
      int layouts = 0;
      view.List().adjustLayout = [&] {
        if (layouts++ == 0) firstShown = Clock::now();
      };
      CItemListFiller filler(frame, view, tree, dialogs);
      start = Clock::now();
      filler.FillItemList(folderNode);
      const auto end = Clock::now();
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("rows:               %zu\n", view.Grid().GetRowCount());
      std::printf("caption:            %s\n", view.GetCaption().c_str());
      if (layouts > 0) std::printf("rows shown:         %.3f s\n", Seconds(firstShown - start));
      std::printf("complete:           %.3f s\n", Seconds(end - start));
      std::printf("layouts:            %d\n", layouts);
      std::printf("peak memory:        %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
      for (const std::string& text : dialogs.errors) std::fprintf(stderr, "list_fill: %s\n", text.c_str());
    }
  }
  ui::LeaveUiThread();
  std::error_code ignored;
  std::filesystem::remove_all(privateFolder, ignored);
  return result;
}
