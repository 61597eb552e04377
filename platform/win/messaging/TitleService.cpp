#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win/KeptThreads.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/UniqueFd.h"
#include "platform/win/messaging/Internal.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"

namespace win {
namespace {

using namespace detail;

// The wire format of one request and its answer. Every request is one connection.
constexpr uint32_t kRequestMagic = 0x32575651;  // "QVW2": a program of an older build is refused, not misread
constexpr uint32_t kReplyMagic = 0x31525651;    // "QVR1"
constexpr uint32_t kKindPing = 1;
constexpr uint32_t kKindCopyData = 2;
constexpr uint32_t kMaxTitleBytes = 4096;
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusNoWindow = 1;
constexpr uint32_t kStatusRefused = 2;
// A sender that connects and then stalls must not keep a thread of the receiver forever.
constexpr int kRequestReadTimeoutSeconds = 10;

struct RequestHeader {
  uint32_t magic;
  uint32_t kind;
  uint64_t code;
  uint32_t titleBytes;
  uint32_t payloadBytes;
  uint64_t wParam;  // the message's wParam, which some receivers read beside dwData
};

struct Reply {
  uint32_t magic;
  uint32_t status;
  int64_t result;
};

struct Registration {
  std::string title;
  int listenFd = -1;
  std::string socketPath;
  ino_t inode = 0;
};

struct RemoteWindow {
  std::string title;
  int pid = 0;
  ino_t socketInode = 0;  // of the title's socket when the window answered
  std::string socketPath;
};

struct Service {
  std::mutex lock;
  std::unordered_map<uint64_t, Registration> registrations;  // by window id
  std::vector<int> toClose;  // listening sockets the listener closes on its next turn
  std::unordered_map<uint64_t, RemoteWindow> remotes;         // by handle id
  std::unordered_map<std::string, uint64_t> remoteByTitle;
  int wakePipe[2] = {-1, -1};
  bool listenerStarted = false;
};

Service& GetService() {
  static Service* service = new Service;  // never destroyed: detached threads use it to the end
  return *service;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct SocketPaths {
  std::string socket;
  std::string lock;
};

bool PathsForTitle(const std::string& title, SocketPaths& paths) {
  std::string folder = GetRuntimeFolder();
  if (folder.empty()) return false;
  paths.socket = folder + "/" + RuntimeFileName("w-", title, ".sock");
  paths.lock = folder + "/" + RuntimeFileName("w-", title, ".lock");
  return paths.socket.size() < sizeof(sockaddr_un{}.sun_path);
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Connects to a registered window; the peer must be a process of the same user.
int ConnectTo(const std::string& socketPath, int* peerPid) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address = AddressOf(socketPath);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  if (peerPid) *peerPid = cred.pid;
  return fd;
}

// Serialises the registrations of one title among processes; closing the descriptor releases it.
class TitleLock {
 public:
  explicit TitleLock(const std::string& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_) FlockFile(fd_.get(), LockMode::Exclusive, true);
  }
  bool ok() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

void WakeListener(Service& svc) {
  char c = 1;
  ssize_t ignored = ::write(svc.wakePipe[1], &c, 1);
  (void)ignored;
}

void SendReply(int fd, uint32_t status, int64_t result) {
  Reply reply{kReplyMagic, status, result};
  WriteAll(fd, &reply, sizeof(reply));
}

void HandleConnection(uint64_t windowId, int fd) {
  timeval timeout{kRequestReadTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ucred cred{};
  socklen_t length = sizeof(cred);
  RequestHeader header{};
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::getuid() ||
      !ReadAll(fd, &header, sizeof(header)) || header.magic != kRequestMagic || header.titleBytes > kMaxTitleBytes) {
    ::close(fd);
    return;
  }
  std::string title(header.titleBytes, '\0');
  if (!ReadAll(fd, title.data(), title.size())) {
    ::close(fd);
    return;
  }
  Service& svc = GetService();
  bool sameWindow;
  {
    std::lock_guard<std::mutex> guard(svc.lock);
    auto it = svc.registrations.find(windowId);
    sameWindow = it != svc.registrations.end() && it->second.title == title;
  }
  if (!sameWindow) {
    SendReply(fd, kStatusNoWindow, 0);
  } else if (header.kind == kKindPing) {
    SendReply(fd, kStatusOk, 0);
  } else if (header.kind != kKindCopyData || header.payloadBytes > kMaxCopyDataSize) {
    SendReply(fd, kStatusRefused, 0);
  } else {
    std::vector<uint8_t> payload(header.payloadBytes);
    if (ReadAll(fd, payload.data(), payload.size())) {
      COPYDATASTRUCT data{static_cast<uintptr_t>(header.code), header.payloadBytes,
                          payload.empty() ? nullptr : payload.data()};
      // The reply is written by the window's thread the moment its handler returns, before that
      // thread can go on to quit: a program that ends on a request still answers it. A sender that
      // has gone meanwhile simply misses it.
      SendMessageAnswering(HWND{windowId}, WM_COPYDATA, static_cast<WPARAM>(header.wParam),
                           reinterpret_cast<LPARAM>(&data), [fd](LRESULT result) { SendReply(fd, kStatusOk, result); });
    }
  }
  ::close(fd);
}

win::KeptThreads& HandlerThreads() {
  // Requests come one or two at a time; a burst of them (or of senders that stall) leaves no more
  // than a few threads behind.
  static auto* threads = new win::KeptThreads(4);  // never destroyed: its threads wait to the end
  return *threads;
}

void ListenerLoop() {
  Service& svc = GetService();
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  while (true) {
    fds.assign(1, pollfd{svc.wakePipe[0], POLLIN, 0});
    ids.assign(1, 0);
    {
      std::lock_guard<std::mutex> guard(svc.lock);
      for (int fd : svc.toClose) ::close(fd);
      svc.toClose.clear();
      for (const auto& [id, registration] : svc.registrations) {
        fds.push_back(pollfd{registration.listenFd, POLLIN, 0});
        ids.push_back(id);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      char buffer[64];
      ssize_t ignored = ::read(svc.wakePipe[0], buffer, sizeof(buffer));
      (void)ignored;
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int connection = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Each request on a thread of its own, kept for the next ones: a long handler or a slow
      // sender holds up no one else, and the hundred requests a backup takes do not cost a thread
      // each.
      const uint64_t window = ids[i];
      if (!HandlerThreads().Post([window, connection] { HandleConnection(window, connection); })) ::close(connection);
    }
  }
}

void StartListener(Service& svc) {
  if (svc.listenerStarted) return;
  if (::pipe2(svc.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  svc.listenerStarted = true;
  std::thread(ListenerLoop).detach();
}

// Opens a request to another program's window; -1 when it is not there.
int OpenRequest(const std::string& title, uint32_t kind, uintptr_t code, uint32_t payloadBytes, int* peerPid,
                WPARAM wParam = 0) {
  SocketPaths paths;
  if (!PathsForTitle(title, paths)) return -1;
  int fd = ConnectTo(paths.socket, peerPid);
  if (fd < 0) return -1;
  RequestHeader header{kRequestMagic, kind, static_cast<uint64_t>(code), static_cast<uint32_t>(title.size()),
                       payloadBytes, static_cast<uint64_t>(wParam)};
  if (!WriteAll(fd, &header, sizeof(header)) || !WriteAll(fd, title.data(), title.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReadReply(int fd, Reply& reply) {
  return ReadAll(fd, &reply, sizeof(reply)) && reply.magic == kReplyMagic;
}

bool RemoteTitle(HWND hwnd, std::string& title) {
  Service& svc = GetService();
  std::lock_guard<std::mutex> guard(svc.lock);
  auto it = svc.remotes.find(hwnd.id);
  if (it == svc.remotes.end()) return false;
  title = it->second.title;
  return true;
}

bool LocalWindowExists(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.windows.count(hwnd.id) != 0;
}

}  // namespace

namespace detail {

bool RegisterTitle(HWND hwnd, const std::string& title) {
  SocketPaths paths;
  if (title.size() > kMaxTitleBytes || !PathsForTitle(title, paths)) return false;
  TitleLock titleLock(paths.lock);
  if (!titleLock.ok()) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = AddressOf(paths.socket);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    int alive = errno == EADDRINUSE ? ConnectTo(paths.socket, nullptr) : -1;
    if (alive >= 0) {  // a live window holds the title: it keeps it
      ::close(alive);
      ::close(fd);
      return false;
    }
    ::unlink(paths.socket.c_str());  // left behind by a program that ended without tidying up
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return false;
    }
  }
  struct stat st {};
  if (::listen(fd, 64) != 0 || ::stat(paths.socket.c_str(), &st) != 0) {
    ::close(fd);
    return false;
  }
  Service& svc = GetService();
  std::lock_guard<std::mutex> guard(svc.lock);
  StartListener(svc);
  if (!svc.listenerStarted) {
    ::close(fd);
    return false;
  }
  svc.registrations[hwnd.id] = Registration{title, fd, paths.socket, st.st_ino};
  WakeListener(svc);
  return true;
}

void UnregisterTitle(HWND hwnd) {
  Service& svc = GetService();
  Registration registration;
  {
    std::lock_guard<std::mutex> guard(svc.lock);
    auto it = svc.registrations.find(hwnd.id);
    if (it == svc.registrations.end()) return;
    registration = it->second;
    svc.registrations.erase(it);
  }
  SocketPaths paths;
  if (PathsForTitle(registration.title, paths)) {
    TitleLock titleLock(paths.lock);
    struct stat st {};
    // Remove the socket only while it is still ours: another program may have taken the title since.
    if (::stat(registration.socketPath.c_str(), &st) == 0 && st.st_ino == registration.inode)
      ::unlink(registration.socketPath.c_str());
  }
  std::lock_guard<std::mutex> guard(svc.lock);
  svc.toClose.push_back(registration.listenFd);
  WakeListener(svc);
}

bool IsTitleRegistered(HWND hwnd) {
  Service& svc = GetService();
  std::lock_guard<std::mutex> guard(svc.lock);
  return svc.registrations.count(hwnd.id) != 0;
}

}  // namespace detail

HWND FindWindowByTitle(const std::string& title) {
  {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& [id, record] : s.windows)
      if (record.title == title && record.owner->alive) return HWND{id};
  }
  int pid = 0;
  int fd = OpenRequest(title, kKindPing, 0, 0, &pid);
  if (fd < 0) return HWND{};
  timeval timeout{kRequestReadTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  Reply reply{};
  bool found = ReadReply(fd, reply) && reply.status == kStatusOk;
  ::close(fd);
  if (!found) return HWND{};
  SocketPaths paths;
  struct stat st {};
  const ino_t inode = PathsForTitle(title, paths) && ::stat(paths.socket.c_str(), &st) == 0 ? st.st_ino : 0;

  Service& svc = GetService();
  std::lock_guard<std::mutex> guard(svc.lock);
  auto known = svc.remoteByTitle.find(title);
  uint64_t id;
  if (known != svc.remoteByTitle.end()) {
    id = known->second;
  } else {
    State& s = GetState();
    std::lock_guard<std::mutex> stateGuard(s.lock);
    id = s.nextId++;
    svc.remoteByTitle[title] = id;
  }
  svc.remotes[id] = RemoteWindow{title, pid, inode, paths.socket};
  return HWND{id};
}

bool WindowStillHoldsTitle(HWND hwnd, const std::string& title) {
  if (!hwnd) return false;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.windows.find(hwnd.id);
    if (it != s.windows.end()) return it->second.title == title && it->second.owner->alive;
  }
  RemoteWindow remote;
  {
    Service& svc = GetService();
    std::lock_guard<std::mutex> guard(svc.lock);
    auto it = svc.remotes.find(hwnd.id);
    if (it == svc.remotes.end()) return false;
    remote = it->second;
  }
  if (remote.title != title || remote.pid <= 0 || remote.socketInode == 0) return false;
  // A window that goes takes its socket away; a program that was killed leaves it, but is gone.
  struct stat st {};
  if (::stat(remote.socketPath.c_str(), &st) != 0 || st.st_ino != remote.socketInode) return false;
  return IsProcessRunning(remote.pid);
}

bool IsWindow(HWND hwnd) {
  if (!hwnd) return false;
  if (LocalWindowExists(hwnd)) return true;
  std::string title;
  return RemoteTitle(hwnd, title) && FindWindowByTitle(title) == hwnd;
}

int GetWindowProcessId(HWND hwnd) {
  if (LocalWindowExists(hwnd)) return static_cast<int>(::getpid());
  Service& svc = GetService();
  std::lock_guard<std::mutex> guard(svc.lock);
  auto it = svc.remotes.find(hwnd.id);
  return it == svc.remotes.end() ? 0 : it->second.pid;
}

bool SendCopyData(HWND hwnd, uintptr_t code, const void* data, uint32_t size, LRESULT* result) {
  return SendCopyData(hwnd, 0, code, data, size, result);
}

bool SendCopyData(HWND hwnd, WPARAM wParam, uintptr_t code, const void* data, uint32_t size, LRESULT* result) {
  if (size > kMaxCopyDataSize || (size > 0 && data == nullptr)) return false;
  if (LocalWindowExists(hwnd)) {
    // The receiver sees its own copy, as it would from another program.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    COPYDATASTRUCT cds{code, size, copy.empty() ? nullptr : copy.data()};
    LRESULT r = SendMessage(hwnd, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds));
    if (result) *result = r;
    return true;
  }
  std::string title;
  if (!RemoteTitle(hwnd, title)) return false;
  int pid = 0;
  int fd = OpenRequest(title, kKindCopyData, code, size, &pid, wParam);
  if (fd < 0) return false;
  if (!WriteAll(fd, data, size)) {
    ::close(fd);
    return false;
  }
  auto ctx = CurrentContext();
  while (!WaitForWake(*ctx, -1, fd)) {
    while (HandleOneSentMessage(*ctx)) {
    }
  }
  Reply reply{};
  bool ok = ReadReply(fd, reply) && reply.status == kStatusOk;
  ::close(fd);
  if (ok && result) *result = static_cast<LRESULT>(reply.result);
  return ok;
}

bool PostCopyData(HWND hwnd, uintptr_t code, const void* data, uint32_t size) {
  if (size > kMaxCopyDataSize || (size > 0 && data == nullptr)) return false;
  if (LocalWindowExists(hwnd)) return SendCopyData(hwnd, code, data, size, nullptr);
  std::string title;
  if (!RemoteTitle(hwnd, title)) return false;
  int pid = 0;
  const int fd = OpenRequest(title, kKindCopyData, code, size, &pid);
  if (fd < 0) return false;
  // The request stays readable in the socket after this end closes; the receiver's answer then
  // finds no one, which it takes in its stride.
  const bool written = WriteAll(fd, data, size);
  ::close(fd);
  return written;
}

LRESULT SendCopyDataMessage(HWND hwnd, WPARAM, LPARAM lParam) {
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  LRESULT result = 0;
  if (cds) SendCopyData(hwnd, cds->dwData, cds->lpData, cds->cbData, &result);
  return result;
}

}  // namespace win
