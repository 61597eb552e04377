#include "platform/outlook/imap/Transport.h"
#include "platform/win/Files.h"
#include "platform/win/Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libetpan/libetpan.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace imap {
namespace {

Transport* Of(mailstream_low* low) { return static_cast<Transport*>(low->data); }

ssize_t DriverRead(mailstream_low* low, void* buffer, size_t size) { return Of(low)->Read(buffer, size); }
ssize_t DriverWrite(mailstream_low* low, const void* buffer, size_t size) { return Of(low)->Write(buffer, size); }
// The transport closes its socket itself when it is destroyed (after the session).
int DriverClose(mailstream_low*) { return 0; }
int DriverFd(mailstream_low*) { return -1; }
void DriverFree(mailstream_low* low) { std::free(low); }
void DriverCancel(mailstream_low* low) { Of(low)->Abort(); }

mailstream_low_driver kDriver = {DriverRead, DriverWrite, DriverClose, DriverFd, DriverFree, DriverCancel,
                                 nullptr,    nullptr,     nullptr,     nullptr,  nullptr};

bool IsIpAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "TLS failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE on a connection the server
// closed. TLS goes through this socket BIO instead, which sends with MSG_NOSIGNAL: the closed
// connection is then an error like any other, without the signal and without masking it around
// every read and write (four system calls each, a tenth of the reading threads' time).
int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool ShouldRetry(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

int SocketWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(SocketOf(bio), data, size_t(size), MSG_NOSIGNAL);
  if (ShouldRetry(n)) BIO_set_retry_write(bio);
  return int(n);
}

int SocketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(SocketOf(bio), data, size_t(size), 0);
  if (ShouldRetry(n)) BIO_set_retry_read(bio);
  return int(n);
}

int SocketPuts(BIO* bio, const char* text) { return SocketWrite(bio, text, int(std::strlen(text))); }

long SocketControl(BIO*, int command, long, void*) {
  // The socket is the transport's: the BIO never closes it. Flushing has nothing to do.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    if (m) {
      BIO_meth_set_write(m, SocketWrite);
      BIO_meth_set_read(m, SocketRead);
      BIO_meth_set_puts(m, SocketPuts);
      BIO_meth_set_ctrl(m, SocketControl);
    }
    return m;
  }();
  return method;
}

// The client contexts of the process, one per trust setting: loading the system's trust anchors
// parses the whole bundle (a quarter of a billion instructions), so each connection of the process
// shares the context made once instead of making its own. A context is set up completely before
// it is shared and is only read afterwards, which OpenSSL allows from any thread. A named CA file
// counts with what it holds when it was read: one that changes on disk gets a new context.
struct ContextKey {
  std::string caFile;
  win::FileStamp stamp;
  bool operator<(const ContextKey& o) const {
    return std::tie(caFile, stamp.device, stamp.inode, stamp.size, stamp.modifiedNs, stamp.changedNs) <
           std::tie(o.caFile, o.stamp.device, o.stamp.inode, o.stamp.size, o.stamp.modifiedNs, o.stamp.changedNs);
  }
};

std::mutex g_contextsLock;
std::map<ContextKey, SSL_CTX*>& Contexts() {
  static auto* contexts = new std::map<ContextKey, SSL_CTX*>();  // lives as long as the process
  return *contexts;
}

