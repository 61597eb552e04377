#pragma once
// How an operation of the back end ended, inside the library: the kind of failure decides what the
// connection pool does (reopen and retry, wait and retry, give up), the text is what callers see.
// Texts never carry a password, a token or a command line that holds one.
#include <string>

namespace imap {

enum class Failure {
  None,
  Network,    // connection lost, refused, timed out, or the server's answers became unreadable
  Throttled,  // the server asked us to slow down ([LIMIT], [UNAVAILABLE], "throttl…")
  Refused,    // NO or BAD to a command: the server is fine, the request was not
  // The server says the request can never succeed as it was made (RFC 5530 CANNOT, CLIENTBUG: a
  // name it cannot hold, a request it will not do). Asked again, it answers the same.
  Cannot,
  Auth,       // logon refused
  // The server refuses this logon the mailbox or folder: no rights to it, or no such mailbox. Not
  // worth a retry, and the server's answer is what the administrator needs to see.
  Denied,
  NotFound,   // folder or item absent, or its UIDVALIDITY changed
  Config,     // the account settings cannot work (no TLS off loopback, missing credentials …)
};

struct Status {
  Failure failure = Failure::None;
  std::string text;
  int retryAfterSeconds = -1;  // for Throttled: the delay the server asked for, -1 when it gave none

  bool ok() const { return failure == Failure::None; }
  static Status Ok() { return {}; }
  static Status Fail(Failure f, std::string t) { return {f, std::move(t), -1}; }
};

// The texts callers search: MAPI's codes of the failures they tell apart.
inline constexpr const char* kNetworkErrorCode = "MAPI_E_NETWORK_ERROR (0x80040115)";
inline constexpr const char* kNotFoundCode = "MAPI_E_NOT_FOUND (0x8004010F)";
inline constexpr const char* kLogonFailedCode = "MAPI_E_LOGON_FAILED (0x80040111)";
inline constexpr const char* kNoAccessCode = "MAPI_E_NO_ACCESS (0x80070005)";
inline constexpr const char* kCallFailedCode = "MAPI_E_CALL_FAILED (0x80004005)";
inline constexpr const char* kInvalidParameterCode = "MAPI_E_INVALID_PARAMETER (0x80070057)";

// The caller's error text of a failure: its MAPI code first, then what happened.
std::string ErrorText(const Status& status);

}  // namespace imap
