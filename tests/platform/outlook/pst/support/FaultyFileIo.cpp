/*
 * Passes calls through to the real file and makes the one the plan picks fail, or, for a failing
 * flush, every descriptor handed out. Writes, syncs and descriptor requests raise their counters
 * in the shared FaultPlan before anything is decided, so a test can read afterwards what was
 * called and whether the fault struck.
 */
#include "tests/platform/outlook/pst/support/FaultyFileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pst_test {

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "none";
    case Fault::kWriteFails: return "failing write";
    case Fault::kDiskFull: return "full disk";
    case Fault::kShortWrite: return "short write, then a full disk";
    case Fault::kSyncFails: return "failing sync";
    case Fault::kSyncNoSpace: return "sync on a full disk";
    case Fault::kFlushFails: return "failing flush";
  }
  return "?";
}

bool IsWriteFault(Fault fault) {
  return fault == Fault::kWriteFails || fault == Fault::kDiskFull || fault == Fault::kShortWrite;
}

pst::IoResult FaultyFileIo::Write(uint64_t offset, const uint8_t* data, std::size_t size) {
  FaultPlan& plan = *plan_;
  ++plan.writes;
  plan.writeOffsets.push_back(offset);
  // Comes before the check of `at`, because this write is the one after the short one and has a
  // higher number. Clearing the flag lets later writes through.
  if (plan.restFails) {
    plan.restFails = false;
    return {0, ENOSPC};
  }
  // The counter is already raised, so the first write is number 1; a plan left with `at` 0 only
  // counts.
  if (!IsWriteFault(plan.fault) || plan.writes != plan.at) return real_->Write(offset, data, size);
  plan.struck = true;
  switch (plan.fault) {
    case Fault::kWriteFails:
      return {0, EIO};
    case Fault::kShortWrite:
      // Under two bytes there is no half to write, so the fault strikes whole. Of 5 bytes, 2 are
      // written.
      if (size < 2) return {0, ENOSPC};
      plan.restFails = true;
      return real_->Write(offset, data, size / 2);
    default:
      return {0, ENOSPC};
  }
}

int FaultyFileIo::Sync() {
  FaultPlan& plan = *plan_;
  ++plan.syncs;
  if (plan.fault != Fault::kSyncFails && plan.fault != Fault::kSyncNoSpace) return real_->Sync();
  if (plan.syncs != plan.at) return real_->Sync();
  plan.struck = true;
  return plan.fault == Fault::kSyncFails ? EIO : ENOSPC;
}

int FaultyFileIo::DuplicateDescriptor() {
  FaultPlan& plan = *plan_;
  ++plan.duplicates;
  if (plan.fault != Fault::kFlushFails) return real_->DuplicateDescriptor();
  // A pipe's end, which the system refuses to flush (EINVAL).
  int ends[2];
  // The caller gets the read end, still open, and has to close it.
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[1]);
  plan.struck = true;
  return ends[0];
}

pst::PstFileOpener FaultyOpener(std::shared_ptr<FaultPlan> plan) {
  return [plan](const std::string& path, bool writable, int& error) -> std::unique_ptr<pst::PstFileIo> {
    std::unique_ptr<pst::PstFileIo> real = pst::OpenPosixFile(path, writable, error);
    if (!real) return nullptr;
    return std::make_unique<FaultyFileIo>(std::move(real), plan);
  };
}

}  // namespace pst_test
