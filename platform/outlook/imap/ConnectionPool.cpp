#include "platform/outlook/imap/ConnectionPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace imap {

ConnectionPool::ConnectionPool(Opener opener, size_t maxConnections, int maxThrottleWaitSeconds)
    : opener_(std::move(opener)), maxThrottleWaitSeconds_(maxThrottleWaitSeconds), limit_(std::max<size_t>(1, maxConnections)) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<Connection> ConnectionPool::Acquire(Status& status) {
  std::unique_lock<std::mutex> guard(lock_);
  available_.wait(guard, [&] { return !idle_.empty() || count_ < limit_; });
  if (!idle_.empty()) {
    std::unique_ptr<Connection> c = std::move(idle_.back());
    idle_.pop_back();
    return c;
  }
  ++count_;
  guard.unlock();
  std::unique_ptr<Connection> c = opener_(status);
  guard.lock();
  if (!c) {
    --count_;
    if (status.failure == Failure::Throttled && count_ > 0) limit_ = std::max<size_t>(1, count_);
    available_.notify_one();
    return nullptr;
  }
  ++opened_;
  c->idleSince = std::chrono::steady_clock::now();
  live_.insert(c.get());
  return c;
}

void ConnectionPool::Release(std::unique_ptr<Connection> connection) {
  std::lock_guard<std::mutex> guard(lock_);
  if (connection->broken()) {
    live_.erase(connection.get());
    connection.reset();
    --count_;
  } else {
    connection->idleSince = std::chrono::steady_clock::now();
    idle_.push_back(std::move(connection));
  }
  available_.notify_one();
}

Status ConnectionPool::Run(const std::function<Status(Connection&)>& operation, bool retryable) {
  bool retried = false;
  int waited = 0, backoff = 1;
  for (;;) {
    Status status;
    std::unique_ptr<Connection> connection = Acquire(status);
    const bool ranOnAConnection = connection != nullptr;
    if (connection) {
      // What must not run twice goes only over a connection known to be alive: one that idled a
      // while is asked first (servers close idle connections after some minutes).
      if (!retryable && std::chrono::steady_clock::now() - connection->idleSince > std::chrono::seconds(20) &&
          !connection->Noop().ok()) {
        connection->MarkBroken();
        Release(std::move(connection));
        continue;
      }
      try {
        status = operation(*connection);
      } catch (...) {
        // Where the operation stopped is not known: the connection is not used again, and its
        // place in the pool is freed.
        connection->MarkBroken();
        Release(std::move(connection));
        throw;
      }
      if (status.failure == Failure::Network) connection->MarkBroken();
      Release(std::move(connection));
      if (status.ok()) return status;
    }
    // A connection lost under the operation is made again; one that could not be made at all
    // (the server took none, or never answered while it opened) is the caller's to try again:
    // at once, a second opening meets the same silence.
    if (status.failure == Failure::Network && retryable && !retried && ranOnAConnection) {
      retried = true;
      std::lock_guard<std::mutex> guard(lock_);
      ++reconnects_;
      continue;
    }
    if (status.failure == Failure::Throttled) {
      int delay = status.retryAfterSeconds > 0 ? std::min(status.retryAfterSeconds, 600) : backoff;
      backoff = std::min(backoff * 2, 60);
      if (waited + delay > maxThrottleWaitSeconds_) return status;
      waited += delay;
      {
        std::lock_guard<std::mutex> guard(lock_);
        ++throttleWaits_;
      }
      std::this_thread::sleep_for(std::chrono::seconds(delay));
      continue;
    }
    return status;
  }
}

void ConnectionPool::AbortAll() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Connection* c : live_) c->Abort();
}

size_t ConnectionPool::opened() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opened_;
}
size_t ConnectionPool::reconnects() const {
  std::lock_guard<std::mutex> guard(lock_);
  return reconnects_;
}
size_t ConnectionPool::throttleWaits() const {
  std::lock_guard<std::mutex> guard(lock_);
  return throttleWaits_;
}
size_t ConnectionPool::limit() const {
  std::lock_guard<std::mutex> guard(lock_);
  return limit_;
}

}  // namespace imap
