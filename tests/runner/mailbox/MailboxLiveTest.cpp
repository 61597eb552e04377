// Brimsel as a real process against the private Dovecot that ./test.sh starts: a job made by the
// stores' code backs up a mailbox, its archive and a public folder into PST files that rotate; the
// files pass the validator, readpst and pffexport read every item back as it was sent, and the real
// report manager's job report counts every item. Later runs copy only what is new, a killed run is
// taken up again without a copy twice, a stop from another program (or a SIGTERM) ends every
// mailbox, and a server that goes away for good ends the mailbox failed with nothing lost.
//
// Each test has a user of its own (added to the server's user file, so that nothing another test
// does reaches its mailbox), a public folder of its own, and the job's folder filter keeps the
// backup to those folders. Skipped when QV_IMAP_PORT is not set.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "common/JobReportFolder.h"
#include "common/control/JobControl.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "common/jobs/JobDefinition.h"
#include "common/records/ProjectList.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "common/reports/ReportFiles.h"
#include "common/paths/PathFunctions.h"
#include "tests/platform/outlook/pst/messaging/oracle/OracleTools.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/MailUsers.h"
#include "tests/support/OstervalSettings.h"
#include "tests/support/RunnerBackup.h"
#include "tests/support/ServerRelay.h"
#include "runner/mailbox/MailboxBackup.h"
#include "tests/support/TestSupport.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/store/BackupStoreSession.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using oracle_tools::HaveTool;
using oracle_tools::ReadText;
using oracle_tools::RunTool;

using testing_support::Env;
using testing_support::ServerRelay;

std::string RandomTag() {
  std::random_device random;
  return std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
}

std::string Noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}


// One mail as it goes to the server, and what must come back out of the PST.
struct Mail {
  std::string imapFolder;  // full IMAP name, "/" separated
  std::string token;       // unique; in the subject and the body
  std::string subject;
  std::string body;
  std::string to;
  std::string attachmentName;  // empty for none
  std::string attachment;
};

std::string MimeOf(const Mail& mail) {
  const std::string boundary = "=_e2e_" + mail.token;
  std::string text;
  text += "From: " + corpus::FormatAddress("Jörg Sender", "sender@example.net", 'B') + "\r\n";
  text += "To: " + corpus::FormatAddress("Empfänger", mail.to, 'B') + "\r\n";
  text += corpus::FoldHeader("Subject", corpus::EncodeUnstructured(mail.subject, 'B'));
  text += "Date: " + corpus::FormatMailDate(1700000000, 60) + "\r\n";
  text += "Message-ID: <" + mail.token + "@e2e.qv.test>\r\nMIME-Version: 1.0\r\n";
  const std::string bodyPart = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                               mail.body;
  if (mail.attachmentName.empty()) return text + bodyPart;
  text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  text += "--" + boundary + "\r\n" + bodyPart + "\r\n";
  text += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n";
  text += "Content-Disposition: attachment; " + corpus::FormatParameter("filename", mail.attachmentName) + "\r\n";
  text += "Content-Transfer-Encoding: base64\r\n\r\n" + corpus::EncodeBase64(mail.attachment) + "\r\n";
  text += "--" + boundary + "--\r\n";
  return text;
}

class MailboxLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    // Titles and mutexes live in the runtime folder: a private one keeps parallel tests apart.
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::setenv("QUORVAST_REPORT_POLL_MS", "200", 1);
    UseServerPort(Env("QV_IMAP_PORT"));
    program_.Install("Brimsel", QV_RUNNER_PROGRAM);
    program_.Install("Norvick.Dll", QV_NORVICK_LIBRARY);
    program_.Install("Corvane", QV_REPORT_MANAGER_PROGRAM);
    tag_ = RandomTag();
    AddUser();
    publicFolder_ = "e2e-" + tag_;
    jobId_ = CreateGUIDText();
    for (int i = 0; i < 3; ++i) keys_.push_back(CreateGUIDText());
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (const std::string& title : {GetReportManagerWindowTitle(jobId_), std::string(kOstervalWindowTitle)}) {
      if (win::HWND window = win::FindWindowByTitle(title)) {
        if (int pid = win::GetWindowProcessId(window); pid > 0) ::kill(pid, SIGKILL);
      }
    }
  }

  // The runner reaches the server at this port from its next logon on.
  void UseServerPort(const std::string& port) { testing_support::WriteMailAccountSettingsForTestServer(port); }

  // A user of this test alone.
  void AddUser() {
    const testing_support::TestMailUser user = testing_support::AddTestMailUser("e2e");
    user_ = user.address;
    password_ = user.password;
  }

  // Opens the test user's mailbox as the administrator does (the server's master user).
  bool Connect(corpus::ImapClient& client) { return testing_support::LogOnAsAdministrator(client, user_); }
  // Fills the mailbox as its owner does: the administrator's rights come from the grant below.
  bool ConnectAsOwner(corpus::ImapClient& client) { return testing_support::LogOnAsOwner(client, {user_, password_}); }
  // Full access of the administrator to every folder of the mailbox, as the delegate-rights program
  // grants it (again after new folders, which an earlier grant may not cover in the archive).
  void GrantAdministratorFullAccess() { testing_support::GrantAdministratorFullAccess(user_); }
  void CreateFolder(corpus::ImapClient& client, const std::string& name) {
    corpus::ImapResponse response;
    client.Command("CREATE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(name)), response);
  }
  // Appends mails to the server and remembers them; `withAttachment` every so many.
  void AddMails(const std::string& folder, int count, std::size_t attachmentBytes = 120 * 1024) {
    corpus::ImapClient client;
    ASSERT_TRUE(ConnectAsOwner(client)) << client.Error();
    CreateFolder(client, folder);
    for (int i = 0; i < count; ++i) {
      Mail mail;
      mail.imapFolder = folder;
      mail.token = "T" + std::to_string(mails_.size() + 1000) + "x" + tag_;
      mail.subject = "Grüße " + mail.token + " – Übersicht";
      mail.body = "Hallo " + mail.token + "\r\nSchöne Grüße aus Köln\r\n";
      mail.to = "empfaenger" + std::to_string(i) + "@example.net";
      if (i % 2 == 0) {
        mail.attachmentName = "Bericht " + std::to_string(mails_.size()) + " März.bin";
        mail.attachment = Noise(attachmentBytes, static_cast<unsigned>(mails_.size() + 7));
      }
      corpus::ImapResponse response;
      ASSERT_TRUE(client.Append(corpus::EncodeModifiedUtf7(folder), {"\\Seen"}, "", MimeOf(mail), response))
          << client.Error() << " " << response.text;
      mails_.push_back(mail);
    }
    client.Logout();
    if (grantAfterMail_) GrantAdministratorFullAccess();
  }

  // The job: the user's mailbox, its archive and the public folders, through the administrator;
  // the folder filter keeps only this test's folders.
  void SaveJob(const std::vector<std::string>& folderPaths, int itemThreads = 4) {
    std::string error;
    ASSERT_TRUE(testing_support::SaveRunnerProject(projectId_, Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"), error))
        << error;
    JobDefinition job;
    job.header.strJobName = jobName_;
    job.header.strJobId = jobId_;
    job.header.strProjectId = projectId_;
    job.backupDirectory.strPath = backupRoot_;
    fs::create_directories(job.backupDirectory.strPath);
    ::chmod(job.backupDirectory.strPath.c_str(), 0755);  // the user's own folder, which keeps its mode
    job.settings.nMailboxThreads = 3;
    job.settings.nItemThreads = itemThreads;
    job.settings.nOffice365Attempts = 3;
    job.settings.nMapiAttempts = 5;
    job.settings.nSplitUnit = kSplitUnitMegabytes;
    job.settings.nSplitSize = 1;
    job.itemFilter.bFoldersOn = true;
    job.itemFilter.bFoldersInclude = true;
    job.itemFilter.folderNames = folderPaths;
    const char* kinds[] = {"", kMailboxKindArchive, kMailboxKindPublicFolder};
    for (int i = 0; i < 3; ++i) {
      auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
      mailbox->strDisplayName = "E2E " + tag_;
      mailbox->strEmailAddress = user_;
      mailbox->strMailboxKind = kinds[i];
      mailbox->strMailboxKey = keys_[i];
      job.mailboxes.push_back(std::move(mailbox));
    }
    ASSERT_TRUE(SaveJobFile(jobId_, job, error)) << error;
  }

  pid_t StartRunner() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string program = program_ / "Brimsel";
      const std::string parameter = jobName_ + "," + jobId_;
      ::execl(program.c_str(), program.c_str(), parameter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pids_.push_back(pid);
    return pid;
  }
  bool Ended(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) {
        std::erase(pids_, pid);
        if (status) *status = s;
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  std::vector<std::string> RunFolders() {
    std::vector<std::string> runs;
    ListRunFolders(jobId_, runs);
    std::sort(runs.begin(), runs.end());
    return runs;
  }
  ST_JOB_MAILBOXES_REPORT_DETAIL Report(const std::string& run) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    LoadJobReportFile(GetJobReportFilePath(GetJobReportFolder(jobId_) + "/" + run), report, error);
    return report;
  }
  static bool Final(int32_t status) { return status == kReportStatusCompleted || status == kReportStatusFailed ||
                                             status == kReportStatusStopped || status == kReportStatusClosed; }

  // Runs the job once to its end and waits for the report manager to finish the run's report;
  // gives the report (one entry per mailbox key, in job order).
  std::vector<ST_MAILBOX_REPORT_DETAIL> RunJob() {
    const std::size_t before = RunFolders().size();
    const pid_t runner = StartRunner();
    int status = -1;
    EXPECT_TRUE(Ended(runner, 55s, &status)) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return FinishedReport(before);
  }
  std::vector<ST_MAILBOX_REPORT_DETAIL> FinishedReport(std::size_t runsBefore) {
    std::vector<ST_MAILBOX_REPORT_DETAIL> out;
    std::string run;
    const bool done = WaitUntil(
        [&] {
          const auto runs = RunFolders();
          if (runs.size() <= runsBefore) return false;
          run = runs.back();
          if (win::FindWindowByTitle(GetReportManagerWindowTitle(jobId_))) return false;
          const auto report = Report(run);
          for (const std::string& key : keys_) {
            const ST_MAILBOX_REPORT_DETAIL* m = FindMailboxReportByKey(report, key);
            if (!m || !Final(m->nStatus)) return false;
          }
          return true;
        },
        20s);
    EXPECT_TRUE(done) << "the report manager did not finish the run's report";
    const auto report = Report(run);
    for (const std::string& key : keys_) {
      const ST_MAILBOX_REPORT_DETAIL* m = FindMailboxReportByKey(report, key);
      out.push_back(m ? *m : ST_MAILBOX_REPORT_DETAIL{});
    }
    return out;
  }

  std::string PstFolder() const { return backupRoot_ + "/" + jobName_; }
  // The PST files of one mailbox kind ("Mailbox", "ArchiveMailbox", "PublicFolder"), in order.
  std::vector<std::string> PstFiles(const std::string& kind) const {
    const std::string base = kind + "(" + user_.substr(0, user_.rfind('.')) + ")";
    std::string name = base;
    for (char& c : name)
      if (c == '.' || c == '@') c = '_';
    // The base name and a number, if any: a run that goes on in "X1.pst" names its next file
    // "X11.pst" (the job keeps the newest file's name as the base), so the numbers need not follow
    // one another.
    std::vector<std::string> files;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(PstFolder(), e)) {
      const std::string file = entry.path().filename().string();
      if (file.size() < name.size() + 4 || file.compare(0, name.size(), name) != 0 ||
          file.compare(file.size() - 4, 4, ".pst") != 0) {
        continue;
      }
      const std::string number = file.substr(name.size(), file.size() - name.size() - 4);
      if (number.find_first_not_of("0123456789") == std::string::npos) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::vector<std::string> AllPstFiles() const {
    std::vector<std::string> all;
    for (const char* kind : {"Mailbox", "ArchiveMailbox", "PublicFolder"}) {
      for (const std::string& f : PstFiles(kind)) all.push_back(f);
    }
    return all;
  }

  // Every item of every PST as pffexport reads it: token -> (folder path below the top, text of
  // the item's files, attachment name -> bytes). Counts copies of a token.
  struct ReadBack {
    std::string folder;
    std::string headers, body, recipients;
    std::map<std::string, std::string> attachments;
    int copies = 0;
  };
  std::map<std::string, ReadBack> ReadWithPffexport(const std::vector<std::string>& files) {
    std::map<std::string, ReadBack> items;
    for (const std::string& file : files) {
      const std::string target = program_ / ("pff" + std::to_string(++exports_));
      std::string log;
      EXPECT_EQ(RunTool({"pffexport", "-m", "items", "-f", "all", "-t", target, file}, log), 0) << log;
      const fs::path top = target + ".export";
      for (const fs::path& message : oracle_tools::PffMessages(top)) {
        if (message.parent_path().filename() == "Attachments" ||
            message.parent_path().parent_path().filename() == "Attachments")
          continue;
        const std::string headers = ReadText(message / "OutlookHeaders.txt");
        const std::size_t at = headers.find("x" + tag_);
        if (at == std::string::npos) continue;
        const std::size_t start = headers.rfind('T', at);
        const std::string token = headers.substr(start, at - start + 1 + tag_.size());
        ReadBack& item = items[token];
        ++item.copies;
        item.headers = headers;
        item.body = ReadText(message / "Message.txt");
        item.recipients = ReadText(message / "Recipients.txt");
        // The path below the file's top folder, "/"-joined.
        fs::path rel = fs::relative(message.parent_path(), top);
        auto it = rel.begin();
        if (it != rel.end()) ++it;  // the top of the file
        std::string folder;
        for (; it != rel.end(); ++it) folder += (folder.empty() ? "" : "/") + it->string();
        item.folder = folder;
        if (fs::is_directory(message / "Attachments")) {
          for (const auto& entry : fs::directory_iterator(message / "Attachments")) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename();
            item.attachments[name.substr(name.find('_') + 1)] = ReadText(entry.path());
          }
        }
      }
    }
    return items;
  }

  // The folder a mail goes to in the backup: below the PST's top, as the walk names it.
  static std::string BackupFolder(const std::string& imapFolder) {
    if (imapFolder == "INBOX") return "Inbox";
    if (imapFolder.rfind("Archive/", 0) == 0) return imapFolder.substr(8);
    if (imapFolder.rfind("Public Folders/", 0) == 0) return imapFolder.substr(15);
    return imapFolder;
  }
  static std::string FilterPath(const std::string& backupFolder) {
    std::string path = backupFolder;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
  static int MailboxIndex(const std::string& imapFolder) {
    if (imapFolder.rfind("Archive/", 0) == 0) return 1;
    if (imapFolder.rfind("Public Folders/", 0) == 0) return 2;
    return 0;
  }

  // The source: nested folders with non-ASCII names in the mailbox, a folder in the archive and
  // the test's own public folder; the filter lists every one of them.
  void FillSource() {
    const std::vector<std::pair<std::string, int>> folders = {
        {"INBOX", 6}, {"Projekte", 2}, {"Projekte/Übersicht 2024", 4}, {"Archive/Jahr 2019", 3},
        {"Public Folders/" + publicFolder_, 3}};
    std::vector<std::string> paths;
    for (const auto& [folder, count] : folders) {
      AddMails(folder, count);
      paths.push_back(FilterPath(BackupFolder(folder)));
    }
    SaveJob(paths);
  }

  // Every mail of the source once in its mailbox's PSTs, in its folder, with subject, body,
  // recipient and attachment bytes as sent.
  void ExpectEveryMailReadsBackOnce() {
    std::vector<std::map<std::string, ReadBack>> perMailbox;
    for (const char* kind : {"Mailbox", "ArchiveMailbox", "PublicFolder"}) {
      const auto files = PstFiles(kind);
      EXPECT_FALSE(files.empty()) << kind;
      for (const std::string& file : files) oracle_tools::ExpectValid(file);
      perMailbox.push_back(ReadWithPffexport(files));
    }
    std::size_t total = 0;
    for (const auto& m : perMailbox) total += m.size();
    EXPECT_EQ(total, mails_.size()) << "no item of another folder or test";
    for (const Mail& mail : mails_) {
      SCOPED_TRACE(mail.token);
      const auto& items = perMailbox[static_cast<std::size_t>(MailboxIndex(mail.imapFolder))];
      const auto found = items.find(mail.token);
      ASSERT_NE(found, items.end());
      const ReadBack& item = found->second;
      EXPECT_EQ(item.copies, 1);
      EXPECT_EQ(item.folder, BackupFolder(mail.imapFolder));
      EXPECT_NE(item.headers.find(mail.subject), std::string::npos) << item.headers;
      EXPECT_NE(item.body.find("Hallo " + mail.token), std::string::npos) << item.body;
      EXPECT_NE(item.body.find("Schöne Grüße aus Köln"), std::string::npos) << item.body;
      EXPECT_NE(item.recipients.find(mail.to), std::string::npos) << item.recipients;
      if (!mail.attachmentName.empty()) {
        const auto a = item.attachments.find(mail.attachmentName);
        ASSERT_NE(a, item.attachments.end()) << mail.attachmentName;
        EXPECT_TRUE(a->second == mail.attachment) << "attachment bytes differ";
      } else {
        EXPECT_TRUE(item.attachments.empty());
      }
    }
  }

  // readpst, the second reader: every token once in the text of the files it wrote.
  void ExpectReadpstFindsEveryMail() {
    std::string text;
    int n = 0;
    for (const std::string& file : AllPstFiles()) {
      const std::string out = program_ / ("readpst" + std::to_string(++n));
      fs::create_directory(out);
      std::string log;
      ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", out, file}, log), 0) << log;
      for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file() && entry.path().filename().string().find('-') == std::string::npos)
          text += ReadText(entry.path());
      }
    }
    for (const Mail& mail : mails_) EXPECT_NE(text.find("Hallo " + mail.token), std::string::npos) << mail.token;
  }

  // The restore side reads what the runner wrote: the backup store session opens every PST of the
  // run as a backup store, its folder tree shows each folder of the source where the backup put
  // it, and listing each folder gives every mail of that folder once, with its subject, and an
  // attachment flag where the mail had one.
  void ExpectTheRestoreSessionListsEveryMail() {
    struct Collector : win::CMessageWindow {
      Collector() { Create(); }
      ~Collector() override { DestroyWindow(); }
      win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
        if (message == WM_EXPORT_ITEM && wParam == kExportItemRecord)
          records.push_back(*reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam));
        return 0;
      }
      std::vector<ST_RDO_ITEM_INFORMATION> records;
    } window;
    rdo::RegisterOutlookObjects();
    CBackupStoreSession session;
    std::map<std::string, std::vector<std::string>> listed;  // token -> backup folders it was listed in
    std::map<std::string, bool> attached;
    for (const std::string& file : AllPstFiles()) {
      SCOPED_TRACE(file);
      std::string error;
      ASSERT_TRUE(session.AddBackupStore(file, error)) << error;
      ASSERT_TRUE(session.OpenBackupStore(error, 0, file)) << error;
      ui::TreeModel tree;
      const ui::TreeItem fileNode = tree.InsertItem(file, 25, 25);
      ASSERT_TRUE(session.RefreshStoreFolderTree(&tree, fileNode, error)) << error;
      ASSERT_EQ(tree.GetChildCount(fileNode), 1u);
      // Every folder below the store's top, by its "/"-joined path, listed through the session.
      std::function<void(ui::TreeItem, const std::string&)> walk = [&](ui::TreeItem node, const std::string& path) {
        for (ui::TreeItem child : tree.GetChildren(node)) {
          const std::string folder = path.empty() ? tree.GetItemText(child) : path + "/" + tree.GetItemText(child);
          std::string listPath = folder;
          for (std::size_t at = 0; (at = listPath.find('/', at)) != std::string::npos;)
            listPath.replace(at, 1, "<<VSFOLDERTag>>");
          window.records.clear();
          session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
          ASSERT_TRUE(session.ListStoreFolderItems(listPath + "<<VSFOLDERTag>>", "<<VSFOLDERTag>>", error))
              << folder << ": " << error;
          session.SetStoreSessionWindows({}, {});
          for (const ST_RDO_ITEM_INFORMATION& record : window.records) {
            const std::size_t at = record.strSubject.find("x" + tag_);
            if (at == std::string::npos) continue;
            const std::size_t start = record.strSubject.rfind('T', at);
            const std::string token = record.strSubject.substr(start, at - start + 1 + tag_.size());
            listed[token].push_back(folder);
            attached[token] = record.bHasAttachments;
          }
          walk(child, folder);
        }
      };
      walk(tree.GetChildItem(fileNode), "");
    }
    for (const Mail& mail : mails_) {
      SCOPED_TRACE(mail.token);
      ASSERT_EQ(listed[mail.token].size(), 1u);
      EXPECT_EQ(listed[mail.token][0], BackupFolder(mail.imapFolder));
      EXPECT_EQ(attached[mail.token], !mail.attachmentName.empty());
    }
    for (const std::string& file : AllPstFiles()) EXPECT_TRUE(session.RemoveBackupStore(file)) << file;
    EXPECT_FALSE(session.IsLoggedOn()) << "the last store's removal logs the session off";
  }

  // Mail is the user's alone: every folder the programs made is 0700 and every file they wrote
  // 0600, in the job's folder of the backup directory and in the reports and item logs; the
  // backup directory the user chose keeps its own mode.
  void ExpectOnlyTheUserCanRead() {
    auto modeOf = [](const fs::path& path) {
      struct stat st {};
      EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
      return st.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(program_ / "Sicherung"), 0755u);
    EXPECT_EQ(modeOf(PstFolder()), 0700u);
    const fs::path reports = program_ / "MMReports";
    EXPECT_EQ(modeOf(reports), 0700u);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(reports)) {
      if (entry.is_directory()) {
        EXPECT_EQ(modeOf(entry.path()), 0700u) << entry.path();
      } else if (!entry.path().string().ends_with(".pst")) {
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        ++files;
      }
    }
    EXPECT_GE(files, 4) << "the job report, folder reports and item logs are among them";
  }

  int MailsOf(int mailbox) const {
    return static_cast<int>(std::count_if(mails_.begin(), mails_.end(),
                                          [&](const Mail& m) { return MailboxIndex(m.imapFolder) == mailbox; }));
  }

  // A bigger inbox, so that a run is caught in the middle of it.
  void FillBigInbox() {
    AddMails("INBOX", 40, 60 * 1024);
    AddMails("Archive/Jahr 2019", 2, 1000);
    AddMails("Public Folders/" + publicFolder_, 2, 1000);
    SaveJob({"Inbox", "Jahr 2019", publicFolder_}, 2);
  }
  uintmax_t MailboxBytes() const {
    uintmax_t bytes = 0;
    std::error_code e;
    for (const std::string& f : PstFiles("Mailbox")) bytes += fs::file_size(f, e);
    return bytes;
  }
  bool Send(uint32_t code, int32_t value) {
    const win::HWND window = win::FindWindowByTitle(GetRunnerWindowTitle(jobId_));
    if (!window) return false;
    const JobRunnerCommand command{jobName_, jobId_, value};
    const auto bytes = command.ToBytes();
    win::LRESULT result = 0;
    return win::SendCopyData(window, code, bytes.data(), static_cast<uint32_t>(bytes.size()), &result);
  }

  bool grantAfterMail_ = true;  // false: full access comes only from what the test grants
  testing_support::TempDir runtime_;
  testing_support::ConfigHomeScope config_;
  testing_support::ProgramFolderScope program_;
  std::vector<pid_t> pids_;
  std::string tag_, user_, password_, publicFolder_, jobId_;
  std::string jobName_ = "Täglich";
  const std::string projectId_ = "{5E2E0000-1111-4222-8333-444455556666}";
  std::vector<std::string> keys_;
  std::vector<Mail> mails_;
  int exports_ = 0;
  std::string backupRoot_ = program_ / "Sicherung";
};

