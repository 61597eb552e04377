// imap_read: reads a 5,000-message mailbox from the private IMAP server into MAPI items and
// reports messages per second beside mbsync (isync) pulling the same mailbox into a Maildir in the
// same run.
//
//   imap_read [--env SERVER_ENV] [--threads N] [--keep]
//
// Without --env it starts its own server (scripts/mailserver/start.sh) in a temporary folder,
// loads the corpus preset "large" (one user, "bulk", 5,000 messages) with qv_corpus from the
// program folder, and stops the server at the end. With --env it uses a running server whose
// "bulk" user holds that preset. Both readers go over IMAPS with the server's certificate.
#include <fcntl.h>
#include <spawn.h>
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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTools.h"
#include "platform/outlook/imap/ConnectionPool.h"
#include "platform/outlook/imap/Imap.h"

namespace {

namespace fs = std::filesystem;

struct ReadResult {
  size_t messages = 0, bytes = 0, damaged = 0;
  double seconds = 0;
  std::string error;
};

ReadResult ReadMailbox(imap::Account account, int threads) {
  ReadResult r;
  account.maxConnections = size_t(threads);
  auto started = std::chrono::steady_clock::now();
  std::string error;
  auto mailbox = imap::Mailbox::Open(account, error);
  if (!mailbox) {
    r.error = error;
    return r;
  }
  struct Work {
    std::string folder;
    uint32_t validity;
    std::vector<uint32_t> uids;
  };
  std::vector<Work> work;
  for (imap::StoreKind kind : {imap::StoreKind::Primary, imap::StoreKind::Archive}) {
    if (!mailbox->FindStore(kind)) continue;
    std::vector<imap::FolderInfo> folders;
    if (!mailbox->ListFolders(kind, folders, error)) {
      r.error = error;
      return r;
    }
    for (const imap::FolderInfo& f : folders) {
      if (!f.selectable) continue;
      imap::FolderItems items;
      if (!mailbox->ListItems(f.name, items, error)) {
        r.error = error;
        return r;
      }
      // Several readers share a folder in slices; a single reader takes it whole.
      size_t slice = threads == 1 ? std::max<size_t>(1, items.items.size()) : 64;
      for (size_t i = 0; i < items.items.size(); i += slice) {
        Work w{f.name, items.uidValidity, {}};
        for (size_t j = i; j < std::min(items.items.size(), i + slice); ++j) w.uids.push_back(items.items[j].uid);
        work.push_back(std::move(w));
      }
    }
  }
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      size_t messages = 0, bytes = 0, damaged = 0;
      std::string failure;
      for (size_t i; (i = next++) < work.size();) {
        if (!mailbox->ReadItems(work[i].folder, work[i].validity, work[i].uids, [&](imap::Item&& item) {
              ++messages;
              bytes += item.summary.size;
              damaged += item.damaged;
            }, failure))
          break;
      }
      std::lock_guard<std::mutex> guard(lock);
      r.messages += messages;
      r.bytes += bytes;
      r.damaged += damaged;
      if (!failure.empty()) r.error = failure;
    });
  }
  for (auto& t : pool) t.join();
  r.seconds = bench::Seconds(started);
  return r;
}

ReadResult RunMbsync(const std::map<std::string, std::string>& env, const std::string& user, const std::string& password,
                     const fs::path& work) {
  ReadResult r;
  fs::path maildir = work / "maildir";
  fs::remove_all(maildir);
  fs::create_directories(maildir);
  fs::path config = work / "mbsyncrc";
  {
    // The fixture password of the private test server, in a private folder, removed afterwards.
    std::ofstream out(config);
    // mbsync at its fastest: without a disk flush for every message it writes.
    out << "FSync no\n\n";
    out << "IMAPAccount bench\nHost localhost\nPort " << env.at("QV_IMAPS_PORT") << "\nUser " << user << "\nPass "
        << password << "\nSSLType IMAPS\nCertificateFile " << env.at("QV_IMAPS_CERT")
        << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << maildir.string() << "/\nInbox "
        << (maildir / "INBOX").string() << "\nSubFolders Verbatim\n\nChannel bench\nFar :remote:\nNear :local:\n"
        << "Patterns * !\"Public Folders*\" !Shared*\nCreate Near\nSync Pull\nSyncState *\n";
  }
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  auto started = std::chrono::steady_clock::now();
  int rc = bench::RunProgram({"mbsync", "-q", "-c", config.string(), "bench"}, true);
  r.seconds = bench::Seconds(started);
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

}  // namespace

