#pragma once
// How an operation that touches files, other programs or the network ended: a kind that callers
// branch on, and a text that people read. Callers decide by the kind, never by searching the text
// (the text may be translated, reworded or carry the system's own message).
#include <string>
#include <utility>

namespace win {

enum class Failure {
  None,
  NotFound,    // the file, folder, item or window is not there
  Corruption,  // the data is there but cannot be read as what it should be
  Io,          // the system refused a read, write or sync for another reason
  NoSpace,     // the disk or the user's quota is full, or a file would pass its size limit
  Locked,      // another process or thread holds what we need
  Refused,     // the peer (a program of the suite, a server) answered, and said no
  Network,     // the connection was lost, refused or timed out
};

struct Status {
  Failure failure = Failure::None;
  std::string text;
  // The system's error number behind it, when a system call failed (0 otherwise): what tells a
  // full disk (ENOSPC) from a file at the file system's size limit (EFBIG), both NoSpace.
  int systemError = 0;

  bool ok() const { return failure == Failure::None; }
  explicit operator bool() const { return ok(); }
  static Status Ok() { return {}; }
  static Status Fail(Failure kind, std::string text) { return {kind, std::move(text)}; }
};

// The kind of an errno value: ENOSPC, EDQUOT and EFBIG are NoSpace, ENOENT and ENOTDIR NotFound,
// EWOULDBLOCK/EAGAIN on a lock Locked, connection errors Network, everything else Io.
Failure FailureOfErrno(int error);
// A status of an errno value with "<what>: <system text>".
Status ErrnoStatus(int error, const std::string& what);

// A full disk or a full quota (ENOSPC, EDQUOT): nothing more can be written to that file system
// until there is room again (a file at its size limit, EFBIG, is not: another file still has room).
bool IsDiskFullErrno(int error);
// The system's words for a full disk, with the folder that has no room, as the suite shows them:
// "There is not enough space on the disk: No space left on device (/backup/Job)".
std::string DiskFullText(int error, const std::string& folder);

// A short name of a kind ("no space", "I/O error", ...), for logs and tests.
const char* FailureName(Failure kind);

}  // namespace win
