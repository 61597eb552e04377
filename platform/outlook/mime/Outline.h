#pragma once
// What the MIME structure of a message alone says about the MAPI message the reader (Mime.h) makes
// of it: whether it has attachments and its message class. Listings of a mail server's folders use
// it instead of downloading every message: an IMAP server describes each message's structure
// (BODYSTRUCTURE) without its content.
//
// The outline follows the reader's rules part by part (which part is the body, which parts become
// attachments, that a calendar body part is kept as an attachment too and gives the meeting class,
// that a signed or encrypted message keeps its raw bytes as an attachment). Only what needs the
// content cannot be seen: damage the reader repairs or records (a message whose raw bytes it keeps
// for damage has an attachment more), multiparts whose parts only the reader's salvage finds, and
// the class of a calendar whose METHOD parameter does not decide it (a reply's answer, a calendar
// without the parameter): for that one the outline names the part, and the caller reads that part's
// content alone (MeetingClassOfContent).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime {

struct PartOutline {
  std::string type = "text";  // lower case
  std::string subtype = "plain";
  // Content-Type parameters and the Content-Disposition's; names in lower case, values as sent.
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string disposition;  // lower case; empty without the field
  std::vector<std::pair<std::string, std::string>> dispositionParameters;
  std::string contentId;  // as sent, angle brackets included
  std::string encoding;   // the Content-Transfer-Encoding, lower case; empty for 7bit
  std::string section;    // the part's IMAP section ("1", "2.1"), for reading its content
  bool embeddedMessage = false;   // message/rfc822: an embedded message (nothing below it counts)
  std::vector<PartOutline> parts;  // a multipart's parts

  const std::string* Parameter(std::string_view name) const;
};

struct OutlineFacts {
  bool hasAttachments = false;
  std::string messageClass = "IPM.Note";
  // The calendar part whose content decides the class, when its METHOD parameter does not; null
  // otherwise. Points into the outline read.
  const PartOutline* calendar = nullptr;
};

// The facts of a message whose body has this outline.
OutlineFacts ReadOutline(const PartOutline& body);

// The class a calendar part gives by its content, as the server holds it (still in its transfer
// encoding): its meeting class, or "IPM.Note" when it gives none.
std::string MeetingClassOfContent(const PartOutline& calendar, std::string_view encodedContent);

}  // namespace mime
