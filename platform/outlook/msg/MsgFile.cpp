/*
 * Moves MSG messages between the codec and its two carriers, a file on disk or a block of memory.
 * Writing encodes the whole message in memory before a file is touched, so an encoding error
 * leaves the disk alone. Reading wraps the source as a libgsf input and hands it to DecodeMsg; the
 * file forms put the path into the error text.
 */
#include "platform/outlook/msg/MsgFile.h"

#include "platform/outlook/msg/MsgCodec.h"
#include "platform/outlook/msg/MsgFormat.h"
#include "platform/win/Files.h"

namespace msgfile {

bool WriteMsgBytes(const mapi::ItemMessage& message, bool unicode, mapi::Bytes& bytes, std::string& error) {
  return detail::EncodeMsg(message, unicode, bytes, error);
}

bool WriteMsgFile(const mapi::ItemMessage& message, const std::string& path, bool unicode, std::string& error) {
  mapi::Bytes bytes;
  if (!detail::EncodeMsg(message, unicode, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  // Mode 0666 less the umask, as any new document file gets.
  return win::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), win::kCreatedFileMode, error);
}

bool ReadMsgBytes(std::span<const uint8_t> bytes, mapi::ItemMessage& message, std::string& error) {
  format::InitGsf();
  // FALSE leaves the buffer with the caller; libgsf reads it in place, so `bytes` must stay valid
  // until DecodeMsg returns.
  format::GPtr<GsfInput> input(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!input) {
    message = mapi::ItemMessage{};
    error = "not an MSG file (empty)";
    return false;
  }
  return detail::DecodeMsg(input.get(), message, error);
}

bool ReadMsgFile(const std::string& path, mapi::ItemMessage& message, std::string& error) {
  format::InitGsf();
  // Cleared here because the early returns below come before DecodeMsg, which does its own
  // clearing.
  message = mapi::ItemMessage{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open " + path + ": " + win::ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a file";
    return false;
  }
  GError* gerror = nullptr;
  format::GPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &gerror));
  if (!input) {
    error = "cannot open " + path + ": " + format::TakeErrorText(gerror, "unreadable");
    return false;
  }
  if (!detail::DecodeMsg(input.get(), message, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace msgfile
