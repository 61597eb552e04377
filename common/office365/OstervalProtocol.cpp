/*
 * Builds, checks, writes and reads back the two files and the fixed-size name block exchanged
 * between a console and the delegate-rights program. A request is validated, its password sealed,
 * turned into four lines and stored in a folder private to the user; reading runs the same path
 * backwards and validates again. Replies go the other way, as key/value lines or one error line,
 * and are split back into lines on reading. Functions that can fail return a Status, and the
 * decoders fill their output only after every check has passed. Nothing is kept between calls, so
 * the files themselves are the only shared state.
 */
#include "common/office365/OstervalProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/paths/PathFunctions.h"
#include "platform/win/Files.h"
#include "platform/win/Protect.h"
#include "platform/win/Text.h"
#include "platform/win/UniqueFd.h"

namespace osterval {

namespace {

using win::Failure;
using win::Status;

// The explicit length 3 is needed because the set contains a NUL; built from the plain literal,
// the view would end before it and NUL would go unnoticed.
bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Labels of letters, digits and '-', none empty and none beginning or ending with '-' (so a host can
// never read as an option), then an optional ":port".
bool IsValidHostAndPort(std::string_view text) {
  std::string_view host = text;
  // The first colon splits host from port, so a second one lands in the port text and fails the
  // digit test: "h:80:90" is refused.
  const auto colon = text.find(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    // At most five digits keeps the value at 99999 or below, so the sum cannot overflow before the
    // range test. "65536" is refused there, while "00080" passes as 80.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + unsigned(c - '0');
    }
    if (value < 1 || value > 65535) return false;
  }
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  // Each pass checks one label. After a trailing dot, as in "a.", start equals the host's length,
  // the last label comes out empty and the host is refused.
  while (true) {
    const auto dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsAsciiAlnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The characters of a URL path (RFC 3986 pchar and "/"), ASCII only.
bool IsUrlPathChar(char c) { return IsAsciiAlnum(c) || std::strchr("-._~/%!$&'()*+,;=:@", c) != nullptr; }

// The folder as the request file may live in it: a real folder (not a link), the user's own, closed
// to group and others.
Status CheckRequestFolderFd(int fd) {
  // The check runs on the open descriptor, not the path, so it describes the very folder the later
  // *at calls work in. The mask 077 picks out the group and other bits: 0700 passes, 0750 leaves
  // 050 and is refused.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return win::ErrnoStatus(errno, "Cannot check the request folder");
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Status::Fail(Failure::Refused, "The request folder \"" + GetRequestFolderPath() +
                                              "\" is not private to this user (mode 0700, own folder).");
  return Status::Ok();
}

// Opens the request folder without following a link; ELOOP/ENOTDIR mean it is a link or a file.
Status OpenRequestFolder(win::UniqueFd& fd) {
  fd.reset(::open(GetRequestFolderPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Saved first, because building the message texts below may change errno.
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      return Status::Fail(Failure::Refused, "The request folder \"" + GetRequestFolderPath() + "\" is not a folder.");
    return win::ErrnoStatus(error, "Cannot open the request folder \"" + GetRequestFolderPath() + "\"");
  }
  return CheckRequestFolderFd(fd.get());
}

// write may take fewer bytes than offered, so the view is advanced by the count written and the
// rest tried again. An interrupted call is simply repeated.
Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return win::ErrnoStatus(errno, "Cannot write the request file");
    }
    bytes.remove_prefix(size_t(n));
  }
  return Status::Ok();
}

// Reads a regular file from an open descriptor up to `limit` bytes; larger files are refused.
Status ReadAll(int fd, std::size_t limit, const std::string& what, std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return win::ErrnoStatus(errno, "Cannot read the " + what);
  if (!S_ISREG(st.st_mode)) return Status::Fail(Failure::Refused, "The " + what + " is not a regular file.");
  // A first test on the reported size refuses a large file before anything is read; a file of
  // exactly `limit` bytes is accepted.
  if (st.st_size < 0 || uint64_t(st.st_size) > limit)
    return Status::Fail(Failure::Corruption, "The " + what + " is too large.");
  bytes.clear();
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return win::ErrnoStatus(errno, "Cannot read the " + what);
    }
    if (n == 0) break;
    // The file may grow after fstat, so the limit is tested again before each append. On this or a
    // read failure `bytes` may already hold part of the content; callers must go by the Status.
    if (bytes.size() + size_t(n) > limit) return Status::Fail(Failure::Corruption, "The " + what + " is too large.");
    bytes.append(buffer, size_t(n));
  }
  return Status::Ok();
}

