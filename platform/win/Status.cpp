/*
 * Sorts errno values into the few failure kinds that callers branch on, and builds the texts
 * people read from the system's own message for the same number.
 */
#include "platform/win/Status.h"

#include <cerrno>
#include <cstring>

namespace win {

Failure FailureOfErrno(int error) {
  switch (error) {
    case 0:
      return Failure::None;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Failure::NoSpace;
    case ENOENT:
    case ENOTDIR:
      return Failure::NotFound;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Where both names share one value, as on Linux, a second case label would not compile.
    case EAGAIN:
#endif
    case EBUSY:
      return Failure::Locked;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case EPIPE:
      return Failure::Network;
    case EACCES:
    case EPERM:
      return Failure::Refused;
    default:
      return Failure::Io;
  }
}

Status ErrnoStatus(int error, const std::string& what) {
  char buffer[256];
  // The GNU strerror_r may return a fixed string and leave the buffer untouched, so only the
  // returned pointer is used.
  const char* text = ::strerror_r(error, buffer, sizeof(buffer));
  // Error 0 maps to None, which would make ok() true, so it becomes Io: a status built here is a
  // failure even if errno was 0.
  Status status = Status::Fail(FailureOfErrno(error) == Failure::None ? Failure::Io : FailureOfErrno(error),
                               what + ": " + text);
  status.systemError = error;
  return status;
}

bool IsDiskFullErrno(int error) { return error == ENOSPC || error == EDQUOT; }

std::string DiskFullText(int error, const std::string& folder) {
  char buffer[256];
  const char* text = ::strerror_r(error, buffer, sizeof(buffer));
  return "There is not enough space on the disk: " + std::string(text) + " (" + (folder.empty() ? "." : folder) + ")";
}

const char* FailureName(Failure kind) {
  switch (kind) {
    case Failure::None: return "ok";
    case Failure::NotFound: return "not found";
    case Failure::Corruption: return "corruption";
    case Failure::Io: return "I/O error";
    case Failure::NoSpace: return "no space";
    case Failure::Locked: return "locked";
    case Failure::Refused: return "refused";
    case Failure::Network: return "network";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // when a new kind has no name here.
  return "unknown";
}

}  // namespace win
