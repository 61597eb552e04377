// restore_live: restores a backup PST of 5,000 messages into an empty user of a private IMAP server
// through the single-store restore worker (the status page's run: check tree, backup store
// session, live target, 30 copy threads), and in the same run lets mbsync (isync) push the same
// messages from a Maildir to another empty user of the same server. Prints both times, their
// ratio (aim: at most 1.25 times mbsync's) and the peak memory (aim: under 300 MB), and fails
// unless every message arrived once.
//
//   restore_live [--messages N] [--keep]
//
// It starts its own server (scripts/mailserver/start.sh) in a temporary folder and stops it at
// the end. Both writers go over IMAPS with the server's certificate.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTools.h"
#include "common/filter/ExportFilterSetting.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/ui/logic/GridModel.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/logic/TreeModel.h"
#include "platform/win/Settings.h"
#include "restore_console/export/ExportKinds.h"
#include "restore_console/export/live/LiveExportWorker.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "restore_console/tree/SourceFolderTree.h"

namespace {

namespace fs = std::filesystem;

// One message: a plain text mail of a few kilobytes with its own message id and date.
std::string MakeMessage(int index, std::mt19937& random) {
  static const char* const words[] = {"project", "meeting", "budget", "review", "schedule", "invoice", "report",
                                      "quarter", "client", "update", "proposal", "contract", "deadline", "team"};
  std::string body;
  const int count = 300 + static_cast<int>(random() % 500);
  for (int i = 0; i < count; ++i) {
    body += words[random() % std::size(words)];
    body += (i % 12 == 11) ? "\r\n" : " ";
  }
  char date[64];
  const time_t when = 1700000000 + index * 617;
  std::tm tm{};
  gmtime_r(&when, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return "From: Anna Berger <anna@example.com>\r\nTo: Ben Fischer <ben@example.org>\r\nSubject: Report " +
         std::to_string(index) + " " + words[index % std::size(words)] + "\r\nDate: " + date +
         "\r\nMessage-ID: <restore-live-" + std::to_string(index) + "@bench.qv.test>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
}

// A user with an empty mailbox, added to the server's user file.
bool AddUser(const std::map<std::string, std::string>& env, const std::string& address, const std::string& password) {
  std::ofstream out(env.at("QV_IMAP_DATA") + "/users.passwd", std::ios::app);
  out << address << ":{PLAIN}" << password << "::::::\n";
  return out.good();
}

// The messages in the folders of a user below `prefix`, by their message ids (duplicates show as
// a count above the number of ids).
bool CountMessages(imap::Account account, const std::string& folder, size_t& messages, size_t& distinct,
                   std::string& error) {
  auto mailbox = imap::Mailbox::Open(account, error);
  if (!mailbox) return false;
  imap::FolderItems items;
  if (!mailbox->ListItems(folder, items, error)) return false;
  std::vector<uint32_t> uids;
  for (const auto& item : items.items) uids.push_back(item.uid);
  std::vector<imap::HeaderItem> rows;
  if (!mailbox->FetchItemHeaders(folder, items.uidValidity, uids, rows, error)) return false;
  std::map<std::string, int> ids;
  for (imap::HeaderItem& row : rows) {
    imap::Item item;
    mailbox->ConvertHeaderItem(folder, items.uidValidity, std::move(row), item);
    ++ids[mapi::GetText(item.message.data.props, mapi::TagId(mapi::PidTagInternetMessageId))];
  }
  messages = rows.size();
  distinct = ids.size();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 5000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--messages" && i + 1 < argc) count = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: restore_live [--messages N] [--keep]\n");
      return 2;
    }
  }
  char tmpl[] = "/tmp/qv-restore-live-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path work = tmpl;
  chmod(tmpl, 0711);  // as root the server's mail processes must pass through
  fs::path data = work / "server";
  // A private configuration folder: the account settings that lead the live target to the server.
  fs::create_directories(work / "config");
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  std::fprintf(stderr, "restore_live: starting a private server in %s\n", data.c_str());
  if (bench::RunProgram({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/start.sh", data.string()}, true) != 0) {
    std::fprintf(stderr, "restore_live: the server could not be started\n");
    return 1;
  }
  auto env = bench::ReadServerEnv((data / "server.env").string());
  int status = 0;
  const std::string ours = "restore-live@qv.test", theirs = "restore-mbsync@qv.test";
  const std::string password = "bench-" + std::to_string(getpid());
  if (!AddUser(env, ours, password) || !AddUser(env, theirs, password)) return 1;
  {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    settings.WriteString("@qv.test", "Server", "localhost");  // the name in the server's certificate
    settings.WriteString("@qv.test", "Port", env["QV_IMAPS_PORT"]);
    settings.WriteString("@qv.test", "Security", "tls");
    settings.WriteString("@qv.test", "CaFile", env["QV_IMAPS_CERT"]);
    if (const char* connections = std::getenv("QV_BENCH_CONNECTIONS")) settings.WriteString("@qv.test", "Connections", connections);
  }

  // The same messages as a backup PST and as a Maildir.
  std::mt19937 random(20261219);
  const fs::path pstPath = work / "Backup" / "restore-live.pst";
  const fs::path maildir = work / "maildir";
  fs::create_directories(pstPath.parent_path());
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / "INBOX" / sub);
  {
    std::string error;
    auto store = pst::PstStore::Create(pstPath.string(), "Backup", error);
    pst::NID inbox = 0, nid = 0;
    if (!store || !store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) {
      std::fprintf(stderr, "restore_live: %s\n", error.c_str());
      return 1;
    }
    for (int i = 0; i < count; ++i) {
      const std::string rfc822 = MakeMessage(i, random);
      mapi::ItemMessage message;
      if (!mime::MimeToMessage(rfc822, message, error) || !store->AddMessage(inbox, message.data, nid, error)) {
        std::fprintf(stderr, "restore_live: message %d: %s\n", i, error.c_str());
        return 1;
      }
      std::ofstream((maildir / "INBOX" / "cur" / (std::to_string(i) + ".bench:2,S")).string(), std::ios::binary)
          << rfc822;
    }
    if (!store->Close(error)) return 1;
  }

  // Our restore, as the live status page starts it.
  rdo::RegisterOutlookObjects();
  CBackupStoreSession session;
  ui::TreeModel mainTree, checkTree;
  restore::CSourceFolderTree source(checkTree);
  std::string error;
  const ui::TreeItem root = mainTree.InsertItem(restore::kBackupRootText, restore::kNodeBackupRoot, restore::kNodeBackupRoot, 0);
  mainTree.SetItemData(root, restore::kNodeBackupRoot);
  const ui::TreeItem directory = mainTree.InsertItem("Backups - (" + pstPath.parent_path().string() + ")",
                                                     restore::kNodeBackupDirectory, restore::kNodeBackupDirectory, root);
  mainTree.SetItemData(directory, restore::kNodeBackupDirectory);
  const ui::TreeItem file = mainTree.InsertItem(pstPath.string(), restore::kNodeBackupPstFile, restore::kNodeBackupPstFile, directory);
  mainTree.SetItemData(file, restore::kNodeBackupPstFile);
  if (!session.AddBackupStore(pstPath.string(), error) || !session.OpenBackupStore(error, 0, pstPath.string()) ||
      !session.RefreshStoreFolderTree(&mainTree, file, error)) {
    std::fprintf(stderr, "restore_live: the backup cannot be opened: %s\n", error.c_str());
    return 1;
  }
  mainTree.SelectItem(directory);
  source.SetMainTree(&mainTree, nullptr);
  source.FillFromSourceLoaded(restore::kNodeBackupDirectory);
  source.SetCheckSubFolders(false);
  for (ui::TreeItem f : checkTree.GetChildren(checkTree.GetRootItem())) {
    for (ui::TreeItem top : checkTree.GetChildren(f))
      for (ui::TreeItem folder : checkTree.GetChildren(top))
        if (checkTree.GetItemText(folder) == "Inbox") checkTree.SetCheck(folder, true);
  }
  CLiveMailboxTarget target;
  if (!target.LogonHostedMailbox(ours, password, error, 0)) {
    std::fprintf(stderr, "restore_live: the target cannot be logged on: %s\n", error.c_str());
    return 1;
  }
  ST_EXPORT_FILTER_SETTING filter;
  filter.nSkipDuplicates = 1;
  ui::GridModel grid;
  for (int col = 0; col <= kLiveColStatus; ++col) grid.InsertColumn(ui::GridColumn());
  ui::SharedText line;
  restore::LiveRunOptions options;
  options.StoreSession = &session;
  options.SourceTree = &source;
  options.FilterSettings = &filter;
  options.Target = &target;
  auto started = std::chrono::steady_clock::now();
  RunExportHeadless(restore::RestoreExportWorkerKinds(), kProcessLiveSingleMailbox, [&](CExportWorkerDialog& worker) {
    worker.StatusGrid = &grid;
    worker.StatusTextWnd = &line;
    restore::ApplyLiveRunOptions(worker, options);
  });
  const double oursSeconds = bench::Seconds(started);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = double(usage.ru_maxrss) / 1024.0;

  // mbsync pushes the Maildir to the other user.
  const fs::path config = work / "mbsyncrc";
  {
    // The fixture password of the private test server, in a private folder, removed afterwards.
    std::ofstream out(config);
    out << "FSync no\n\nIMAPAccount bench\nHost localhost\nPort " << env["QV_IMAPS_PORT"] << "\nUser " << theirs
        << "\nPass " << password << "\nSSLType IMAPS\nCertificateFile " << env["QV_IMAPS_CERT"]
        << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << maildir.string() << "/\nInbox "
        << (maildir / "INBOX").string() << "\nSubFolders Verbatim\n\nChannel bench\nFar :remote:\nNear :local:\n"
        << "Patterns INBOX\nCreate Far\nSync Push\nSyncState *\n";
  }
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  started = std::chrono::steady_clock::now();
  const int mbsyncStatus = bench::RunProgram({"mbsync", "-q", "-c", config.string(), "bench"}, true);
  const double mbsyncSeconds = bench::Seconds(started);
  fs::remove(config);

  imap::Account account;
  account.host = "localhost";
  account.port = uint16_t(std::atoi(env["QV_IMAPS_PORT"].c_str()));
  account.security = imap::Security::ImplicitTls;
  account.caFile = env["QV_IMAPS_CERT"];
  account.password = password;
  size_t oursMessages = 0, oursDistinct = 0, theirMessages = 0, theirDistinct = 0;
  account.user = ours;
  if (!CountMessages(account, ours + "/Inbox", oursMessages, oursDistinct, error)) {
    std::fprintf(stderr, "restore_live: %s\n", error.c_str());
    status = 1;
  }
  account.user = theirs;
  if (!CountMessages(account, "INBOX", theirMessages, theirDistinct, error)) {
    std::fprintf(stderr, "restore_live: %s\n", error.c_str());
    status = 1;
  }
  std::printf("restore worker: %zu messages (%zu distinct) in %.2f s: %.0f messages/s; \"%s\"\n", oursMessages,
              oursDistinct, oursSeconds, double(oursMessages) / oursSeconds, line.Get().c_str());
  std::printf("mbsync push:    %zu messages (%zu distinct) in %.2f s: %.0f messages/s (status %d)\n", theirMessages,
              theirDistinct, mbsyncSeconds, double(theirMessages) / mbsyncSeconds, mbsyncStatus);
  std::printf("ratio (restore worker / mbsync time): %.2f (aim: at most 1.25)\n", oursSeconds / mbsyncSeconds);
  std::printf("peak memory: %.0f MB (aim: under 300 MB)\n", peakMb);
  if (oursMessages != size_t(count) || oursDistinct != size_t(count)) {
    std::fprintf(stderr, "restore_live: the restore left %zu messages (%zu distinct) of %d\n", oursMessages,
                 oursDistinct, count);
    status = 1;
  }
  if (mbsyncStatus != 0 || theirMessages != size_t(count)) status = 1;

  bench::RunProgram({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/stop.sh", data.string()}, true);
  if (!keep) fs::remove_all(work);
  return status;
}