// CR, LF and NUL each become one blank, so a value cannot end its line early and start a false key
// line or an empty line, which would end the reply for the reader.
std::string CleanReplyValue(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

// A high surrogate must be followed directly by a low one, and a low one may not stand alone. D83D
// DE00 passes; D83D at the end of the text or DE00 by itself fails.
bool IsWellFormedUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Steps over the low half just checked, which would otherwise be taken for a lone one.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string GetRequestFolderPath() { return win::JoinPath(GetExeFolderPath(), kRequestFolderName); }
std::string GetRequestFilePath() { return win::JoinPath(GetRequestFolderPath(), kRequestFileName); }
// Unlike the request file, the reply file lies directly in the program folder, outside the private
// request folder.
std::string GetReplyFilePath() { return win::JoinPath(GetExeFolderPath(), kReplyFileName); }

// Accepts either a bare host with optional port or an https address with an optional path. The
// scheme is compared without regard to case. Only the https form may have a path: "host/x" fails
// because "/" is not a label character.
bool IsValidServerText(std::string_view server) {
  constexpr std::string_view kScheme = "https://";
  if (server.size() >= kScheme.size() && win::EqualsNoCase(server.substr(0, kScheme.size()), kScheme)) {
    std::string_view rest = server.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!IsValidHostAndPort(rest.substr(0, slash))) return false;
    for (char c : path)
      if (!IsUrlPathChar(c)) return false;
    return true;
  }
  return IsValidHostAndPort(server);
}

// Used on both sides: before encoding, and on the decoded result. The line-break test protects the
// four-line layout, since a break inside a value would shift every line after it. The first field
// at fault is named in the text.
Status ValidateRequest(const Request& request) {
  const struct {
    const std::string& value;
    const char* name;
  } fields[] = {{request.userName, "user name"}, {request.password, "password"}, {request.server, "server"}};
  for (const auto& field : fields) {
    if (field.value.empty()) return Status::Fail(Failure::Refused, std::string("The ") + field.name + " is empty.");
    if (HasLineBreakOrZero(field.value))
      return Status::Fail(Failure::Refused, std::string("The ") + field.name +
                                                " must not contain line breaks (CR, LF) or NUL characters.");
  }
  if (!IsValidServerText(request.server))
    return Status::Fail(Failure::Refused,
                        "The server must be a host name (letters, digits, '-' and '.', optionally \":port\") or an "
                        "\"https://\" address.");
  return Status::Ok();
}

// Line order is fixed and DecodeRequest relies on it: user name, sealed password behind its
// prefix, server with endpoint suffix, authentication text. `bytes` stays empty on failure.
Status EncodeRequest(const Request& request, std::string& bytes) {
  bytes.clear();
  if (Status valid = ValidateRequest(request); !valid) return valid;
  const std::string sealed = win::ProtectText(request.password);
  // An empty password was already refused by the validation, so an empty result here can only mean
  // that sealing failed.
  if (sealed.empty())
    return Status::Fail(Failure::Io,
                        "Cannot protect the password for the request file: " + win::GetLastProtectErrorText());
  const char* suffix = request.basicAuth ? kBasicEndpointSuffix : kDefaultEndpointSuffix;
  for (const std::string& value :
       {request.userName, std::string(kSealedPasswordPrefix) + sealed, request.server + suffix,
        std::string(request.basicAuth ? kBasicAuthText : kDefaultAuthText)}) {
    bytes += value;
    bytes += kRequestLineEnd;
  }
  return Status::Ok();
}

