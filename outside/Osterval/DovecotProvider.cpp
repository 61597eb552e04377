/*
 * Serves listing and rights changes with doveadm commands sent one after another through api_, and
 * checks a password with an IMAP logon. A listing fetches the users, then queries each one for its
 * INBOX and its archive. A rights change confirms that the mailbox exists, collects its private
 * folders, edits the ACL of each and reads INBOX back. No user or folder list is kept between
 * calls, so each call starts from what the server reports at that moment.
 */
#include "outside/Osterval/DovecotProvider.h"

#include <algorithm>
#include <set>

#include "platform/outlook/imap/Connection.h"

namespace osterval {
namespace {

using nlohmann::json;

// "lrwstipekxa": every right of RFC 4314, as doveadm names them.
const json kFullRights = json::array(
    {"lookup", "read", "write", "write-seen", "write-deleted", "insert", "post", "expunge", "create", "delete", "admin"});

std::string LocalPart(const std::string& address) { return address.substr(0, address.find('@')); }

}  // namespace

// api_ is built from settings_, not from the parameter, which has been moved from by then. This
// relies on settings_ being declared before api_ in the class.
DovecotProvider::DovecotProvider(DovecotSettings settings)
    : settings_(std::move(settings)), api_(settings_.apiUrl, settings_.apiKey) {}

bool DovecotProvider::Step(StopFlag& stop, std::string& error) {
  // With a delay set, the result of the wait doubles as the stop check; without one the flag is
  // simply read. True means the caller may go on.
  bool go = settings_.stepDelayMs > 0 ? stop.Pause(std::chrono::milliseconds(settings_.stepDelayMs)) : !stop.Stopped();
  if (!go) error = kStoppedText;
  return go;
}

bool DovecotProvider::ListUsers(std::vector<std::string>& users, std::string& error) {
  json result;
  if (!api_.Run("user", json{{"userMask", "*"}}, result, error)) return false;
  if (!result.is_object() || !result.contains("userList") || !result["userList"].is_array()) {
    error = "The mail server's user list cannot be read.";
    return false;
  }
  // Cleared only once the answer has the expected form, so a failed call leaves the caller's list
  // as it was.
  users.clear();
  for (const json& u : result["userList"])
    if (u.is_string()) users.push_back(u.get<std::string>());
  return true;
}

bool DovecotProvider::ListPrivateFolders(const std::string& user, std::vector<std::string>& folders,
                                         std::string& error) {
  json result;
  if (!api_.Run("mailboxList", json{{"user", user}}, result, error)) return false;
  if (!result.is_array()) {
    error = "The folder list of " + user + " cannot be read.";
    return false;
  }
  // The prefix is expected to end in the separator: "Archive/" becomes "Archive", the name of the
  // namespace root, which is left out below.
  std::string archiveRoot = settings_.archivePrefix;
  if (!archiveRoot.empty()) archiveRoot.pop_back();
  // INBOX is placed first whatever the server's order, and the loop skips it so that it isn't
  // listed twice.
  folders.assign(1, "INBOX");
  for (const json& entry : result) {
    if (!entry.is_object() || !entry.contains("mailbox") || !entry["mailbox"].is_string()) continue;
    std::string name = entry["mailbox"].get<std::string>();
    // The prefixes include the slash, so "Shared/bob" is left out while a private folder called
    // "Shared documents" stays in.
    bool privateFolder = name != "INBOX" && name != archiveRoot && name != "Public Folders" && name != "Shared" &&
                         name.rfind("Public Folders/", 0) != 0 && name.rfind("Shared/", 0) != 0;
    if (privateFolder) folders.push_back(name);
  }
  return true;
}

bool DovecotProvider::CheckCredentials(const std::string& user, const std::string& password, std::string& error) {
  // The administrator is a master user of the server: a logon for one of its mailboxes proves the
  // name and password (whatever rights he has on that mailbox, which a later grant gives).
  std::vector<std::string> users;
  // The logon needs the name of an existing mailbox, so the API has to answer before the password
  // can be tried.
  if (!ListUsers(users, error)) return false;
  if (users.empty()) {
    error = "The mail server has no mailboxes.";
    return false;
  }
  imap::TransportOptions transport;
  transport.host = settings_.imapHost;
  transport.port = settings_.imapPort;
  transport.implicitTls = settings_.imapTls;
  transport.caFile = settings_.imapCaFile;
  transport.connectTimeoutMs = 15000;
  transport.ioTimeoutMs = 30000;
  imap::Credentials credentials;
  credentials.mechanism = imap::AuthMechanism::Plain;
  credentials.user = user;
  credentials.secret = password;
  credentials.mailbox = users.front();
  imap::Status status;
  auto connection = imap::Connection::Open(
      transport, settings_.imapTls ? imap::Security::ImplicitTls : imap::Security::None, credentials, status);
  if (!connection) {
    // Only a refused or failed logon blames the password; other failures are reported as a
    // connection problem, so the administrator doesn't retype a correct password.
    error = status.failure == imap::Failure::Refused || status.failure == imap::Failure::Auth
                ? "The user name or password is wrong."
                : "The mail server cannot be reached to check the user name and password.";
    return false;
  }
  return true;
}

bool DovecotProvider::ListMailboxes(std::vector<MailboxRecord>& mailboxes, StopFlag& stop, std::string& error) {
  std::vector<std::string> users;
  if (!ListUsers(users, error)) return false;
  mailboxes.clear();
  for (const std::string& user : users) {
    // One step per user, not per request: a stop raised between the two queries below takes effect
    // at the next user.
    if (!Step(stop, error)) return false;
    json status;
    int exitCode = 0;
    if (!api_.Run("mailboxStatus",
                  json{{"user", user}, {"mailboxMask", json::array({"INBOX"})}, {"field", json::array({"guid"})}},
                  status, error, &exitCode)) {
      // The user list is a moment's picture: a user removed since (or, on a server that reads its
      // users file again only now and then, one added a moment ago) is unknown to the lookup that
      // follows. That mailbox is not listed this time; the others are.
      if (exitCode == DoveadmClient::kNoSuchUser) {
        // The text must go as well: FetchMailboxes treats a true result with a non-empty error as
        // a failure, so one vanished user would spoil the whole list.
        error.clear();
        continue;
      }
      return false;
    }
    // Stays empty when the answer holds no usable guid; the mailbox is listed all the same. A
    // 32-character value is cut 8-4-4-4-12: "0123456789abcdef0123456789abcdef" becomes
    // "01234567-89ab-cdef-0123-456789abcdef". Another length is passed on unchanged.
    std::string guid;
    if (status.is_array() && !status.empty() && status[0].is_object() && status[0].contains("guid") &&
        status[0]["guid"].is_string())
      guid = status[0]["guid"].get<std::string>();
    // The mailbox GUID as a GUID text, the form the suite keeps for Exchange mailboxes.
    if (guid.size() == 32)
      guid = guid.substr(0, 8) + "-" + guid.substr(8, 4) + "-" + guid.substr(12, 4) + "-" + guid.substr(16, 4) + "-" +
             guid.substr(20);
    json archive;
    if (!api_.Run("mailboxList", json{{"user", user}, {"mailboxMask", json::array({settings_.archivePrefix + "*"})}},
                  archive, error, &exitCode)) {
      if (exitCode == DoveadmClient::kNoSuchUser) {
        error.clear();
        continue;
      }
      return false;
    }
    MailboxRecord info;
    info.database = settings_.database;
    info.displayName = LocalPart(user);
    info.legacyExchangeDN = "/o=Quorvast/ou=" + settings_.database + "/cn=Recipients/cn=" + LocalPart(user);
    // Keeps the full user name, unlike the display name: "fetch and grant" hands this field back
    // to GrantFullAccess, which looks for it in the user list.
    info.windowsEmailAddress = user;
    info.exchangeGuid = guid;
    if (archive.is_array() && !archive.empty()) info.archiveDatabase = settings_.database + " Archive";
    mailboxes.push_back(std::move(info));
  }
  return true;
}

bool DovecotProvider::ChangeAccess(bool grant, const std::string& mailbox, const std::string& delegate,
                                   StopFlag& stop, std::string& error) {
  // "Fetch and grant" comes through here once per mailbox, so the delay and the fresh user list
  // apply to each of them.
  if (!Step(stop, error)) return false;
  std::vector<std::string> users;
  if (!ListUsers(users, error)) return false;
  // The comparison is exact, including upper and lower case.
  if (std::find(users.begin(), users.end(), mailbox) == users.end()) {
    error = "The mailbox " + mailbox + " is not on the mail server.";
    return false;
  }
  std::vector<std::string> folders;
  if (!ListPrivateFolders(mailbox, folders, error)) return false;
  const std::string id = "user=" + delegate;
  for (const std::string& folder : folders) {
    // Checked before each folder, without the delay of Step. Folders already handled keep their
    // new rights after a stop or a failed command, as nothing is rolled back.
    if (stop.Stopped()) {
      error = kStoppedText;
      return false;
    }
    json result;
    bool ok = grant ? api_.Run("aclSet", json{{"user", mailbox}, {"mailbox", folder}, {"id", id}, {"right", kFullRights}},
                               result, error)
                    : api_.Run("aclDelete", json{{"user", mailbox}, {"mailbox", folder}, {"id", id}}, result, error);
    if (!ok) return false;
  }
  // The server answers a command that failed inside with an empty success: read INBOX's ACL back.
  json acl;
  if (!api_.Run("aclGet", json{{"user", mailbox}, {"mailbox", "INBOX"}}, acl, error)) return false;
  // A grant needs the entry to be there and a removal needs it gone. An answer that is empty or
  // not an array counts as "not there", which fails a grant and passes a removal.
  bool present = false;
  if (acl.is_array())
    for (const json& entry : acl)
      present = present || (entry.is_object() && entry.value("id", std::string()) == id);
  if (present != grant) {
    error = std::string("The mail server did not ") + (grant ? "grant" : "remove") + " full access to " + mailbox + ".";
    return false;
  }
  return true;
}

bool DovecotProvider::GrantFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                                      std::string& error) {
  return ChangeAccess(true, mailbox, delegate, stop, error);
}

bool DovecotProvider::RemoveFullAccess(const std::string& mailbox, const std::string& delegate, StopFlag& stop,
                                       std::string& error) {
  return ChangeAccess(false, mailbox, delegate, stop, error);
}

}  // namespace osterval