TEST_F(MailboxLive, BrimselBacksUpADovecotMailboxEndToEnd) {
  FillSource();
  const auto first = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first[i].nStatus, kReportStatusCompleted) << first[i].strMessage;
    EXPECT_EQ(first[i].nExported, MailsOf(i));
    EXPECT_EQ(first[i].nFailed, 0);
    EXPECT_EQ(first[i].nAlreadyExported, 0);
  }
  EXPECT_GE(PstFiles("Mailbox").size(), 2u) << "the split size makes the mailbox's backup rotate";
  ExpectOnlyTheUserCanRead();
  ExpectEveryMailReadsBackOnce();
  if (HaveTool("readpst")) ExpectReadpstFindsEveryMail();
  ExpectTheRestoreSessionListsEveryMail();

  // Nothing new: every item is found in the item log.
  const auto second = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(second[i].nStatus, kReportStatusCompleted) << second[i].strMessage;
    EXPECT_EQ(second[i].nExported, 0);
    EXPECT_EQ(second[i].nAlreadyExported, MailsOf(i));
  }

  // New mail in the inbox and the archive: only that is copied.
  AddMails("INBOX", 2, 1000);
  AddMails("Archive/Jahr 2019", 1, 1000);
  const auto third = RunJob();
  const int added[] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(third[i].nStatus, kReportStatusCompleted) << third[i].strMessage;
    EXPECT_EQ(third[i].nExported, added[i]);
    EXPECT_EQ(third[i].nAlreadyExported, MailsOf(i) - added[i]);
  }
  ExpectEveryMailReadsBackOnce();
}

