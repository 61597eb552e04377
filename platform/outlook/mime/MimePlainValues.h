#pragma once
// Header values in the plain forms nearly all mail uses, read without GMime. GMime's readers make
// an object for every address, content type and parameter, and their making and freeing cost more
// than the rest of a small message's header. Each function here takes only a form whose reading
// is beyond doubt, gives exactly what GMime gives for it (the tests hold them side by side), and
// returns false, having changed nothing, for any other form, which GMime then reads as before:
// 8-bit bytes, controls, comments, groups, RFC 2231 parameters, escapes outside a quoted display
// name, and encoded words, except UTF-8 ones in a display name of words.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime::detail {

// A mailbox as GMime's address list gives it: its display name (empty without one) and address.
struct PlainMailbox {
  std::string name;
  std::string address;
};
// An address field's value: "local@domain", "Name <local@domain>" and "\"Name\" <local@domain>",
// separated by commas, where a name of words may hold "=?utf-8?Q?...?=" or "=?utf-8?B?...?="
// words whose text is strictly of its encoding and decodes to UTF-8 without controls. Appends its
// mailboxes.
bool ReadPlainAddressList(std::string_view raw, std::vector<PlainMailbox>& mailboxes);

// A Content-Type field's value: "type/subtype", then parameters "name=token" or "name=\"text\"".
struct PlainContentType {
  std::string type;     // as written
  std::string subtype;  // as written
  std::vector<std::pair<std::string, std::string>> parameters;  // names as written, no two alike
};
bool ReadPlainContentType(std::string_view raw, PlainContentType& out);

// An unstructured field's value on one line (Subject, say), as GMime unfolds and decodes it.
bool ReadPlainText(std::string_view raw, std::string& value);

// A Date field's value as RFC 5322 writes it, on one line: "[Day, ]D Mon YYYY hh:mm[:ss] +hhmm",
// a date that exists, a year from 1969 (GMime reads no earlier one) to 9998 and a zone within a
// day. `unixSeconds` gets the instant it names.
bool ReadPlainDate(std::string_view raw, int64_t& unixSeconds);

}  // namespace mime::detail
