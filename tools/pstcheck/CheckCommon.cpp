#include "tools/pstcheck/CheckCommon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/outlook/pst/ndb/NdbFormat.h"

namespace pstcheck {

namespace {
constexpr std::size_t kWindowSize = 4 << 20;
// Warnings of the check under way on this thread (several checks may run at once in tests).
thread_local std::vector<std::string>* t_warnings = nullptr;
// A damaged file could repeat one harmless finding without end; past this many, one line says so.
constexpr std::size_t kMaxWarnings = 100;
}  // namespace

void Fail(std::string message) { throw CheckFailure{Verdict::kInvalid, std::move(message)}; }

void FailUnreadable(std::string message) {
  throw CheckFailure{Verdict::kUnreadable, std::move(message)};
}

void Warn(std::string message) {
  if (!t_warnings) return;
  if (t_warnings->size() < kMaxWarnings) {
    t_warnings->push_back(std::move(message));
  } else if (t_warnings->size() == kMaxWarnings) {
    t_warnings->push_back("more warnings left out");
  }
}

WarningSink::WarningSink(std::vector<std::string>& warnings) : previous_(t_warnings) {
  t_warnings = &warnings;
}

WarningSink::~WarningSink() { t_warnings = previous_; }

bool FileReader::Open(const std::string& path, std::string& error) {
  path_ = path;
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd_) {
    error = "cannot open the file: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    error = "cannot examine the file: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // A shared lock, as the engine's readers take: a writer (which locks exclusively) cannot change
  // the file under the check, and a file being written is not checked half-way.
  if (!win::FlockFile(fd_.get(), win::LockMode::Shared, false)) {
    error = errno == EWOULDBLOCK ? "the file is in use by a writer (locked)"
                                 : "cannot lock the file: " + std::string(std::strerror(errno));
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void FileReader::Read(uint64_t ib, uint8_t* out, std::size_t size) {
  if (ib > size_ || size_ - ib < size) {
    FailUnreadable("the file ends before offset " + pst::Hex(ib + size));
  }
  if (size > kWindowSize) {
    FailUnreadable("read of " + std::to_string(size) + " bytes is larger than any structure");
  }
  if (ib < windowStart_ || ib + size > windowStart_ + windowSize_) {
    window_.resize(kWindowSize);
    windowStart_ = ib;
    windowSize_ = static_cast<std::size_t>(std::min<uint64_t>(kWindowSize, size_ - ib));
    std::size_t done = 0;
    while (done < windowSize_) {
      ssize_t n = ::pread(fd_.get(), window_.data() + done, windowSize_ - done,
                          static_cast<off_t>(windowStart_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        windowSize_ = 0;
        FailUnreadable("cannot read the file at " + pst::Hex(windowStart_ + done) + ": " +
                       (n < 0 ? std::strerror(errno) : "unexpected end of file"));
      }
      done += static_cast<std::size_t>(n);
    }
  }
  std::memcpy(out, window_.data() + (ib - windowStart_), size);
}

}  // namespace pstcheck