// Full access as the console grants it: the delegate-rights client drives the real Osterval, which
// changes the server's rights; the runner backs the mailbox up with the administrator's logon only
// while the grant stands.
TEST_F(MailboxLive, TheRunnerBacksUpAMailboxOnlyWhileOstervalsGrantStands) {
  grantAfterMail_ = false;
  // No other test grants the administrator full access to every mailbox meanwhile (MailUsers.h),
  // and the user is one that no such grant before reached.
  const testing_support::ServerRightsLock rightsStayAsGranted;
  AddUser();
  program_.Install("Osterval", QV_OSTERVAL_PROGRAM);
  const std::string server = testing_support::WriteOstervalSettingsForTestServer(config_.path());
  ASSERT_FALSE(server.empty()) << "the environment names no test server for Osterval";
  AddMails("INBOX", 3, 1000);
  SaveJob({FilterPath(BackupFolder("INBOX"))});
  const std::string admin = Env("QV_IMAP_ADMIN"), adminPassword = Env("QV_IMAP_ADMIN_PASSWORD");

  // The tenant's list, as the project dialog fetches it, into a project's cache and back.
  {
    // The listing must not meet a user another test is adding (MailUsers.h).
    const testing_support::ServerUserListLock listing;
    COffice365MailboxFetcher fetcher;
    ExchangeList fetched;
    std::string error;
    ASSERT_TRUE(fetcher.FetchOffice365Mailboxes(admin, adminPassword, error, fetched, nullptr, server)) << error;
    const std::string cache = NewProjectMailboxListPath();
    ASSERT_TRUE(SaveMailboxListFile(cache, fetched, error)) << error;
    ExchangeList cached;
    ASSERT_TRUE(LoadMailboxListFile(cache, cached, error)) << error;
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached.front()->strName, "Office 365");
    EXPECT_TRUE(IsMailboxAddressInList(user_, *cached.front())) << "the new user is not in the fetched list";
  }

  COffice365MailboxFetcher rights;
  std::string error;
  ASSERT_TRUE(rights.EnsureOstervalRunning());
  ASSERT_TRUE(rights.OpenOstervalSession(admin, adminPassword, error, server)) << error;

  // Without full access the administrator's logon cannot back the mailbox up.
  const auto refused = RunJob();
  EXPECT_EQ(refused[0].nStatus, kReportStatusFailed) << refused[0].strMessage;
  EXPECT_EQ(refused[0].nExported, 0);
  // The text says what to do, and names the server's answer.
  EXPECT_EQ(refused[0].strMessage.rfind(kMailboxRefusedText, 0), 0u) << refused[0].strMessage;
  EXPECT_NE(refused[0].strMessage.find("doesn't exist: INBOX"), std::string::npos) << refused[0].strMessage;

  ASSERT_TRUE(rights.AddFullAccessRights(admin, user_, error)) << error;
  const auto granted = RunJob();
  EXPECT_EQ(granted[0].nStatus, kReportStatusCompleted) << granted[0].strMessage;
  EXPECT_EQ(granted[0].nExported, 3);
  EXPECT_EQ(granted[0].nFailed, 0);

  // Taken away again: new mail is not reached.
  ASSERT_TRUE(rights.RemoveFullAccessRights(admin, user_, error)) << error;
  AddMails("INBOX", 1, 1000);
  const auto removed = RunJob();
  EXPECT_EQ(removed[0].nStatus, kReportStatusFailed) << removed[0].strMessage;
  EXPECT_EQ(removed[0].nExported, 0);
}

