#pragma once
// The corpus generator: deterministic mailboxes for the IMAP tests, benchmarks and the demo.
//
// A corpus is described by a recipe (users, their folders, public folders, how many messages of
// which kinds each folder holds) and a seed. Every message is a function of the seed, its folder's
// owner and name and its position alone, so the same seed gives byte-identical messages, any one
// message can be made again without the others, and adding a folder changes no other folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corpus {

enum class Kind {
  Plain,          // text/plain
  Html,           // text/html
  Alternative,    // multipart/alternative: text and HTML
  InlineImage,    // multipart/related: HTML with an image shown inline (cid:)
  Attachments,    // multipart/mixed with one to three attachments, empty to about 1 MB
  BigAttachment,  // multipart/mixed with one attachment of Recipe::bigAttachmentBytes
  Embedded,       // multipart/mixed with a forwarded message (message/rfc822)
  Invitation,     // a meeting request: text/calendar; method=REQUEST
  Contact,        // a contact card: text/vcard
  International,  // non-ASCII names, subject, body and attachment file names
  Malformed,      // deliberately broken MIME (see MalformedVariant)
  // Everyday short mail, for the benchmarks: a text of 200 to 6,000 characters (plain, HTML, or
  // both), without and with one attachment of 10 to 200 KB.
  Short,
  ShortAttachment,
};
inline constexpr Kind kLastKind = Kind::ShortAttachment;
std::string_view KindName(Kind kind);
bool KindFromName(std::string_view name, Kind& kind);

// The ways a Malformed message is broken; message n of a folder gets variant n modulo the count.
enum class MalformedVariant {
  WrongBoundary,     // the parts are delimited by another boundary than the declared one
  Unterminated,      // no closing delimiter and a part cut off in the middle of its base64
  BadBase64,         // characters outside the base64 alphabet and overlong lines in a base64 part
  MissingHeaders,    // no Date, From, To, Message-ID or MIME-Version
  RawEightBit,       // unencoded UTF-8 in the headers and an 8-bit body without transfer encoding
  NoBoundary,        // multipart without boundary, a header line without colon, a broken encoded word
};
constexpr int kMalformedVariants = 6;

struct FolderRecipe {
  std::string owner;  // the owner's address, or kPublicOwner for a public folder
  std::string name;   // full IMAP name in UTF-8 with "/" as separator, e.g. "Archive/2019"
  int count = 0;
  std::vector<Kind> kinds;  // message n gets kinds[(n - 1) % kinds.size()]
};
inline constexpr std::string_view kPublicOwner = "public";

struct Recipe {
  std::string name;                  // the preset's name, or the recipe file's
  std::string domain = "qv.test";
  std::vector<std::string> users;    // addresses, in the order of the recipe
  std::vector<FolderRecipe> folders;   // in the order of the recipe
  size_t bigAttachmentBytes = 5 * 1024 * 1024;
};

// The recipe text: one statement a line, '#' starts a comment, names with spaces in double quotes.
//   domain qv.test
//   big-attachment-bytes 5242880
//   user anna                                   following folders belong to anna@<domain>
//   folder INBOX 24 mix                         mix: every kind but big and malformed
//   folder "Projekte/Übersicht" 4 international,attachments
//   folder Notes 500 short*24,short-attachment  a kind followed by *N stands N times in the cycle
//   public                                      following folders are public folders
//   folder "Public Folders/Team" 3 invitation
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error);
bool PresetRecipe(std::string_view name, Recipe& recipe);
std::vector<std::string> PresetNames();

struct Message {
  Kind kind = Kind::Plain;
  std::string messageId;     // with angle brackets; empty when the message has none
  std::string subject;       // as meant, in UTF-8 (before header encoding)
  std::string bytes;         // the whole message, CRLF line ends
  std::vector<std::string> flags;  // IMAP system flags, e.g. "\\Seen"
  std::string internalDate;  // IMAP date-time for APPEND
  bool wellFormed = true;    // false for Kind::Malformed
};

Message GenerateMessage(const Recipe& recipe, uint64_t seed, const FolderRecipe& folder, int index);

// Every folder of the recipe with all its messages, in recipe order.
void ForEachMessage(const Recipe& recipe, uint64_t seed,
                    const std::function<void(const FolderRecipe&, int index, const Message&)>& visit);

// What was loaded into a server or written to disk.
struct ManifestMessage {
  int index = 0;          // 1-based position in the folder: its UID in a freshly loaded folder
  std::string messageId;  // empty when the message has none
  std::string kind;
  size_t size = 0;
};
struct ManifestFolder {
  std::string owner;
  std::string name;
  std::vector<ManifestMessage> messages;
};
struct Manifest {
  std::string recipe;  // preset name or recipe file path
  uint64_t seed = 0;
  std::vector<std::string> users;
  std::vector<ManifestFolder> folders;
};

// Text format, UTF-8, fields separated by tabs:
//   qv-corpus-manifest	1
//   recipe	small
//   seed	1
//   user	anna@qv.test
//   folder	anna@qv.test	INBOX	24
//   message	anna@qv.test	INBOX	1	<id@corpus.qv.test>	plain	2345
// A folder made only as the parent of others has count 0. Public folders have the owner "public".
std::string FormatManifest(const Manifest& manifest);
bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error);

}  // namespace corpus
