#pragma once
// A relay on loopback between a program and the test mail server, for tests of a server that goes
// away in the middle of a run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

// A relay on loopback between a program and the mail server that goes away for good once the
// server has sent a given number of bytes through it: every connection is cut and new ones are
// refused, as when the server is gone. The shared server itself is never touched.
class ServerRelay {
 public:
  ServerRelay(uint16_t serverPort, std::size_t bytesBeforeAway) : serverPort_(serverPort), limit_(bytesBeforeAway) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ServerRelay() {
    GoAway();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> pipes;
    {
      std::lock_guard lock(lock_);
      pipes.swap(pipes_);
    }
    for (std::thread& pipe : pipes) pipe.join();
  }
  uint16_t port() const { return port_; }
  bool away() const { return away_.load(); }

 private:
  void GoAway() {
    std::lock_guard lock(lock_);
    if (away_.exchange(true)) return;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the acceptor, which closes it: connects are refused
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  void Accept() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        break;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(serverPort_);
      std::lock_guard lock(lock_);
      if (away_.load() || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      open_.insert(open_.end(), {client, server});
      pipes_.emplace_back([this, client, server] { Pipe(client, server); });
    }
    ::close(listener_);
  }
  void Pipe(int client, int server) {
    char buffer[16384];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    for (bool open = true; open && !away_.load();) {
      if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) open = false;
        if (i == 1 && n > 0 && (sent_ += static_cast<std::size_t>(n)) > limit_) {
          GoAway();
          open = false;
        }
      }
    }
    std::lock_guard lock(lock_);
    std::erase(open_, client);
    std::erase(open_, server);
    ::close(client);
    ::close(server);
  }

  uint16_t serverPort_;
  std::size_t limit_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> away_{false};
  std::atomic<std::size_t> sent_{0};
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> pipes_;
  std::thread acceptor_;
};

}  // namespace testing_support
