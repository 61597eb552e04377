#pragma once
// Conversion between Internet messages (RFC 5322 with MIME: RFC 2045-2049, encoded words of
// RFC 2047, parameters of RFC 2231) and MAPI messages. Save-as and import of EML and EMLX files use
// it, and so does the IMAP back end, which turns fetched messages into MAPI items and appends MAPI
// items to a server. The writer is GMime 3's; the reader finds the structure itself
// (MimeEntity.h: header fields, delimiters, embedded messages, read in place) and reads every
// value through GMime (content types and parameters, dispositions, address lists, encoded words,
// dates, transfer encodings).
//
// Design note
// -----------
// Reading (MimeToMessage) follows MS-OXCMAIL 2.2.3 for the properties it sets:
//   Subject            PidTagSubject (encoded words decoded), PidTagSubjectPrefix ("Re: ", one to
//                      three letters, a colon and a space), PidTagNormalizedSubject,
//                      PidTagConversationTopic
//   From               PidTagSentRepresenting{Name, EmailAddress, AddressType "SMTP", SmtpAddress,
//                      EntryId (one-off), SearchKey}: the first address only (2.2.3.1.3)
//   Sender             PidTagSender* likewise; without a Sender field the From address (2.2.3.1.4)
//   To, Cc, Bcc        recipients (display name, address, type), groups flattened to their members
//   Reply-To           PidTagReplyRecipientNames ("; "-joined) and PidTagReplyRecipientEntries
//   Date               PidTagClientSubmitTime (UTC, to the second)
//   delivery           PidTagMessageDeliveryTime: the caller's time (IMAP INTERNALDATE), else Date
//   Message-ID         PidTagInternetMessageId exactly as the field holds it (unfolded and
//                      trimmed, angle brackets or none), not as a parser takes it apart: Outlook's
//                      "<...$@name@host>" and "<a@b.c.>" are ids a message is found again by; the
//                      writer writes it back the same. In-Reply-To PidTagInReplyToId, References
//                      PidTagInternetReferences (with their angle brackets)
//   Importance         PidTagImportance, else from Priority, X-Priority or X-MSMail-Priority
//                      (2.2.3.2.5); Priority also gives PidTagPriority (urgent 1, normal 0,
//                      non-urgent -1); Sensitivity gives PidTagSensitivity (personal 1, private 2,
//                      company-confidential 3)
//   header block       PidTagTransportMessageHeaders: the message's header fields as they arrived
//                      (line ends made CRLF; bytes that are not UTF-8 read as Windows-1252)
//   flags              PidTagMessageFlags: MSGFLAG_READ from the caller (IMAP \Seen), and
//                      MSGFLAG_HASATTACH; PidTagMessageClass "IPM.Note", or for a text/calendar
//                      body part the meeting class of its METHOD (REQUEST
//                      "IPM.Schedule.Meeting.Request", CANCEL "IPM.Schedule.Meeting.Canceled",
//                      REPLY "IPM.Schedule.Meeting.Resp.Pos/Neg/Tent" by PARTSTAT). Contacts
//                      ("IPM.Contact") are never derived from MIME: a vCard stays an attachment.
// Bodies: text/plain gives PidTagBody, text/html PidTagHtml (UTF-8 bytes, PidTagInternetCodepage
// 65001, a <meta> charset in the HTML made to say utf-8). Every charset is converted to UTF-8
// through iconv (ISO-8859-1 and unlabelled 8-bit text read as Windows-1252 unless it is UTF-8);
// line ends of both bodies are made CRLF; format=flowed text is joined into its paragraphs
// (RFC 3676); an empty body part gives no body property. multipart/alternative gives both (the
// last of each kind, as RFC 2046 puts the preferred one last); multipart/related gives the body
// of its root (the "start" part, else the first) and its other parts become inline attachments
// (PidTagAttachFlags attRenderedInBody, PidTagAttachmentHidden) when they carry a Content-ID or
// Content-Location (2.2.3.4.1.4.1); in multipart/mixed and every other multipart the first part
// that can be a body is the body and the rest are attachments. A text/calendar body part is also
// kept as an attachment (its bytes), so that nothing of the invitation is lost.
// Attachments: file name from the Content-Disposition filename, else the Content-Type name (RFC 2231
// and encoded words decoded; directory parts removed), else "attachment" with an extension from
// the media type; MIME tag, Content-ID (without angle brackets), Content-Location, rendering
// position -1, the decoded bytes. message/rfc822 parts become embedded messages (ATTACH_EMBEDDED_MSG)
// down to mapi::kMaxEmbeddingDepth; deeper ones stay attachments of their bytes ("message.eml").
//
// Damage: the reader reads what it can of any input, and adds what can be salvaged (the parts of a
// multipart whose declared boundary never occurs are read with the boundary its delimiter lines
// use; a multipart whose parts cannot be found gives its text as the body). A message is damaged
// when its structure is malformed (truncation, a header line that is no field, a header that
// begins with an indented line (its fields after that line are read, as a server's envelope reads
// them), a multipart without boundary or parts or one that an outer delimiter ends, a part without
// content, nesting beyond the limit, a field a message has once (or a MIME field) given again with
// another value, header text in 8 bits that is not UTF-8), when GMime reports malformed content
// types, parameters, encoded words or address lists, when Date is missing or unreadable (the time given instead is
// invented), when base64 or quoted-printable content holds what its encoding does not allow, when
// 7bit content holds 8-bit bytes, or when a charset is unknown or its bytes are not valid in it. A
// missing From is reported but loses nothing (drafts are written so).
// Bounds: what one message may cost the reader is bounded before it is converted. Its header
// section, and the header fields of each of its parts, hold at most kMaxHeaderBytes; each message
// (top-level or embedded) has at most mapi::kMaxRecipients recipients and mapi::kMaxAttachments
// attachments, as a message file may. A message beyond a bound is refused with a text that names
// it (a header section before it is even parsed), instead of growing the reader's memory to many
// times its size; the IMAP back end keeps such a message whole as its raw bytes (KeepRawBytes).
// A damaged message, and one whose bytes carry a signature or encryption (multipart/signed,
// multipart/encrypted, application/pkcs7-mime) that a re-encoding would break, is converted with
// what could be read, and its raw bytes are kept whole: as a visible attachment by value
// "message.eml" (message/rfc822) that carries the named boolean property kRawMessageName of the
// property set kRawMessagePropertySet. MessageToMime gives those bytes back unchanged.
//
// Writing (MessageToMime): a message that keeps its raw bytes (above) is written as those bytes.
// Otherwise the body is text/plain (PidTagBody), text/html (PidTagHtml in its
// PidTagInternetCodepage, else from PidTagRtfCompressed: the HTML or text the RTF encapsulates, or
// a text rendering of it), or multipart/alternative of both; inline attachments (attRenderedInBody
// or hidden, with a Content-ID, beside an HTML body) go with the HTML into multipart/related; a
// meeting message's text/calendar attachment goes back into the alternative; other attachments
// and embedded messages follow in multipart/mixed: attachments base64 with RFC 2231 file names,
// embedded messages as message/rfc822. Texts are UTF-8 (7bit when they are ASCII in short lines,
// else quoted-printable or base64, whichever is smaller); subjects and names are encoded words;
// line ends CRLF; boundaries are derived from the message, so the same message always gives the
// same bytes. Date comes from PidTagClientSubmitTime, else the delivery or creation time; an
// embedded message without any takes the Date of the message that carries it, a top-level one
// the current time.
// Header fields and PidTagTransportMessageHeaders: a message that carries stored header fields
// (read from MIME earlier) keeps them where they still say what the properties say, so that a
// message read and written again keeps its Received trace, list and authentication fields and its
// original encoding of the mapped ones:
//   - a stored field that no property maps (Received, Return-Path, X-…, List-…) is written as
//     stored, in its place;
//   - a stored field that a property maps is written as stored when reading it again gives the
//     property values the message has now (the same subject, date, addresses, ids, importance or
//     sensitivity); otherwise it is written anew from the properties, in the place of the first
//     stored field of its kind, and the other stored fields of that kind are dropped;
//   - MIME-Version and the Content-* fields always describe the structure written now;
//   - a mapped property without a stored field is written after the stored fields.
// The identity a restore stamps on the items it makes, the string named property "RidadoID" of the
// common property set (PSETID_Common), travels as a header field of our own, "X-RidadoID": the
// writer puts the property's text there (as an encoded word when it is not ASCII, folded when
// long; a text with a line break or NUL is refused, so that it can never add a field), and the
// reader gives the field of a message (not of its embedded messages) back as that property. A
// stored X-RidadoID field always gives way to the property's value.
// Departures: the aggregate body of several inline text parts in multipart/mixed (MS-OXCMAIL
// 2.2.3.3.2.2) is not built (the first is the body, the others attachments); a message without Date
// takes the delivery time (or the current time when there is none) as PidTagClientSubmitTime;
// TNEF (application/ms-tnef) and S/MIME are not decoded (their parts stay attachments); the
// attachment methods by reference are not written, and OLE attachments only as their bytes;
// recipients without an SMTP address (an Exchange DN alone) are left out of the address fields;
// a message without Message-ID is written without one. Attachment order: inline parts come first
// (with the HTML in multipart/related), the others follow in their order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/mapi/ItemMessage.h"

