#pragma once
// One logged-on IMAP connection over libetpan's low-level API (mailimap_*). Internal to the back end:
// the pool hands connections to one thread at a time. Mailbox names are passed in UTF-8 and sent
// in modified UTF-7. Every failure comes back as a Status; after a Network failure the connection
// is broken() and must be thrown away.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/imap/Imap.h"
#include "platform/outlook/mime/Outline.h"
#include "platform/outlook/imap/Status.h"
#include "platform/outlook/imap/Transport.h"

struct mailimap;

namespace imap {

struct Credentials {
  AuthMechanism mechanism = AuthMechanism::Plain;
  std::string user;
  std::string secret;  // password or access token
  std::string mailbox; // authorisation identity ("" = own)
};

struct ListEntry {
  std::string name;  // UTF-8
  char delimiter = '/';
  std::vector<std::string> attributes;  // without backslash, as sent ("Noselect", "HasChildren", "Sent" …)
};

struct Namespaces {
  struct Entry {
    std::string prefix;  // UTF-8
    char delimiter = '/';
  };
  std::vector<Entry> personal, otherUsers, shared;
};

struct Fetched {
  ItemSummary summary;
  RawBytes bytes;  // the body section asked for
};

// A listing row as the server sent it: the header fields asked for and the structure.
struct HeaderFetched {
  ItemSummary summary;
  std::string headers;
  bool hasStructure = false;
  mime::PartOutline structure;
};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static std::unique_ptr<Connection> Open(const TransportOptions& transport, Security security,
                                          const Credentials& credentials, Status& status);

  bool broken() const { return broken_; }
  void MarkBroken() { broken_ = true; }
  // When the pool last gave the connection back: a long-idle one may have been closed by the server.
  std::chrono::steady_clock::time_point idleSince;
  bool HasCapability(const char* name) const;
  // Ends the connection from our side (a test's "dropped connection").
  void Abort();

  Status Noop();
  Status GetNamespaces(Namespaces& namespaces);
  Status List(const std::string& reference, const std::string& pattern, std::vector<ListEntry>& entries);
  Status GetStatus(const std::string& folder, FolderCounts& counts);
  // EXAMINE (read-only); unless `fresh`, skipped when the folder is selected already.
  Status Examine(const std::string& folder, bool fresh, uint32_t& uidValidity, uint32_t& exists);
  // The examined folder's items in UID order, with their sizes (no flags, no dates), asked for
  // `run` items a FETCH.
  static constexpr uint32_t kListRun = 2000;
  Status ListItems(std::vector<ItemSummary>& items, uint32_t run = kListRun);
  // UID FETCH of the given UIDs (of the examined folder) with their content.
  // Each message goes to `each` as soon as its answer has been read, while the rest are still
  // coming; an exception `each` throws comes out of Fetch once the command is over.
  Status Fetch(const std::vector<uint32_t>& uids, const std::function<void(Fetched&&)>& each);
  // UID FETCH of the given UIDs' header fields (BODY.PEEK[HEADER.FIELDS (...)]) with size, flags,
  // internal date and structure (BODYSTRUCTURE), never their content.
  Status FetchHeaders(const std::vector<uint32_t>& uids, const std::vector<std::string>& fields,
                      std::vector<HeaderFetched>& rows);
  // The content of one part of an item (BODY.PEEK[section]), in its transfer encoding.
  Status FetchSection(uint32_t uid, const std::string& section, std::string& content);
  Status Append(const std::string& folder, const std::string& bytes, const AppendOptions& options,
                uint32_t& uidValidity, uint32_t& uid);
  Status Create(const std::string& folder);
  // The rights of this logon on a folder (RFC 4314 letters, "lrswipkxtea"); without the server's
  // ACL extension the folder is examined, and a folder that opens gives "lrswipkxtea".
  Status MyRights(const std::string& folder, std::string& rights);
  // Several messages into one folder in one command where the server offers MULTIAPPEND (one
  // transaction on its side: all are stored or none), else one APPEND after another on this
  // connection. `uids` gets the UID of each message stored (in order; 0 where the server names
  // none); on a failure it holds those stored before it.
  struct AppendPiece {
    const std::string* bytes = nullptr;
    AppendOptions options;
  };
  Status AppendMany(const std::string& folder, const std::vector<AppendPiece>& pieces, uint32_t& uidValidity,
                    std::vector<uint32_t>& uids);
  // The UIDs of the messages of a folder whose header field `field` holds `value` (UID SEARCH
  // HEADER on a freshly examined folder, so that a message appended a moment ago is seen).
  Status SearchHeader(const std::string& folder, const std::string& field, const std::string& value,
                      uint32_t& uidValidity, std::vector<uint32_t>& uids);

 private:
  // FETCH (by sequence number) or UID FETCH of first:last (last 0: "*") with the summaries' items.
  Status FetchSummaries(bool byUid, uint32_t first, uint32_t last, std::vector<ItemSummary>& items);
  Connection() = default;
  Status Greeting(struct _mailstream* stream, bool& preauth);
  Status Secure(Security security);
  Status Authenticate(const Credentials& credentials);
  Status Sasl(const std::string& mechanism, const std::string& initialResponse);
  Status Capability();
  // The Status of a libetpan result code: a server answer (NO/BAD) or a broken connection.
  Status Result(int rc, const std::string& command);

  std::unique_ptr<Transport> transport_;
  ::mailimap* session_ = nullptr;
  bool broken_ = false;
  std::vector<std::string> capabilities_;
  std::string selected_;
  uint32_t selectedValidity_ = 0;
  uint32_t selectedExists_ = 0;
  std::string host_;
};

// Splits a server's refusal into a Status: throttling (with the delay it asks for), absence, a
// refusal of the mailbox or folder to this logon (no rights: NOPERM, AUTHORIZATIONFAILED), or a
// plain refusal. `code` is the response code atom ("UNAVAILABLE"), `text` the human text.
Status ClassifyRefusal(const std::string& code, const std::string& text, const std::string& command);
// A command on `folder` that the server answered as if the folder did not exist, told as a refusal
// when the folder is INBOX, which every mailbox has.
Status RefusalOfInbox(Status status, const std::string& folder);

}  // namespace imap