// The exact reverse of EncodeRequest, strict about everything it would not have written. `request`
// is blanked first and assigned only at the end, so a failure leaves no half-filled credentials
// behind.
Status DecodeRequest(std::string_view bytes, Request& request) {
  request = Request();
  auto malformed = [](const std::string& what) {
    return Status::Fail(Failure::Corruption, "The request file is malformed: " + what + ".");
  };
  std::vector<std::string_view> values;
  while (!bytes.empty()) {
    const auto end = bytes.find(kRequestLineEnd);
    if (end == std::string_view::npos) return malformed("a line is not ended by CR CR LF");
    const std::string_view value = bytes.substr(0, end);
    // The search finds the earliest CR CR LF, so an extra CR stays in the value: "a", CR, CR, CR,
    // LF gives "a" plus CR and is refused here.
    if (HasLineBreakOrZero(value)) return malformed("a line holds a stray line break or NUL");
    values.push_back(value);
    // 3 is the length of the CR CR LF line end.
    bytes.remove_prefix(end + 3);
  }
  if (values.size() != 4) return malformed("it must hold four lines");
  std::string_view endpoint = values[2];
  bool basic;
  // The suffix tells which authentication was chosen and is then cut off, leaving the server text
  // as the caller first gave it. The fourth line must agree with this choice.
  if (EndsWith(endpoint, kBasicEndpointSuffix)) {
    basic = true;
    endpoint.remove_suffix(std::strlen(kBasicEndpointSuffix));
  } else if (EndsWith(endpoint, kDefaultEndpointSuffix)) {
    basic = false;
    endpoint.remove_suffix(std::strlen(kDefaultEndpointSuffix));
  } else {
    return malformed("the server line has no known endpoint");
  }
  if (values[3] != (basic ? kBasicAuthText : kDefaultAuthText))
    return malformed("the authentication line does not match the endpoint");
  if (!StartsWith(values[1], kSealedPasswordPrefix)) return malformed("the password is not sealed");
  Request decoded;
  decoded.userName = std::string(values[0]);
  decoded.server = std::string(endpoint);
  decoded.basicAuth = basic;
  if (!win::UnprotectText(values[1].substr(std::strlen(kSealedPasswordPrefix)), decoded.password))
    return Status::Fail(Failure::Refused, "The password of the request file cannot be unsealed by this user.");
  // The same rules as for writing, but a breach is reported as Corruption, because here the fault
  // lies in the file's content and not in a caller's input.
  if (Status valid = ValidateRequest(decoded); !valid) return Status::Fail(Failure::Corruption, valid.text);
  request = std::move(decoded);
  return Status::Ok();
}

// An existing folder is no error for mkdir, but it has not been checked yet; opening it applies
// the owner, mode and link tests. The descriptor is needed only for that and closes on return.
Status EnsureRequestFolder() {
  const std::string folder = GetRequestFolderPath();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return win::ErrnoStatus(errno, "Cannot create the request folder \"" + folder + "\"");
  win::UniqueFd fd;
  return OpenRequestFolder(fd);
}