// A new reference to the client context for the CA file (empty: the system's anchors alone), or
// null with the failure.
SSL_CTX* ClientContext(const std::string& caFile, Status& status) {
  ContextKey key{caFile, {}};
  if (!caFile.empty() && !win::GetFileStamp(caFile, key.stamp)) {
    status = Status::Fail(Failure::Config, "the certificate file " + caFile + " cannot be read");
    return nullptr;
  }
  std::lock_guard lock(g_contextsLock);
  auto& contexts = Contexts();
  if (auto found = contexts.find(key); found != contexts.end()) {
    SSL_CTX_up_ref(found->second);
    return found->second;
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    status = Status::Fail(Failure::Config, "TLS cannot be set up (" + OpenSslError() + ")");
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (caFile.empty()) {
    SSL_CTX_set_default_verify_paths(ctx);
  } else {
    // The system's anchors stay trusted beside the file, looked up one by one in the system's
    // certificate folder when a chain asks for them rather than all parsed now.
    SSL_CTX_set_default_verify_dir(ctx);
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
      ERR_clear_error();
      SSL_CTX_free(ctx);
      status = Status::Fail(Failure::Config, "the certificate file " + caFile + " cannot be read");
      return nullptr;
    }
  }
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A read takes whatever the socket holds, up to the read buffer's size, instead of each record's
  // header and then its body, a system call each: a message body arrives as a run of records.
  // The waits stay right, since Read asks the socket only when OpenSSL says it needs more.
  // The buffer keeps OpenSSL's size (one record and its overhead): before each record OpenSSL
  // moves what it holds of the records after it to the buffer's start, so a buffer of four
  // records moved some 400 KB a message.
  SSL_CTX_set_read_ahead(ctx, 1);
  contexts.emplace(key, ctx);  // the cache's own reference
  SSL_CTX_up_ref(ctx);
  return ctx;
}

}  // namespace

Transport::~Transport() {
  if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Transport> Transport::Connect(const TransportOptions& options, Status& status) {
  std::unique_ptr<Transport> t(new Transport(options));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string port = std::to_string(options.port);
  int rc = getaddrinfo(options.host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    status = Status::Fail(Failure::Network, "the mail server " + options.host + " cannot be found (" +
                                                gai_strerror(rc) + ")");
    return nullptr;
  }
  std::string lastError = "no address";
  for (addrinfo* ai = list; ai && t->fd_ < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
      lastError = std::strerror(errno);
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, options.connectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (ready <= 0) {
      lastError = "no answer within " + std::to_string(options.connectTimeoutMs / 1000) + " s";
      ::close(fd);
      continue;
    }
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      lastError = std::strerror(soError);
      ::close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    t->fd_ = fd;
    t->loopback_ = win::IsLoopbackAddress(ai->ai_addr);
  }
  freeaddrinfo(list);
  if (t->fd_ < 0) {
    status = Status::Fail(Failure::Network,
                          "cannot connect to " + options.host + " port " + port + " (" + lastError + ")");
    return nullptr;
  }
  if (options.implicitTls) {
    status = t->Handshake();
    if (!status.ok()) return nullptr;
  }
  status = Status::Ok();
  return t;
}

Status Transport::StartTls() { return Handshake(); }

void Transport::Awaiting(const char* awaited) {
  awaited_ = awaited;
  waitMs_ = options_.connectTimeoutMs;
}

void Transport::Opened() {
  awaited_ = nullptr;
  waitMs_ = options_.ioTimeoutMs;
}

Status Transport::Handshake() {
  // A handshake happens while the connection opens: what its waits say they wait for.
  const char* before = awaited_;
  awaited_ = "answer to the TLS handshake";
  Status status = HandshakeOnce();
  awaited_ = before;
  return status;
}

Status Transport::HandshakeOnce() {
  Status status;
  SSL_CTX* ctx = ClientContext(options_.caFile, status);
  if (!ctx) return status;
  ctx_ = ctx;
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return Status::Fail(Failure::Config, "TLS cannot be set up (" + OpenSslError() + ")");
  ssl_ = ssl;
  BIO* bio = SocketMethod() ? BIO_new(SocketMethod()) : nullptr;
  if (!bio) return Status::Fail(Failure::Config, "TLS cannot be set up (" + OpenSslError() + ")");
  BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd_)));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);  // the TLS session owns the BIO from here on
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (IsIpAddress(options_.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, options_.host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, options_.host.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, options_.host.c_str(), 0);
  }
  for (;;) {
    int rc = SSL_connect(ssl);
    if (rc == 1) break;
    int error = SSL_get_error(ssl, rc);
    if (error == SSL_ERROR_WANT_READ && WaitToRead("TLS handshake")) continue;
    if (error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT, "TLS handshake")) continue;
    if (!failure_.ok()) return failure_;
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      Status s = Status::Fail(Failure::Config, "the certificate of " + options_.host + " is not trusted (" +
                                                   X509_verify_cert_error_string(verify) + ")");
      ERR_clear_error();
      failure_ = s;
      return s;
    }
    Fail("the TLS handshake with " + options_.host + " failed (" + OpenSslError() + ")");
    return failure_;
  }
  return Status::Ok();
}

