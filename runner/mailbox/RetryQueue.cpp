/*
 * Keeps items for another copy attempt, with a count per entry. Taking the items leaves the counts
 * standing, so an item that fails in every round is refused in the end and Drain can finish. One
 * lock guards both.
 */
#include "runner/mailbox/RetryQueue.h"

#include <algorithm>

bool CRetryQueue::Add(QueuedItem item, int attempts) {
  if (item.entryId.empty()) return false;
  std::lock_guard lock(m_lock);
  int& queued = m_counts[item.entryId];
  if (queued >= std::max(1, attempts)) return false;
  ++queued;
  m_items.push_back(std::move(item));
  return true;
}

std::deque<QueuedItem> CRetryQueue::TakeAll() {
  std::deque<QueuedItem> items;
  std::lock_guard lock(m_lock);
  items.swap(m_items);
  return items;
}

std::size_t CRetryQueue::Size() {
  std::lock_guard lock(m_lock);
  return m_items.size();
}

bool CRetryQueue::Drain(const DrainSteps& steps) {
  bool targetKept = true;
  for (;;) {
    // The wait comes before the check for empty, since a busy thread may still add its item.
    steps.waitForItemThreads();
    if (Empty()) break;
    if (steps.walkEnds()) {
      RecordAllAsFailed(steps.recordFailed);
      break;
    }
    if (!steps.keepTarget()) {
      targetKept = false;
      RecordAllAsFailed(steps.recordFailed);
      break;
    }
    steps.retryAll();
  }
  std::lock_guard lock(m_lock);
  m_counts.clear();
  return targetKept;
}

void CRetryQueue::RecordAllAsFailed(const std::function<void(const QueuedItem&)>& recordFailed) {
  // TakeAll has let go of the lock before the first callback runs.
  for (const QueuedItem& item : TakeAll()) recordFailed(item);
}