TEST_F(MailboxLive, AKilledRunIsTakenUpAgainWithEveryItemOnce) {
  FillBigInbox();
  const std::size_t before = RunFolders().size();
  const pid_t runner = StartRunner();
  ASSERT_TRUE(WaitUntil([&] { return MailboxBytes() > 900 * 1024; }, 40s)) << "no copy reached the PST";
  ASSERT_EQ(::kill(runner, SIGKILL), 0);
  ASSERT_TRUE(Ended(runner, 5s));
  // As the kill left them, before anything opens them again: sound (the file being written has
  // its maps marked invalid and may hold copies its contents tables do not list yet).
  for (const std::string& f : AllPstFiles()) {
    const auto result = pstcheck::CheckPstFile(f);
    EXPECT_TRUE(result.verdict == pstcheck::Verdict::kValid || result.verdict == pstcheck::Verdict::kMapsInvalid)
        << f << ": " << result.message;
  }
  FinishedReport(before);  // the report manager closes the killed run

  const auto again = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].nStatus, kReportStatusCompleted) << again[i].strMessage;
    EXPECT_EQ(again[i].nExported + again[i].nAlreadyExported, MailsOf(i));
  }
  EXPECT_GT(again[0].nAlreadyExported, 0) << "the killed run had copied part of the inbox";
  ExpectEveryMailReadsBackOnce();
}