struct _mailstream* Transport::NewStream() {
  mailstream_low* low = mailstream_low_new(this, &kDriver);
  if (!low) return nullptr;
  // libetpan moves what its buffer still holds to the buffer's start after every read from it (a
  // line, a piece of a literal): with 64 KB that was some 100 KB of copying a message of small
  // mail, a tenth of the runner's instructions. A literal larger than the buffer is read straight
  // into its place.
  return mailstream_new(low, 8 * 1024);
}

void Transport::Abort() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Transport::Fail(std::string text) {
  if (failure_.ok()) failure_ = Status::Fail(Failure::Network, std::move(text));
}

bool Transport::Wait(short events, const char* what) {
  if (!failure_.ok()) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, events, 0};
    int ready = ::poll(&p, 1, int(std::max<int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && awaited_ != nullptr) {
      Fail("the mail server " + options_.host + " does not answer: no " + awaited_ + " within " +
           std::to_string(std::max(1, waitMs_ / 1000)) + " s");
    } else if (ready == 0) {
      Fail(std::string("the server did not answer within ") + std::to_string(waitMs_ / 1000) + " s (" + what + ")");
    } else {
      Fail(std::string("the connection failed (") + std::strerror(errno) + ")");
    }
    return false;
  }
}

namespace {

// A literal's rest of at least this much is waited for in a piece.
constexpr uint64_t kLowWaterFrom = 16 * 1024;
// The most waited for at once: a few TLS records, a fraction of any receive buffer.
constexpr uint64_t kLowWaterMost = 64 * 1024;
// What OpenSSL may hold already of a literal's rest when it asks for more: the part of the record
// it has begun (a record's text is at most 16 KB).
constexpr uint64_t kTlsRecordSlack = 16 * 1024 + 1024;
// How long a piece is waited for before any byte will do: a slow link does not wait long for a
// piece, and a server that sends in a trickle is no silent server.
constexpr int kLowWaterWaitMs = 20;

}  // namespace

bool Transport::SetLowWater(int bytes) {
  if (bytes == lowWater_) return true;
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) != 0) return false;
  lowWater_ = bytes;
  return true;
}

bool Transport::WaitToRead(const char* what) {
  if (!failure_.ok()) return false;
  // Inside a literal the server owes the rest of it, and sends it in pieces of a few KB (a TLS
  // record, a segment): waking for each was a context switch every few KB of a large message.
  // The socket is asked to wake the reader only once a good piece of what is certainly due has
  // come (the end of the connection wakes it too); the rest of a literal smaller than that, and
  // everything outside literals, wakes it at its first byte as before.
  uint64_t due = literalLeft_;
  if (ssl_) due = due > kTlsRecordSlack ? due - kTlsRecordSlack : 0;
  if (due >= kLowWaterFrom && SetLowWater(int(std::min(due, kLowWaterMost)))) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kLowWaterWaitMs) > 0) return true;
  }
  if (!SetLowWater(1)) {
    Fail(std::string("the connection failed (") + std::strerror(errno) + ")");
    return false;
  }
  return Wait(POLLIN, what);
}

