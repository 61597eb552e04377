#pragma once
// A scripted IMAP server on a loopback socket, for the cases a real server does not produce on
// demand: answers that break off, garbage, wrong literals, silence, throttling. Each accepted
// connection runs the script on a thread of its own; the server ends them when it is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imap_test {

class FakeSession {
 public:
  FakeSession(int fd, const std::atomic<bool>& stop, int index) : fd_(fd), stop_(stop), index_(index) {}
  int index() const { return index_; }  // 0 for the first connection the server accepted

  // One command line without CRLF; false when the client went away or the server stops.
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, 50);
      if (stop_) return false;
      if (ready <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, size_t(n));
    }
  }
  // The next `count` bytes (a literal the client sends); false when the client went away first.
  bool ReadBytes(size_t count, std::string& bytes) {
    while (buffer_.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, 50);
      if (stop_) return false;
      if (ready <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, size_t(n));
    }
    bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }
  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Waits (without answering) until the client goes away or the server stops.
  void Silence() {
    std::string line;
    while (ReadLine(line)) {
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  int index_;
  std::string buffer_;
};

class FakeImapServer {
 public:
  using Script = std::function<void(FakeSession&)>;

  explicit FakeImapServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~FakeImapServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : sessions_) t.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return accepted_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int index = accepted_++;
      sessions_.emplace_back([this, fd, index] {
        FakeSession session(fd, stop_, index);
        script_(session);
        ::close(fd);
      });
    }
  }

  Script script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> sessions_;
};

}  // namespace imap_test
