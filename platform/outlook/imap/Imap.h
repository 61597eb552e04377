#pragma once
// The live-mailbox back end: a mailbox on an IMAP server (Exchange Online, Exchange, Dovecot …)
// seen as MAPI stores, folders and items, for the Outlook object layer to sit on.
//
// A Mailbox is opened once per logon and shared by the threads that use it (the runner's mailbox
// and item threads, the restore workers): every call may come from any thread. It keeps a pool of
// IMAP connections (see ConnectionPool.h); a lost connection is reopened and a read is retried
// once, a server that asks us to slow down is waited for. docs/imap.md describes the design.
//
// Failures are a bool and an error text. The text starts with the MAPI code callers look for
// ("MAPI_E_NETWORK_ERROR (0x80040115)" for a lost connection, "MAPI_E_NOT_FOUND (0x8004010F)",
// "MAPI_E_LOGON_FAILED (0x80040111)", …) and never holds a password or token.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/imap/EntryId.h"
#include "platform/outlook/mapi/ItemMessage.h"

namespace imap {

enum class Security {
  ImplicitTls,  // TLS from the first byte (port 993)
  StartTls,     // plain connection upgraded by STARTTLS (port 143); refused when not offered
  None,         // no TLS: allowed only to a server on this machine (loopback)
};

enum class AuthMechanism {
  Plain,    // SASL PLAIN; with `mailbox` set, the administrator acts for that mailbox
  Login,    // the IMAP LOGIN command (own mailbox only)
  XOAuth2,  // SASL XOAUTH2 with a token printed by `tokenCommand`
};

struct Account {
  std::string host;    // the mail server; empty: found by ResolveServer (Discovery.h)
  uint16_t port = 0;   // 0: 993 for ImplicitTls, else 143
  Security security = Security::ImplicitTls;
  std::string caFile;  // PEM trust anchors added to the system's (a private CA, a test server)

  std::string user;      // who logs on
  std::string password;  // for Plain and Login
  // Whose mailbox is opened; empty: the user's own. Another user's mailbox is opened with the
  // logged-on user's rights over it (SASL PLAIN authorisation identity, XOAUTH2 user): the server
  // refuses when the user has no full access to it.
  std::string mailbox;
  AuthMechanism mechanism = AuthMechanism::Plain;
  // XOAUTH2: a program and its arguments (split like a shell does, without any expansion, and
  // run without a shell); its standard output is the access token.
  std::string tokenCommand;

  // Namespace prefixes ("Archive/", "Public Folders/"); empty: taken from the server's NAMESPACE
  // answer (a second personal namespace is the archive; the shared namespace the public folders).
  std::string archivePrefix;
  std::string publicPrefix;

  int connectTimeoutSeconds = 30;
  int readTimeoutSeconds = 120;   // every single network read or write
  size_t maxConnections = 8;      // the pool's size for this mailbox
  int maxThrottleWaitSeconds = 300;  // total wait for a server that asks us to slow down
  size_t maxMessageBytes = size_t(512) << 20;
};

struct StoreInfo {
  StoreKind kind = StoreKind::Primary;
  std::string displayName;  // the address; "Archive Mailbox - <address>"; "Public Folders - <address>"
  std::string prefix;       // namespace prefix of its folders ("" for the mailbox itself)
  char delimiter = '/';
  std::string entryId;      // binary
};

// Container classes (PidTagContainerClass) of folders.
inline constexpr const char* kClassNote = "IPF.Note";
inline constexpr const char* kClassAppointment = "IPF.Appointment";
inline constexpr const char* kClassContact = "IPF.Contact";
inline constexpr const char* kClassTask = "IPF.Task";
inline constexpr const char* kClassStickyNote = "IPF.StickyNote";
inline constexpr const char* kClassJournal = "IPF.Journal";

enum class SpecialUse { None, Inbox, Drafts, Sent, Trash, Junk, Archive, All, Flagged };

struct FolderInfo {
  std::string name;         // full name in UTF-8 with the delimiter, as the API takes it back
  std::string displayName;  // the last level, as callers see it (FolderNames.h)
  std::string parent;       // full name of the parent; "" (or the namespace prefix) at the top
  char delimiter = '/';
  StoreKind store = StoreKind::Primary;
  bool selectable = true;   // holds items (\Noselect folders only hold folders)
  bool hasChildren = false;
  SpecialUse specialUse = SpecialUse::None;
  std::string containerClass = kClassNote;
  std::string entryId;      // binary; UIDVALIDITY 0 until the folder was opened (ListItems)
};

struct FolderCounts {
  uint32_t messages = 0;
  uint32_t unseen = 0;
  uint32_t uidValidity = 0;
  uint32_t uidNext = 0;
};

struct ItemSummary {
  uint32_t uid = 0;
  uint32_t size = 0;          // RFC822.SIZE
  uint64_t internalDate = 0;  // FILETIME (UTC)
  std::vector<std::string> flags;
};

struct FolderItems {
  std::string folder;
  uint32_t uidValidity = 0;
  std::vector<ItemSummary> items;  // in UID order
};

struct Item {
  std::string entryId;  // binary
  std::string folder;
  uint32_t uidValidity = 0;
  uint32_t uid = 0;
  ItemSummary summary;
  // The MAPI message with the properties the callers read: entry id, subject, message class,
  // sent, delivery, creation and modification times, sender, recipients, attachments, bodies,
  // internet message id, size, read state and follow-up flag (from the IMAP flags).
  mapi::ItemMessage message;
  bool damaged = false;  // the MIME was broken; the message keeps its raw bytes (Mime.h)
  std::vector<std::string> problems;
};

// A message's bytes as the server sent them: a string, or the buffer the IMAP library read a
// fetched body into, taken over whole. So no body is copied out of the answer, and a big message
// is not held twice while it would be.
class RawBytes {
 public:
  using Release = void (*)(char*);
  RawBytes() = default;
  explicit RawBytes(std::string text) : text_(std::move(text)) {}
  RawBytes(char* buffer, std::size_t size, Release release) : adopted_(buffer, release), size_(size) {}

