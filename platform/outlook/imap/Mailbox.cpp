/*
 * Presents an IMAP account as a mailbox of stores, folders and items with MAPI properties, and
 * stores items back on the server as MIME. Mailbox::Open settles the server and logon, asks for
 * the namespaces and derives the stores from them; the other methods then run their commands
 * through one connection pool, which calls Impl::Open for each new connection. Reading goes from
 * raw messages or header rows through ConvertRawItem to finished items, and items are named by
 * folder, UIDVALIDITY and UID together, encoded in entry ids. Appending gathers waiting messages
 * per folder into one command, and remembers appends with an unknown outcome so that a later
 * attempt asks the server first. Impl holds the state that threads share, under two separate
 * mutexes.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <system_error>
#include <map>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "platform/outlook/imap/ConnectionPool.h"
#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/imap/FolderNames.h"
#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/imap/TokenCommand.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/mime/Outline.h"
#include "platform/win/Settings.h"

namespace imap {
namespace {

// Messages per fetch in ReadItems. It holds two batches at most, one being converted and one being
// fetched, so this number bounds the memory a long read takes.
constexpr size_t kBatchMessages = 64;
// Age by our own clock after which Secret asks for a new token. The server may end a token sooner,
// which Impl::Open answers with one renewal.
constexpr int kTokenLifetimeSeconds = 300;
constexpr int kTokenCommandSeconds = 60;

// The cast matters: tolower is undefined for negative values, which a plain char holding a byte
// above 127 can be.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty prefix matches every string, so callers that take prefixes from the server or the
// profile test for empty first. A string shorter than the prefix does not match.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// With delimiter '/', "A/B/C" gives "C". A zero delimiter means the names have no levels, and the
// name comes back whole.
std::string LastLevel(const std::string& name, char delimiter) {
  size_t at = delimiter ? name.rfind(delimiter) : std::string::npos;
  return at == std::string::npos ? name : name.substr(at + 1);
}

// The name a folder shows: its last level, with each look-alike as its character (FolderNames.h).
std::string DisplayNameOf(const std::string& name, char delimiter) {
  return NameOfFolderLevel(LastLevel(name, delimiter));
}

// With delimiter '/', "A/B/C" gives "A/B", and "A" gives an empty string, which stands for the top
// level throughout this code.
std::string ParentOf(const std::string& name, char delimiter) {
  size_t at = delimiter ? name.rfind(delimiter) : std::string::npos;
  return at == std::string::npos ? std::string() : name.substr(0, at);
}

// Ignores case. The names passed in carry no leading backslash here, unlike the message flags
// given to HasFlag.
bool HasAttribute(const ListEntry& e, const char* attribute) {
  std::string wanted = Lower(attribute);
  for (const std::string& a : e.attributes)
    if (Lower(a) == wanted) return true;
  return false;
}

// INBOX is known by its name, in whatever case, and that comes before any attribute. Of several
// special-use attributes on one folder, the first in the order of the table decides.
SpecialUse SpecialUseOf(const ListEntry& e) {
  static const std::pair<const char*, SpecialUse> kUses[] = {
      {"Drafts", SpecialUse::Drafts}, {"Sent", SpecialUse::Sent},       {"Trash", SpecialUse::Trash},
      {"Junk", SpecialUse::Junk},     {"Archive", SpecialUse::Archive}, {"All", SpecialUse::All},
      {"Flagged", SpecialUse::Flagged}};
  if (Lower(e.name) == "inbox") return SpecialUse::Inbox;
  for (auto& [name, use] : kUses)
    if (HasAttribute(e, name)) return use;
  return SpecialUse::None;
}

// Folders that other clients keep for calendars, contacts, tasks, notes and journals are known by
// their names only: IMAP says nothing of a folder's kind beyond special use.
std::string ClassFromName(const std::string& displayName) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"calendar", kClassAppointment}, {"kalender", kClassAppointment}, {"calendrier", kClassAppointment},
      {"calendario", kClassAppointment}, {"agenda", kClassAppointment}, {"contacts", kClassContact},
      {"kontakte", kClassContact},       {"contactos", kClassContact},   {"contatti", kClassContact},
      {"tasks", kClassTask},             {"aufgaben", kClassTask},       {"tareas", kClassTask},
      {"notes", kClassStickyNote},       {"notizen", kClassStickyNote},  {"journal", kClassJournal}};
  // The whole name must match, apart from case: "Kalender" is an appointment folder, while
  // "Kalender 2" falls through to the note class.
  std::string lower = Lower(displayName);
  for (auto& [name, cls] : kNames)
    if (lower == name) return cls;
  return kClassNote;
}

// Gives 0 both when the property is missing and when its value is not held as a 64-bit number, so
// a caller can treat 0 as "no time".
uint64_t FileTimeProp(const mapi::PropertyMap& props, mapi::PropTag tag) {
  const mapi::PropValue* v = mapi::FindProp(props, tag);
  const uint64_t* t = v ? v->Get<uint64_t>() : nullptr;
  return t ? *t : 0;
}

mapi::Bytes ToBytes(const std::string& s) { return mapi::Bytes(s.begin(), s.end()); }

// Ignores case; the flag is passed with its backslash, as in "\Seen".
bool HasFlag(const std::vector<std::string>& flags, const char* flag) {
  std::string wanted = Lower(flag);
  for (const std::string& f : flags)
    if (Lower(f) == wanted) return true;
  return false;
}

}  // namespace

// What the mailbox's threads share. The mutex named lock guards classes, uncertainAppends and the
// token with its time; appendLock guards the queues, the set of folders under way and the fields
// of the waiting appends. No method here takes one while holding the other.
struct Mailbox::Impl {
  // Set in Mailbox::Open before the pool makes its first connection and read without a lock
  // afterwards, so it must not be changed later.
  Account account;
  std::mutex lock;
  std::map<std::string, std::string> classes;  // folder → container class given at creation
  // Appends whose outcome a lost connection left unknown (folder and identity): the next append
  // of the same item asks the server first.
  std::set<std::string> uncertainAppends;

  // Appends waiting for a folder, sent together: one command (and one transaction on the server)
  // for all that came while the previous one was under way. Several connections appending to one
  // folder at once only wait for each other on the server's side.
  struct PendingAppend {
    // Points at the string of the thread that called AppendBatched. It stays valid because that
    // thread does not return before done is set.
    const std::string* bytes = nullptr;
    AppendOptions options;
    Status status;
    uint32_t uidValidity = 0, uid = 0;
    bool done = false;
    bool alone = false;  // the batch it was in was refused: it goes again by itself
  };
  std::mutex appendLock;
  std::condition_variable appendDone;
  std::map<std::string, std::deque<PendingAppend*>> appendQueues;
  std::set<std::string> appendsUnderWay;  // folders with a batch on the wire
  // Whether the server takes several messages in one APPEND (-1 until a connection has said).
  // Without it appends go side by side on the pool's connections, one message each.
  std::atomic<int> multiAppend{-1};
  std::string token;
  // Taken after the token command has ended, so the time the command itself needs does not count
  // against the token's age.
  std::chrono::steady_clock::time_point tokenTime;

  // The secret for a new connection: the password, or a token (fresh enough, else asked anew).
  bool Secret(std::string& secret, bool renew, Status& status) {
    // With a password mechanism renew has no effect, since there is nothing to ask anew.
    if (account.mechanism != AuthMechanism::XOAuth2) {
      secret = account.password;
      return true;
    }
    // Held while the token command runs. Connections opened at the same time wait here and then
    // find the fresh token, instead of each starting the command, unless they ask for a renewal.
    std::lock_guard<std::mutex> guard(lock);
    if (renew || token.empty() ||
        std::chrono::steady_clock::now() - tokenTime > std::chrono::seconds(kTokenLifetimeSeconds)) {
      std::string error;
      // The characters are overwritten before clear, which by itself only sets the length and
      // leaves the old token in the buffer.
      std::fill(token.begin(), token.end(), '\0');
      token.clear();
      if (!RunTokenCommand(account.tokenCommand, kTokenCommandSeconds, token, error)) {
        status = Status::Fail(Failure::Auth, error);
        return false;
      }
      tokenTime = std::chrono::steady_clock::now();
    }
    secret = token;
    return true;
  }

  // Called by the pool whenever it needs a new connection. Returns null with the reason in status;
  // a second attempt is made only for XOAUTH2 and only after a failed logon, so a wrong password
  // is not sent twice.
  std::unique_ptr<Connection> Open(Status& status) {
    TransportOptions t;
    t.host = account.host;
    t.port = account.port;
    t.caFile = account.caFile;
    // Mailbox::Open has raised both timeouts to at least 1 second, so the values here are never
    // below 1000 ms.
    t.connectTimeoutMs = account.connectTimeoutSeconds * 1000;
    t.ioTimeoutMs = account.readTimeoutSeconds * 1000;
    // The same limit that AppendItem puts on outgoing messages also bounds what a connection
    // accepts as one literal.
    t.maxLiteralBytes = account.maxMessageBytes;
    Credentials c;
    c.mechanism = account.mechanism;
    c.user = account.user;
    c.mailbox = account.mailbox;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The second round passes renew, which drops the cached token even if it is younger than its
      // lifetime here.
      if (!Secret(c.secret, attempt > 0, status)) return nullptr;
      std::unique_ptr<Connection> connection = Connection::Open(t, account.security, c, status);
      // Only this copy is wiped. The account's password, or the cached token, stays for later
      // connections.
      std::fill(c.secret.begin(), c.secret.end(), '\0');
      // A token may have expired on the server before our own reckoning: one more, fresh one.
      if (connection || status.failure != Failure::Auth || account.mechanism != AuthMechanism::XOAuth2) return connection;
    }
    // Reached when the fresh token was refused too; status then holds the second refusal.
    return nullptr;
  }

  // Finds the store by the longest matching prefix, with the primary store for a folder that
  // matches none. With prefixes "Public/" (7) and "Public/Old/" (11), the folder "Public/Old/X"
  // goes to the second. A folder that is the prefix without its last delimiter, here "Public",
  // belongs to the store as well.
  StoreKind StoreOf(const std::string& folder, const std::vector<StoreInfo>& stores) const {
    StoreKind kind = StoreKind::Primary;
    size_t best = 0;
    for (const StoreInfo& s : stores) {
      if (s.kind != StoreKind::Primary && !s.prefix.empty() && s.prefix.size() > best &&
          (StartsWith(folder, s.prefix) || folder + std::string(1, s.delimiter) == s.prefix)) {
        kind = s.kind;
        best = s.prefix.size();
      }
    }
    return kind;
  }
};

// Defined here because destroying the unique_ptr to Impl needs the complete type, which only this
// place has.
Mailbox::~Mailbox() = default;

// The pointer leads into stores_ and is good only while that vector stays unchanged. Null means
// that the server and the profile gave no such store.
const StoreInfo* Mailbox::FindStore(StoreKind kind) const {
  for (const StoreInfo& s : stores_)
    if (s.kind == kind) return &s;
  return nullptr;
}

// Returns a mailbox only after a first exchange with the server has worked, so a wrong host or
// logon shows up here and not at the first folder listing. On failure the result is null and error
// holds the text.
std::shared_ptr<Mailbox> Mailbox::Open(const Account& given, std::string& error) {
  error.clear();
  Account account = given;
  if (account.user.empty()) {
    error = ErrorText(Status::Fail(Failure::Config, "no user name is set"));
    return nullptr;
  }
  // Which secret must be present depends on the mechanism: XOAUTH2 needs the command that yields
  // tokens, the others need a password.
  if (account.mechanism == AuthMechanism::XOAuth2 ? account.tokenCommand.empty() : account.password.empty()) {
    error = ErrorText(Status::Fail(Failure::Config, account.mechanism == AuthMechanism::XOAuth2
                                                        ? "no token command is set for the XOAUTH2 logon"
                                                        : "no password is set"));
    return nullptr;
  }
  // Lower case because entry ids carry this address and are later compared with it exactly. Typing
  // the same account in another case must give the same ids.
  std::string address = Lower(account.mailbox.empty() ? account.user : account.mailbox);
  if (account.host.empty()) {
    // No server from the profile: the user's account settings, DNS, Exchange Online decide the
    // server and how it is protected.
    win::SettingsFile settings(kAccountSettingsKey);
    ServerEndpoint e = ResolveServer("", address, &settings);
    account.host = e.host;
    account.security = e.security;
    // A port set in the profile outlasts the lookup, while the kind of protection is taken from
    // what was resolved.
    if (account.port == 0) account.port = e.port;
  }
  // Reached with 0 when neither profile nor lookup gave a port. 993 is the standard port for IMAP
  // inside TLS from the first byte, 143 the one for a plain start.
  if (account.port == 0) account.port = account.security == Security::ImplicitTls ? 993 : 143;
  account.connectTimeoutSeconds = std::max(1, account.connectTimeoutSeconds);
  account.readTimeoutSeconds = std::max(1, account.readTimeoutSeconds);

  std::shared_ptr<Mailbox> m(new Mailbox());
  m->address_ = address;
  m->impl_ = std::make_unique<Impl>();
  m->impl_->account = account;
  // The pool's callback holds this plain pointer and not the mailbox itself, so Impl must exist
  // for as long as the pool can open connections.
  Impl* impl = m->impl_.get();
  m->pool_ = std::make_unique<ConnectionPool>([impl](Status& s) { return impl->Open(s); }, account.maxConnections,
                                              account.maxThrottleWaitSeconds);

  Namespaces ns;
  char delimiter = '/';
  Status s = m->pool_->Run(
      [&](Connection& c) {
        Status r = c.GetNamespaces(ns);
        if (!r.ok()) return r;
        std::vector<ListEntry> root;
        // LIST with an empty name asks for no folder; it returns the hierarchy delimiter. That
        // serves when the server names no personal namespace, and "/" remains when this answer has
        // none either.
        r = c.List("", "", root);
        if (r.ok() && !root.empty() && root[0].delimiter) delimiter = root[0].delimiter;
        return r;
      },
      true);
  if (!s.ok()) {
    error = ErrorText(s);
    return nullptr;
  }
  StoreInfo primary;
  primary.kind = StoreKind::Primary;
  primary.displayName = address;
  // The first personal namespace is the user's own folder tree. Its prefix may be empty, which is
  // normal for a primary store, while the other stores exist only if they have one.
  primary.delimiter = ns.personal.empty() ? delimiter : ns.personal[0].delimiter;
  primary.prefix = ns.personal.empty() ? std::string() : ns.personal[0].prefix;
  m->stores_.push_back(primary);

  StoreInfo archive;
  archive.kind = StoreKind::Archive;
  archive.delimiter = primary.delimiter;
  archive.prefix = account.archivePrefix;
  // A prefix from the profile wins and skips the loop. Otherwise the first further personal
  // namespace with a prefix is taken as the archive, counting from 1 since entry 0 is the primary
  // store.
  for (size_t i = 1; archive.prefix.empty() && i < ns.personal.size(); ++i) {
    if (!ns.personal[i].prefix.empty()) {
      archive.prefix = ns.personal[i].prefix;
      archive.delimiter = ns.personal[i].delimiter;
    }
  }
  if (!archive.prefix.empty()) {
    archive.displayName = "Archive Mailbox - " + address;
    m->stores_.push_back(archive);
  }

  StoreInfo pub;
  pub.kind = StoreKind::PublicFolders;
  pub.delimiter = primary.delimiter;
  pub.prefix = account.publicPrefix;
  // Only the first shared namespace becomes a store. With a prefix from the profile the delimiter
  // stays that of the primary store.
  if (pub.prefix.empty() && !ns.shared.empty()) {
    pub.prefix = ns.shared[0].prefix;
    pub.delimiter = ns.shared[0].delimiter;
  }
  if (!pub.prefix.empty()) {
    pub.displayName = "Public Folders - " + address;
    m->stores_.push_back(pub);
  }
  // Done last, when the list of stores is complete. The id holds just the kind and the address, so
  // it does not change when a prefix does.
  for (StoreInfo& store : m->stores_) {
    EntryId id;
    id.type = EntryType::Store;
    id.store = store.kind;
    id.mailbox = address;
    store.entryId = EncodeEntryId(id);
  }
  // Namespaces of other users are not stores of this mailbox: keep them out of its folder list.
  m->otherPrefixes_.clear();
  for (auto& e : ns.otherUsers)
    if (!e.prefix.empty()) m->otherPrefixes_.push_back(e.prefix);
  return m;
}

// Lists a store as a tree laid out flat: each parent comes before its children, and parents that
// the server left out are added. It works in three passes: take in the entries, fill the gaps,
// then walk the tree.
bool Mailbox::ListFolders(StoreKind storeKind, std::vector<FolderInfo>& folders, std::string& error) {
  folders.clear();
  error.clear();
  const StoreInfo* store = FindStore(storeKind);
  if (!store) {
    error = ErrorText(Status::Fail(Failure::NotFound, "this mailbox has no such store"));
    return false;
  }
  std::vector<ListEntry> entries;
  // The primary store is asked for everything, even when it has a prefix of its own, since INBOX
  // lies outside such a prefix. What belongs to other stores is taken out below.
  std::string pattern = storeKind == StoreKind::Primary ? "*" : store->prefix + "*";
  Status s = pool_->Run([&](Connection& c) { return c.List("", pattern, entries); }, true);
  if (!s.ok()) {
    error = ErrorText(s);
    return false;
  }
  std::vector<std::string> excluded = otherPrefixes_;
  if (storeKind == StoreKind::Primary) {
    for (const StoreInfo& other : stores_)
      if (other.kind != StoreKind::Primary) excluded.push_back(other.prefix);
  }
  auto isExcluded = [&](const std::string& name, char delimiter) {
    for (const std::string& prefix : excluded) {
      if (prefix.empty()) continue;
      // The second test catches the folder that is the prefix itself: with prefix "Public/" the
      // name "Public" plus "/" is equal to it, though it does not start with it.
      if (StartsWith(name, prefix) || name + std::string(1, delimiter) == prefix) return true;
    }
    return false;
  };
  std::map<std::string, FolderInfo> byName;
  std::vector<std::string> order;
  for (const ListEntry& e : entries) {
    // A server may give no delimiter for a single entry. The store's own then serves for splitting
    // the name.
    char delimiter = e.delimiter ? e.delimiter : store->delimiter;
    if (isExcluded(e.name, delimiter)) continue;
    if (storeKind != StoreKind::Primary && !StartsWith(e.name, store->prefix)) continue;  // the prefix itself
    // A name listed twice counts once, with the attributes of its first entry. A second entry in
    // order would show the folder twice in the result.
    if (byName.count(e.name)) continue;
    FolderInfo f;
    f.name = e.name;
    f.delimiter = delimiter;
    f.store = storeKind;
    f.displayName = Lower(e.name) == "inbox" ? "Inbox" : DisplayNameOf(e.name, delimiter);
    f.parent = ParentOf(e.name, delimiter);
    // Cuts the tree at the store's root. For "Public/A" with prefix "Public/" (7 characters) the
    // parent is "Public" (6), which is outside the store, so the folder becomes a top-level one.
    if (storeKind != StoreKind::Primary && f.parent.size() < store->prefix.size()) f.parent.clear();
    f.selectable = !HasAttribute(e, "Noselect") && !HasAttribute(e, "NonExistent");
    f.hasChildren = HasAttribute(e, "HasChildren");
    f.specialUse = SpecialUseOf(e);
    // The name is a guess and is used only where the server gives no special use: a folder marked
    // as Archive stays a mail folder even if it is called "Journal".
    f.containerClass = f.specialUse == SpecialUse::None ? ClassFromName(f.displayName) : kClassNote;
    {
      std::lock_guard<std::mutex> guard(impl_->lock);
      // A class that CreateFolder recorded outranks the guess from the name. It is kept in memory
      // only, so it holds for this Mailbox object and not for the next one.
      auto cls = impl_->classes.find(f.name);
      if (cls != impl_->classes.end()) f.containerClass = cls->second;
    }
    EntryId id;
    id.type = EntryType::Folder;
    id.store = storeKind;
    id.mailbox = address_;
    id.folder = f.name;
    f.entryId = EncodeEntryId(id);
    order.push_back(f.name);
    byName[f.name] = std::move(f);
  }
  // Parents the server did not list (a hierarchy without the folder itself) stand in as folders
  // that hold only folders, so that every folder has its parent in the list.
  for (size_t i = 0; i < order.size(); ++i) {
    FolderInfo& f = byName[order[i]];
    // The loop runs over a list that grows: an added parent goes to the end and gets its own
    // parent checked in turn. From "A/B/C" alone come "A/B" and then "A". The reference f survives
    // the insertions because std::map does not move its elements.
    std::string parent = f.parent;
    if (parent.empty() || byName.count(parent)) continue;
    FolderInfo p;
    p.name = parent;
    p.delimiter = f.delimiter;
    p.store = storeKind;
    p.displayName = DisplayNameOf(parent, f.delimiter);
    p.parent = ParentOf(parent, f.delimiter);
    if (storeKind != StoreKind::Primary && p.parent.size() < store->prefix.size()) p.parent.clear();
    // Not listed by the server, so it cannot be opened; it only holds the place in the hierarchy.
    p.selectable = false;
    p.hasChildren = true;
    EntryId id;
    id.type = EntryType::Folder;
    id.store = storeKind;
    id.mailbox = address_;
    id.folder = parent;
    p.entryId = EncodeEntryId(id);
    order.push_back(parent);
    byName[parent] = std::move(p);
  }
  // Parents before children; siblings in the server's order, INBOX first.
  std::map<std::string, std::vector<std::string>> children;
  // Grouped by parent name, with the top-level folders under the empty name. Every other parent is
  // in byName after the pass above, so the walk from the top reaches all folders.
  for (const std::string& name : order) children[byName[name].parent].push_back(name);
  for (auto& [parent, list] : children) {
    std::stable_partition(list.begin(), list.end(), [](const std::string& n) { return Lower(n) == "inbox"; });
  }
  // Depth first with an explicit stack. Siblings are pushed in reverse because the last one pushed
  // comes off first; pushing them forwards would turn the server's order around.
  std::vector<std::string> stack;
  auto top = children[""];
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    std::string name = stack.back();
    stack.pop_back();
    FolderInfo& f = byName[name];
    // Children that were really found count even if the server did not send the attribute for
    // them.
    if (!children[name].empty()) f.hasChildren = true;
    folders.push_back(f);
    auto& kids = children[name];
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return true;
}

// Trusts the server's special use first and falls back on common names. All and Flagged have no
// names in the table, so without the attribute they end in the NotFound error.
bool Mailbox::DefaultFolder(SpecialUse use, FolderInfo& folder, std::string& error) {
  std::vector<FolderInfo> folders;
  if (!ListFolders(StoreKind::Primary, folders, error)) return false;
  for (const FolderInfo& f : folders) {
    if (f.specialUse == use) {
      folder = f;
      return true;
    }
  }
  static const std::map<SpecialUse, std::vector<std::string>> kNames = {
      {SpecialUse::Drafts, {"drafts"}},
      {SpecialUse::Sent, {"sent items", "sent", "sent messages"}},
      {SpecialUse::Trash, {"deleted items", "trash", "deleted messages"}},
      {SpecialUse::Junk, {"junk email", "junk", "spam"}},
      {SpecialUse::Archive, {"archive"}}};
  auto names = kNames.find(use);
  if (names != kNames.end()) {
    // The names go in the outer loop so that their order decides, not the folders' order: with
    // both "Sent" and "Sent Items" present, "Sent Items" is taken even if it is listed later. Only
    // top-level folders count.
    for (const std::string& wanted : names->second)
      for (const FolderInfo& f : folders)
        if (f.parent.empty() && Lower(f.displayName) == wanted) {
          folder = f;
          return true;
        }
  }
  error = ErrorText(Status::Fail(Failure::NotFound, "the mailbox has no such default folder"));
  return false;
}

bool Mailbox::GetFolderCounts(const std::string& folder, FolderCounts& counts, std::string& error) {
  error.clear();
  Status s = pool_->Run([&](Connection& c) { return c.GetStatus(folder, counts); }, true);
  if (!s.ok()) error = ErrorText(s);
  return s.ok();
}

bool Mailbox::CheckCanAddItems(const std::string& folder, std::string& error) {
  error.clear();
  // An empty folder name means the inbox here, both for the question and for the error text.
  const std::string name = folder.empty() ? std::string("INBOX") : folder;
  std::string rights;
  Status s = pool_->Run([&](Connection& c) { return c.MyRights(name, rights); }, true);
  // In IMAP access rights the letter "i" is the right to insert. Rights "lrswi" pass, "lrs" gives
  // Denied. If the rights could not be read, that failure is reported instead.
  if (s.ok() && rights.find('i') == std::string::npos) {
    s = Status::Fail(Failure::Denied, "the server gives " + impl_->account.user + " no right to add items to " + name + " of " +
                                          address_ + " (rights \"" + rights + "\")");
  }
  if (!s.ok()) error = ErrorText(s);
  return s.ok();
}

// An id says only which folder was meant. The current listing decides whether the folder still
// exists and supplies its details, so a folder renamed on the server is not found by its old id.
bool Mailbox::OpenFolderByEntryId(const std::string& entryId, FolderInfo& folder, std::string& error) {
  EntryId id;
  if (!DecodeEntryId(entryId, id, error)) {
    error = ErrorText(Status::Fail(Failure::NotFound, error));
    return false;
  }
  // The store check comes before the listing because the id may name an archive or public store
  // that this account does not have now.
  if (id.type != EntryType::Folder || id.mailbox != address_ || !FindStore(id.store)) {
    error = ErrorText(Status::Fail(Failure::NotFound, id.type != EntryType::Folder ? "the entry id is not a folder's"
                                                                                    : "the entry id is of another mailbox"));
    return false;
  }
  std::vector<FolderInfo> folders;
  if (!ListFolders(id.store, folders, error)) return false;
  for (const FolderInfo& f : folders) {
    if (f.name == id.folder) {
      folder = f;
      return true;
    }
  }
  error = ErrorText(Status::Fail(Failure::NotFound, "the folder " + id.folder + " is no longer there"));
  return false;
}

// Succeeds also when the folder exists already, and returns it as the server lists it. The name in
// created can differ from the plain joining of parent and name, because special characters are
// kept in another form.
bool Mailbox::CreateFolder(StoreKind storeKind, const std::string& parent, const std::string& name,
                           const std::string& containerClass, FolderInfo& created, std::string& error) {
  error.clear();
  const StoreInfo* store = FindStore(storeKind);
  if (!store) {
    error = ErrorText(Status::Fail(Failure::NotFound, "this mailbox has no such store"));
    return false;
  }
  std::string level;
  // Turns the wanted name into the form kept on the server. This fails for a name that cannot be
  // one level, such as one holding the delimiter, which would create a nested folder.
  if (name.empty() || !FolderLevelOfName(name, store->delimiter, level)) {
    error = ErrorText(Status::Fail(Failure::Config, "a folder name must not be empty or hold \"" +
                                                        std::string(1, store->delimiter) + "\""));
    return false;
  }
  // An empty parent means the root of the store, and the prefix then already ends where the new
  // level begins. A given parent is a full name and needs the delimiter in between.
  auto nameOf = [&](const std::string& kept) { return parent.empty() ? store->prefix + kept : parent + store->delimiter + kept; };
  std::string full = nameOf(level);
  auto create = [&](Connection& c, const std::string& folder) {
    Status r = c.Create(folder);
    // One that exists (made by someone else, or by our first try before a connection was lost)
    // is what was asked for.
    if (r.failure == Failure::Refused || r.failure == Failure::Cannot || r.failure == Failure::Denied) {
      std::vector<ListEntry> entries;
      // Asking for exactly this name tells an existing folder from a real refusal. An entry marked
      // NonExistent does not count, since it only shows that something lies below that name.
      if (c.List("", folder, entries).ok() && !entries.empty() && !HasAttribute(entries[0], "NonExistent")) return Status::Ok();
    }
    return r;
  };
  Status s = pool_->Run([&](Connection& c) { return create(c, full); }, true);
  // A server that refuses a character of the name (a "." on Dovecot's Maildir++ layout, whose
  // delimiter is "/") takes it as its look-alike, and the name reads back as it was given.
  std::string alike;
  if ((s.failure == Failure::Refused || s.failure == Failure::Cannot) && FolderLevelWithLookAlikes(level, alike)) {
    const std::string other = nameOf(alike);
    // If this attempt fails as well, its status is dropped and the first refusal is reported,
    // which is about the name the caller gave.
    const Status second = pool_->Run([&](Connection& c) { return create(c, other); }, true);
    if (second.ok()) {
      // From here on the look-alike name is the folder's real one: the class is recorded under it
      // and the listing is searched for it.
      full = other;
      s = second;
    }
  }
  if (!s.ok()) {
    error = ErrorText(s);
    return false;
  }
  // Must come before ListFolders, which reads this map: the folder returned then already carries
  // the class.
  if (!containerClass.empty()) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->classes[full] = containerClass;
  }
  std::vector<FolderInfo> folders;
  if (!ListFolders(storeKind, folders, error)) return false;
  for (const FolderInfo& f : folders) {
    if (f.name == full) {
      created = f;
      return true;
    }
  }
  error = ErrorText(Status::Fail(Failure::NotFound, "the new folder " + full + " is not listed by the server"));
  return false;
}

bool Mailbox::ListItems(const std::string& folder, FolderItems& items, std::string& error) {
  error.clear();
  // Cleared as a whole, so a failed call does not leave the items or the UIDVALIDITY of an earlier
  // folder behind.
  items = {};
  items.folder = folder;
  Status s = pool_->Run(
      [&](Connection& c) {
        // The folder is opened and listed on the same connection within one run, so the
        // UIDVALIDITY belongs to the UIDs that follow.
        uint32_t exists = 0;
        Status r = c.Examine(folder, true, items.uidValidity, exists);
        if (!r.ok()) return r;
        return c.ListItems(items.items);
      },
      true);
  if (!s.ok()) error = ErrorText(s);
  return s.ok();
}

// Shared core of the raw and the converted fetch. It passes on each message as it arrives, in the
// server's order and without those the server no longer has; callers that need the asked order
// call PutInOrder afterwards.
bool Mailbox::FetchEach(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                        const std::function<void()>& restart, const std::function<void(RawItem&&)>& each,
                        std::string& error) {
  error.clear();
  uint64_t count = 0;
  Status status = pool_->Run(
      [&](Connection& c) {
        // Everything gathered is reset at the start of each run. If the work is done again after a
        // lost connection, what the first run delivered is thrown away and not kept twice.
        count = 0;
        restart();
        uint32_t validity = 0, exists = 0;
        Status r = c.Examine(folder, false, validity, exists);
        if (!r.ok()) return r;
        // A UID means something only together with its UIDVALIDITY. After a change the same number
        // can be a different message, so the fetch stops before reading anything.
        if (validity != uidValidity) {
          return Status::Fail(Failure::NotFound, "the folder " + folder + " was made anew on the server (UIDVALIDITY " +
                                                     std::to_string(uidValidity) + " is now " + std::to_string(validity) +
                                                     "): its old item ids are void");
        }
        return c.Fetch(uids, [&](Fetched&& f) {
          ++count;
          each(RawItem{std::move(f.summary), std::move(f.bytes)});
        });
      },
      true);
  if (!status.ok()) {
    error = ErrorText(status);
    return false;
  }
  // Counted only after full success, so messages of a broken run are not added to the total.
  messagesFetched_ += count;
  return true;
}

namespace {

// What came, put in the order asked for; what the server no longer has is left out.
template <typename T, typename UidOf>
void PutInOrder(const std::vector<uint32_t>& uids, std::vector<T>& got, UidOf uidOf) {
  // Asked for 9, 4, 7 and given 4, 9, the result is 9, 4. The map points into got, which therefore
  // must not change until the ordered list is complete.
  std::map<uint32_t, T*> byUid;
  for (T& t : got) byUid[uidOf(t)] = &t;
  std::vector<T> ordered;
  ordered.reserve(uids.size());
  for (uint32_t uid : uids) {
    auto found = byUid.find(uid);
    if (found != byUid.end()) ordered.push_back(std::move(*found->second));
  }
  got = std::move(ordered);
}

}  // namespace

bool Mailbox::FetchRawItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                            std::vector<RawItem>& fetched, std::string& error) {
  // The first callback empties the list whenever the fetch starts over. On failure the list is
  // emptied too, so the caller sees all that could be had or nothing.
  if (!FetchEach(folder, uidValidity, uids, [&] { fetched.clear(); },
                 [&](RawItem&& raw) { fetched.push_back(std::move(raw)); }, error)) {
    fetched.clear();
    return false;
  }
  PutInOrder(uids, fetched, [](const RawItem& raw) { return raw.summary.uid; });
  return true;
}

bool Mailbox::FetchItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                         std::vector<Item>& items, std::string& error) {
  if (!FetchEach(folder, uidValidity, uids, [&] { items.clear(); },
                 [&](RawItem&& raw) {
                   // Converted in place in the list as each message arrives, so the raw bytes of a
                   // message can go before the next one is handled.
                   items.emplace_back();
                   ConvertRawItem(folder, uidValidity, std::move(raw), items.back());
                 },
                 error)) {
    items.clear();
    return false;
  }
  PutInOrder(uids, items, [](const Item& item) { return item.uid; });
  return true;
}

std::string Mailbox::ItemEntryId(const std::string& folder, uint32_t uidValidity, uint32_t uid) const {
  return EncodeEntryId(ItemIdOf(folder, uidValidity, uid));
}

EntryId Mailbox::ItemIdOf(const std::string& folder, uint32_t uidValidity, uint32_t uid) const {
  EntryId id;
  id.type = EntryType::Item;
  // Derived from the folder's name, so callers do not have to know the store. OpenItemByEntryId
  // later tests whether that store exists.
  id.store = impl_->StoreOf(folder, stores_);
  id.mailbox = address_;
  id.folder = folder;
  id.uidValidity = uidValidity;
  id.uid = uid;
  return id;
}

// Builds the item from the message text and the server's summary. The reader's properties come
// first, then those known from the server are written over them: ids, size, times and flags. A
// message that cannot be read still gives an item, marked as damaged, so one bad message does not
// stop a whole folder.
void Mailbox::ConvertRawItem(const std::string& folder, uint32_t uidValidity, RawItem&& raw, Item& item) const {
  item = Item();
  item.folder = folder;
  item.uidValidity = uidValidity;
  item.uid = raw.summary.uid;
  item.summary = std::move(raw.summary);
  const EntryId id = ItemIdOf(folder, uidValidity, item.uid);
  item.entryId = EncodeEntryId(id);

  mime::MimeReadOptions options;
  options.deliveryTime = item.summary.internalDate;
  options.read = HasFlag(item.summary.flags, "\\Seen");
  mime::MimeReadReport report;
  std::string convertError;
  if (!mime::MimeToMessage(raw.bytes.view(), options, item.message, &report, convertError)) {
    // Nothing to read (an empty message), or more than one message may cost the reader: an item
    // of its own all the same, which keeps the bytes it was not given as properties.
    item.damaged = true;
    item.problems.push_back(convertError);
    item.message.data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
    item.message.data.props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(options.read ? mapi::MSGFLAG_READ : 0);
    // Lets the content survive although no properties came of it. An empty message has nothing to
    // keep.
    if (!raw.bytes.empty()) mime::KeepRawBytes(raw.bytes.view(), item.message);
  } else {
    item.damaged = report.damaged;
    item.problems = std::move(report.problems);
  }
  // Released early, since a large message would otherwise be held both as raw text and as
  // properties until the caller lets go of raw.
  raw.bytes.clear();
  mapi::PropertyMap& props = item.message.data.props;
  props[mapi::PidTagEntryId] = mapi::PropValue::Binary(ToBytes(item.entryId));
  EntryId parent = id;
  parent.type = EntryType::Folder;
  props[mapi::PidTagParentEntryId] = mapi::PropValue::Binary(ToBytes(EncodeEntryId(parent)));
  // The property is a signed 32-bit number. A size of 3000000000 is stored as 2147483647, where a
  // plain cast would make it negative.
  props[mapi::PidTagMessageSize] = mapi::PropValue::Long(int32_t(std::min<uint32_t>(item.summary.size, 0x7FFFFFFF)));
  // A date of 0 means the server gave none, and no time is then made up. The delivery time is set
  // only if the message did not yield one itself.
  if (item.summary.internalDate) {
    props[mapi::PidTagCreationTime] = mapi::PropValue::SysTime(item.summary.internalDate);
    props[mapi::PidTagLastModificationTime] = mapi::PropValue::SysTime(item.summary.internalDate);
    if (!mapi::FindProp(props, mapi::PidTagMessageDeliveryTime))
      props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(item.summary.internalDate);
  }
  int32_t flags = mapi::GetLong(props, mapi::PidTagMessageFlags);
  // The server's \Seen decides in both directions: the bit is set or taken away, whatever the
  // reader put there. The other bits stay.
  flags = options.read ? (flags | mapi::MSGFLAG_READ) : (flags & ~mapi::MSGFLAG_READ);
  if (HasFlag(item.summary.flags, "\\Draft")) flags |= mapi::MSGFLAG_UNSENT;
  props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(flags);
  // Set only when the server's flag is there; without it the property stays as the reader left it.
  // The same holds for the answered state below.
  if (HasFlag(item.summary.flags, "\\Flagged")) props[mapi::PidTagFlagStatus] = mapi::PropValue::Long(2);
  if (HasFlag(item.summary.flags, "\\Answered")) props[mapi::PidTagLastVerbExecuted] = mapi::PropValue::Long(102);
}

// Works together with IsHeaderItemProperty: ConvertHeaderItem erases every property that function
// does not name, so a field added here shows only if its property is listed there too.
const std::vector<std::string> kHeaderItemFields = {
    "Subject", "From", "Sender", "Date", "Message-ID", "Importance", "Priority", "X-Priority", "X-MSMail-Priority",
    "Sensitivity", mime::kRidadoIdField};

namespace {

// Listing rows per exchange: a folder of many thousands is read in steps of bounded answers.
constexpr size_t kHeaderBatch = 500;

// What a listing row gives (by property id): what the reader makes of kHeaderItemFields, what
// ConvertRawItem adds from the summary, and what the structure tells.
bool IsHeaderItemProperty(uint16_t id) {
  static const uint16_t kIds[] = {
      mapi::TagId(mapi::PidTagSubject), mapi::TagId(mapi::PidTagSubjectPrefix), mapi::TagId(mapi::PidTagNormalizedSubject),
      mapi::TagId(mapi::PidTagConversationTopic), mapi::TagId(mapi::PidTagClientSubmitTime),
      mapi::TagId(mapi::PidTagMessageDeliveryTime), mapi::TagId(mapi::PidTagCreationTime),
      mapi::TagId(mapi::PidTagLastModificationTime), mapi::TagId(mapi::PidTagMessageSize),
      mapi::TagId(mapi::PidTagMessageFlags), mapi::TagId(mapi::PidTagEntryId), mapi::TagId(mapi::PidTagParentEntryId),
      mapi::TagId(mapi::PidTagMessageClass), mapi::TagId(mapi::PidTagHasAttachments),
      mapi::TagId(mapi::PidTagInternetMessageId), mapi::TagId(mapi::PidTagImportance), mapi::TagId(mapi::PidTagPriority),
      mapi::TagId(mapi::PidTagSensitivity), mapi::TagId(mapi::PidTagSentRepresentingName),
      mapi::TagId(mapi::PidTagSentRepresentingEmailAddress), mapi::TagId(mapi::PidTagSentRepresentingAddressType),
      mapi::TagId(mapi::PidTagSentRepresentingSmtpAddress), mapi::TagId(mapi::PidTagSentRepresentingEntryId),
      mapi::TagId(mapi::PidTagSentRepresentingSearchKey), mapi::TagId(mapi::PidTagSenderName),
      mapi::TagId(mapi::PidTagSenderEmailAddress), mapi::TagId(mapi::PidTagSenderAddressType),
      mapi::TagId(mapi::PidTagSenderSmtpAddress), mapi::TagId(mapi::PidTagSenderEntryId),
      mapi::TagId(mapi::PidTagSenderSearchKey), mapi::TagId(mapi::PidTagFlagStatus),
      mapi::TagId(mapi::PidTagLastVerbExecuted),
      // No message of a mail server has these: the server keeps no rights per item.
      mapi::TagId(mapi::PidTagAccess), mapi::TagId(mapi::PidTagAccessLevel)};
  for (uint16_t known : kIds) {
    if (known == id) return true;
  }
  return false;
}

}  // namespace

// Only the id part of the tag counts, not its type, so the text variants of one property give the
// same answer. A caller can use this to tell whether a header row is enough or the full item is
// needed.
bool Mailbox::HeaderItemHolds(uint32_t tag) { return IsHeaderItemProperty(mapi::TagId(tag)); }
// The only named property a row keeps is the RidadoID stamp, which FindStoredCopy relies on.
bool Mailbox::HeaderItemHolds(const mapi::PropertyName& name) { return name == mime::RidadoIdPropertyName(); }

// Reads rows for the listing without fetching bodies, apart from the calendar part of a meeting
// message. On failure rows still holds the batches finished before, because each one is added only
// when complete.
bool Mailbox::FetchItemHeaders(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                               std::vector<HeaderItem>& rows, std::string& error) {
  error.clear();
  rows.clear();
  rows.reserve(uids.size());
  for (size_t start = 0; start < uids.size(); start += kHeaderBatch) {
    // For 1200 UIDs this makes parts of 500, 500 and 200. The min keeps the last part from running
    // past the end.
    const std::vector<uint32_t> part(uids.begin() + long(start), uids.begin() + long(std::min(uids.size(), start + kHeaderBatch)));
    std::vector<HeaderItem> got;
    Status status = pool_->Run(
        [&](Connection& c) {
          // The batch has its own list and begins empty in each run, so a repeated run cannot
          // double its rows or touch those of earlier batches.
          got.clear();
          uint32_t validity = 0, exists = 0;
          // Every batch opens the folder again, perhaps on another connection, so the UIDVALIDITY
          // is checked for each one and not just for the first.
          Status r = c.Examine(folder, false, validity, exists);
          if (!r.ok()) return r;
          if (validity != uidValidity) {
            return Status::Fail(Failure::NotFound, "the folder " + folder + " was made anew on the server (UIDVALIDITY " +
                                                       std::to_string(uidValidity) + " is now " + std::to_string(validity) +
                                                       "): its old item ids are void");
          }
          std::vector<HeaderFetched> fetched;
          r = c.FetchHeaders(part, kHeaderItemFields, fetched);
          if (!r.ok()) return r;
          for (HeaderFetched& f : fetched) {
            HeaderItem row;
            row.summary = std::move(f.summary);
            row.headers = std::move(f.headers);
            row.structureKnown = f.hasStructure;
            if (f.hasStructure) {
              const mime::OutlineFacts facts = mime::ReadOutline(f.structure);
              row.hasAttachments = facts.hasAttachments;
              row.messageClass = facts.messageClass;
              if (facts.calendar) {
                // A reply's answer is in its calendar: that part alone is read.
                std::string content;
                // The class from the structure alone cannot tell an acceptance from a refusal. A
                // failure here fails the whole batch, so no row goes out with a class that is only
                // half known.
                r = c.FetchSection(row.summary.uid, facts.calendar->section, content);
                if (!r.ok()) return r;
                row.messageClass = mime::MeetingClassOfContent(*facts.calendar, content);
              }
            }
            got.push_back(std::move(row));
          }
          return Status::Ok();
        },
        true);
    if (!status.ok()) {
      error = ErrorText(status);
      return false;
    }
    // In the order asked for; what the server no longer has is left out.
    std::map<uint32_t, HeaderItem*> byUid;
    for (HeaderItem& row : got) byUid[row.summary.uid] = &row;
    for (uint32_t uid : part) {
      auto found = byUid.find(uid);
      if (found != byUid.end()) rows.push_back(std::move(*found->second));
    }
  }
  return true;
}

// Runs the header fields through the same conversion as a full message, then removes what such a
// bodiless message cannot truly tell. A blank line is added where it is missing, because it marks
// the end of the header.
void Mailbox::ConvertHeaderItem(const std::string& folder, uint32_t uidValidity, HeaderItem&& row, Item& item) const {
  RawItem raw;
  raw.summary = std::move(row.summary);
  // The fields alone, as a message without content: the reader gives what they map to.
  if (row.headers.empty() || row.headers.find("\r\n\r\n") == std::string::npos) row.headers += "\r\n";
  raw.bytes = RawBytes(std::move(row.headers));
  ConvertRawItem(folder, uidValidity, std::move(raw), item);
  mapi::MessageData& data = item.message.data;
  // What the reader made of a message without content (a body, the raw bytes kept for a Date it
  // missed) is not the item's: the structure says what it holds.
  data.attachments.clear();
  // Must come before the next loop, which keeps a named property only if its name is still in this
  // table.
  for (auto name = item.message.names.begin(); name != item.message.names.end();) {
    name = HeaderItemHolds(name->second) ? std::next(name) : item.message.names.erase(name);
  }
  for (auto prop = data.props.begin(); prop != data.props.end();) {
    const uint16_t id = mapi::TagId(prop->first);
    // Ids from kFirstNamedPropId up are given out per message and mean nothing without the name
    // table, so they are judged by name; the ids below are fixed and judged by the list.
    const bool kept = id >= mapi::kFirstNamedPropId ? item.message.names.count(id) != 0 : IsHeaderItemProperty(id);
    prop = kept ? std::next(prop) : data.props.erase(prop);
  }
  if (row.structureKnown) {
    // Replaces the class the reader gave, which was a verdict on a message without content.
    // Without a structure the class is removed, so that a caller sees it as unknown and not as
    // plain mail.
    data.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(row.messageClass);
    data.props[mapi::PidTagHasAttachments] = mapi::PropValue::Boolean(row.hasAttachments);
  } else {
    data.props.erase(mapi::PidTagMessageClass);
  }
  // The reader saw no attachments in the bare header, so its bit says nothing. It is cleared and
  // set again from the row.
  int32_t flags = mapi::GetLong(data.props, mapi::PidTagMessageFlags) & ~mapi::MSGFLAG_HASATTACH;
  if (row.hasAttachments) flags |= mapi::MSGFLAG_HASATTACH;
  data.props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(flags);
  // Damage found here would only describe the missing body, not the message on the server.
  item.damaged = false;
  item.problems.clear();
}

// Hands the items to sink one by one on the calling thread, in the order of uids. When it returns
// false, sink may already have had the items of earlier batches.
bool Mailbox::ReadItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                        const std::function<void(Item&&)>& sink, std::string& error) {
  error.clear();
  struct Batch {
    std::vector<RawItem> fetched;
    std::string error;
    bool ok = false;
  };
  // Captures folder and uids by reference. That holds because a future from std::async waits for
  // its thread when destroyed, so no fetch outlives this call, even when sink throws.
  auto fetch = [this, &folder, uidValidity, &uids](size_t start) {
    auto b = std::make_unique<Batch>();
    const std::vector<uint32_t> part(uids.begin() + long(start),
                                     uids.begin() + long(std::min(uids.size(), start + kBatchMessages)));
    b->ok = FetchRawItems(folder, uidValidity, part, b->fetched, b->error);
    return b;
  };
  // The next batch is fetched (on whatever pooled connection is free) while this one is converted:
  // the server's sending and our conversion overlap even on a single connection.
  auto launch = [&fetch](size_t start) {
    try {
      return std::async(std::launch::async, fetch, start);
    } catch (const std::system_error&) {  // no thread to be had: fetched when it is wanted
      // The deferred form runs inside next.get() on this thread: slower, with the same result.
      return std::async(std::launch::deferred, fetch, start);
    }
  };
  std::future<std::unique_ptr<Batch>> next;
  if (!uids.empty()) next = launch(0);
  for (size_t start = 0; start < uids.size(); start += kBatchMessages) {
    // For 150 UIDs the batches start at 0, 64 and 128, the last with 22. Each get has its launch:
    // the first before the loop, the later ones below under the same condition that lets the loop
    // go on.
    std::unique_ptr<Batch> current = next.get();
    if (!current->ok) {
      error = current->error;
      return false;
    }
    // Launched before the conversion starts, which is what makes the two overlap, and only one
    // batch ahead.
    if (start + kBatchMessages < uids.size()) next = launch(start + kBatchMessages);
    for (RawItem& raw : current->fetched) {
      Item item;
      ConvertRawItem(folder, uidValidity, std::move(raw), item);
      sink(std::move(item));
    }
  }
  return true;
}

bool Mailbox::ReadItem(const std::string& folder, uint32_t uidValidity, uint32_t uid, Item& item, std::string& error) {
  bool found = false;
  if (!ReadItems(folder, uidValidity, {uid}, [&](Item&& i) {
        item = std::move(i);
        found = true;
      }, error))
    return false;
  // A fetch leaves out vanished messages without failing, so success with no item means that the
  // message is gone.
  if (!found) {
    error = ErrorText(Status::Fail(Failure::NotFound, "the item " + std::to_string(uid) + " is no longer in folder " + folder));
    return false;
  }
  return true;
}

bool Mailbox::OpenItemByEntryId(const std::string& entryId, Item& item, std::string& error) {
  EntryId id;
  if (!DecodeEntryId(entryId, id, error)) {
    error = ErrorText(Status::Fail(Failure::NotFound, error));
    return false;
  }
  if (id.type != EntryType::Item || id.mailbox != address_ || !FindStore(id.store)) {
    error = ErrorText(Status::Fail(Failure::NotFound, id.type != EntryType::Item ? "the entry id is not an item's"
                                                                                  : "the entry id is of another mailbox"));
    return false;
  }
  // The UIDVALIDITY from the id goes along, so an id made before the folder was replaced fails and
  // does not open a different message.
  return ReadItem(id.folder, id.uidValidity, id.uid, item, error);
}

namespace {

std::string TrimText(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Makes "<a@b>" and " a@b " comparable: "a@b" in the first case by removing the brackets, in the
// second by trimming alone. A single bracket on one side stays. The size test also keeps front and
// back off an empty string.
std::string WithoutBrackets(std::string id) {
  id = TrimText(id);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// The id of a named property differs from message to message, so the stamp is looked up by name
// and then read by the id found. Empty when there is none.
std::string StampOf(const mapi::ItemMessage& message) {
  const mapi::PropertyName wanted = mime::RidadoIdPropertyName();
  for (const auto& [id, name] : message.names) {
    if (name == wanted) return TrimText(mapi::GetText(message.data.props, id));
  }
  return std::string();
}

// What a stored copy of a message is known by on the server: its RidadoID stamp, else its message
// id. A message with neither cannot be told from others.
struct StoredIdentity {
  std::string field;
  std::string value;
  bool stamp = false;
};

StoredIdentity IdentityOfMessage(const mapi::ItemMessage& message) {
  StoredIdentity identity;
  // The stamp comes first, and the message id is only the fallback. If both are missing the value
  // stays empty, and AppendItem then neither searches nor repeats the append.
  identity.value = StampOf(message);
  if (!identity.value.empty()) {
    identity.field = mime::kRidadoIdField;
    identity.stamp = true;
    return identity;
  }
  identity.value = WithoutBrackets(mapi::GetText(message.data.props, mapi::TagId(mapi::PidTagInternetMessageId)));
  if (!identity.value.empty()) identity.field = "Message-ID";
  return identity;
}

// Whether the folder holds a message of that identity: the server's header search names the
// candidates (it matches parts of a field, without regard to case), their listing rows decide by
// the exact identity. False when the server could not be asked.
bool FindStoredCopy(Mailbox& mailbox, const std::string& folder, const StoredIdentity& identity, bool& found,
                    uint32_t& uidValidity, uint32_t& uid, std::string& error) {
  // The return value says whether the question was answered, found says what the answer is. uid is
  // set only with found.
  found = false;
  std::vector<uint32_t> uids;
  Status s = mailbox.pool().Run(
      [&](Connection& c) { return c.SearchHeader(folder, identity.field, identity.value, uidValidity, uids); }, true);
  if (!s.ok()) {
    error = ErrorText(s);
    return false;
  }
  if (uids.empty()) return true;
  std::vector<HeaderItem> rows;
  // Passes on the UIDVALIDITY from the search, so a folder replaced between the two steps gives an
  // error and not a false match.
  if (!mailbox.FetchItemHeaders(folder, uidValidity, uids, rows, error)) return false;
  for (HeaderItem& row : rows) {
    const uint32_t rowUid = row.summary.uid;
    Item item;
    mailbox.ConvertHeaderItem(folder, uidValidity, std::move(row), item);
    // Taken from the converted row in the same way as from the outgoing message, so both sides are
    // trimmed alike. The header search alone is not enough: a search for "1@x" also names a
    // message with the id "11@x".
    const std::string value =
        identity.stamp ? StampOf(item.message)
                       : WithoutBrackets(mapi::GetText(item.message.data.props, mapi::TagId(mapi::PidTagInternetMessageId)));
    if (value == identity.value) {
      found = true;
      uid = rowUid;
      return true;
    }
  }
  return true;
}

}  // namespace

// Sends one message, if possible together with others waiting for the same folder. There is no
// sender thread: whichever waiting caller finds the folder free sends the batch for all and wakes
// them. Its command is not repeated here, because it may already have stored something; AppendItem
// decides on that.
Status Mailbox::AppendBatched(const std::string& folder, const std::string& bytes, const AppendOptions& options,
                              uint32_t& uidValidity, uint32_t& uid) {
  constexpr std::size_t kBatchMessages = 64;
  constexpr std::size_t kBatchBytes = 16u << 20;
  // Only a known lack of the capability leads here. While it is still unknown (-1) the append
  // takes the batched way, which finds out.
  if (impl_->multiAppend.load() == 0) {
    return pool_->Run([&](Connection& c) { return c.Append(folder, bytes, options, uidValidity, uid); }, false);
  }
  // Lives on this thread's stack while the queue and another thread's batch point to it. This
  // function must therefore not return before done is set.
  Impl::PendingAppend me;
  me.bytes = &bytes;
  me.options = options;
  std::unique_lock<std::mutex> lock(impl_->appendLock);
  impl_->appendQueues[folder].push_back(&me);
  while (!me.done) {
    // One batch per folder at a time. What arrives meanwhile gathers in the queue and makes up the
    // next batch.
    if (impl_->appendsUnderWay.count(folder) != 0) {
      impl_->appendDone.wait(lock);
      continue;
    }
    // This thread sends what waits for the folder now, its own append among them or not.
    std::deque<Impl::PendingAppend*>& queue = impl_->appendQueues[folder];
    std::vector<Impl::PendingAppend*> batch;
    std::size_t size = 0;
    // The first message is taken whatever its size, or one above 16 MiB would never leave the
    // queue. After that the sum decides: 10 and 5 MiB go together, a further 2 MiB would make 17
    // and waits for the next batch.
    while (!queue.empty() && batch.size() < kBatchMessages && (batch.empty() || size + queue.front()->bytes->size() <= kBatchBytes)) {
      size += queue.front()->bytes->size();
      batch.push_back(queue.front());
      queue.pop_front();
    }
    // The reference queue is dead after this and must not be used again. A later append makes a
    // new entry for the folder.
    if (queue.empty()) impl_->appendQueues.erase(folder);
    // Marked before the lock is released, otherwise a second thread could start its own batch for
    // the folder. The lock is not held on the wire, so other folders go on and this one can queue
    // more.
    impl_->appendsUnderWay.insert(folder);
    lock.unlock();
    std::vector<Connection::AppendPiece> pieces;
    for (const Impl::PendingAppend* p : batch) pieces.push_back({p->bytes, p->options});
    uint32_t validity = 0;
    std::vector<uint32_t> uids;
    const Status s =
        pool_->Run(
            [&](Connection& c) {
              impl_->multiAppend.store(c.HasCapability("MULTIAPPEND") ? 1 : 0);
              return c.AppendMany(folder, pieces, validity, uids);
            },
            false);
    lock.lock();
    impl_->appendsUnderWay.erase(folder);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      Impl::PendingAppend* p = batch[i];
      p->done = true;
      p->uidValidity = validity;
      // UIDs come back in the order of the pieces. With 5 sent and 2 UIDs returned, the first two
      // count as stored and the other three get the failure.
      if (i < uids.size()) {
        p->uid = uids[i];  // stored before a later one of its batch failed
      } else {
        // Reported as a network failure on purpose, since that makes AppendItem look for a stored
        // copy before it sends again.
        p->status = s.ok() ? Status::Fail(Failure::Network, "APPEND to " + folder + ": no answer for the item") : s;
        // A refusal of the whole command may be one message's: each goes again alone.
        p->alone = (s.failure == Failure::Refused || s.failure == Failure::Cannot) && batch.size() > 1;
      }
    }
    // Wakes the waiters of all folders, as they share one condition. Each looks again: done, still
    // under way, or its turn to send the next batch.
    impl_->appendDone.notify_all();
  }
  lock.unlock();
  // Outside the lock and on each caller's own thread, so the single appends of a refused batch run
  // side by side.
  if (me.alone) {
    return pool_->Run([&](Connection& c) { return c.Append(folder, bytes, options, uidValidity, uid); }, false);
  }
  uidValidity = me.uidValidity;
  uid = me.uid;
  return me.status;
}

// Writes the item as MIME and stores it, taking care not to store it twice when a connection is
// lost. On success appended, if given, receives a copy with its place on the server.
bool Mailbox::AppendItem(const std::string& folder, const mapi::ItemMessage& message, const AppendOptions& given,
                         Item* appended, std::string& error) {
  error.clear();
  std::string bytes;
  if (!mime::MessageToMime(message, bytes, error)) {
    error = ErrorText(Status::Fail(Failure::Config, "the item cannot be written as MIME: " + error));
    return false;
  }
  // Checked before anything is sent, so an item that is too large costs no transfer.
  if (bytes.size() > impl_->account.maxMessageBytes) {
    error = ErrorText(Status::Fail(Failure::Refused, "the item is larger than the limit of " +
                                                         std::to_string(impl_->account.maxMessageBytes) + " bytes"));
    return false;
  }
  AppendOptions options = given;
  // A date the caller gave wins. Otherwise the delivery time is used, and 0 remains if the message
  // has none.
  if (options.internalDate == 0) options.internalDate = FileTimeProp(message.data.props, mapi::PidTagMessageDeliveryTime);
  uint32_t validity = 0, uid = 0;
  // An APPEND whose answer a lost connection took away may have stored the message: before it is
  // sent again the server is asked for a copy by its identity, so that a retry never doubles it.
  const StoredIdentity identity = IdentityOfMessage(message);
  // The folder is part of the key, as the same item may go to several folders. The field name
  // keeps a stamp and a message id with equal text apart.
  const std::string key = folder + '\n' + identity.field + '\n' + identity.value;
  const auto setUncertain = [&](bool uncertain) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (uncertain) {
      impl_->uncertainAppends.insert(key);
    } else {
      impl_->uncertainAppends.erase(key);
    }
  };
  bool wasUncertain = false;
  if (!identity.value.empty()) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    wasUncertain = impl_->uncertainAppends.count(key) != 0;
  }
  Status s;
  bool stored = false;
  if (wasUncertain) {
    std::string checkError;
    bool found = false;
    // Gives up rather than risk a second copy. The mark stays in the set, so the next attempt asks
    // again.
    if (!FindStoredCopy(*this, folder, identity, found, validity, uid, checkError)) {
      error = ErrorText(Status::Fail(Failure::Network, "an earlier attempt to store the item in " + folder +
                                                           " lost its connection, and the server cannot be asked "
                                                           "whether it holds the item: " + checkError));
      return false;
    }
    stored = found;
    // The server has answered, so the doubt is settled either way; a new failure below sets the
    // mark again.
    setUncertain(false);
  }
  if (!stored) s = AppendBatched(folder, bytes, options, validity, uid);
  // Runs only after a lost connection and only for an item that can be recognised. With the first
  // append this makes three sends at most, each repeat preceded by a search. If the search fails
  // too, the loop ends and the outcome stays unknown.
  for (int round = 0; !stored && s.failure == Failure::Network && !identity.value.empty() && round < 2; ++round) {
    bool found = false;
    std::string checkError;
    if (!FindStoredCopy(*this, folder, identity, found, validity, uid, checkError)) break;
    if (found) {
      stored = true;
      s = Status::Ok();
      break;
    }
    // The server does not hold it: the append can go again on a new connection.
    s = pool_->Run([&](Connection& c) { return c.Append(folder, bytes, options, validity, uid); }, false);
  }
  if (!s.ok()) {
    if (s.failure == Failure::Network) {
      s.text += " (the item may or may not have been stored)";
      // Remembered for the next call with the same item and folder. Without an identity there
      // would be nothing to search for, so no mark is made.
      if (!identity.value.empty()) setUncertain(true);
    }
    error = ErrorText(s);
    return false;
  }
  if (appended) {
    *appended = {};
    appended->folder = folder;
    appended->uidValidity = validity;
    appended->uid = uid;
    appended->message = message;
    // A server need not report where it put a message. The entry id stays empty then, since one
    // with a zero in it would name no message.
    if (validity && uid) appended->entryId = ItemEntryId(folder, validity, uid);
  }
  return true;
}

}  // namespace imap
