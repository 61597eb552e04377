/*
 * Adds users to the test mail server's user file and talks to that server over IMAP. A new user
 * gets a unique name, is appended to users.passwd under an exclusive file lock and is then tried
 * with real logons until the server accepts it. The folder helper logs on in the same way, while
 * the grant goes through the Dovecot provider. The server's address parts and the administrator's
 * credentials are read from QV_ environment variables at each call.
 */
#include "tests/support/MailUsers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "outside/Osterval/DovecotProvider.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"

namespace testing_support {

namespace {

// An unset variable reaches stoi as an empty string, which throws std::invalid_argument instead of
// giving port 0.
uint16_t ServerPort() { return static_cast<uint16_t>(std::stoi(Env("QV_IMAP_PORT"))); }


// A lock file of the server's data folder, held until the descriptor is closed; -1 without a server.
int LockServerFile(const char* name, bool exclusive) {
  const std::string data = Env("QV_IMAP_DATA");
  if (data.empty()) return -1;
  // An flock belongs to the open file description, so a program started by a test would keep the
  // lock alive if it inherited the descriptor; O_CLOEXEC prevents that.
  const int fd = ::open((data + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // flock blocks until the lock is free; a signal may interrupt the wait, which then starts
    // again.
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  return fd;
}

}  // namespace

bool LogOnAsOwner(corpus::ImapClient& client, const TestMailUser& user) {
  return client.Connect("127.0.0.1", ServerPort(), 20) && client.Login(user.address, user.password);
}

bool LogOnAsAdministrator(corpus::ImapClient& client, const std::string& mailbox) {
  return client.Connect("127.0.0.1", ServerPort(), 20) &&
         client.AuthenticatePlain(mailbox, Env("QV_IMAP_ADMIN"), Env("QV_IMAP_ADMIN_PASSWORD"));
}

ServerUserListLock::ServerUserListLock(bool exclusive) : fd_(LockServerFile("users.lock", exclusive)) {}

ServerUserListLock::~ServerUserListLock() {
  if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

ServerRightsLock::ServerRightsLock(bool exclusive) : fd_(LockServerFile("rights.lock", exclusive)) {}

ServerRightsLock::~ServerRightsLock() {
  if (fd_ >= 0) ::close(fd_);
}

void EnsureTestMailUser(const TestMailUser& user, const std::string& userdbFields) {
  // Held to the end of the function, so the logon loop below runs under the lock as well as the
  // append.
  const ServerUserListLock adding(true);
  const std::string file = Env("QV_IMAP_DATA") + "/users.passwd";
  const std::string entry = user.address + ":{PLAIN}" + user.password + "::::::" + userdbFields + "\n";
  const std::string listed = ReadTextFile(file);
  if (listed.rfind(entry, 0) != 0 && listed.find("\n" + entry) == std::string::npos) {
    std::ofstream out(file, std::ios::app);
    out << (listed.empty() || listed.back() == '\n' ? "" : "\n") << entry;
    // Closing flushes the entry, so a write that fails only then still shows in good().
    out.close();
    EXPECT_TRUE(out.good()) << file;
  }
  // Up to 21 logons with 250 ms between them, about 5 s of sleeping in all; the last failure is
  // reported and ends the loop.
  for (int tries = 0;; ++tries) {
    corpus::ImapClient client;
    if (LogOnAsOwner(client, user)) {
      client.Logout();
      break;
    }
    EXPECT_LT(tries, 20) << client.Error();
    if (tries >= 20) break;
    // The server notices a changed file by its time and size: tests adding users in the same
    // second may need a later time before it reads the file again.
    std::error_code e;
    // The time moves further ahead with each try, from 1 s after now to 20 s, so that it differs
    // from the one the server saw before.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(tries + 1), e);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

TestMailUser AddTestMailUser(const std::string& prefix, const std::string& userdbFields) {
  std::random_device random;
  TestMailUser user;
  // The process id keeps parallel test processes apart, the random number the users of one
  // process.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
  user.address = prefix + "-" + tag + "@qv.test";
  user.password = "pw" + tag;
  EnsureTestMailUser(user, userdbFields);
  return user;
}

void MakeOwnFolders(const TestMailUser& user, const std::vector<std::string>& folders) {
  corpus::ImapClient client;
  ASSERT_TRUE(LogOnAsOwner(client, user)) << client.Error();
  for (const std::string& folder : folders) {
    corpus::ImapResponse response;
    // The name is encoded first and quoted last, so that the quoting covers the text that is
    // really sent.
    client.Command("CREATE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(folder)), response);
  }
  client.Logout();
}

void GrantAdministratorFullAccess(const std::string& address) {
  osterval::DovecotSettings settings;
  settings.apiUrl = Env("QV_DOVEADM_URL");
  settings.apiKey = Env("QV_DOVEADM_KEY");
  osterval::DovecotProvider provider(settings);
  // Nothing here sets this flag, so the grant is not cut short from this side.
  osterval::StopFlag never;
  std::string error;
  ASSERT_TRUE(provider.GrantFullAccess(address, Env("QV_IMAP_ADMIN"), never, error)) << error;
}

}  // namespace testing_support
