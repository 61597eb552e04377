#include "outside/ScratchFile/ScratchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/Status.h"
#include "platform/win/UniqueFd.h"

namespace outside {

bool ClearScratchFile(const std::string& path, std::string& error) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return true;
    error = win::ErrnoStatus(errno, "cannot examine " + path).text;
    return false;
  }
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
    error = path + " is in the way and is not a file of this user: it is left alone.";
    return false;
  }
  const win::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  // The file opened must be the one examined, or someone swapped it in between.
  if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    error = path + " cannot be opened to be replaced.";
    return false;
  }
  // The PST engine's writer lock: a store open on the file (in this process or another) keeps it.
  if (!win::TryRangeLock(fd.get(), win::LockMode::Exclusive, 0, 1)) {
    error = path + " is in use by another session.";
    return false;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = win::ErrnoStatus(errno, "cannot remove " + path).text;
    return false;
  }
  return true;
}

}  // namespace outside
