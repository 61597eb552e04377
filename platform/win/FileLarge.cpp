#include "platform/win/FileLarge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win {

std::string GetErrorMessageText(int code) {
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  // glibc answers a code it does not know with "Unknown error <n>": that is no message of its own.
  if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0) return "Unknown Error";
  std::string message(text);
  const size_t cr = message.find('\r');
  if (cr != std::string::npos) message.erase(cr);
  return message;
}

}  // namespace win

namespace {

// The open flags of the access and the creation disposition; false for a disposition the system
// does not know (EINVAL, as the system refuses it).
bool OpenFlags(uint32_t desiredAccess, uint32_t creationDisposition, int& flags) {
  const bool read = (desiredAccess & win::GENERIC_READ) != 0;
  const bool write = (desiredAccess & win::GENERIC_WRITE) != 0;
  flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creationDisposition) {
    case win::CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case win::CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case win::OPEN_EXISTING: break;
    case win::OPEN_ALWAYS: flags |= O_CREAT; break;
    case win::TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return false;
  }
  // Not waiting on a FIFO at the open, and no terminal becoming ours: both are refused below.
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  return true;
}

}  // namespace

CFileLarge::~CFileLarge() {
  if (CheckValid()) m_file.reset();
}

bool CFileLarge::CheckValid() {
  const int lastError = errno;  // clearing the text must not change what it will describe
  m_strError.clear();
  if (m_file.valid()) return true;
  m_strError = win::GetErrorMessageText(lastError);
  errno = lastError;
  return false;
}

int CFileLarge::Open(const std::string& path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                     const void* /*securityAttributes*/, uint32_t creationDisposition, uint32_t /*flagsAndAttributes*/,
                     const void* /*templateFile*/) {
  m_file.reset();
  int flags = 0;
  if (!OpenFlags(desiredAccess, creationDisposition, flags)) {
    errno = EINVAL;
  } else {
    win::UniqueFd file(::open(path.c_str(), flags, 0600));
    if (file) {
      struct stat st {};
      if (::fstat(file.get(), &st) != 0) {
        const int error = errno;
        file.reset();
        errno = error;
      } else if (!S_ISREG(st.st_mode)) {
        file.reset();
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      } else {
        // Reads of a regular file never wait anyway; the flag only kept the open from waiting.
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
        m_file = std::move(file);
      }
    }
  }
  if (!CheckValid()) return 0;
  m_nLength = QueryLength();
  return 1;
}

int64_t CFileLarge::QueryLength() {
  struct stat st {};
  if (::fstat(m_file.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t CFileLarge::GetLength() {
  const bool valid = CheckValid();
  if (m_nLength == 0 && valid) m_nLength = QueryLength();
  return m_nLength;
}

int64_t CFileLarge::Seek(int64_t offset, uint32_t moveMethod) {
  if (!CheckValid()) return -1;
  int whence;
  switch (moveMethod) {
    case win::FILE_BEGIN: whence = SEEK_SET; break;
    case win::FILE_CURRENT: whence = SEEK_CUR; break;
    case win::FILE_END: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
  }
  const off_t position = ::lseek(m_file.get(), static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

uint32_t CFileLarge::Read(void* buffer, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  if (m_file.valid()) {
    while (done < count) {
      const ssize_t n = ::read(m_file.get(), bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) m_strError = win::GetErrorMessageText(errno);
      if (n <= 0) break;
      done += static_cast<uint32_t>(n);
    }
  }
  std::memset(bytes + done, 0, count - done);
  return done;
}

void CFileLarge::Abort() {
  if (CheckValid()) m_file.reset();
}
