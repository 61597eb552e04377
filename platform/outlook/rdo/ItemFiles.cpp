#include "platform/outlook/rdo/ItemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Status.h"

namespace rdo::detail {

namespace {

std::string FormatName(int32_t format) {
  switch (format) {
    case kFormatRtf: return "RTF";
    case kFormatVCard: return "vCard";
    case kFormatVCal: return "vCalendar";
    case kFormatICal: return "iCalendar";
    case kFormatMhtml: return "web archive";
    case kFormatFts: return "full-transfer";
    case kFormatMsgAnsi:
    case kFormatMsgUnicode: return "message file";
    case kFormatEml: return "Internet message";
    default: return "format " + std::to_string(format);
  }
}

[[noreturn]] void NotAvailable(int32_t format, std::string_view what) {
  ThrowMapi(MAPI_E_NO_SUPPORT, std::string(what) + " " + FormatName(format) + " files is not available yet");
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
  std::string error;
  int code = 0;
  if (!win::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                win::kCreatedFileMode, error, &code)) {
    // A full disk is told by its own code and the system's words, as a full PST is: no further
    // file of that folder can be written, and callers stop rather than fail item after item.
    if (win::IsDiskFullErrno(code)) {
      const std::size_t slash = path.rfind('/');
      ThrowMapi(MAPI_E_NOT_ENOUGH_DISK,
                win::DiskFullText(code, slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1)));
    }
    ThrowMapi(code == EFBIG ? MAPI_E_DISK_ERROR : MAPI_E_NO_ACCESS, "The file cannot be written: " + error);
  }
}

void CheckSaveFormat(int32_t format) {
  if (!items::IsSaveFormat(format)) NotAvailable(format, "Saving items as");
}

void WriteItemFile(const mapi::ItemMessage& message, const std::string& path, int32_t format) {
  CheckSaveFormat(format);
  std::string error;
  std::string bytes;
  if (!items::SaveItemBytes(message, format, bytes, error)) {
    ThrowMapi(MAPI_E_CALL_FAILED, "The item cannot be saved as " + FormatName(format) + ": " + error);
  }
  WriteFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

mapi::ItemMessage ReadItemFile(const std::string& path, int32_t format) {
  if (!items::IsImportFormat(format)) NotAvailable(format, "Importing");
  mapi::ItemMessage message;
  std::string error;
  // The import of a folder hands in whatever it finds as EML: the item files read a message file
  // or an EMLX file as what it is.
  if (!items::ImportItem(path, format, message, error)) {
    ThrowMapi(MAPI_E_CORRUPT_DATA, "The item file cannot be read: " + error);
  }
  return message;
}

}  // namespace rdo::detail
