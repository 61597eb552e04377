#pragma once
// A PST file that fails where a test tells it to: the real file underneath, with the n-th write or
// sync made to fail as a failing disk or a full one would. Counts every call, so that a test can
// first learn how many writes and syncs a piece of work makes, then fail each of them in turn.
// Calls after the fault go through: a disk that filled up still takes overwrites of space the file
// holds (the engine takes its space ahead), and nothing but such an overwrite may follow a failure.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/outlook/pst/ndb/PstFileIo.h"

namespace pst_test {

enum class Fault {
  kNone,
  kWriteFails,   // the n-th write fails with EIO
  kDiskFull,     // the n-th write fails with ENOSPC
  kShortWrite,   // the n-th write takes half its bytes, and the write of the rest fails with ENOSPC
  kSyncFails,    // the n-th sync fails with EIO
  kSyncNoSpace,  // the n-th sync fails with ENOSPC (space the file system allocates only then)
  kFlushFails,   // every flush on the engine's flushing thread fails (its descriptor takes none)
};

const char* FaultName(Fault fault);
// Whether a fault strikes writes (else syncs).
bool IsWriteFault(Fault fault);

// What a file saw, and which call to fail. Shared between the test and the file the engine holds.
struct FaultPlan {
  Fault fault = Fault::kNone;
  uint64_t at = 0;  // the call (from 1) of the fault's kind that fails

  uint64_t writes = 0;  // Write calls so far
  uint64_t syncs = 0;   // Sync calls so far
  uint64_t duplicates = 0;  // descriptors handed out for flushing
  std::vector<uint64_t> writeOffsets;  // of each Write call, in order
  bool struck = false;     // the fault has struck
  bool restFails = false;  // the next write is the rest of a short one, and fails
};

class FaultyFileIo : public pst::PstFileIo {
 public:
  FaultyFileIo(std::unique_ptr<pst::PstFileIo> real, std::shared_ptr<FaultPlan> plan)
      : real_(std::move(real)), plan_(std::move(plan)) {}

  pst::IoResult Read(uint64_t offset, uint8_t* data, std::size_t size) override {
    return real_->Read(offset, data, size);
  }
  pst::IoResult Write(uint64_t offset, const uint8_t* data, std::size_t size) override;
  int Sync() override;
  int Reserve(uint64_t offset, uint64_t length) override { return real_->Reserve(offset, length); }
  int Truncate(uint64_t size) override { return real_->Truncate(size); }
  int Examine(uint64_t& size, pst::FileType& type) override { return real_->Examine(size, type); }
  int LockForWriting() override { return real_->LockForWriting(); }
  int DuplicateDescriptor() override;

 private:
  std::unique_ptr<pst::PstFileIo> real_;
  std::shared_ptr<FaultPlan> plan_;
};

// For OpenOptions::openFile: the real file, wrapped to follow `plan`.
pst::PstFileOpener FaultyOpener(std::shared_ptr<FaultPlan> plan);

}  // namespace pst_test
