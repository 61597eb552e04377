#pragma once
// The connections of one mailbox, shared by every thread that works on it.
//
// A thread takes a connection for one operation (Run) and gives it back; up to `maxConnections`
// exist at once, and a thread that finds all of them busy waits for one. After an operation:
//  - a lost or unreadable connection is thrown away; when the operation may safely run twice
//    (reads, folder creation) it runs once more on a new connection. A connection that cannot be
//    opened fails the operation at once (the caller decides when to try again);
//  - a server that asks us to slow down is waited for (the delay it names, else 1, 2, 4 … s) and
//    asked again, until the total wait would pass `maxThrottleWaitSeconds`. A server that refuses a
//    new connection that way caps the pool at the connections it already allowed;
//  - an operation that throws leaves its connection thrown away, and the exception goes on.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/outlook/imap/Connection.h"

namespace imap {

class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Connection>(Status&)>;

  ConnectionPool(Opener opener, size_t maxConnections, int maxThrottleWaitSeconds);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  Status Run(const std::function<Status(Connection&)>& operation, bool retryable);

  // Ends every connection from our side, busy or idle (tests: a connection dropped mid-walk).
  void AbortAll();

  size_t opened() const;      // connections opened so far
  size_t reconnects() const;  // operations run again after a lost connection
  size_t throttleWaits() const;
  size_t limit() const;

 private:
  std::unique_ptr<Connection> Acquire(Status& status);
  void Release(std::unique_ptr<Connection> connection);

  Opener opener_;
  int maxThrottleWaitSeconds_;
  mutable std::mutex lock_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::set<Connection*> live_;
  size_t limit_;
  size_t count_ = 0;  // live connections plus those being opened
  size_t opened_ = 0, reconnects_ = 0, throttleWaits_ = 0;
};

}  // namespace imap
