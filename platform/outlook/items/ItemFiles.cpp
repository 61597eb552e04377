/*
 * Writes an item in the format a numeric code selects and reads item files back into an item.
 * Saving builds the complete output in memory through SaveItemBytes before the file is written; an
 * HTML save to a web archive ending takes its own writer instead. Importing loads a bounded
 * regular file, picks the reader from the leading bytes rather than from the code, and then cleans
 * the attachment names. The code still decides whether an import is allowed at all and what
 * happens to bytes of unknown kind. Failures return false with a text in `error`, and a failed
 * import leaves the item empty.
 */
#include "platform/outlook/items/ItemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/outlook/items/FtsFile.h"
#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace items {
namespace {

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string CodeText(int code) { return std::to_string(code); }

// The size is checked twice, once from the file's status and again while reading, because the file
// can grow in between. On a failure during reading, `bytes` may hold the part read so far.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  // Not blocking: a FIFO or device under an item's name must not hold the import up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + win::ErrnoText(errno);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked here is the one read below even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read " + path + ": it is not a file";
    ::close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxItemFileBytes) {
    error = "cannot read " + path + ": " + std::to_string(st.st_size) + " bytes is more than an item file may have (" +
            std::to_string(kMaxItemFileBytes) + ")";
    ::close(fd);
    return false;
  }
  bytes.clear();
  // The reported size only saves reallocations; the loop reads until end of file whatever it was.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is built before close, which may change errno.
      error = "cannot read " + path + ": " + win::ErrnoText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` never exceeds the limit.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxItemFileBytes) {
      error = "cannot read " + path + ": it grew beyond the size an item file may have";
      ::close(fd);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Whether a line begins like a header field: a name of printable ASCII without ":" and then ":".
bool LooksLikeHeaderLine(std::span<const uint8_t> head) {
  std::size_t i = 0;
  while (i < head.size() && head[i] > 32 && head[i] < 127 && head[i] != ':') ++i;
  // "Subject: x" stops at the colon with i = 7 and passes; "Hello world" stops at the blank and
  // fails, and a leading colon fails because the name would be empty.
  if (i > 0 && i < head.size() && head[i] == ':') return true;
  // An mbox separator line in front of the message.
  static const char kFrom[] = "From ";
  return head.size() >= 5 && std::equal(kFrom, kFrom + 5, head.begin());
}

// An EMLX file begins with the decimal byte count of the message alone on its line.
bool LooksLikeEmlx(std::span<const uint8_t> head) {
  std::size_t i = 0;
  while (i < head.size() && head[i] == ' ') ++i;
  const std::size_t digits = i;
  while (i < head.size() && head[i] >= '0' && head[i] <= '9') ++i;
  // Needs 1 to 12 digits. "1234  " and a line end passes, while "2024-01-05" stops at the hyphen
  // and fails below.
  if (i == digits || i - digits > 12) return false;
  while (i < head.size() && head[i] == ' ') ++i;
  // Digits that run to the end of the input without a line end do not count.
  return i < head.size() && (head[i] == '\n' || head[i] == '\r');
}

// Changes embedded messages through their shared pointer without copying them, which suits the
// import, where the item has just been read. AddDisplayLists has to copy first.
void CleanAttachmentNames(mapi::MessageData& message, int depth) {
  for (mapi::AttachmentData& attachment : message.attachments) {
    for (mapi::PropTag tag : {mapi::PidTagAttachLongFilename, mapi::PidTagAttachFilename}) {
      const uint16_t id = mapi::TagId(tag);
      // The same name can be stored as Unicode and as 8-bit text under two separate tags, so both
      // are looked up and each keeps its own type.
      for (uint16_t type : {mapi::PT_UNICODE, mapi::PT_STRING8}) {
        auto it = attachment.props.find(mapi::MakeTag(id, type));
        if (it == attachment.props.end()) continue;
        const std::string& name = *it->second.Get<std::string>();
        // An empty name stays empty; the cleaner would turn it into "attachment".
        if (name.empty()) continue;
        std::string clean = CleanAttachmentFileName(name);
        if (clean != name) it->second = type == mapi::PT_UNICODE ? mapi::PropValue::Unicode(clean) : mapi::PropValue::String8(clean);
      }
    }
    // The top message is depth 0, so messages down to level kMaxDepth are cleaned and deeper ones
    // are left as they are.
    if (attachment.embedded && depth < fts::kMaxDepth) CleanAttachmentNames(*attachment.embedded, depth + 1);
  }
}

// The display lists of the recipients (PidTagDisplayTo, Cc, Bcc) are computed by a store and
// often missing from an item handed over; readers of MSG files build the To and Cc lines from
// them. A message that lacks them gets them from its recipients' names, nested ones too.
constexpr struct {
  int32_t type;
  mapi::PropTag tag;
} kDisplayLists[] = {{mapi::MAPI_TO, mapi::PidTagDisplayTo}, {mapi::MAPI_CC, mapi::PidTagDisplayCc}, {mapi::MAPI_BCC, mapi::PidTagDisplayBcc}};

// Whether a message (or one it embeds) has recipients of a kind whose display list is missing.
bool LacksDisplayLists(const mapi::MessageData& message, int depth) {
  for (const auto& list : kDisplayLists) {
    if (!mapi::GetText(message.props, mapi::TagId(list.tag)).empty()) continue;
    for (const mapi::PropertyMap& r : message.recipients) {
      // A recipient without a type counts as a To recipient. The names are not looked at, so this
      // can be true although AddDisplayLists then finds nothing to write.
      if (mapi::GetLong(r, mapi::PidTagRecipientType, mapi::MAPI_TO) == list.type) return true;
    }
  }
  for (const mapi::AttachmentData& attachment : message.attachments) {
    if (attachment.embedded && depth < fts::kMaxDepth && LacksDisplayLists(*attachment.embedded, depth + 1)) return true;
  }
  return false;
}

// Joins the names in recipient order, "Ann" and "Bob" giving "Ann; Bob", and falls back to the
// e-mail address for a recipient without a name. Lists that already have text are not touched.
void AddDisplayLists(mapi::MessageData& message, int depth) {
  for (const auto& list : kDisplayLists) {
    if (!mapi::GetText(message.props, mapi::TagId(list.tag)).empty()) continue;
    std::string names;
    for (const mapi::PropertyMap& r : message.recipients) {
      if (mapi::GetLong(r, mapi::PidTagRecipientType, mapi::MAPI_TO) != list.type) continue;
      std::string name = mapi::GetText(r, mapi::TagId(mapi::PidTagDisplayName));
      if (name.empty()) name = mapi::GetText(r, mapi::TagId(mapi::PidTagEmailAddress));
      if (name.empty()) continue;
      if (!names.empty()) names += "; ";
      names += name;
    }
    // Without a single usable name the property stays absent instead of being set empty.
    if (!names.empty()) message.props[list.tag] = mapi::PropValue::Unicode(names);
  }
  for (mapi::AttachmentData& attachment : message.attachments) {
    if (attachment.embedded && depth < fts::kMaxDepth && LacksDisplayLists(*attachment.embedded, depth + 1)) {
      // Copying an item copies only the pointer to an embedded message. Without a copy of its own
      // here, the lists would appear in the caller's const item too. Embedded messages that lack
      // nothing stay shared.
      attachment.embedded = std::make_shared<mapi::MessageData>(*attachment.embedded);
      AddDisplayLists(*attachment.embedded, depth + 1);
    }
  }
}

// A web page saved under these endings is read as a web archive, by the preview as by browsers.
bool IsWebArchivePath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder, as in "/saved.mht/page", which
  // has no ending.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string ending = win::ToLower(path.substr(dot));
  return ending == ".mht" || ending == ".mhtml";
}

bool SaveRtf(const ItemMessage& item, std::string& out, std::string& error) {
  return detail::RtfBody(item.data, out, error);
}

}  // namespace

// Has to name the same codes as the switch in SaveItemBytes.
bool IsSaveFormat(int code) {
  switch (code) {
    case kFormatRtf:
    case kFormatMsgAnsi:
    case kFormatVCard:
    case kFormatVCalendar:
    case kFormatICalendar:
    case kFormatMsgUnicode:
    case kFormatEml:
    case kFormatHtml:
    case kFormatFullTransfer:
      return true;
    default:
      return false;
  }
}

bool IsImportFormat(int code) {
  return code == kFormatMsgAnsi || code == kFormatMsgUnicode || code == kFormatEml || code == kFormatFullTransfer;
}

bool SaveItemBytes(const ItemMessage& item, int code, std::string& bytes, std::string& error) {
  bytes.clear();
  bool ok = false;
  switch (code) {
    case kFormatMsgAnsi:
    case kFormatMsgUnicode: {
      mapi::Bytes out;
      // The item is const, so missing lists go into a copy, made only when something is missing.
      if (LacksDisplayLists(item.data, 0)) {
        ItemMessage withLists = item;
        AddDisplayLists(withLists.data, 0);
        ok = msgfile::WriteMsgBytes(withLists, code == kFormatMsgUnicode, out, error);
      } else {
        ok = msgfile::WriteMsgBytes(item, code == kFormatMsgUnicode, out, error);
      }
      if (ok) bytes.assign(out.begin(), out.end());
      break;
    }
    case kFormatEml:
      ok = mime::MessageToMime(item, bytes, error);
      break;
    case kFormatFullTransfer:
      ok = fts::WriteFtsBytes(item, bytes, error);
      break;
    case kFormatRtf:
      ok = SaveRtf(item, bytes, error);
      break;
    case kFormatHtml:
      ok = detail::WriteHtmlPage(item, bytes, error);
      break;
    case kFormatVCard:
      ok = detail::WriteVCard(item, bytes, error);
      break;
    case kFormatVCalendar:
      ok = detail::WriteVCalendar(item, bytes, error);
      break;
    case kFormatICalendar:
      ok = detail::WriteICalendar(item, bytes, error);
      break;
    default:
      error = "format code " + CodeText(code) + " is not a format items can be saved in";
      return false;
  }
  // A writer may have left partial output before it failed.
  if (!ok) bytes.clear();
  return ok;
}

// The target is touched only once all bytes exist, so a failed conversion leaves an existing file
// as it was. The web archive depends on the path and therefore cannot be had from SaveItemBytes.
bool SaveItem(const ItemMessage& item, int code, const std::string& path, std::string& error) {
  std::string bytes;
  if (code == kFormatHtml && IsWebArchivePath(path)) {
    if (!detail::WriteWebArchive(item, bytes, error)) return false;
  } else if (!SaveItemBytes(item, code, bytes, error)) {
    return false;
  }
  // Mode 0600: the file holds private mail, and the runner's temporary files lie in a shared
  // temporary folder.
  return win::WriteFileAtomically(path, bytes, win::kCreatedFileMode, error);
}

// The binary signatures are compared first, then the text forms are guessed from the first line.
// Empty input is Unknown.
ItemFileKind DetectItemFileKind(std::span<const uint8_t> head) {
  if (head.size() >= sizeof fts::kMagic && std::equal(std::begin(fts::kMagic), std::end(fts::kMagic), head.begin())) {
    return ItemFileKind::FullTransfer;
  }
  if (head.size() >= sizeof kCompoundSignature &&
      std::equal(std::begin(kCompoundSignature), std::end(kCompoundSignature), head.begin())) {
    return ItemFileKind::Msg;
  }
  if (LooksLikeEmlx(head)) return ItemFileKind::Emlx;
  // A byte-order mark or blank lines may stand before the first field.
  std::size_t i = 0;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < head.size() && (head[i] == '\r' || head[i] == '\n')) ++i;
  if (LooksLikeHeaderLine(head.subspan(i))) return ItemFileKind::InternetMessage;
  return ItemFileKind::Unknown;
}

bool ImportItemBytes(std::span<const uint8_t> bytes, int code, ItemMessage& item, std::string& error) {
  item = {};
  if (!IsImportFormat(code)) {
    error = "format code " + CodeText(code) + " is not a format items can be imported from";
    return false;
  }
  // Detection sees at most 4096 bytes; the readers below get all of them.
  const ItemFileKind kind = DetectItemFileKind(bytes.first(std::min<std::size_t>(bytes.size(), 4096)));
  bool ok = false;
  switch (kind) {
    case ItemFileKind::FullTransfer:
      ok = fts::ReadFtsBytes(bytes, item, error);
      break;
    case ItemFileKind::Msg:
      // The content wins over the code: a compound file imported with the EML code still comes
      // here.
      ok = msgfile::ReadMsgBytes(bytes, item, error);
      break;
    case ItemFileKind::Emlx: {
      std::string rfc822;
      bool read = true;
      const std::string text(bytes.begin(), bytes.end());
      if (!mime::EmlxToRfc822(text, rfc822, &read, error)) {
        error = "not a readable EMLX file: " + error;
        // Leaves the switch with `ok` still false, so the common failure path empties the item.
        break;
      }
      mime::MimeReadOptions options;
      options.read = read;
      ok = mime::MimeToMessage(rfc822, options, item, nullptr, error);
      break;
    }
    case ItemFileKind::InternetMessage:
    case ItemFileKind::Unknown:
      // Text that does not look like a header is tried as a mail only if the caller asked for EML.
      // Text that does look like one is read as a mail under any import code.
      if (kind == ItemFileKind::Unknown && code != kFormatEml) {
        error = code == kFormatFullTransfer ? "not a full-transfer file (it does not start with its signature)"
                                            : "not an MSG file (it is no compound file)";
        break;
      }
      ok = mime::MimeToMessage(std::string(bytes.begin(), bytes.end()), item, error);
      break;
  }
  if (!ok) {
    // A reader may have filled part of the item before failing.
    item = {};
    if (error.empty()) error = "the file could not be read";
    return false;
  }
  CleanAttachmentNames(item.data, 0);
  return true;
}

bool ImportItem(const std::string& path, int code, ItemMessage& item, std::string& error) {
  item = {};
  // Checked here as well, so that an unsuitable code fails before the file is opened.
  if (!IsImportFormat(code)) {
    error = "format code " + CodeText(code) + " is not a format items can be imported from";
    return false;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  if (!ImportItemBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, code, item, error)) {
    // Only errors about the content get the path put in front; those of ReadWholeFile already name
    // it.
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Never returns an empty name. "C:\docs\report.pdf. " becomes "report.pdf", and "../" or ".."
// becomes "attachment".
std::string CleanAttachmentFileName(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Drops ASCII control characters only; the bytes of multi-byte UTF-8 characters are 128 or
    // more and stay.
    if (u < 32 || u == 127) continue;
    out += c;
  }
  // Leading and trailing blanks and trailing dots make names that look alike but differ.
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  std::size_t start = 0;
  while (start < out.size() && out[start] == ' ') ++start;
  out.erase(0, start);
  if (out.empty()) return "attachment";
  constexpr std::size_t kMaxBytes = 255;
  if (out.size() > kMaxBytes) {
    // Keep the extension (when it is short) and cut the stem on a character boundary.
    std::string ext;
    const std::size_t dot = out.rfind('.');
    // The 16 bytes include the dot. A dot at the very start begins the name, not an extension.
    if (dot != std::string::npos && dot > 0 && out.size() - dot <= 16) ext = out.substr(dot);
    // A 300-byte name ending in ".pdf" keeps 251 bytes of stem, 255 in all. out[keep] is the first
    // byte cut off; if it continues a UTF-8 character, the cut moves back to that character's
    // start. A two-byte character at 250 and 251 thus gives keep = 250 and 254 bytes in all.
    std::size_t keep = kMaxBytes - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
    out = out.substr(0, keep) + ext;
  }
  return out;
}

}  // namespace items
