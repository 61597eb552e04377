#pragma once
// The files and payloads of the delegate-rights protocol, in one place for both of its sides: the
// consoles' client (COffice365MailboxFetcher) and the program Osterval.
//
// - Request file "<program folder>/OstervalRequest/RidadoOffice365.txt": the credentials of a
//   session open (2068). It lives in a private folder of its own (mode 0700, the user's, never a
//   link), is created exclusively with mode 0600 and deleted as soon as the open returns. Four
//   values, each followed by the bytes 0D 0D 0A, as UTF-8: user name; the password sealed for the
//   user ("QVPROT1:" and win::ProtectText, so it is never in the clear on disk); the server with
//   "/PowerShell-LiveID" (basic authentication) or "/PowerShell"; "Basic" or "Default".
// - Name pair (2064, 2065): 1024 UTF-16LE units, zero-filled; the mailbox address from unit 0,
//   the delegate's account from unit (mailbox length + 2). Both names and three zero units fit.
// - Reply file "<program folder>/RidadoOffice365Output.txt": UTF-8 lines (CR LF, LF also read),
//   written atomically by Osterval before it returns from a command, read up to the first empty
//   line and deleted by the client.
//
// Every refusal names the field it concerns, never the value: a password must not reach a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Status.h"

namespace osterval {

inline constexpr char kRequestFolderName[] = "OstervalRequest";
inline constexpr char kRequestFileName[] = "RidadoOffice365.txt";
inline constexpr char kReplyFileName[] = "RidadoOffice365Output.txt";
// What stands before the sealed password on the request's second line.
inline constexpr char kSealedPasswordPrefix[] = "QVPROT1:";
// The three bytes after every request value.
inline constexpr char kRequestLineEnd[] = "\r\r\n";
inline constexpr char kBasicEndpointSuffix[] = "/PowerShell-LiveID";
inline constexpr char kDefaultEndpointSuffix[] = "/PowerShell";
inline constexpr char kBasicAuthText[] = "Basic";
inline constexpr char kDefaultAuthText[] = "Default";

constexpr std::size_t kNamePairUnits = 1024;
constexpr std::size_t kNamePairBytes = kNamePairUnits * 2;
// A request file is a few lines; anything larger is not one.
constexpr std::size_t kMaxRequestFileBytes = 64 * 1024;
// A mailbox list of a large tenant stays far below this; a larger reply is refused unread.
constexpr std::size_t kMaxReplyFileBytes = 256u * 1024u * 1024u;

// Paths in the program folder (GetExeFolderPath).
std::string GetRequestFolderPath();
std::string GetRequestFilePath();
std::string GetReplyFilePath();

// What a session open hands over.
struct Request {
  std::string userName;
  std::string password;  // in the clear in memory only
  std::string server;    // host name (":port" allowed) or https URL, without the endpoint suffix
  bool basicAuth = true;
};

// A host name (letters, digits, '-' and '.', labels not empty, optional ":port" of 1 to 65535) or
// "https://" followed by such a host and an optional path of URL characters ("/" first).
bool IsValidServerText(std::string_view server);

// The checks before anything is written: no CR, LF or NUL in the user name, password or server;
// none of the three empty; the server's form. Refused with a text that names the field.
win::Status ValidateRequest(const Request& request);
// The file's bytes (the password sealed); refused as ValidateRequest refuses, or when sealing fails.
win::Status EncodeRequest(const Request& request, std::string& bytes);
// The reverse, for Osterval: exactly four values each ended by 0D 0D 0A, the password sealed by
// this user, a known endpoint suffix and a matching authentication line. Anything else is refused.
win::Status DecodeRequest(std::string_view bytes, Request& request);

// Makes the private request folder when it is missing; refuses one that is a link, not a folder,
// another user's, or open to group or others.
win::Status EnsureRequestFolder();
// Writes the request file: the folder checked (made when missing), a stale file unlinked, the new
// one created exclusively (never through a link) with mode 0600. A failure leaves no file.
win::Status WriteRequestFile(const Request& request);
// Reads and decodes the request file, for Osterval: folder and file must be the user's own, the
// file a regular file of mode 0600 or stricter, not a link.
win::Status ReadRequestFile(Request& request);
// Deletes the request file when it is there; true when none remains.
bool DeleteRequestFile();

// The name pair of 2064 and 2065. Refused when either name is empty or holds a zero character, or
// when both with their three zero units do not fit in 1024 units.
win::Status EncodeNamePair(std::string_view mailboxAddress, std::string_view delegate, std::vector<uint8_t>& payload);
// For Osterval: exactly 2048 bytes laid out as above, zero units only as separator and tail, both
// names non-empty and well-formed UTF-16.
win::Status DecodeNamePair(const void* data, std::size_t size, std::string& mailboxAddress, std::string& delegate);

// One mailbox of a mailbox reply, as Osterval reports it.
struct MailboxRecord {
  std::string database;
  std::string displayName;
  std::string legacyExchangeDN;
  std::string windowsEmailAddress;
  std::string exchangeGuid;
  std::string archiveDatabase;  // empty: no archive
};
// A mailbox reply: one block per mailbox. Line breaks and zero characters inside a value become
// blanks, so a value can neither end the reply nor start a line of its own.
std::string EncodeMailboxReply(const std::vector<MailboxRecord>& mailboxes);
// A status reply: empty for success, else the error text on one line (line breaks become blanks).
std::string EncodeStatusReply(std::string_view errorText);

// Osterval: writes the reply file atomically (temporary file beside it, then rename), mode 0600.
win::Status WriteReplyFile(std::string_view bytes);
// The client: the reply's lines up to the first empty line or the end (a leading EF BB BF skipped,
// lines split at LF with one CR before it dropped). NotFound when there is no reply file.
win::Status ReadReplyFile(std::vector<std::string>& lines);
// The same split of bytes already read.
std::vector<std::string> SplitReplyLines(std::string_view bytes);
// Deletes the reply file when it is there; a failure is ignored.
void DeleteReplyFile();

}  // namespace osterval
