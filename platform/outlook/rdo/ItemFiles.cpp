#include "platform/outlook/rdo/ItemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"

namespace rdo::detail {

namespace {

// Item files larger than this are refused: they come from outside and must not exhaust memory.
constexpr int64_t kMaxItemFileBytes = int64_t{1} << 30;

std::string FormatName(int32_t format) {
  switch (format) {
    case kFormatRtf: return "RTF";
    case kFormatVCard: return "vCard";
    case kFormatVCal: return "vCalendar";
    case kFormatICal: return "iCalendar";
    case kFormatMhtml: return "web archive";
    case kFormatFts: return "full-transfer";
    default: return "format " + std::to_string(format);
  }
}

[[noreturn]] void NotAvailable(int32_t format, std::string_view what) {
  ThrowMapi(MAPI_E_NO_SUPPORT, std::string(what) + " " + FormatName(format) + " files is not available yet");
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowMapi(MAPI_E_NOT_FOUND, "The item file cannot be opened: " + std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxItemFileBytes) {
    ::close(fd);
    ThrowMapi(MAPI_E_INVALID_PARAMETER, "The item file is not a readable file of a size this layer takes");
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

bool IsCompoundFile(const std::string& bytes) {
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// An EMLX file begins with a line that holds only the byte count of the message.
bool LooksLikeEmlx(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && i < 12 && bytes[i] >= '0' && bytes[i] <= '9') ++i;
  return i > 0 && i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r');
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  const std::string temp = path + ".partial-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  auto fail = [&](const std::string& what) {
    const std::string cause = std::strerror(errno);
    const bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
    ::unlink(temp.c_str());
    ThrowMapi(full ? MAPI_E_DISK_ERROR : MAPI_E_NO_ACCESS, what + ": " + cause);
  };
  if (fd < 0) fail("The file cannot be created");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("The file cannot be written");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail("The file cannot be written");
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("The file cannot be put in place");
}

void SaveItemFile(const StoreContext& store, const pst::MessageData& data, const std::string& path, int32_t format) {
  const items::ItemMessage message = ToItemMessage(store.Engine(), data);
  std::string error;
  switch (format) {
    case kFormatMsgUnicode:
    case kFormatMsgAnsi:
      if (!msgfile::WriteMsgFile(message, path, format == kFormatMsgUnicode, error)) {
        ThrowMapi(MAPI_E_CALL_FAILED, "The item cannot be saved as a message file: " + error);
      }
      return;
    case kFormatEml: {
      std::string rfc822;
      if (!mime::MessageToMime(message, rfc822, error)) {
        ThrowMapi(MAPI_E_CALL_FAILED, "The item cannot be saved as an Internet message: " + error);
      }
      WriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(rfc822.data()), rfc822.size()));
      return;
    }
    default:
      NotAvailable(format, "Saving items as");
  }
}

pst::MessageData LoadItemFile(const StoreContext& store, const std::string& path, int32_t format) {
  if (format != kFormatMsgUnicode && format != kFormatMsgAnsi && format != kFormatEml) {
    NotAvailable(format, "Importing");
  }
  const std::string bytes = ReadWholeFile(path);
  items::ItemMessage message;
  std::string error;
  // The import of a folder hands in whatever it finds as EML: a message file is read as one.
  if (IsCompoundFile(bytes)) {
    if (!msgfile::ReadMsgBytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), message, error)) {
      ThrowMapi(MAPI_E_CORRUPT_DATA, "The message file cannot be read: " + error);
    }
  } else if (format != kFormatEml) {
    ThrowMapi(MAPI_E_CORRUPT_DATA, "The file is not a message file");
  } else {
    std::string rfc822 = bytes;
    if (LooksLikeEmlx(bytes) && !mime::EmlxToRfc822(bytes, rfc822, error)) {
      ThrowMapi(MAPI_E_CORRUPT_DATA, "The EMLX file cannot be read: " + error);
    }
    if (!mime::MimeToMessage(rfc822, message, error)) {
      ThrowMapi(MAPI_E_CORRUPT_DATA, "The Internet message cannot be read: " + error);
    }
  }
  return FromItemMessage(store.Engine(), message, store);
}

}  // namespace rdo::detail