// Encoding comes first, so a refused request leaves the disk untouched. From the open on, every
// step goes through the folder's descriptor and so stays in the folder that was checked, even if
// the path is renamed meanwhile.
Status WriteRequestFile(const Request& request) {
  std::string bytes;
  if (Status encoded = EncodeRequest(request, bytes); !encoded) return encoded;
  if (Status folder = EnsureRequestFolder(); !folder) return folder;
  win::UniqueFd dir;
  if (Status opened = OpenRequestFolder(dir); !opened) return opened;
  // A file left by a crash must not block the open; whatever sits under the name goes.
  if (::unlinkat(dir.get(), kRequestFileName, 0) != 0 && errno != ENOENT)
    return win::ErrnoStatus(errno, "Cannot remove an old request file");
  // O_EXCL makes the open fail if the name has reappeared since the unlink, so the bytes go only
  // into a file created here, with access for its owner alone.
  win::UniqueFd file(::openat(dir.get(), kRequestFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return win::ErrnoStatus(errno, "Cannot create the request file");
  Status written = WriteAll(file.get(), bytes);
  // Skipped when the write has failed, so the first error is the one reported. Either failure
  // removes the incomplete file.
  if (written && ::fsync(file.get()) != 0) written = win::ErrnoStatus(errno, "Cannot write the request file");
  if (!written) {
    ::unlinkat(dir.get(), kRequestFileName, 0);
    return written;
  }
  return Status::Ok();
}

Status ReadRequestFile(Request& request) {
  request = Request();
  win::UniqueFd dir;
  if (Status opened = OpenRequestFolder(dir); !opened) return opened;
  // O_NONBLOCK keeps the open from waiting if a FIFO sits under the name; ReadAll then refuses it
  // as not a regular file.
  win::UniqueFd file(::openat(dir.get(), kRequestFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    const int error = errno;
    if (error == ELOOP) return Status::Fail(Failure::Refused, "The request file is a link.");
    return win::ErrnoStatus(error, "Cannot open the request file");
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return win::ErrnoStatus(errno, "Cannot read the request file");
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return Status::Fail(Failure::Refused, "The request file is not private to this user.");
  std::string bytes;
  if (Status read = ReadAll(file.get(), kMaxRequestFileBytes, "request file", bytes); !read) return read;
  return DecodeRequest(bytes, request);
}

// True means that no request file is left under the path, including when there was none to begin
// with or a parent of the path is not a folder.
bool DeleteRequestFile() { return ::unlink(GetRequestFilePath().c_str()) == 0 || errno == ENOENT || errno == ENOTDIR; }

Status EncodeNamePair(std::string_view mailboxAddress, std::string_view delegate, std::vector<uint8_t>& payload) {
  payload.clear();
  if (mailboxAddress.empty() || delegate.empty())
    return Status::Fail(Failure::Refused, "The mailbox address and the delegate's name must not be empty.");
  const std::u16string mailbox16 = win::Utf8ToUtf16(mailboxAddress);
  const std::u16string delegate16 = win::Utf8ToUtf16(delegate);
  if (mailbox16.find(u'\0') != std::u16string::npos || delegate16.find(u'\0') != std::u16string::npos)
    return Status::Fail(Failure::Refused, "The mailbox address or the delegate's name contains a NUL character.");
  // Three units are reserved: two zeros between the names and at least one after the delegate.
  // With 1024 units, 1021 remain for both names. Lengths count UTF-16 units, so a character
  // outside the basic plane takes two.
  if (mailbox16.size() + delegate16.size() + 3 > kNamePairUnits)
    return Status::Fail(Failure::Refused,
                        "The mailbox address and the delegate's name are too long together (at most " +
                            std::to_string(kNamePairUnits - 3) + " characters).");
  // Zero-filling up front supplies the separators and the tail. For a 5-unit mailbox, units 0 to 4
  // hold it, 5 and 6 stay zero and the delegate starts at 7.
  payload.assign(kNamePairBytes, 0);
  auto put = [&](size_t unit, const std::u16string& text) {
    for (char16_t c : text) {
      // Low byte first, written by hand so that the layout does not depend on the machine's byte
      // order; DecodeNamePair joins the bytes the same way.
      payload[unit * 2] = uint8_t(c & 0xFF);
      payload[unit * 2 + 1] = uint8_t(c >> 8);
      ++unit;
    }
  };
  put(0, mailbox16);
  put(mailbox16.size() + 2, delegate16);
  return Status::Ok();
}

// Accepts only the layout EncodeNamePair produces: full size, both names present, two zero units
// between them and nothing but zeros to the end. Both outputs are cleared first and stay empty on
// failure.
Status DecodeNamePair(const void* data, std::size_t size, std::string& mailboxAddress, std::string& delegate) {
  mailboxAddress.clear();
  delegate.clear();
  auto malformed = [](const char* what) {
    return Status::Fail(Failure::Corruption, std::string("The name pair is malformed: ") + what + ".");
  };
  if (data == nullptr || size != kNamePairBytes) return malformed("it must be 2048 bytes");
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::u16string units(kNamePairUnits, u'\0');
  for (size_t i = 0; i < kNamePairUnits; ++i) units[i] = char16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
  const size_t mailboxEnd = units.find(u'\0');
  if (mailboxEnd == 0 || mailboxEnd == std::u16string::npos) return malformed("no mailbox address");
  // The bound is tested first, so that both the second zero and the delegate's first unit lie
  // inside the block.
  if (mailboxEnd + 2 >= kNamePairUnits || units[mailboxEnd + 1] != u'\0')
    return malformed("no two zero units after the mailbox address");
  const size_t delegateStart = mailboxEnd + 2;
  const size_t delegateEnd = units.find(u'\0', delegateStart);
  if (delegateEnd == delegateStart || delegateEnd == std::u16string::npos) return malformed("no delegate");
  for (size_t i = delegateEnd; i < kNamePairUnits; ++i)
    if (units[i] != u'\0') return malformed("text after the delegate");
  const std::u16string_view mailbox16(units.data(), mailboxEnd);
  const std::u16string_view delegate16(units.data() + delegateStart, delegateEnd - delegateStart);
  if (!IsWellFormedUtf16(mailbox16) || !IsWellFormedUtf16(delegate16)) return malformed("broken UTF-16");
  mailboxAddress = win::Utf16ToUtf8(mailbox16);
  delegate = win::Utf16ToUtf8(delegate16);
  return Status::Ok();
}

// DATABASE must come first, because the client's parser opens a new mailbox block at that key. All
// six lines are written even for empty values; such a line still holds its key, so it does not
// read as the empty line that ends a reply.
std::string EncodeMailboxReply(const std::vector<MailboxRecord>& mailboxes) {
  std::string out;
  for (const MailboxRecord& m : mailboxes) {
    const std::pair<const char*, const std::string&> lines[] = {
        {"<<DATABASE>>", m.database},
        {"<<DisplayName>>", m.displayName},
        {"<<LegacyExchangeDN>>", m.legacyExchangeDN},
        {"<<WindowsEmailAddress>>", m.windowsEmailAddress},
        {"<<ExchangeGuid>>", m.exchangeGuid},
        {"<<ArchiveDatabase>>", m.archiveDatabase},
    };
    for (const auto& [key, value] : lines) {
      out += key;
      out += CleanReplyValue(value);
      out += "\r\n";
    }
  }
  return out;
}

std::string EncodeStatusReply(std::string_view errorText) {
  // No error gives a reply without any lines, which the client takes as success.
  if (errorText.empty()) return std::string();
  return CleanReplyValue(errorText) + "\r\n";
}

Status WriteReplyFile(std::string_view bytes) {
  std::string error;
  int osError = 0;
  if (!win::WriteFileAtomically(GetReplyFilePath(), bytes, 0600, error, &osError)) {
    Status status = Status::Fail(win::FailureOfErrno(osError), "Cannot write the reply file: " + error);
    // Keeps the raw errno beside the broader failure kind derived from it.
    status.systemError = osError;
    return status;
  }
  return Status::Ok();
}

// Accepts LF or CR LF line ends and a last line without one, and drops a leading UTF-8 byte order
// mark that would otherwise stick to the first key. "a", "b", an empty line and "c" give just "a"
// and "b".
std::vector<std::string> SplitReplyLines(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the first empty line ends the reply
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

// A missing reply file is returned as an error with no lines, which keeps it apart from an empty
// reply, where the Status is Ok.
Status ReadReplyFile(std::vector<std::string>& lines) {
  lines.clear();
  win::UniqueFd file(::open(GetReplyFilePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return win::ErrnoStatus(errno, "Cannot open the reply file");
  std::string bytes;
  if (Status read = ReadAll(file.get(), kMaxReplyFileBytes, "reply file", bytes); !read) return read;
  lines = SplitReplyLines(bytes);
  return Status::Ok();
}

// The result is ignored, so a file that is already gone or cannot be removed goes unreported.
void DeleteReplyFile() { ::unlink(GetReplyFilePath().c_str()); }

}  // namespace osterval