long Transport::Read(void* buffer, size_t size) {
  if (!failure_.ok() || fd_ < 0) return -1;
  for (;;) {
    long n;
    if (ssl_) {
      SSL* ssl = static_cast<SSL*>(ssl_);
      int rc = SSL_read(ssl, buffer, int(std::min<size_t>(size, 1 << 30)));
      if (rc > 0) {
        n = rc;
      } else {
        int error = SSL_get_error(ssl, rc);
        if (error == SSL_ERROR_WANT_READ) {
          if (!WaitToRead("reading")) return -1;
          continue;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
          if (!Wait(POLLOUT, "reading")) return -1;
          continue;
        }
        ERR_clear_error();
        Fail(error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL ? "the server closed the connection"
                                                                           : "the TLS connection failed");
        return -1;
      }
    } else {
      n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!WaitToRead("reading")) return -1;
        continue;
      }
      if (n < 0) {
        Fail(std::string("the connection failed (") + std::strerror(errno) + ")");
        return -1;
      }
      if (n == 0) {
        Fail("the server closed the connection");
        return -1;
      }
    }
    if (!Guard(static_cast<const char*>(buffer), size_t(n))) return -1;
    return n;
  }
}

long Transport::Write(const void* buffer, size_t size) {
  if (!failure_.ok() || fd_ < 0) return -1;
  for (;;) {
    if (ssl_) {
      SSL* ssl = static_cast<SSL*>(ssl_);
      int rc = SSL_write(ssl, buffer, int(std::min<size_t>(size, 1 << 30)));
      if (rc > 0) return rc;
      int error = SSL_get_error(ssl, rc);
      if (error == SSL_ERROR_WANT_WRITE) {
        if (!Wait(POLLOUT, "writing")) return -1;
        continue;
      }
      if (error == SSL_ERROR_WANT_READ) {
        if (!WaitToRead("writing")) return -1;
        continue;
      }
      ERR_clear_error();
      Fail("the server closed the connection");
      return -1;
    }
    long n = ::send(fd_, buffer, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (!Wait(POLLOUT, "writing")) return -1;
      continue;
    }
    Fail(std::string("the connection failed (") + std::strerror(errno) + ")");
    return -1;
  }
}

bool Transport::Guard(const char* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    if (literalLeft_ > 0) {
      size_t skip = size_t(std::min<uint64_t>(literalLeft_, size - i));
      literalLeft_ -= skip;
      i += skip;
      continue;
    }
    char c = data[i++];
    if (++lineLength_ > options_.maxLineBytes) {
      Fail("the server sent an answer line longer than " + std::to_string(options_.maxLineBytes) + " bytes");
      return false;
    }
    if (c == '\n') {
      // A line that ends in "{n}" or "{n+}" announces n bytes that are not lines.
      if (lineTail_.size() >= 4 && lineTail_.front() == '{' && lineTail_.back() == '\r' &&
          lineTail_[lineTail_.size() - 2] == '}') {
        std::string digits = lineTail_.substr(1, lineTail_.size() - 3);
        if (!digits.empty() && digits.back() == '+') digits.pop_back();
        bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
        if (number) {
          if (digits.size() > 18 || std::stoull(digits) > options_.maxLiteralBytes) {
            Fail("the server announced " + (digits.size() > 18 ? std::string("an enormous") : digits) +
                 " bytes of data in one piece, more than the limit of " + std::to_string(options_.maxLiteralBytes));
            return false;
          }
          literalLeft_ = std::stoull(digits);
        }
      }
      lineTail_.clear();
      lineLength_ = 0;
    } else if (c == '{') {
      lineTail_ = "{";
    } else if (!lineTail_.empty() && lineTail_.size() < 24 &&
               ((c >= '0' && c <= '9') || c == '+' || c == '}' || c == '\r')) {
      lineTail_ += c;
    } else {
      lineTail_.clear();
    }
  }
  return true;
}

}  // namespace imap
