#pragma once
// The retry queue of one mailbox: items whose copy met a lost connection or a full store wait here
// to be tried again, each at most the job's attempt count of times. The walk hands the queue to
// the item threads again before every item, and at the end of each folder works it off until it is
// empty; what cannot be copied then (or when the walk ends) is recorded as failed with its last
// error text. Nothing is dropped.
//
// The item threads add to it and the walk takes from it: it locks inside.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct QueuedItem {
  std::string entryId;
  std::string subject;
  std::string error;
};

class CRetryQueue {
 public:
  // Puts the item at the end; false when it has no entry identifier or has gone in as often as
  // `attempts` allows (at least once) since the queue was last worked off.
  bool Add(QueuedItem item, int attempts);
  // Everything queued, in order; the queue is empty afterwards.
  std::deque<QueuedItem> TakeAll();
  std::size_t Size();
  bool Empty() { return Size() == 0; }

  // What working the queue off at a folder's end does, step by step.
  struct DrainSteps {
    std::function<void()> waitForItemThreads;  // returns when no item thread is busy
    std::function<bool()> walkEnds;            // a stop, or the mailbox has ended
    std::function<bool()> keepTarget;          // the PST can take more (a next file when full)
    std::function<void()> retryAll;            // hands everything queued to the item threads
    std::function<void(const QueuedItem&)> recordFailed;
  };
  // Works the queue off until it is empty: after every round the item threads are waited for,
  // and what they queued again goes round again. When the walk ends or the PST cannot go on,
  // what is left is recorded as failed. The counts start over afterwards. False when the PST
  // could not go on.
  bool Drain(const DrainSteps& steps);
  // Records everything queued as failed, in order; the queue is empty afterwards.
  void RecordAllAsFailed(const std::function<void(const QueuedItem&)>& recordFailed);

 private:
  std::mutex m_lock;
  std::deque<QueuedItem> m_items;
  std::map<std::string, int> m_counts;  // how often each entry went in
};
