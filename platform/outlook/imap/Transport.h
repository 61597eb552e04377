#pragma once
// The byte stream under libetpan's IMAP session: our own stream driver (mailstream_low) over a
// socket, with TLS from OpenSSL. libetpan's own socket and TLS streams are not used because
//  - Debian's libetpan does TLS through GnuTLS without checking the server's certificate chain
//    or name: a man in the middle would get the password;
//  - its socket writes can raise SIGPIPE on a dropped connection, which ends the process;
//  - its literal reader loops for ever on a connection closed in the middle of a literal, and
//    takes a literal of any announced size.
// So every read and write here waits at most the configured time, a closed or failed connection
// fails every later call at once (sticky), and the answers are watched for literals larger than
// the limit and lines without end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/outlook/imap/Status.h"

struct _mailstream;

namespace imap {

struct TransportOptions {
  std::string host;
  uint16_t port = 0;
  bool implicitTls = true;
  std::string caFile;            // trust anchors added to the system's (PEM); the connections of a process share them
  // Connecting, and every single wait while the connection opens (TLS handshake, greeting, logon):
  // a server that takes the connection and then stays silent is given up as soon as one that
  // never took it.
  int connectTimeoutMs = 30000;
  int ioTimeoutMs = 120000;      // every single read and write once the connection is open
  size_t maxLiteralBytes = size_t(512) << 20;
  size_t maxLineBytes = size_t(16) << 20;
};

class Transport {
 public:
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Connects to the first address of the host that answers; with implicitTls the TLS handshake
  // follows at once, and the certificate is checked against the host name.
  static std::unique_ptr<Transport> Connect(const TransportOptions& options, Status& status);

  // TLS on the open connection (after STARTTLS was accepted).
  Status StartTls();

  // What the reads and writes wait for now: while the connection opens, `awaited` names what
  // should come ("greeting", "answer to the logon") and each wait lasts the connect time-out; a
  // time-out then says that the server does not answer. Opened() gives every later wait the
  // I/O time-out.
  void Awaiting(const char* awaited);
  void Opened();

  // The libetpan stream over this transport; libetpan's session takes it over (and frees the
  // stream, never this object, which must outlive the session).
  struct _mailstream* NewStream();

  bool tls() const { return ssl_ != nullptr; }
  // The peer is on this machine (127.0.0.0/8, ::1): the only place where the back end talks
  // without TLS.
  bool peerIsLoopback() const { return loopback_; }
  // Set when a read or write failed: why (no secrets: it never holds data).
  const Status& failure() const { return failure_; }
  // Ends the connection from our side (both directions); later calls fail.
  void Abort();

  // Stream driver entry points.
  long Read(void* buffer, size_t size);
  long Write(const void* buffer, size_t size);

 private:
  explicit Transport(const TransportOptions& options) : options_(options), waitMs_(options.connectTimeoutMs) {}
  Status Handshake();
  Status HandshakeOnce();
  bool Wait(short events, const char* what);
  // Waits for bytes to read: for a good piece of a literal's rest at once while one is due.
  bool WaitToRead(const char* what);
  bool SetLowWater(int bytes);
  void Fail(std::string text);
  bool Guard(const char* data, size_t size);

  TransportOptions options_;
  int fd_ = -1;
  void* ctx_ = nullptr;  // SSL_CTX
  void* ssl_ = nullptr;  // SSL
  bool loopback_ = false;
  Status failure_;
  int waitMs_ = 0;                   // a single wait's limit now
  const char* awaited_ = "answer";   // while opening: what the server owes us; null once open

  // The literal guard: in a line, the tail of the line so far; in a literal, the bytes still due.
  std::string lineTail_;
  size_t lineLength_ = 0;
  uint64_t literalLeft_ = 0;
  int lowWater_ = 1;  // the socket's receive low-water mark (SO_RCVLOWAT) now
};

}  // namespace imap
