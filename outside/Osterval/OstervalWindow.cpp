#include "outside/Osterval/OstervalWindow.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/office365/OstervalProtocol.h"
#include "outside/Osterval/ProviderSettings.h"

namespace osterval {
namespace {

constexpr char kNoSessionText[] = "No session is open.";
constexpr char kBusyText[] = "Osterval is busy with another command.";

void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// Failures go to the standard error stream for whoever started the program; they name the command
// and never hold a password (the provider's texts never do).
void Log(const char* command, const std::string& text) { std::fprintf(stderr, "Osterval: %s: %s\n", command, text.c_str()); }

// The tests of the consoles' client see what reached the program through a command log: one line
// per command, "<dwData> <wParam> <payload bytes>", appended to the file that
// QV_OSTERVAL_COMMAND_LOG names (created 0600, never through a link). Payloads are not written:
// they hold mailbox names, and the log is for the order and form of the commands only.
void LogCommand(const win::COPYDATASTRUCT& data, win::WPARAM wParam) {
  const char* path = std::getenv("QV_OSTERVAL_COMMAND_LOG");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%llu %llu %u\n", static_cast<unsigned long long>(data.dwData),
                                   static_cast<unsigned long long>(wParam), static_cast<unsigned>(data.cbData));
  if (length > 0 && ::write(fd, line, size_t(length)) != length) Log("command log", "cannot write the command log");
  ::close(fd);
}

}  // namespace

COstervalWindow::Session::~Session() { Wipe(password); }

COstervalWindow::~COstervalWindow() { DropSession(); }

void COstervalWindow::Reply(const std::string& bytes) {
  win::Status status = WriteReplyFile(bytes);
  if (!status) Log("reply", status.text);
}

void COstervalWindow::RunOnWorker(const std::function<void()>& work) {
  win::CEvent done(true, false);
  std::thread worker([&] {
    work();
    done.SetEvent();
  });
  win::WaitForEvent(done, win::INFINITE, true);
  worker.join();
}

void COstervalWindow::DropSession() {
  stop_.Stop();  // work of the old session still running ends at its next step
  session_.reset();
}

void COstervalWindow::OpenSession() {
  DropSession();
  Request request;
  win::Status status = ReadRequestFile(request);
  DeleteRequestFile();
  std::string error;
  if (!status) {
    error = status.text;
  } else {
    std::unique_ptr<IMailboxProvider> provider = MakeProvider(request.server, error);
    if (provider) {
      auto session = std::make_shared<Session>();
      session->user = request.userName;
      session->password = request.password;
      session->provider = std::move(provider);
      stop_.Clear();
      bool ok = false;
      RunOnWorker([&] { ok = session->provider->CheckCredentials(session->user, session->password, error); });
      if (ok) session_ = std::move(session);
    }
  }
  Wipe(request.password);
  if (!error.empty()) Log("open session", error);
  Reply(EncodeStatusReply(error));
}

void COstervalWindow::FetchMailboxes(bool grantEach) {
  std::shared_ptr<Session> session = session_;
  std::vector<MailboxRecord> mailboxes;
  std::string error;
  if (!session) {
    error = kNoSessionText;
  } else {
    stop_.Clear();
    bool ok = false;
    RunOnWorker([&] {
      ok = session->provider->ListMailboxes(mailboxes, stop_, error);
      for (size_t i = 0; ok && grantEach && i < mailboxes.size(); ++i)
        ok = session->provider->GrantFullAccess(mailboxes[i].windowsEmailAddress, session->user, stop_, error);
    });
    if (ok && error.empty()) {
      Reply(EncodeMailboxReply(mailboxes));
      return;
    }
    if (error.empty()) error = "The mailboxes cannot be listed.";
  }
  Log(grantEach ? "fetch and grant" : "fetch", error);
  Reply(EncodeStatusReply(error));
}

void COstervalWindow::ChangeFullAccess(bool grant, const win::COPYDATASTRUCT& data) {
  std::string mailbox, delegate, error;
  win::Status status = DecodeNamePair(data.lpData, data.cbData, mailbox, delegate);
  std::shared_ptr<Session> session = session_;
  if (!status) {
    error = status.text;
  } else if (!session) {
    error = kNoSessionText;
  } else {
    stop_.Clear();
    bool ok = false;
    RunOnWorker([&] {
      ok = grant ? session->provider->GrantFullAccess(mailbox, delegate, stop_, error)
                 : session->provider->RemoveFullAccess(mailbox, delegate, stop_, error);
    });
    if (!ok && error.empty()) error = "The mail server did not change the rights.";
  }
  if (!error.empty()) Log(grant ? "add full access" : "remove full access", error);
  Reply(EncodeStatusReply(error));
}

win::LRESULT COstervalWindow::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message != win::WM_COPYDATA) return 0;
  const auto& data = *reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
  LogCommand(data, wParam);
  switch (data.dwData) {
    case kStop:
      stop_.Stop();
      return 1;
    case kReset:
    case kEnd:
    case kRestoreConsoleReset:
      DropSession();
      return 1;
    case kOpenSession:
    case kFetchAllMailboxes:
    case kFetchAndGrantAll:
    case kAddFullAccess:
    case kRemoveFullAccess:
      break;
    default:
      return 0;
  }
  // One long command at a time: another one that comes while this thread waits for a worker is
  // answered at once.
  if (busy_) {
    Reply(EncodeStatusReply(kBusyText));
    return 1;
  }
  busy_ = true;
  switch (data.dwData) {
    case kOpenSession:
      OpenSession();
      break;
    case kFetchAllMailboxes:
      FetchMailboxes(false);
      break;
    case kFetchAndGrantAll:
      FetchMailboxes(true);
      break;
    case kAddFullAccess:
      ChangeFullAccess(true, data);
      break;
    case kRemoveFullAccess:
      ChangeFullAccess(false, data);
      break;
  }
  busy_ = false;
  return 1;
}

}  // namespace osterval
