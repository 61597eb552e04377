#pragma once
// IMAP mailbox names travel in modified UTF-7 (RFC 3501 5.1.3): printable ASCII stands for itself,
// "&" is written "&-", and every other run of characters is "&" + modified base64 of its UTF-16
// + "-". In memory the back end keeps names in UTF-8.
#include <string>
#include <string_view>

namespace imap {

std::string EncodeMailboxName(std::string_view utf8);
// False for text that breaks the rules (a bad base64 run, an unpaired surrogate, a printable
// character encoded, a run that is not closed); `utf8` then holds the raw text unchanged, so that a
// server that sends plain UTF-8 names still gives usable names.
bool DecodeMailboxName(std::string_view wire, std::string& utf8);

}  // namespace imap