  std::string_view view() const { return adopted_ ? std::string_view(adopted_.get(), size_) : std::string_view(text_); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  std::string str() const { return std::string(view()); }
  void clear() {
    adopted_.reset();
    size_ = 0;
    std::string().swap(text_);
  }

 private:
  std::string text_;
  std::unique_ptr<char, Release> adopted_{nullptr, nullptr};
  std::size_t size_ = 0;
};

// A message as the server sent it, before its conversion.
struct RawItem {
  ItemSummary summary;
  RawBytes bytes;
};

// A listing row of an item: what its header fields, size, flags, internal date and MIME structure
// say, read without its content (Mailbox::FetchItemHeaders).
struct HeaderItem {
  ItemSummary summary;
  std::string headers;  // the fields of kHeaderItemFields the message has
  bool structureKnown = false;
  bool hasAttachments = false;           // by the structure (mime/Outline.h)
  std::string messageClass = "IPM.Note";  // by the structure: meeting messages
};

// The header fields a listing row carries: those the MIME reader maps onto subject, senders, date,
// message id, importance, sensitivity and the RidadoID identity.
extern const std::vector<std::string> kHeaderItemFields;

struct AppendOptions {
  bool read = true;            // \Seen
  bool flagged = false;        // \Flagged
  bool answered = false;       // \Answered
  bool draft = false;          // \Draft
  uint64_t internalDate = 0;   // FILETIME; 0: the message's delivery time, else the server's now
};

class ConnectionPool;
struct Status;

class Mailbox {
 public:
  // Logs on (one connection, kept in the pool) and reads the server's namespaces.
  static std::shared_ptr<Mailbox> Open(const Account& account, std::string& error);
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  const std::string& address() const { return address_; }
  const std::vector<StoreInfo>& stores() const { return stores_; }
  const StoreInfo* FindStore(StoreKind kind) const;

  // Every folder of a store, parents before children, in the server's order otherwise.
  bool ListFolders(StoreKind store, std::vector<FolderInfo>& folders, std::string& error);
  // The folder that plays a default role (Inbox, Sent …) in the primary store; false when none.
  bool DefaultFolder(SpecialUse use, FolderInfo& folder, std::string& error);
  bool GetFolderCounts(const std::string& folder, FolderCounts& counts, std::string& error);
  // Whether this logon may add items to a folder ("" for the mailbox's INBOX). False with a
  // MAPI_E_NO_ACCESS error that names the server's answer (or the rights it gives) when it may not,
  // or with the error of a failure that left it unknown.
  bool CheckCanAddItems(const std::string& folder, std::string& error);
  // A folder by its binary entry id (from FolderInfo::entryId or an item's PidTagParentEntryId).
  bool OpenFolderByEntryId(const std::string& entryId, FolderInfo& folder, std::string& error);
  // A new folder below `parent` ("" for the top of the store of `store`), `name` as callers see it
  // (a delimiter inside it is kept as a look-alike: FolderNames.h); one that exists already is given
  // back as it is. The class is kept for this mailbox object's life; a later session
  // derives it from special use and name again.
  bool CreateFolder(StoreKind store, const std::string& parent, const std::string& name,
                    const std::string& containerClass, FolderInfo& created, std::string& error);

