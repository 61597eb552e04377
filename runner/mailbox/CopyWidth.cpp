#include "runner/mailbox/CopyWidth.h"

#include <algorithm>

CCopyWidth::CCopyWidth(int slots) : slots_(std::max(1, slots)), width_(std::min(std::max(1, slots), kFirstWidth)) {}

int CCopyWidth::ItemEnded(bool behind, Clock::time_point now) {
  if (slots_ == 1) return width_;
  if (!started_) {
    // The first item's end starts the first window: the time before it is the copy's start.
    started_ = true;
    windowStart_ = now;
    return width_;
  }
  behind_ = behind_ && behind;
  if (++items_ < kWindowItems) return width_;
  const double seconds = std::chrono::duration<double>(now - windowStart_).count();
  const double rate = seconds > 0 ? items_ / seconds : 0;
  EndWindow(rate, behind_);
  items_ = 0;
  behind_ = true;
  windowStart_ = now;
  return width_;
}

void CCopyWidth::EndWindow(double rate, bool behind) {
  switch (phase_) {
    case Phase::kSteady: {
      beforeRate_ = rate;
      // A copy that keeps up with the walk has width enough: no try, and none comes due.
      if (!behind || rate <= 0 || --windowsToTry_ > 0) return;
      // A way that leads nowhere (past the job's count, below the first width) turns round.
      bool wider = tryWider_;
      if (wider && width_ >= slots_) wider = false;
      if (!wider && width_ <= kFirstWidth) wider = true;
      if (wider && width_ >= slots_) return;  // neither way: the job allows no other width
      tryWider_ = !wider;
      before_ = width_;
      width_ += wider ? 1 : -1;
      phase_ = Phase::kSettling;
      return;
    }
    case Phase::kSettling:
      phase_ = Phase::kTrying;
      return;
    case Phase::kTrying: {
      phase_ = Phase::kSteady;
      const bool wider = width_ > before_;
      const bool keep = wider ? rate >= beforeRate_ * kWiderGain : rate >= beforeRate_ * kNarrowerKeep;
      if (keep) {
        // Tried on at once the same way, from the next window's rate.
        tryWider_ = wider;
        windowsToTry_ = 1;
      } else {
        width_ = before_;
        pause_ = std::min(pause_ * 2, kLongestPause);
        windowsToTry_ = pause_;
      }
      return;
    }
  }
}
