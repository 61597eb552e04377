#pragma once
// How many of a mailbox's item slots the walk hands items to: as many copies at once as make the
// copy faster, up to the job's item thread count.
//
// Every copy of a mailbox ends in a turn at the mailbox's one PST store, which takes one add at a
// time; the copy's other work (the message built, the item log, the records) goes side by side.
// Past a few copies at once, more threads only wait for those turns, and a thread that waits spins
// first: on 5,000 small messages, four item threads took a fifth more processor time than two, and
// twice the context switches, in the same time; thirty took a fifth more again. A job's count is
// often high (the settings page offers ninety threads shared among the mailboxes).
//
// So the copy starts two wide, one slot building its message while another has the store's turn,
// and tries a slot more from time to time while the copy is behind the walk: it keeps the wider
// copy only when it ended clearly more items a second, and from time to time tries a slot less
// in the same way, keeping the narrower copy when it is as fast. Rates are of windows of items
// ended, each taken against the window just before it.
#include <chrono>

class CCopyWidth {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kFirstWidth = 2;
  // A window: so many items ended; the first window after a change lets the new width settle.
  static constexpr int kWindowItems = 256;
  // A slot more is kept at this much more items a second; a slot less at this much as many.
  static constexpr double kWiderGain = 1.10;
  static constexpr double kNarrowerKeep = 0.95;
  // Windows between tries: the first wait, doubled after each try that changed nothing.
  static constexpr int kFirstPause = 4;
  static constexpr int kLongestPause = 64;

  // `slots`: the job's item thread count (at least 1).
  explicit CCopyWidth(int slots);

  // The slots the walk may hand items to, the first ones of the pool.
  int Width() const { return width_; }
  // An item ended at `now`. `behind`: items wait for a slot, or the walk waits for room (the copy,
  // not the walk, sets the pace). Returns the width from now on.
  int ItemEnded(bool behind, Clock::time_point now);

 private:
  enum class Phase { kSteady, kSettling, kTrying };
  void EndWindow(double rate, bool behind);

  int slots_;
  int width_;
  Phase phase_ = Phase::kSteady;
  int before_ = 0;        // the width before the try
  double beforeRate_ = 0; // items a second of the last steady window
  bool tryWider_ = true;  // the next try's way
  int pause_ = kFirstPause;
  int windowsToTry_ = kFirstPause;
  int items_ = 0;
  bool behind_ = true;    // behind all through the window so far
  Clock::time_point windowStart_{};
  bool started_ = false;
};
