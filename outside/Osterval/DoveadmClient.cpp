/*
 * Sends doveadm commands to Dovecot's HTTP interface, one connection for each command. Run wraps
 * the command in JSON and reads the reply's verdict, while Post carries the text over a plain
 * socket. Post calls CheckUrl before it connects, so the API key is not sent for a URL that check
 * refuses.
 */
#include "outside/Osterval/DoveadmClient.h"
#include "platform/win/Network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/win/Codec.h"
#include "platform/win/UniqueFd.h"

namespace osterval {
namespace {

// The port and path set here stand when the URL leaves them out.
struct UrlParts {
  std::string host;  // without brackets
  std::string port = "80";
  std::string path = "/";
};

bool SplitUrl(const std::string& url, UrlParts& parts) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) parts.path = rest.substr(slash);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    parts.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      parts.port = authority.substr(close + 2);
    }
  } else {
    // The first colon ends an unbracketed host, so a bare "::1" leaves the host empty and is
    // refused below.
    size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) parts.port = authority.substr(colon + 1);
  }
  // Five digits at most keep the atoi below within an int; "99999" gets this far and fails the
  // range test at the end.
  if (parts.host.empty() || parts.port.empty() || parts.port.size() > 5) return false;
  for (char c : parts.port)
    if (c < '0' || c > '9') return false;
  // The path goes into the request line as it stands, where a blank or a line break would end it
  // early.
  for (char c : parts.path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return std::atoi(parts.port.c_str()) > 0 && std::atoi(parts.port.c_str()) < 65536;
}

// Waits until the socket is ready or the deadline passes. The time left is worked out anew on each
// turn, so an interrupted poll does not lengthen the wait. True also covers an error or hang-up on
// the socket, which the caller's next socket call reports.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, int(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool DoveadmClient::CheckUrl(const std::string& url, std::string& error) {
  UrlParts parts;
  if (!SplitUrl(url, parts)) {
    error = "The doveadm API URL is not an http:// URL with a host and port.";
    return false;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &found) != 0 || found == nullptr) {
    error = "The host of the doveadm API URL cannot be found.";
    return false;
  }
  // One outside address among those found is enough to refuse the host, since a connection may go
  // to any of them.
  bool loopback = true;
  for (addrinfo* a = found; a; a = a->ai_next) loopback = loopback && win::IsLoopbackAddress(a->ai_addr);
  ::freeaddrinfo(found);
  if (!loopback) {
    error = "The doveadm API is used only on this machine (a loopback address): it has no TLS.";
    return false;
  }
  return true;
}

// Gives back the body of a 200 response; on failure, answer is left as it was. The response is
// read until the server closes the connection, which the "Connection: close" header asks for.
bool DoveadmClient::Post(const std::string& body, std::string& answer, std::string& error) {
  if (!CheckUrl(url_, error)) return false;
  UrlParts parts;
  SplitUrl(url_, parts);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(parts.host.c_str(), parts.port.c_str(), &hints, &found) != 0) {
    error = "The host of the doveadm API URL cannot be found.";
    return false;
  }
  // One deadline covers connecting, sending and receiving together, so an address that is slow to
  // fail leaves less time for the next. Looking up the host comes before it and is not counted.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  win::UniqueFd socket;
  for (addrinfo* a = found; a && !socket; a = a->ai_next) {
    // Non-blocking, so that every wait happens in WaitFor under the deadline.
    win::UniqueFd candidate(::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!candidate) continue;
    int rc = ::connect(candidate.get(), a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS && WaitFor(candidate.get(), POLLOUT, deadline)) {
      // Writable only means that the connection attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int soError = 0;
      socklen_t length = sizeof soError;
      ::getsockopt(candidate.get(), SOL_SOCKET, SO_ERROR, &soError, &length);
      rc = soError == 0 ? 0 : -1;
    }
    if (rc == 0) socket = std::move(candidate);
  }
  ::freeaddrinfo(found);
  if (!socket) {
    error = "The mail server's administration interface does not answer.";
    return false;
  }
  // SplitUrl took the brackets off an IPv6 host, and the Host header needs them back to tell the
  // address from the port: "[::1]:8080".
  std::string hostHeader = parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host;
  std::string request = "POST " + parts.path + " HTTP/1.1\r\nHost: " + hostHeader + ":" + parts.port +
                        "\r\nAuthorization: X-Dovecot-API " + win::Base64Encode(key_) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
  // A send may take only part of the request, so the loop goes on from what was sent. When sending
  // fails, the code still goes on to read, as the server may have answered before it closed.
  for (size_t sent = 0; sent < request.size();) {
    if (!WaitFor(socket.get(), POLLOUT, deadline)) break;
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
    // which by default ends the process.
    ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  std::string response;
  char chunk[16384];
  for (;;) {
    if (!WaitFor(socket.get(), POLLIN, deadline)) break;
    ssize_t n = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    response.append(chunk, size_t(n));
    // Bounds the memory an answer can take to 64 MiB plus at most one chunk.
    if (response.size() > (size_t(64) << 20)) break;
  }
  // A refused key gets no answer at all from Dovecot (the connection just closes).
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 && response.compare(0, 9, "HTTP/1.0 ") != 0) {
    error = "The mail server's administration interface refused the API key or did not answer.";
    return false;
  }
  // The status starts after the nine characters matched above: "HTTP/1.1 200 OK" gives 200.
  int status = std::atoi(response.c_str() + 9);
  size_t headerEnd = response.find("\r\n\r\n");
  if (status != 200 || headerEnd == std::string::npos) {
    error = "The mail server's administration interface answered with HTTP status " + std::to_string(status) + ".";
    return false;
  }
  answer = response.substr(headerEnd + 4);
  return true;
}

// Sends a batch of one command, such as [["who",{},"c1"]], and expects one entry of three parts
// back: the kind of reply, its payload and the tag. The result is set only on success. A non-zero
// exitCode comes only from an error entry of the server; for other failures it stays 0.
bool DoveadmClient::Run(const std::string& command, const nlohmann::json& parameters, nlohmann::json& result,
                        std::string& error, int* exitCode) {
  if (exitCode != nullptr) *exitCode = 0;
  nlohmann::json request = nlohmann::json::array({nlohmann::json::array({command, parameters, "c1"})});
  std::string answer;
  if (!Post(request.dump(), answer, error)) return false;
  // Parsing without exceptions: text that is not complete JSON, such as an answer cut short, comes
  // back as discarded.
  nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
  if (reply.is_discarded() || !reply.is_array() || reply.size() != 1 || !reply[0].is_array() || reply[0].size() != 3 ||
      !reply[0][0].is_string()) {
    error = "The mail server's administration interface gave an answer that cannot be read.";
    return false;
  }
  const nlohmann::json& entry = reply[0];
  if (entry[0] == "error") {
    // An error payload that is not an object gives an empty type and code 0, and a code of 0 is
    // left out of the message.
    std::string type = entry[1].is_object() ? entry[1].value("type", std::string()) : std::string();
    int code = entry[1].is_object() ? entry[1].value("exitCode", 0) : 0;
    if (exitCode != nullptr) *exitCode = code;
    error = "The mail server refused the command " + command + " (" + type +
            (code != 0 ? ", exit code " + std::to_string(code) : std::string()) + ").";
    return false;
  }
  if (entry[0] != "doveadmResponse") {
    error = "The mail server's administration interface gave an answer that cannot be read.";
    return false;
  }
  result = entry[1];
  return true;
}

}  // namespace osterval