TEST_F(MailboxLive, PauseAndStopFromAnotherProgramReachEveryMailbox) {
  FillBigInbox();
  const std::size_t before = RunFolders().size();
  const pid_t runner = StartRunner();
  // Paused before the mailboxes begin: nothing is copied while the pause lasts.
  ASSERT_TRUE(WaitUntil([&] { return Send(kRunnerSetRunState, kRunnerValuePause); }, 10s));
  std::this_thread::sleep_for(2500ms);
  const uintmax_t paused = MailboxBytes();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(MailboxBytes(), paused) << "a paused run went on copying";
  ASSERT_TRUE(Send(kRunnerSetRunState, kRunnerValueStop));
  ASSERT_TRUE(Ended(runner, 20s)) << "a stopped run did not end";
  const auto report = FinishedReport(before);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report[i].nStatus, kReportStatusStopped) << report[i].strMessage;
    EXPECT_LT(report[i].nExported, MailsOf(i) + (i == 0 ? 0 : 1));
  }
  EXPECT_LT(report[0].nExported, MailsOf(0)) << "the stop came before the inbox was done";
  for (const std::string& f : AllPstFiles()) oracle_tools::ExpectValid(f);
}

// The backup directory on a small file system: the disk fills up in the middle of the inbox. The
// mailbox ends at once with status 5 and the system's text (no item after item failing), its PST
// stays valid, and the next run, with room again, copies what was not copied, every item once.
TEST_F(MailboxLive, AFullDiskEndsTheMailboxWithTheSystemsTextAndTheNextRunGoesOn) {
  testing_support::SmallDisk disk(1536u << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  backupRoot_ = disk / "Sicherung";
  AddMails("INBOX", 24, 100 * 1024);
  AddMails("Archive/Jahr 2019", 1, 1000);
  AddMails("Public Folders/" + publicFolder_, 1, 1000);
  SaveJob({"Inbox", "Jahr 2019", publicFolder_}, 2);

  const auto started = Clock::now();
  const auto full = RunJob();
  EXPECT_LT(Clock::now() - started, 40s) << "the run went on failing";
  const std::string folder = fs::canonical(PstFolder()).string();
  const std::string noSpace = "There is not enough space on the disk: No space left on device (" + folder + ")";
  EXPECT_EQ(full[0].nStatus, kReportStatusFailed);
  EXPECT_EQ(full[0].strMessage, noSpace);
  EXPECT_LT(full[0].nExported, MailsOf(0));
  EXPECT_EQ(full[0].nFailed, 0) << "items that met the full disk are left for the next run";
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The other mailboxes run beside it: each copied its item before the disk filled, or met it.
    if (full[i].nStatus != kReportStatusCompleted) {
      EXPECT_EQ(full[i].strMessage, noSpace);
    }
  }
  for (const std::string& f : AllPstFiles()) {
    const auto result = pstcheck::CheckPstFile(f);
    EXPECT_TRUE(result.verdict == pstcheck::Verdict::kValid || result.verdict == pstcheck::Verdict::kMapsInvalid)
        << f << ": " << result.message;
  }

  ASSERT_TRUE(disk.Resize(64u << 20));
  const auto again = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].nStatus, kReportStatusCompleted) << again[i].strMessage;
    EXPECT_EQ(again[i].nExported + again[i].nAlreadyExported, MailsOf(i));
  }
  EXPECT_EQ(again[0].nAlreadyExported, full[0].nExported);
  ExpectEveryMailReadsBackOnce();
}