namespace mime {

// The property set and name of the marker on the attachment that keeps a message's raw bytes.
extern const std::array<uint8_t, 16> kRawMessagePropertySet;
inline constexpr const char* kRawMessageName = "QuorvastRawMessage";
// The file name of that attachment.
inline constexpr const char* kRawMessageFileName = "message.eml";

// The named property of the identity header (see the design note).
inline constexpr const char* kRidadoIdName = "RidadoID";
inline constexpr const char* kRidadoIdField = "X-RidadoID";
mapi::PropertyName RidadoIdPropertyName();

// Adds the bytes of a message to it as the attachment that keeps its raw bytes (the marked
// "message.eml" of the design note), so that nothing of a message the reader could not convert
// whole is lost.
void KeepRawBytes(std::string_view rfc822, mapi::ItemMessage& message);

struct MimeReadOptions {
  // FILETIME of the delivery (IMAP INTERNALDATE); 0: the Date field's time.
  uint64_t deliveryTime = 0;
  // The read flag (IMAP \Seen). A message opened from a file counts as read.
  bool read = true;
};

struct MimeReadReport {
  bool damaged = false;     // see the design note
  bool rawKept = false;     // the raw bytes were attached (damage, signature or encryption)
  std::vector<std::string> problems;  // what was found wrong, for logs
};

// What the header fields of one message, or of one of its parts, may hold (see the design note).
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;

// An Internet message to a MAPI message. Input that MIME cannot make sense of is still converted
// with what could be read (see the design note on damage); false for empty input and for a
// message beyond the bounds of the design note (the error says which).
bool MimeToMessage(std::string_view rfc822, mapi::ItemMessage& message, std::string& error);
bool MimeToMessage(std::string_view rfc822, const MimeReadOptions& options, mapi::ItemMessage& message,
                   MimeReadReport* report, std::string& error);

// A MAPI message to an Internet message (CRLF line ends). False (with error) for a message whose
// embedded messages nest deeper than mapi::kMaxEmbeddingDepth, or whose RidadoID holds a line break.
bool MessageToMime(const mapi::ItemMessage& message, std::string& rfc822, std::string& error);

// Whether a message keeps its raw bytes (see the design note), and those bytes.
bool FindRawMessage(const mapi::ItemMessage& message, std::string& rfc822);

// An EMLX file (a line with the byte count of the message, the message, then a property list) to
// the message's bytes, unchanged. `read` (optional) gets bit 0 of the property list's "flags".
// False, with error, when the first line is not a byte count or the file is shorter than it says
// (rfc822 then holds what there is of the message).
bool EmlxToRfc822(const std::string& emlx, std::string& rfc822, std::string& error);
bool EmlxToRfc822(const std::string& emlx, std::string& rfc822, bool* read, std::string& error);

}  // namespace mime