int main(int argc, char** argv) {
  std::string envFile;
  int threads = 8;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--env" && i + 1 < argc) envFile = argv[++i];
    else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: imap_read [--env SERVER_ENV] [--threads N] [--keep]\n");
      return 2;
    }
  }
  fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
  char tmpl[] = "/tmp/qv-imap-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path work = tmpl;
  // As root the server's mail processes run as another user, who must pass through (not list) it.
  chmod(tmpl, 0711);
  fs::path data = work / "server";
  bool ownServer = envFile.empty();
  if (ownServer) {
    std::string start = std::string(QV_SOURCE_DIR) + "/scripts/mailserver/start.sh";
    std::fprintf(stderr, "imap_read: starting a private server in %s and loading 5,000 messages\n", data.c_str());
    if (bench::RunProgram({start, data.string()}, true) != 0 ||
        bench::RunProgram({(programFolder / "qv_corpus").string(), "load", "--preset", "large", "--env", (data / "server.env").string()},
            false) != 0) {
      std::fprintf(stderr, "imap_read: the server could not be started and filled\n");
      return 1;
    }
    envFile = (data / "server.env").string();
  }
  auto env = bench::ReadServerEnv(envFile);
  std::string user, password;
  {
    std::ifstream users(env["QV_IMAP_USERS_FILE"]);
    std::string address, secret;
    while (users >> address >> secret)
      if (address.rfind("bulk@", 0) == 0) user = address, password = secret;
  }
  int status = 0;
  if (user.empty()) {
    std::fprintf(stderr, "imap_read: the server has no user bulk\n");
    status = 1;
  } else {
    imap::Account account;
    account.host = "localhost";  // the name in the server's certificate, which mbsync checks
    account.port = uint16_t(std::atoi(env["QV_IMAPS_PORT"].c_str()));
    account.security = imap::Security::ImplicitTls;
    account.caFile = env["QV_IMAPS_CERT"];
    account.user = user;
    account.password = password;
    account.maxConnections = size_t(threads);

    ReadResult warm = ReadMailbox(account, threads);  // brings the server's files into memory for both
    ReadResult ours = ReadMailbox(account, threads);
    ReadResult single = ReadMailbox(account, 1);
    ReadResult mbsync = RunMbsync(env, user, password, work);
    for (const ReadResult* r : {&warm, &ours, &single, &mbsync})
      if (!r->error.empty()) {
        std::fprintf(stderr, "imap_read: %s\n", r->error.c_str());
        status = 1;
      }
    auto rate = [](const ReadResult& r) { return r.seconds > 0 ? double(r.messages) / r.seconds : 0; };
    std::printf("back end, %d connections: %zu messages (%.1f MB, %zu damaged) in %.2f s: %.0f messages/s\n", threads,
                ours.messages, double(ours.bytes) / 1e6, ours.damaged, ours.seconds, rate(ours));
    std::printf("back end, 1 connection:  %zu messages in %.2f s: %.0f messages/s\n", single.messages, single.seconds,
                rate(single));
    std::printf("mbsync to Maildir:       %zu messages (%.1f MB) in %.2f s: %.0f messages/s\n", mbsync.messages,
                double(mbsync.bytes) / 1e6, mbsync.seconds, rate(mbsync));
    if (rate(mbsync) > 0) {
      std::printf("ratio (back end, %d connections / mbsync): %.2f; 1 connection / mbsync: %.2f\n", threads,
                  rate(ours) / rate(mbsync), rate(single) / rate(mbsync));
    }
  }
  if (ownServer && !keep) {
    bench::RunProgram({std::string(QV_SOURCE_DIR) + "/scripts/mailserver/stop.sh", data.string()}, true);
    fs::remove_all(work);
  } else if (!keep) {
    fs::remove_all(work);
  }
  return status;
}