TEST_F(MailboxLive, ALostConnectionInTheMiddleOfAMailboxIsRetried) {
  FillBigInbox();
  const std::size_t before = RunFolders().size();
  const pid_t runner = StartRunner();
  ASSERT_TRUE(WaitUntil([&] { return MailboxBytes() > 600 * 1024; }, 40s)) << "no copy reached the PST";
  // The server drops every connection of the user (its mailbox, archive and public folders).
  std::string log;
  ASSERT_EQ(RunTool({"doveadm", "-c", Env("QV_IMAP_CONF"), "kick", user_}, log), 0) << log;
  int status = -1;
  ASSERT_TRUE(Ended(runner, 55s, &status));
  const auto report = FinishedReport(before);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report[i].nStatus, kReportStatusCompleted) << report[i].strMessage;
    EXPECT_EQ(report[i].nExported, MailsOf(i));
    EXPECT_EQ(report[i].nFailed, 0);
  }
  ExpectEveryMailReadsBackOnce();
}

TEST_F(MailboxLive, AServerThatStaysAwayEndsTheMailboxAndTheNextRunCopiesTheRest) {
  // The server goes in the middle of the inbox and stays away: the mailbox ends as failed once
  // reconnecting has failed for the time limit (shortened here), every item not copied counts as
  // failed, and the next run, with the server back, copies what is missing.
  FillBigInbox();
  {
    ServerRelay relay(static_cast<uint16_t>(std::stoi(Env("QV_IMAP_PORT"))), 1200 * 1024);
    ASSERT_NE(relay.port(), 0);
    UseServerPort(std::to_string(relay.port()));
    ::setenv("QUORVAST_SERVER_AWAY_MS", "3000", 1);
    const auto start = Clock::now();
    const auto away = RunJob();
    ::unsetenv("QUORVAST_SERVER_AWAY_MS");
    EXPECT_TRUE(relay.away());
    EXPECT_LT(Clock::now() - start, 45s);
    EXPECT_EQ(away[0].nStatus, kReportStatusFailed);
    EXPECT_NE(away[0].strMessage.find("The mail server could not be reached for "), std::string::npos)
        << away[0].strMessage;
    EXPECT_EQ(away[0].nExported + away[0].nFailed, MailsOf(0)) << "every item of the inbox is counted";
    for (int i = 1; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(away[i].nStatus == kReportStatusCompleted || away[i].nStatus == kReportStatusFailed)
          << away[i].nStatus;
    }
  }
  UseServerPort(Env("QV_IMAP_PORT"));
  const auto back = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].nStatus, kReportStatusCompleted) << back[i].strMessage;
    EXPECT_EQ(back[i].nExported + back[i].nAlreadyExported, MailsOf(i));
  }
  EXPECT_GT(back[0].nExported, 0) << "the first run left items to copy";
  ExpectEveryMailReadsBackOnce();
}