  // The items of a folder in UID order with their sizes: without their content, flags and dates
  // (ReadItems and FetchRawItems give those).
  bool ListItems(const std::string& folder, FolderItems& items, std::string& error);
  // Fetches and converts items of a folder, in batches (the next one fetched while this one is
  // converted), handing each to `sink` on the calling thread as it is ready, in the order of `uids`. An item that is gone is skipped. False when the folder's
  // UIDVALIDITY is no longer `uidValidity` (every id is void then) or the connection failed twice.
  bool ReadItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                 const std::function<void(Item&&)>& sink, std::string& error);
  bool ReadItem(const std::string& folder, uint32_t uidValidity, uint32_t uid, Item& item, std::string& error);
  // The two halves of ReadItems, for callers that convert elsewhere (on the thread that uses the
  // item): the raw messages of `uids` in one exchange, in the order asked for, without those the
  // server no longer has; and the conversion of one of them into an item.
  bool FetchRawItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                     std::vector<RawItem>& fetched, std::string& error);
  // The items of `uids` in one exchange, each converted as it comes while the server sends the
  // ones after it; in the order asked for, without those the server no longer has.
  bool FetchItems(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                  std::vector<Item>& items, std::string& error);
  void ConvertRawItem(const std::string& folder, uint32_t uidValidity, RawItem&& raw, Item& item) const;
  // The binary entry id of an item, as ConvertRawItem gives it.
  std::string ItemEntryId(const std::string& folder, uint32_t uidValidity, uint32_t uid) const;
  // Listing rows of items of a folder, in the order of `uids`, without those the server no longer
  // has; a few UIDs per exchange. False when the folder's UIDVALIDITY is no longer `uidValidity`.
  // The content of a message is never fetched: only the calendar part of a meeting message whose
  // class its content decides (mime/Outline.h).
  bool FetchItemHeaders(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                        std::vector<HeaderItem>& rows, std::string& error);
  // A listing row as an item whose message holds only what the row gives (HeaderItemHolds), with the
  // values the item itself gives for them when read whole.
  void ConvertHeaderItem(const std::string& folder, uint32_t uidValidity, HeaderItem&& row, Item& item) const;
  // Whether a listing row gives the property of this tag's id, or this named property.
  static bool HeaderItemHolds(uint32_t tag);
  static bool HeaderItemHolds(const mapi::PropertyName& name);
  // An item by its binary entry id, also one made by another session of the same mailbox.
  bool OpenItemByEntryId(const std::string& entryId, Item& item, std::string& error);
  // A message written as MIME and appended to a folder with flags and internal date. Not retried
  // after a lost connection (it may have been stored): the error says so.
  bool AppendItem(const std::string& folder, const mapi::ItemMessage& message, const AppendOptions& options,
                  Item* appended, std::string& error);

  // The pool (tests and benchmarks look at it).
  ConnectionPool& pool() { return *pool_; }
  // Messages fetched whole so far (tests look at it: listings fetch none).
  uint64_t messagesFetched() const { return messagesFetched_; }

 private:
  Mailbox() = default;
  EntryId ItemIdOf(const std::string& folder, uint32_t uidValidity, uint32_t uid) const;
  // One exchange fetching `uids`, each message handed to `each` as it comes. A lost connection is
  // tried once more from the start, after `restart`.
  bool FetchEach(const std::string& folder, uint32_t uidValidity, const std::vector<uint32_t>& uids,
                 const std::function<void()>& restart, const std::function<void(RawItem&&)>& each, std::string& error);
  // One append, sent together with the others that wait for the same folder.
  Status AppendBatched(const std::string& folder, const std::string& bytes, const AppendOptions& options,
                       uint32_t& uidValidity, uint32_t& uid);
  struct Impl;
  std::string address_;
  std::vector<StoreInfo> stores_;
  std::vector<std::string> otherPrefixes_;
  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<Impl> impl_;
  std::atomic<uint64_t> messagesFetched_{0};
};

}  // namespace imap
