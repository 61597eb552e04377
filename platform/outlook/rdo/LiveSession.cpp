// What a session logged on to a mail server holds: the back-end mailboxes it opened (its own and
// other users' through its rights over them), their stores in the store collection's order, and
// the logged-on user's entry. Back-end mailboxes are shared by every session of the process.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/imap/EntryId.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Guid.h"
#include "platform/win/Protect.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"

namespace rdo::detail {

void ThrowImap(std::string_view what, const std::string& error) {
  // The back end's texts begin with "MAPI_E_... (0x........)"; the code moves to the end, where
  // this layer's texts carry it.
  SCODE code = MAPI_E_CALL_FAILED;
  std::string cause = error;
  const std::size_t open = error.find(" (0x");
  if (error.rfind("MAPI_E_", 0) == 0 && open != std::string::npos) {
    const std::size_t close = error.find(')', open);
    if (close != std::string::npos) {
      code = com::Code(static_cast<uint32_t>(std::strtoul(error.c_str() + open + 4, nullptr, 16)));
      cause = win::Trim(error.substr(close + 1));
      if (!cause.empty() && cause[0] == ':') cause = win::Trim(cause.substr(1));
    }
  }
  ThrowMapi(code, cause.empty() ? std::string(what) : std::string(what) + ": " + cause);
}

namespace {

std::string Lower(const std::string& text) { return win::ToLower(text); }

// The server as the directory provider takes it: the host, with the port unless it is IMAPS's own.
std::string DirectoryServer(const imap::Account& account) {
  const std::string host = account.host.find(':') != std::string::npos ? "[" + account.host + "]" : account.host;
  return account.port == 0 || account.port == 993 ? host : host + ":" + std::to_string(account.port);
}

// The shared back-end mailboxes, by server, user and mailbox. The password a mailbox was opened
// with is kept only as a keyed hash (the key lives in this process alone), so that another logon
// with a different password is sent to the server instead of riding on the open mailbox.
struct SharedMailbox {
  std::weak_ptr<imap::Mailbox> mailbox;
  win::Sha256Digest secret{};
};

std::mutex& SharedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, SharedMailbox>& SharedMailboxes() {
  static auto* map = new std::map<std::string, SharedMailbox>;
  return *map;
}
const std::string& ProcessKey() {
  static const std::string key = [] {
    const win::Guid a = win::NewGuid();
    const win::Guid b = win::NewGuid();
    return std::string(a.begin(), a.end()) + std::string(b.begin(), b.end());
  }();
  return key;
}

// The per-user account settings entry of an address: its own section, else its domain's.
std::string AccountSetting(win::SettingsFile& settings, const std::string& address, const char* entry) {
  std::string value = settings.GetString(address, entry);
  const std::size_t at = address.find('@');
  if (value.empty() && at != std::string::npos) value = settings.GetString(address.substr(at), entry);
  return value;
}

}  // namespace

imap::Account AccountOfLogon(const LiveLogon& logon) {
  const std::string whose = logon.mailbox.empty() ? logon.user : logon.mailbox;
  win::SettingsFile settings(imap::kAccountSettingsKey);
  const imap::ServerEndpoint endpoint = imap::ResolveServer(logon.server, Lower(whose), &settings);
  imap::Account account;
  account.host = endpoint.host;
  account.port = endpoint.port;
  account.security = endpoint.security;
  account.caFile = AccountSetting(settings, Lower(whose), "CaFile");
  // Another user's mailbox is reached through the same logon: the certificate authority the user
  // who logs on trusts serves it as well.
  if (account.caFile.empty() && !logon.mailbox.empty()) account.caFile = AccountSetting(settings, Lower(logon.user), "CaFile");
  // How many connections the mailbox may use at once (the pool's size), when the settings say.
  const std::string connections = AccountSetting(settings, Lower(whose), "Connections");
  if (!connections.empty() && connections.find_first_not_of("0123456789") == std::string::npos && connections.size() < 4) {
    account.maxConnections = std::max<std::size_t>(1, std::stoul(connections));
  }
  // How long connecting, and each wait of the greeting and the logon, may take (seconds), when the
  // settings say: a server far away may need longer, and none should keep a run waiting minutes.
  const std::string timeout = AccountSetting(settings, Lower(whose), "ConnectTimeout");
  if (!timeout.empty() && timeout.find_first_not_of("0123456789") == std::string::npos && timeout.size() < 4) {
    account.connectTimeoutSeconds = std::clamp(std::stoi(timeout), 1, 600);
  }
  account.user = logon.user;
  account.password = logon.password;
  account.mailbox = logon.mailbox;
  if (!logon.tokenCommand.empty()) {
    account.mechanism = imap::AuthMechanism::XOAuth2;
    account.tokenCommand = logon.tokenCommand;
  }
  return account;
}

std::shared_ptr<imap::Mailbox> OpenSharedMailbox(const LiveLogon& logon, imap::Account& account) {
  if (logon.user.empty()) ThrowMapi(MAPI_E_LOGON_FAILED, "A logon to a mailbox needs a user name");
  const std::string whose = logon.mailbox.empty() ? logon.user : logon.mailbox;
  account = AccountOfLogon(logon);

  const std::string key = Lower(account.host) + ":" + std::to_string(account.port) + "\n" + Lower(logon.user) + "\n" +
                          Lower(logon.mailbox);
  const win::Sha256Digest secret = win::HmacSha256(ProcessKey(), logon.password + "\n" + logon.tokenCommand);
  {
    std::lock_guard guard(SharedLock());
    auto it = SharedMailboxes().find(key);
    if (it != SharedMailboxes().end()) {
      std::shared_ptr<imap::Mailbox> open = it->second.mailbox.lock();
      if (open && it->second.secret == secret) return open;
      if (!open) SharedMailboxes().erase(it);
    }
  }
  std::string error;
  std::shared_ptr<imap::Mailbox> mailbox = imap::Mailbox::Open(account, error);
  if (!mailbox) ThrowImap("The logon to the mailbox " + whose + " failed", error);
  std::lock_guard guard(SharedLock());
  SharedMailbox& shared = SharedMailboxes()[key];
  std::shared_ptr<imap::Mailbox> open = shared.mailbox.lock();
  if (open && shared.secret == secret) return open;  // another thread opened it meanwhile
  shared.mailbox = mailbox;
  shared.secret = secret;
  return mailbox;
}

struct LiveSession::State {
  LiveLogon logon;
  imap::Account account;
  std::shared_ptr<imap::Mailbox> own;
  std::map<std::string, std::shared_ptr<imap::Mailbox>> others;  // by lower-case address
  struct Entry {
    std::shared_ptr<imap::Mailbox> mailbox;
    imap::StoreKind kind;
    LiveStorePtr context;
    com::Ref<com::Dispatch> object;
  };
  std::vector<Entry> stores;
  LiveDirectoryPtr directory;
  bool closed = false;
  // A server's administrator may have no mailbox of its own (a master user who only acts for the
  // users): the session then holds none, and the public folders are reached through a mailbox it
  // opened.
  bool administrator = false;
};

namespace {

// Whether a logon that the server refused a mailbox of its own acts for the server's users: the
// server's directory lists its mailboxes only for the credentials of its administrator (the
// provider proves them by opening a user's mailbox with them). Without a directory that lists
// any, nothing says so, and the refusal stands.
bool ActsForUsers(LiveDirectory& directory) {
  try {
    return !directory.Entries().empty();
  } catch (COleDispatchException* e) {
    e->Delete();
    return false;
  }
}

}  // namespace

LiveSession::LiveSession() : state_(std::make_unique<State>()) {}
LiveSession::~LiveSession() { Close(); }

std::shared_ptr<LiveSession> LiveSession::Logon(const LiveLogon& logon) {
  std::shared_ptr<LiveSession> session(new LiveSession());
  State& state = *session->state_;
  state.logon = logon;
  // Whose mailbox a logon opens is what the profile or the caller names, and whether it has one is
  // the server's answer: a bare login name is a user's as much as an address is.
  COleDispatchException* refusal = nullptr;
  try {
    state.own = OpenSharedMailbox(logon, state.account);
  } catch (COleDispatchException* e) {
    const bool ownMailbox = logon.mailbox.empty() || win::EqualsNoCase(win::Trim(logon.mailbox), win::Trim(logon.user));
    if (!ownMailbox || !logon.tokenCommand.empty() || logon.password.empty() || e->m_scError != MAPI_E_LOGON_FAILED) {
      throw;
    }
    refusal = e;
    state.account = AccountOfLogon(logon);  // the server, whose name the session gives before any mailbox opens
  }
  const std::string address = session->Address();
  const std::size_t at = address.rfind('@');
  state.directory = std::make_shared<LiveDirectory>(DirectoryServer(state.account), logon.user, logon.password,
                                                    at == std::string::npos ? std::string() : address.substr(at + 1));
  if (refusal != nullptr) {
    if (!ActsForUsers(*state.directory)) {
      state.directory->Close();
      throw refusal;
    }
    refusal->Delete();
    state.administrator = true;
  }
  if (state.own) {
    for (const imap::StoreInfo& store : state.own->stores()) session->StoreOf(state.own, store.kind);
  }
  return session;
}

com::Ref<com::Dispatch> LiveSession::StoreOf(const std::shared_ptr<imap::Mailbox>& mailbox, imap::StoreKind kind) {
  std::lock_guard guard(lock_);
  if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  for (const State::Entry& entry : state_->stores) {
    if (entry.mailbox == mailbox && entry.kind == kind && entry.context->IsOpen()) return entry.object;
  }
  const imap::StoreInfo* info = mailbox->FindStore(kind);
  if (info == nullptr) return com::Ref<com::Dispatch>();
  auto context = std::make_shared<LiveStoreContext>(mailbox, *info, state_->account.host, state_->directory);
  com::Ref<com::Dispatch> object = MakeLiveStore(context);
  state_->stores.push_back({mailbox, kind, context, object});
  return object;
}

std::vector<com::Ref<com::Dispatch>> LiveSession::Stores() {
  std::lock_guard guard(lock_);
  std::vector<com::Ref<com::Dispatch>> out;
  for (const State::Entry& entry : state_->stores) {
    if (entry.context->IsOpen()) out.push_back(entry.object);
  }
  return out;
}

com::Ref<com::Dispatch> LiveSession::DefaultStore() {
  std::lock_guard guard(lock_);
  for (const State::Entry& entry : state_->stores) {
    if (entry.mailbox == state_->own && entry.kind == imap::StoreKind::Primary && entry.context->IsOpen()) return entry.object;
  }
  return com::Ref<com::Dispatch>();
}

std::shared_ptr<imap::Mailbox> LiveSession::OpenOther(const std::string& user) {
  const std::string address = Lower(win::Trim(user));
  LiveLogon logon;
  {
    std::lock_guard guard(lock_);
    if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
    if (state_->own && address == Lower(state_->own->address())) return state_->own;
    if (auto it = state_->others.find(address); it != state_->others.end()) return it->second;
    logon = state_->logon;
  }
  // On the network, without the lock: the session's other mailboxes open meanwhile, side by side.
  logon.mailbox = address;
  imap::Account account;
  std::shared_ptr<imap::Mailbox> mailbox = OpenSharedMailbox(logon, account);
  std::fill(logon.password.begin(), logon.password.end(), '\0');
  std::lock_guard guard(lock_);
  if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  const auto [it, added] = state_->others.emplace(address, mailbox);
  if (added && !state_->own && state_->others.size() == 1) state_->account = account;  // the server the stores are on
  return it->second;  // the one another thread opened meanwhile, if it did
}

com::Ref<com::Dispatch> LiveSession::FindByName(const std::string& name) {
  {
    std::lock_guard guard(lock_);
    for (const State::Entry& entry : state_->stores) {
      if (entry.context->IsOpen() && win::EqualsNoCase(entry.context->Info().displayName, name)) return entry.object;
    }
  }
  if (name.find('@') == std::string::npos) return com::Ref<com::Dispatch>();
  try {
    return StoreOf(OpenOther(name), imap::StoreKind::Primary);
  } catch (COleDispatchException* e) {
    // A server that cannot be reached says so: the caller must not take it for a name that is no
    // mailbox and look further on the same server.
    if (e->m_scError == MAPI_E_NETWORK_ERROR) throw;
    e->Delete();
    return com::Ref<com::Dispatch>();  // no mailbox of that name the user may open
  }
}

com::Ref<com::Dispatch> LiveSession::UserMailbox(const std::string& user) {
  if (win::Trim(user).empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "No mailbox was named");
  return StoreOf(OpenOther(user), imap::StoreKind::Primary);
}

com::Ref<com::Dispatch> LiveSession::PublicStore() {
  std::shared_ptr<imap::Mailbox> mailbox;
  {
    std::lock_guard guard(lock_);
    // An administrator's session: the public folders of the server, as the first mailbox it opened sees them.
    mailbox = state_->own ? state_->own : state_->others.empty() ? nullptr : state_->others.begin()->second;
  }
  if (!mailbox) return com::Ref<com::Dispatch>();
  return StoreOf(mailbox, imap::StoreKind::PublicFolders);
}

com::Ref<com::Dispatch> LiveSession::ArchiveOf(const std::string& address) {
  std::shared_ptr<imap::Mailbox> mailbox;
  if (win::Trim(address).empty()) {
    std::lock_guard guard(lock_);
    mailbox = state_->own;
  } else {
    mailbox = OpenOther(address);
  }
  if (!mailbox) return com::Ref<com::Dispatch>();  // an administrator has no archive of its own
  return StoreOf(mailbox, imap::StoreKind::Archive);
}

com::Ref<com::Dispatch> LiveSession::CurrentUser() {
  if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  return MakeAddressEntry(DirectoryEntry{Address(), Address(), Address()});
}

com::Ref<com::Dispatch> LiveSession::StoreByEntryId(const std::string& entryId) {
  {
    std::lock_guard guard(lock_);
    if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  }
  std::string bytes, error;
  imap::EntryId id;
  if (!imap::EntryIdFromHex(entryId, bytes) || !imap::DecodeEntryId(bytes, id, error) ||
      id.type != imap::EntryType::Store || id.mailbox.empty()) {
    return com::Ref<com::Dispatch>();
  }
  return StoreOf(OpenOther(id.mailbox), id.store);
}

com::Ref<com::Dispatch> LiveSession::AddressBook() {
  if (state_->closed) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  return MakeAddressBook(state_->directory);
}

std::string LiveSession::ServerName() const {
  std::lock_guard guard(lock_);
  return state_->account.host;
}
const std::string& LiveSession::Address() const { return state_->own ? state_->own->address() : state_->logon.user; }

bool LiveSession::Remove(const com::Dispatch* store) {
  std::lock_guard guard(lock_);
  for (State::Entry& entry : state_->stores) {
    if (entry.object.get() == store) {
      entry.context->Close();
      return true;
    }
  }
  return false;
}

void LiveSession::Close() {
  std::lock_guard guard(lock_);
  if (state_->closed) return;
  state_->closed = true;
  for (State::Entry& entry : state_->stores) entry.context->Close();
  state_->stores.clear();
  state_->others.clear();
  state_->own.reset();
  if (state_->directory) state_->directory->Close();
  // The password is not needed any more: the memory that held it is cleared.
  std::fill(state_->logon.password.begin(), state_->logon.password.end(), '\0');
  std::fill(state_->account.password.begin(), state_->account.password.end(), '\0');
}

}  // namespace rdo::detail