TEST_F(MailboxLive, ASigtermStopsTheRunWhichEndsByItself) {
  // SIGTERM is a stop: the runner closes its PSTs and item logs and ends, every mailbox stopped;
  // the next run copies the rest, each item once.
  FillBigInbox();
  const std::size_t before = RunFolders().size();
  const pid_t runner = StartRunner();
  ASSERT_TRUE(WaitUntil([&] { return MailboxBytes() > 600 * 1024; }, 40s)) << "no copy reached the PST";
  ASSERT_EQ(::kill(runner, SIGTERM), 0);
  int status = -1;
  ASSERT_TRUE(Ended(runner, 30s, &status));
  EXPECT_TRUE(WIFEXITED(status)) << "it ended by itself, not by the signal: " << status;
  const auto stopped = FinishedReport(before);
  EXPECT_TRUE(stopped[0].nStatus == kReportStatusStopped || stopped[0].nStatus == kReportStatusCompleted)
      << stopped[0].nStatus;
  for (const std::string& f : AllPstFiles()) oracle_tools::ExpectValid(f);

  const auto again = RunJob();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].nStatus, kReportStatusCompleted) << again[i].strMessage;
    EXPECT_EQ(again[i].nExported + again[i].nAlreadyExported, MailsOf(i));
  }
  ExpectEveryMailReadsBackOnce();
}

}  // namespace
