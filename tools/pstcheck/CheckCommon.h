#pragma once
// What the parts of pstcheck share: the verdicts, the failure that ends a check, the warnings
// that do not, and buffered reads of the file under check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/UniqueFd.h"

namespace pstcheck {

enum class Verdict {
  kValid,        // every invariant holds
  kInvalid,      // an invariant is broken (the message names it)
  kUnreadable,   // not a PST file that can be checked: missing, truncated, not a PST
  kMapsInvalid,  // sound, but fAMapValid says the allocation maps are not to be trusted
};

// The first broken invariant ends the check: parts throw this and PstCheck.cpp catches it.
struct CheckFailure {
  Verdict verdict;
  std::string message;
};

[[noreturn]] void Fail(std::string message);
[[noreturn]] void FailUnreadable(std::string message);

// A finding that harms no reader or writer (a block nothing uses, a stale free-space figure or
// count that is recomputed where it is used): reported, but the file stays valid. Goes to the
// sink of the check under way on this thread (none: dropped).
void Warn(std::string message);

// Collects the warnings of one check for its life.
class WarningSink {
 public:
  explicit WarningSink(std::vector<std::string>& warnings);
  ~WarningSink();
  WarningSink(const WarningSink&) = delete;
  WarningSink& operator=(const WarningSink&) = delete;

 private:
  std::vector<std::string>* previous_;
};

// Reads of the file through a window of a few megabytes, so that the passes that go through the
// file in offset order read it sequentially and memory stays bounded whatever the file's size.
class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // False (with error) when the file cannot be opened or examined.
  bool Open(const std::string& path, std::string& error);
  uint64_t Size() const { return size_; }
  // Reads size bytes at ib; a read past the end of the file or an I/O error fails the check as
  // unreadable.
  void Read(uint64_t ib, uint8_t* out, std::size_t size);

 private:
  win::UniqueFd fd_;
  uint64_t size_ = 0;
  std::string path_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  std::size_t windowSize_ = 0;
};

}  // namespace pstcheck
