#pragma once
// Users of the private test mail server (./test.sh) that belong to one test alone: added to the
// server's user file with an empty mailbox, and, where a test needs it, the administrator's full
// access to them as the delegate-rights program grants it. Call from a test body (gtest asserts).
#include <string>
#include <vector>

namespace corpus {
class ImapClient;
}

namespace testing_support {

struct TestMailUser {
  std::string address, password;
};

// The server's user file grows while tests run, and a user added there shows in a listing of the
// server's users at once, while the server's lookups of users catch up with the file up to a second
// later: a listing that asks about each user it lists (the delegate-rights program's) could meet
// one the server does not know yet. So a user is added under this lock held exclusively, until the
// server knows the user, and a test that lists every user of the server holds it shared for the
// listing. A process that holds it shared adds no user meanwhile (that would wait for itself).
class ServerUserListLock {
 public:
  explicit ServerUserListLock(bool exclusive = false);
  ~ServerUserListLock();
  ServerUserListLock(const ServerUserListLock&) = delete;
  ServerUserListLock& operator=(const ServerUserListLock&) = delete;

 private:
  int fd_ = -1;
};

// The list-and-grant command of the delegate-rights program gives the administrator full access to
// every mailbox of the server, and so to the users of tests running beside it. A test that sends it
// holds this lock exclusively (taken before any ServerUserListLock), and the grants stay; a test
// that expects the administrator to lack rights to its own user holds it shared from before it adds
// that user until its last such check.
class ServerRightsLock {
 public:
  explicit ServerRightsLock(bool exclusive = false);
  ~ServerRightsLock();
  ServerRightsLock(const ServerRightsLock&) = delete;
  ServerRightsLock& operator=(const ServerRightsLock&) = delete;

 private:
  int fd_ = -1;
};

// A new user "<prefix>-<pid>-<random>@qv.test" with a password of its own; waits until the server
// has read its user file again and the user can log on. `userdbFields` are the user's own settings
// for the server (its user file's extra fields, "userdb_mail=…"), such as a mail store of another
// layout (kMaildirPlusPlusUser) or another hierarchy delimiter (kDotDelimiterUser).
TestMailUser AddTestMailUser(const std::string& prefix, const std::string& userdbFields = "");
// A user of a name the test needs (an address of a certain form): added unless the user file has
// it already, then waited for as above.
void EnsureTestMailUser(const TestMailUser& user, const std::string& userdbFields = "");

// A mailbox kept in the Maildir++ layout, whose folders hold no "." ("[CANNOT] Character not
// allowed in mailbox name: '.'"), under the delimiter "/".
inline constexpr char kMaildirPlusPlusUser[] = "userdb_mail=maildir:~/MaildirPP";
// A mailbox whose hierarchy delimiter is "." (and which refuses "/" in names), as some servers
// have it; its archive is "Archive.", and it sees no public or shared folders (whose namespaces
// keep "/").
inline constexpr char kDotDelimiterUser[] =
    "userdb_mail=maildir:~/MaildirDot userdb_namespace/inbox/separator=. userdb_namespace/archive/separator=. "
    "userdb_namespace/archive/prefix=Archive. userdb_namespace/public/disabled=yes userdb_namespace/shared/disabled=yes";
// Folders made in the user's mailbox by its owner.
void MakeOwnFolders(const TestMailUser& user, const std::vector<std::string>& folders);
// The administrator's full access to every folder of the user's mailbox.
void GrantAdministratorFullAccess(const std::string& address);

// Connections to the server: as the mailbox's owner, or as the administrator (the server's master
// user) opening someone's mailbox with the rights granted to him.
bool LogOnAsOwner(corpus::ImapClient& client, const TestMailUser& user);
bool LogOnAsAdministrator(corpus::ImapClient& client, const std::string& mailbox);

}  // namespace testing_support
