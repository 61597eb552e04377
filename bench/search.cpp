// search: the restore console's search over a whole backup PST, beside a plain read of the same
// file the way pst_read reads it (every folder's contents table, every message read in full).
//
// The search runs as the console runs it: the dialog's plain class over the Backup List's tree
// (folders loaded through the console's fetch), its search thread listing every folder through the
// backup store session, the rows added on this (the user-interface) thread. The criteria are a
// subject text and a date range. Its hits must be exactly those of a plain scan of the file, and
// it must take at most half the time of the plain read; the peak memory is reported after it.
//
//   search [--pst FILE] [--items N] [--folders F] [--word W]
//   search --write FILE [--items N] [--folders F]      (only writes the PST, for repeated runs)
//
// Without --pst it writes a PST of N messages (100,000 by default) in F folders (4) with the
// engine first, in a private temporary folder that it removes again.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "bench/BenchTools.h"
#include "bench/BenchMessages.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "restore_console/search/SearchDialog.h"

namespace {

using bench::Seconds;
using bench::PeakMb;

using Clock = std::chrono::steady_clock;

// The main frame as the search sees it: one backup PST, its session, the tree's selection.
class BenchFrame : public restore::IRestoreFrame {
 public:
  BenchFrame(CBackupStoreSession& session, std::string path) : session_(session), path_(std::move(path)) {}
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
  void ResetItemList() override {}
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

bool WritePst(const std::string& path, uint64_t items, int folders) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Benchmark", error);
  if (!store) {
    std::fprintf(stderr, "search: %s\n", error.c_str());
    return false;
  }
  std::vector<pst::NID> nids;
  for (int f = 0; f < folders; ++f) {
    pst::NID nid = 0;
    if (!store->CreateFolder(store->IpmSubtree(), "Folder " + std::to_string(f + 1), "IPF.Note", nid, error)) {
      std::fprintf(stderr, "search: %s\n", error.c_str());
      return false;
    }
    nids.push_back(nid);
  }
  bench::Generator gen(1);
  for (uint64_t i = 0; i < items; ++i) {
    pst::NID message = 0;
    if (!store->AddMessage(nids[i % nids.size()], bench::MakeMessage(gen, i).message, message, error)) {
      std::fprintf(stderr, "search: message %llu: %s\n", static_cast<unsigned long long>(i), error.c_str());
      return false;
    }
  }
  return store->Close(error);
}

// A hit as both sides name it: folder, subject and the day of its date (the two sides round the
// time of day of one date differently, in the last second).
std::string HitKey(const std::string& folder, const std::string& subject, double ole) {
  const COleDateTime day = SearchDayOf(COleDateTime(ole));
  return folder + "|" + subject + "|" + std::to_string(static_cast<long long>(day.m_dt));
}

double OleOfFileTime(uint64_t fileTime) { return static_cast<double>(fileTime) / 864000000000.0 - 109205.0; }

// The pst_read bench's way of reading, which also keeps what a plain scan finds.
bool PlainRead(const std::string& path, const std::string& word, const COleDateTime& first,
               const COleDateTime& last, std::multiset<std::string>& hits, uint64_t& messages, std::string& error) {
  auto store = pst::PstStore::Open(path, false, error);
  if (!store) return false;
  std::vector<pst::NID> folders{store->RootFolder()};
  if (!store->WalkFolders(store->RootFolder(), [&](const pst::FolderInfo& info, int) {
        folders.push_back(info.nid);
        return true;
      }, error)) {
    return false;
  }
  std::vector<pst::TableRow> contents;
  for (pst::NID folder : folders) {
    pst::FolderInfo info;
    if (!store->GetFolder(folder, info, error)) return false;
    if (info.searchFolder) continue;
    if (!store->ListContents(folder, contents, error)) return false;
    for (const auto& row : contents) {
      mapi::MessageData message;
      if (!store->ReadMessage(row.rowId, message, error)) return false;
      ++messages;
      const auto subject = message.props.find(mapi::PidTagSubject);
      const auto delivery = message.props.find(mapi::PidTagMessageDeliveryTime);
      if (subject == message.props.end() || delivery == message.props.end()) continue;
      const std::string text = *subject->second.Get<std::string>();
      const double ole = OleOfFileTime(*delivery->second.Get<uint64_t>());
      const COleDateTime day = SearchDayOf(COleDateTime(ole));
      if (win::ToLower(text).find(word) != std::string::npos && first <= day && day <= last) {
        hits.insert(HitKey(info.displayName, text, ole));
      }
    }
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: search [--pst FILE] [--items N] [--folders F] [--word W]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pstPath;
  std::string writeOnly;
  uint64_t items = 100000;
  int folders = 4;
  std::string word = "invoice";
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return Usage();
    if (!std::strcmp(argv[i], "--pst")) pstPath = argv[++i];
    else if (!std::strcmp(argv[i], "--write")) writeOnly = argv[++i];
    else if (!std::strcmp(argv[i], "--items")) items = std::strtoull(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--folders")) folders = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--word")) word = win::ToLower(argv[++i]);
    else return Usage();
  }
  if (!writeOnly.empty()) return WritePst(writeOnly, items, folders) ? 0 : 1;
  // The session's temporary profile (and a written PST) go to a private folder, never the user's.
  const std::string privateFolder = win::CreatePrivateTempFolder("search_bench");
  if (privateFolder.empty()) return 1;
  ::setenv("XDG_CONFIG_HOME", privateFolder.c_str(), 1);
  if (pstPath.empty()) {
    pstPath = privateFolder + "/search.pst";
    const auto start = Clock::now();
    if (!WritePst(pstPath, items, folders)) return 1;
    // The written file goes to the disk before anything is timed, so that its write-back does
    // not run under the search.
    if (const int fd = ::open(pstPath.c_str(), O_RDONLY); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    std::printf("written:        %llu items in %d folders, %.1f s\n", static_cast<unsigned long long>(items), folders,
                Seconds(Clock::now() - start));
  }
  // The generated mail is dated from 1 January 2015 on, one message about every 15 minutes.
  const COleDateTime first(2015, 2, 1, 0, 0, 0);
  const COleDateTime last(2016, 6, 30, 0, 0, 0);
  rdo::RegisterOutlookObjects();
  ui::BecomeUiThread();

  int result = 0;
  std::multiset<std::string> found;
  double searchSeconds = 0;
  uint32_t examined = 0;
  {
    CBackupStoreSession session;
    std::string error;
    if (!session.AddBackupStore(pstPath, error)) {
      std::fprintf(stderr, "search: open %s: %s\n", pstPath.c_str(), error.c_str());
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
    const ui::TreeItem storeRoot = tree.GetChildItem(file);
    tree.SelectItem(storeRoot);

    ui::TreeModel checkTree;
    CDlgSearch dialog(&frame, checkTree, &tree);
    dialog.m_nSourceKind = kSourceBackupDirectory;
    std::string closing;
    dialog.m_hooks.showInfo = [&](const std::string& text) { closing = text; };
    dialog.OnInitDialog();
    dialog.OnFillFolderTree();
    dialog.GeneralPage().texts[CDlgSearchGen::kSubject] = word;
    dialog.ItemPropertyPage().dateCondition = CDlgSearchAddvanced::kBetween;
    dialog.ItemPropertyPage().fromDate = first;
    dialog.ItemPropertyPage().toDate = last;
    const auto start = Clock::now();
    dialog.OnSearch();
    while (win::WaitForEvent(dialog.EndedEvent(), 1000, true) != win::WAIT_OBJECT_0) {
    }
    searchSeconds = Seconds(Clock::now() - start);
    examined = dialog.LastExamined();
    ui::GridModel& grid = dialog.Results().Model();
    for (ui::RowId row : grid.GetRows()) {
      std::string folder = grid.GetText(row, kColFolderName);
      folder = folder.substr(folder.rfind('\\') + 1);
      const ui::CellValue date = grid.GetValue(row, kColDateTime);
      const double ole = std::holds_alternative<ui::GridDate>(date) ? std::get<ui::GridDate>(date).value : 0.0;
      found.insert(HitKey(folder, grid.GetText(row, kColSubject), ole));
    }
    std::printf("search:         %.2f s, %zu hits (%s)\n", searchSeconds, found.size(), closing.c_str());
    std::printf("examined:       %u items\n", examined);
    std::printf("peak memory:    %.1f MB (after the search)\n", PeakMb());
  }
  ui::LeaveUiThread();

  std::multiset<std::string> expected;
  uint64_t messages = 0;
  std::string error;
  const auto readStart = Clock::now();
  if (!PlainRead(pstPath, word, first, last, expected, messages, error)) {
    std::fprintf(stderr, "search: plain read: %s\n", error.c_str());
    result = 1;
  }
  const double readSeconds = Seconds(Clock::now() - readStart);
  std::printf("plain read:     %.2f s, %llu messages, %zu hits\n", readSeconds,
              static_cast<unsigned long long>(messages), expected.size());
  std::printf("ratio:          %.3f of the plain read (at most 0.5)\n", readSeconds > 0 ? searchSeconds / readSeconds : 0);
  const bool same = found == expected;
  std::printf("same hits:      %s\n", same ? "yes" : "NO");
  if (!same) {
    // A few of the differences, to see which side is wrong.
    int shown = 0;
    for (const std::string& key : found)
      if (expected.count(key) == 0 && shown++ < 5) std::printf("  only searched: %s\n", key.c_str());
    shown = 0;
    for (const std::string& key : expected)
      if (found.count(key) == 0 && shown++ < 5) std::printf("  only scanned:  %s\n", key.c_str());
  }
  if (!same || searchSeconds > readSeconds / 2) result = 1;
  std::error_code ignored;
  std::filesystem::remove_all(privateFolder, ignored);
  return result;
}
