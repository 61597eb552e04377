// Handwritten MIME messages and the MAPI properties they must give; each also survives being
// written as MIME and read again.
#include <gtest/gtest.h>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"

namespace {

using namespace mapi;
using mime_test::Crlf;
using mime_test::PropText;

// The low half of a tag is the property type, 0x001F for a Unicode string, and the high half the
// property id, here 0x1039.
constexpr PropTag PidTagInternetReferences = 0x1039001F;
constexpr PropTag PidTagReplyRecipientNames = 0x0050001F;

// One expected recipient row. When the header gives a mailbox without a name, the address is
// expected as the name too.
struct RecipientCase {
  int32_t type;
  std::string name;
  std::string email;
};

// One expected attachment. The defaults let a case name just the leading fields. For an embedded
// message only name and bytes are compared, and it must hold exactly one attachment of its own.
struct AttachmentCase {
  std::string name{};  // PidTagAttachLongFilename; for an embedded message its subject
  std::string mimeTag{};
  std::string bytes{};  // for an embedded message: the bytes of its first attachment
  // Empty means that the property must be absent, not that it is present and empty.
  std::string contentId{};
  // A value other than 0 also requires PidTagAttachmentHidden to be true; with 0 that property
  // must be absent.
  int32_t flags = 0;  // PidTagAttachFlags
  bool embedded = false;
};

// One message and what reading it must give. The cases are built by position, so a field added or
// moved here shifts the meaning of their values; new fields belong at the end with a default.
struct ReadCase {
  const char* name;
  std::string mime;
  // Expected values in the text form of PropText: "unix:" and seconds for a time, "<absent>" for a
  // property that must not be there. Properties not listed aren't checked.
  std::vector<std::pair<PropTag, std::string>> props{};
  // In the order the message must hold them, which is To, Cc, Bcc in these cases, whatever the
  // order of the header fields.
  std::vector<RecipientCase> recipients{};
  std::vector<AttachmentCase> attachments{};
  // Also decides whether the original bytes must be found again: a damaged case expects them equal
  // to mime, the others expect none.
  bool damaged = false;
  // Seconds since 1970 passed to the reader as delivery time; 0 passes none.
  int64_t deliveryUnix = 0;
  // Passed on as the read option. It shows in PidTagMessageFlags, where 1 stands for read and 16
  // for having attachments, so 17 is both.
  bool read = true;
};

// The case's name in test listings (gtest would print its bytes).
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// The counter is an int because a byte-sized one would wrap before reaching 256 and the loop would
// not end. The bytes equal the base64 text of all.bin in the cases below.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Ends in CRLF. The invitation case expects its attachment without those two bytes, because there
// a boundary line follows.
const std::string kIcs = Crlf(
    "BEGIN:VCALENDAR\nVERSION:2.0\nMETHOD:REQUEST\nBEGIN:VEVENT\nUID:42\nDTSTART:20240201T120000Z\n"
    "SUMMARY:Planning\nEND:VEVENT\nEND:VCALENDAR\n");

// Builds the table used by both MimeRead tests, so each entry must also come through writing and a
// second reading. The name becomes part of the test name: keep it unique and made of letters,
// digits or underscores.
std::vector<ReadCase> Cases() {
  std::vector<ReadCase> cases;

  // The fold between the two adjacent UTF-8 words in the Subject is dropped, and the blank before
  // the dash comes from the underscore inside the second word. The comma in the quoted "Smith,
  // John" doesn't split the mailbox. Without a Sender field, From fills the sender properties too,
  // and without a delivery time the Date serves: 09:30 +0100 is 08:30 UTC, 1705307400.
  cases.push_back({"EncodedWordsInSeveralCharsets",
                   Crlf("From: =?windows-1252?Q?Ren=E9e_M=FCller?= <renee@example.test>\n"
                        "To: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <yamada@example.test>,\n"
                        " \"Smith, John\" <john@example.test>\n"
                        "Cc: =?KOI8-R?B?78zYx8E=?= <olga@example.test>\n"
                        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?UTF-8?B?TcO8bmNoZW4=?=\n"
                        " =?UTF-8?Q?_=E2=80=93_Teil?= 2\n"
                        "Date: Mon, 15 Jan 2024 09:30:00 +0100\n"
                        "Message-ID: <encoded@example.test>\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: text/plain; charset=us-ascii\n"
                        "\n"
                        "Plain text.\n"),
                   {{PidTagSubject, "Grüße aus München – Teil 2"},
                    {PidTagNormalizedSubject, "Grüße aus München – Teil 2"},
                    {PidTagSentRepresentingName, "Renée Müller"},
                    {PidTagSentRepresentingEmailAddress, "renee@example.test"},
                    {PidTagSentRepresentingAddressType, "SMTP"},
                    {PidTagSenderName, "Renée Müller"},
                    {PidTagSenderEmailAddress, "renee@example.test"},
                    {PidTagClientSubmitTime, "unix:1705307400"},
                    {PidTagMessageDeliveryTime, "unix:1705307400"},
                    {PidTagInternetMessageId, "<encoded@example.test>"},
                    {PidTagDisplayTo, "山田 太郎; Smith, John"},
                    {PidTagDisplayCc, "Ольга"},
                    {PidTagBody, "Plain text.\r\n"},
                    {PidTagMessageClass, "IPM.Note"},
                    {PidTagMessageFlags, "1"},
                    {PidTagImportance, "1"}},
                   {{MAPI_TO, "山田 太郎", "yamada@example.test"},
                    {MAPI_TO, "Smith, John", "john@example.test"},
                    {MAPI_CC, "Ольга", "olga@example.test"}},
                   {}});

  // Three ways to write a file name. The first is cut into numbered sections, two percent-encoded
  // and one plain, which are joined and win over name="fallback.pdf". The second has only name* in
  // ISO-8859-1, the third an encoded word inside quotes. The text attachment keeps its byte E9
  // unconverted, and it loses its last line end because that belongs to the boundary line after
  // it.
  cases.push_back({"Rfc2231FileNames",
                   Crlf("From: Anna <anna@example.test>\n"
                        "To: bob@example.test\n"
                        "Subject: Re: Dateien\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=\"b1\"\n"
                        "\n"
                        "--b1\n"
                        "Content-Type: text/plain; charset=utf-8\n"
                        "Content-Transfer-Encoding: 8bit\n"
                        "\n"
                        "Anbei die Dateien.\n"
                        "--b1\n"
                        "Content-Type: application/pdf; name=\"fallback.pdf\"\n"
                        "Content-Disposition: attachment;\n"
                        " filename*0*=UTF-8''%C3%9Cbersicht%20M%C3%A4rz%20;\n"
                        " filename*1*=%E2%80%93%20Ergebnisse;\n"
                        " filename*2=\".pdf\"\n"
                        "Content-Transfer-Encoding: base64\n"
                        "\n"
                        "JVBERi0xLjQK\n"
                        "--b1\n"
                        "Content-Type: text/plain; name*=iso-8859-1''R%E9sum%E9.txt\n"
                        "Content-Disposition: attachment\n"
                        "Content-Transfer-Encoding: quoted-printable\n"
                        "\n"
                        "caf=E9\n"
                        "--b1\n"
                        "Content-Type: text/plain; charset=utf-8; name=\"=?UTF-8?B?5aCx5ZGK5pu4LnR4dA==?=\"\n"
                        "Content-Disposition: attachment\n"
                        "Content-Transfer-Encoding: base64\n"
                        "\n"
                        "5aCx5ZGK\n"
                        "--b1--\n"),
                   {{PidTagSubject, "Re: Dateien"},
                    {PidTagSubjectPrefix, "Re: "},
                    {PidTagNormalizedSubject, "Dateien"},
                    {PidTagClientSubmitTime, "unix:1705399200"},
                    {PidTagBody, "Anbei die Dateien."},
                    {PidTagMessageFlags, "17"}},
                   {{MAPI_TO, "bob@example.test", "bob@example.test"}},
                   {{"Übersicht März – Ergebnisse.pdf", "application/pdf", "%PDF-1.4\n"},
                    {"Résumé.txt", "text/plain", "caf\xE9"},
                    {"報告書.txt", "text/plain", "報告"}}});

  // Byte 80 is a control character in ISO-8859-1 but the euro sign in windows-1252, and the euro
  // sign is what the body must hold. The "=" at a line's end is a soft break, so the two lines
  // become one. The codepage 65001 is UTF-8.
  cases.push_back({"QuotedPrintableAndBase64Bodies",
                   Crlf("From: a@example.test\n"
                        "To: b@example.test\n"
                        "Subject: Bodies\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/alternative; boundary=\"alt\"\n"
                        "\n"
                        "--alt\n"
                        "Content-Type: text/plain; charset=iso-8859-1\n"
                        "Content-Transfer-Encoding: quoted-printable\n"
                        "\n"
                        "Gr=FC=DFe aus K=F6ln, der Preis ist 5 =80.\n"
                        "Eine lange Zeile mit weichem =\n"
                        "Umbruch.\n"
                        "--alt\n"
                        "Content-Type: text/html; charset=utf-8\n"
                        "Content-Transfer-Encoding: base64\n"
                        "\n"
                        "PGh0bWw+PGJvZHk+PHA+R3LDvMOfZSBhdXMgS8O2bG48L3A+PC9ib2R5PjwvaHRtbD4=\n"
                        "--alt--\n"),
                   {{PidTagBody, "Grüße aus Köln, der Preis ist 5 €.\r\nEine lange Zeile mit weichem Umbruch."},
                    {PidTagHtml, "<html><body><p>Grüße aus Köln</p></body></html>"},
                    {PidTagInternetCodepage, "65001"},
                    {PidTagMessageFlags, "1"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {}});

  // Mixed holds related and all.bin; related holds the alternative and the image. The HTML refers
  // to the image by cid, so chart.png is expected with its content id, flags 4 and hidden, while
  // all.bin is an ordinary attachment. Both bodies must be found two levels down.
  cases.push_back({"AlternativeInRelatedInMixed",
                   Crlf("From: a@example.test\n"
                        "To: b@example.test\n"
                        "Subject: Chart\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=\"m\"\n"
                        "\n"
                        "--m\n"
                        "Content-Type: multipart/related; boundary=\"r\"; type=\"multipart/alternative\"\n"
                        "\n"
                        "--r\n"
                        "Content-Type: multipart/alternative; boundary=\"a\"\n"
                        "\n"
                        "--a\n"
                        "Content-Type: text/plain; charset=us-ascii\n"
                        "\n"
                        "See the chart.\n"
                        "--a\n"
                        "Content-Type: text/html; charset=us-ascii\n"
                        "\n"
                        "<p>See <img src=\"cid:chart@example.test\"></p>\n"
                        "--a--\n"
                        "\n"
                        "--r\n"
                        "Content-Type: image/png; name=\"chart.png\"\n"
                        "Content-ID: <chart@example.test>\n"
                        "Content-Transfer-Encoding: base64\n"
                        "\n"
                        "iVBORw0KGgo=\n"
                        "--r--\n"
                        "\n"
                        "--m\n"
                        "Content-Type: application/octet-stream; name=\"all.bin\"\n"
                        "Content-Disposition: attachment; filename=\"all.bin\"\n"
                        "Content-Transfer-Encoding: base64\n"
                        "\n"
                        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n"
                        "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\n"
                        "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq\n"
                        "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj\n"
                        "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==\n"
                        "--m--\n"),
                   {{PidTagBody, "See the chart."},
                    {PidTagHtml, "<p>See <img src=\"cid:chart@example.test\"></p>"},
                    {PidTagMessageFlags, "17"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {{"chart.png", "image/png", "\x89PNG\r\n\x1a\n", "chart@example.test", 4},
                    {"all.bin", "application/octet-stream", AllBytes()}}});

  // The attachment takes its name from the inner Subject, decoded, and not from
  // filename="inner.eml". The MIME tag is left empty because the test doesn't compare it for an
  // embedded message. The inner file ends in "1;2" without a line end, as the boundary follows.
  cases.push_back({"EmbeddedMessageWithItsOwnAttachment",
                   Crlf("From: a@example.test\n"
                        "To: b@example.test\n"
                        "Subject: FW: Inner\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=\"m\"\n"
                        "\n"
                        "--m\n"
                        "Content-Type: text/plain\n"
                        "\n"
                        "Forwarded.\n"
                        "--m\n"
                        "Content-Type: message/rfc822\n"
                        "Content-Disposition: attachment; filename=\"inner.eml\"\n"
                        "\n"
                        "From: Carol <carol@example.test>\n"
                        "To: dave@example.test\n"
                        "Subject: Inner =?UTF-8?Q?=C3=9Cbersicht?=\n"
                        "Date: Wed, 17 Jan 2024 12:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=\"i\"\n"
                        "\n"
                        "--i\n"
                        "Content-Type: text/plain\n"
                        "\n"
                        "Inner body.\n"
                        "--i\n"
                        "Content-Type: text/csv; name=\"data.csv\"\n"
                        "Content-Disposition: attachment; filename=\"data.csv\"\n"
                        "\n"
                        "a;b\n"
                        "1;2\n"
                        "--i--\n"
                        "\n"
                        "--m--\n"),
                   {{PidTagSubjectPrefix, "FW: "}, {PidTagBody, "Forwarded."}, {PidTagMessageFlags, "17"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {{"Inner Übersicht", "", "a;b\r\n1;2", "", 0, true}}});

  // The message class comes from method=REQUEST, the body from the plain part, and the calendar
  // itself is kept as an attachment. It has no file name, so "attachment.ics" is expected. The
  // last CRLF goes to the boundary line, hence the size less 2.
  cases.push_back({"CalendarInvitation",
                   Crlf("From: Organizer <org@example.test>\n"
                        "To: b@example.test\n"
                        "Subject: Invitation: Planning\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/alternative; boundary=\"alt\"\n"
                        "\n"
                        "--alt\n"
                        "Content-Type: text/plain; charset=utf-8\n"
                        "\n"
                        "When: 1 February 2024\n"
                        "--alt\n"
                        "Content-Type: text/calendar; charset=utf-8; method=REQUEST\n"
                        "\n") +
                       kIcs + Crlf("--alt--\n"),
                   {{PidTagMessageClass, "IPM.Schedule.Meeting.Request"}, {PidTagBody, "When: 1 February 2024"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {{"attachment.ics", "text/calendar", kIcs.substr(0, kIcs.size() - 2)}}});

  // The Content-Type has no method, so the class must come from the METHOD line in the calendar.
  // The calendar is the whole message: there is no text for a body, and with no boundary after it
  // the attachment keeps its last CRLF.
  cases.push_back({"CancellationNamedOnlyInTheCalendar",
                   Crlf("From: Organizer <org@example.test>\n"
                        "To: b@example.test\n"
                        "Subject: Cancelled: Planning\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: text/calendar; charset=utf-8\n"
                        "\n"
                        "BEGIN:VCALENDAR\n"
                        "METHOD:CANCEL\n"
                        "END:VCALENDAR\n"),
                   {{PidTagMessageClass, "IPM.Schedule.Meeting.Canceled"}, {PidTagBody, "<absent>"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {{"attachment.ics", "text/calendar", Crlf("BEGIN:VCALENDAR\nMETHOD:CANCEL\nEND:VCALENDAR\n")}}});

  // Unlike a calendar, a vCard leaves the message class at IPM.Note. Its file name comes from the
  // percent-encoded name*, since the disposition gives none.
  cases.push_back({"VCardStaysAnAttachment",
                   Crlf("From: a@example.test\n"
                        "To: b@example.test\n"
                        "Subject: My card\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=\"m\"\n"
                        "\n"
                        "--m\n"
                        "Content-Type: text/plain\n"
                        "\n"
                        "Card attached.\n"
                        "--m\n"
                        "Content-Type: text/vcard; charset=utf-8; name*=utf-8''Zo%C3%AB.vcf\n"
                        "Content-Disposition: attachment\n"
                        "\n"
                        "BEGIN:VCARD\n"
                        "FN:Zoe\n"
                        "END:VCARD\n"
                        "--m--\n"),
                   {{PidTagMessageClass, "IPM.Note"}, {PidTagBody, "Card attached."}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {{"Zoë.vcf", "text/vcard", Crlf("BEGIN:VCARD\nFN:Zoe\nEND:VCARD")}}});

  // From and Sender go to separate properties. "Importance: low" gives 0 in spite of "X-Priority:
  // 1". The empty To group gives no recipient, yet the display text is present and empty, while
  // the members of the Cc group become recipients. The HTML is expected in UTF-8 with its meta
  // charset changed to match. The date, 23:59:59 -0800, is 07:59:59 UTC the next day. The literal
  // is split after \xDF so that the "e" isn't read as a hex digit.
  cases.push_back({"EnvelopeFields",
                   Crlf("From: \"Boss\" <boss@example.test>\n"
                        "Sender: Assistant <assistant@example.test>\n"
                        "Reply-To: Team <team@example.test>, other@example.test\n"
                        "To: Undisclosed recipients:;\n"
                        "Cc: Project: Ann <ann@example.test>, bob@example.test;\n"
                        "Bcc: audit@example.test\n"
                        "Subject: FW: Status\n"
                        "Date: Thu, 18 Jan 2024 23:59:59 -0800\n"
                        "Message-ID: <env@example.test>\n"
                        "In-Reply-To: <parent@example.test>\n"
                        "References: <root@example.test>\n"
                        " <parent@example.test>\n"
                        "Importance: low\n"
                        "X-Priority: 1\n"
                        "Priority: urgent\n"
                        "Sensitivity: Company-Confidential\n"
                        "MIME-Version: 1.0\n"
                        "Content-Type: text/html; charset=iso-8859-1\n"
                        "Content-Transfer-Encoding: 8bit\n"
                        "\n"
                        "<html><head><meta charset=\"iso-8859-1\"></head><body>Gr\xFC\xDF"
                        "e</body></html>\n"),
                   {{PidTagSentRepresentingName, "Boss"},
                    {PidTagSenderName, "Assistant"},
                    {PidTagSenderEmailAddress, "assistant@example.test"},
                    {PidTagReplyRecipientNames, "Team; other@example.test"},
                    {PidTagSubjectPrefix, "FW: "},
                    {PidTagClientSubmitTime, "unix:1705651199"},
                    {PidTagInReplyToId, "<parent@example.test>"},
                    {PidTagInternetReferences, "<root@example.test> <parent@example.test>"},
                    {PidTagImportance, "0"},
                    {PidTagPriority, "1"},
                    {PidTagSensitivity, "3"},
                    {PidTagDisplayTo, ""},
                    {PidTagDisplayCc, "Ann; bob@example.test"},
                    {PidTagHtml, "<html><head><meta charset=\"utf-8\"></head><body>Grüße</body></html>\r\n"},
                    {PidTagBody, "<absent>"}},
                   {{MAPI_CC, "Ann", "ann@example.test"},
                    {MAPI_CC, "bob@example.test", "bob@example.test"},
                    {MAPI_BCC, "audit@example.test", "audit@example.test"}},
                   {}});

  // A blank at a line's end joins the next line when both have the same quote depth: "> quoted and
  // " and "> flowed" become one. ">> deeper " is followed by a line of depth 1, so it stays alone
  // and keeps its blank. The signature line "-- " isn't joined although it ends in a blank. The
  // one blank in front of " From" is stuffing and is removed.
  cases.push_back({"FormatFlowedIsJoined",
                   Crlf("From: a@example.test\n"
                        "To: b@example.test\n"
                        "Subject: flowed\n"
                        "Date: Tue, 16 Jan 2024 10:00:00 +0000\n"
                        "Content-Type: text/plain; charset=utf-8; format=flowed\n"
                        "\n"
                        "This is a long \n"
                        "paragraph.\n"
                        " From the stuffed line.\n"
                        "> quoted and \n"
                        "> flowed\n"
                        ">> deeper \n"
                        "> shallower\n"
                        "-- \n"
                        "Sig\n"),
                   {{PidTagBody, "This is a long paragraph.\r\nFrom the stuffed line.\r\n> quoted and flowed\r\n"
                                 ">> deeper \r\n> shallower\r\n-- \r\nSig\r\n"}},
                   {{MAPI_TO, "b@example.test", "b@example.test"}},
                   {}});

  // Kept in a variable because the same bytes are both the input and the expected content of
  // message.eml.
  const std::string noDate = Crlf("From: x@example.test\nSubject: no date\nContent-Type: text/plain\n\nx\n");
  // The missing Date alone counts as damage, so the original is kept as an attachment. The
  // delivery time, 12:00 UTC on 1 February 2024, fills both time properties. The flags are 16, not
  // 17, because this case is read as unread mail.
  cases.push_back({"MissingDateTakesTheDeliveryTime",
                   noDate,
                   {{PidTagClientSubmitTime, "unix:1706788800"},
                    {PidTagMessageDeliveryTime, "unix:1706788800"},
                    {PidTagMessageFlags, "16"},
                    {PidTagBody, "x\r\n"}},
                   {},
                   {{"message.eml", "message/rfc822", noDate}},
                   true,
                   1706788800,
                   false});

  const std::string unknownCharset = Crlf(
      "From: x@example.test\nTo: y@example.test\nSubject: charset\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
      "Content-Type: text/plain; charset=x-no-such-charset\nContent-Transfer-Encoding: 8bit\n\nGrüße\n");
  // The body bytes are valid UTF-8, so the text comes out whole; the message still counts as
  // damaged and its original bytes must be kept.
  cases.push_back({"UnknownCharsetIsReadAsUtf8AndKept",
                   unknownCharset,
                   {{PidTagBody, "Grüße\r\n"}},
                   {{MAPI_TO, "y@example.test", "y@example.test"}},
                   {{"message.eml", "message/rfc822", unknownCharset}},
                   true});

  // A header that begins with an indented line: its fields are read all the same (as a server's
  // envelope reads them), and the bytes are kept whole.
  const std::string indented = Crlf(
      " indented first line\nSubject: starts indented\nFrom: Anna Berg <anna@example.test>\n"
      "To: y@example.test\nDate: Tue, 16 Jan 2024 10:00:00 +0000\nMessage-ID: <indented@example.test>\n"
      "Content-Type: text/plain\n\nbody\n");
  // The indented line has no field before it to continue. It must not hide the Subject right after
  // it, nor end the header early.
  cases.push_back({"HeaderThatBeginsIndentedKeepsItsFields",
                   indented,
                   {{PidTagSubject, "starts indented"},
                    {PidTagSentRepresentingName, "Anna Berg"},
                    {PidTagSenderEmailAddress, "anna@example.test"},
                    {PidTagClientSubmitTime, "unix:1705399200"},
                    {PidTagInternetMessageId, "<indented@example.test>"},
                    {PidTagBody, "body\r\n"}},
                   {{MAPI_TO, "y@example.test", "y@example.test"}},
                   {{"message.eml", "message/rfc822", indented}},
                   true});
  // A field given twice: the last Subject and Date count, every To and From gives its mailboxes.
  const std::string repeated(
      "Subject: first\nSubject: =?utf-8?q?caf=C3=A9?=\n =?utf-8?q?_again?=\nFrom: Anna Berg <anna@example.test>\n"
      "From: other@example.test\nTo: a@example.test\nCc: Team: c1@example.test, \"Doe, J\" <c2@example.test>;\n"
      "To: b@example.test, Carl <c@example.test>\nDate: Mon, 15 Jan 2024 10:00:00 +0000\n"
      "Date: Tue, 16 Jan 2024 10:00:00 +0000\nContent-Type: text/plain\n\nbody\n");
  // The sender is the first From mailbox. The second To field stands after Cc in the header, but
  // its mailboxes are still expected before those of Cc. In the last Subject the fold between the
  // encoded words vanishes and the underscore gives the blank in "café again". The lines end in LF
  // alone, and the kept copy must too.
  cases.push_back({"RepeatedFieldsKeepEveryAddressAndTheLastValue",
                   repeated,
                   {{PidTagSubject, "caf\xC3\xA9 again"},
                    {PidTagSentRepresentingName, "Anna Berg"},
                    {PidTagSenderEmailAddress, "anna@example.test"},
                    {PidTagClientSubmitTime, "unix:1705399200"},
                    {PidTagDisplayTo, "a@example.test; b@example.test; Carl"},
                    {PidTagDisplayCc, "c1@example.test; Doe, J"}},
                   {{MAPI_TO, "a@example.test", "a@example.test"},
                    {MAPI_TO, "b@example.test", "b@example.test"},
                    {MAPI_TO, "Carl", "c@example.test"},
                    {MAPI_CC, "c1@example.test", "c1@example.test"},
                    {MAPI_CC, "Doe, J", "c2@example.test"}},
                   {{"message.eml", "message/rfc822", repeated}},
                   true});
  // Delimiters: blanks may follow one, a longer line that begins like one is text, and the line
  // end before one belongs to it; LF alone ends lines as well as CRLF.
  cases.push_back({"DelimiterLinesAndTheLineEndsBeforeThem",
                   "From: a@example.test\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
                   "Content-Type: multipart/mixed; boundary=b\n\npreamble\n--b \nContent-Type: text/plain\n\n"
                   "first line\n--bx is text\n\n--b\t\nContent-Type: application/octet-stream; name=a.bin\n\nxyz\n"
                   "--b--\nepilogue\n",
                   {{PidTagBody, "first line\r\n--bx is text\r\n"}},
                   {},
                   {{"a.bin", "application/octet-stream", "xyz"}}});
  // A multipart inside one with the same boundary takes the delimiters first, up to its closing one.
  cases.push_back({"InnerMultipartWithTheOuterBoundaryTakesItsDelimitersFirst",
                   "From: a@example.test\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
                   "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/alternative; boundary=b\n\n"
                   "--b\nContent-Type: text/plain\n\ninner\n--b--\n\n--b\nContent-Type: text/csv\n\nouter,2\n--b--\n",
                   {{PidTagBody, "inner"}},
                   {},
                   {{"attachment.csv", "text/csv", "outer,2"}}});
  // An inner multipart that an outer delimiter ends before its closing one: read, and damaged.
  const std::string unclosed(
      "From: a@example.test\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/alternative; boundary=c\n\n"
      "--c\nContent-Type: text/plain\n\ninner\n--b\nContent-Type: text/csv\n\nouter,2\n--b--\n");
  // Both parts are still read in full, and the kept original comes after the real attachment. The
  // text/csv part has no file name, so "attachment.csv" is expected.
  cases.push_back({"UnclosedInnerMultipartEndsAtTheOuterDelimiter",
                   unclosed,
                   {{PidTagBody, "inner"}},
                   {},
                   {{"attachment.csv", "text/csv", "outer,2"}, {"message.eml", "message/rfc822", unclosed}},
                   true});
  // Every hop adds a Received field, and other unmapped fields may repeat: nothing is damaged.
  cases.push_back({"RepeatedTraceAndUnmappedFieldsAreNoDamage",
                   "Received: from a.example.test by b.example.test; Tue, 16 Jan 2024 10:00:05 +0000\n"
                   "Received: from c.example.test by a.example.test; Tue, 16 Jan 2024 10:00:01 +0000\n"
                   "X-Spam-Note: first\nX-Spam-Note: second\nKeywords: one\nKeywords: two\n"
                   "From: anna@example.test\nDate: Tue, 16 Jan 2024 10:00:00 +0000\nSubject: relayed\n\nbody\n",
                   {{PidTagSubject, "relayed"}, {PidTagClientSubmitTime, "unix:1705399200"}, {PidTagBody, "body\r\n"}}});
  // The first line starts with "From " and no colon follows the word, so it must not be taken as
  // the sender. It isn't damage either: the case expects no kept copy, and the real From field
  // gives the name.
  cases.push_back({"MailboxFileSeparatorLineIsNoField",
                   "From anna@example.test Tue Jan 16 10:00:00 2024\nSubject: from a mailbox file\n"
                   "From: Anna Berg <anna@example.test>\nTo: y@example.test\n"
                   "Date: Tue, 16 Jan 2024 10:00:00 +0000\n\nbody\n",
                   {{PidTagSubject, "from a mailbox file"},
                    {PidTagSentRepresentingName, "Anna Berg"},
                    {PidTagClientSubmitTime, "unix:1705399200"},
                    {PidTagBody, "body\r\n"}},
                   {{MAPI_TO, "y@example.test", "y@example.test"}}});
  return cases;
}

// Runs each test once for each entry of Cases(), which GetParam() returns.
class MimeRead : public testing::TestWithParam<ReadCase> {
 protected:
  // Reads with the options of the current case. The round-trip test uses it for both readings,
  // because a different delivery time or read state in the second would show up as a difference
  // that writing didn't cause. The report may be left null.
  mapi::ItemMessage Read(const std::string& mime, mime::MimeReadReport* report = nullptr) {
    mime::MimeReadOptions options;
    options.read = GetParam().read;
    if (GetParam().deliveryUnix) {
      // Converts Unix seconds to a FILETIME, which counts 100-nanosecond steps from 1601: ten
      // million steps a second plus the distance to 1970. 1706788800 becomes 133512624000000000.
      options.deliveryTime = static_cast<uint64_t>(GetParam().deliveryUnix) * 10000000 + 116444736000000000ULL;
    }
    mapi::ItemMessage message;
    std::string error;
    // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
    // that returns one. After a failure the caller goes on with whatever the message holds.
    EXPECT_TRUE(mime::MimeToMessage(mime, options, message, report, error)) << error;
    return message;
  }
};

// Compares the message with its case in five steps: damage report, listed properties, recipients,
// attachments and the kept original.
TEST_P(MimeRead, GivesTheExpectedProperties) {
  const ReadCase& c = GetParam();
  mime::MimeReadReport report;
  const mapi::ItemMessage message = Read(c.mime, &report);
  const MessageData& m = message.data;
  // Shows the first reported problem on a mismatch; the test for empty is needed because front()
  // on an empty list is undefined.
  EXPECT_EQ(report.damaged, c.damaged) << (report.problems.empty() ? "" : report.problems.front());
  for (const auto& [tag, expected] : c.props) EXPECT_EQ(PropText(m.props, tag), expected) << PropTagName(tag);

  // Must be an ASSERT: the loop below indexes both lists by the expected size and would run past
  // the end of a shorter one.
  ASSERT_EQ(m.recipients.size(), c.recipients.size());
  for (std::size_t i = 0; i < c.recipients.size(); ++i) {
    EXPECT_EQ(GetLong(m.recipients[i], PidTagRecipientType), c.recipients[i].type) << i;
    EXPECT_EQ(PropText(m.recipients[i], PidTagDisplayName), c.recipients[i].name) << i;
    EXPECT_EQ(PropText(m.recipients[i], PidTagEmailAddress), c.recipients[i].email) << i;
    EXPECT_EQ(PropText(m.recipients[i], PidTagAddressType), "SMTP") << i;
  }

  // Stops the test for the same reason as with the recipients. A damaged case has to count
  // message.eml in its list.
  ASSERT_EQ(m.attachments.size(), c.attachments.size());
  for (std::size_t i = 0; i < c.attachments.size(); ++i) {
    const AttachmentCase& want = c.attachments[i];
    const AttachmentData& got = m.attachments[i];
    if (want.embedded) {
      EXPECT_EQ(GetLong(got.props, PidTagAttachMethod), ATTACH_EMBEDDED_MSG);
      // Ends the test when there is no embedded message, since the next lines reach through the
      // pointer.
      ASSERT_TRUE(got.embedded);
      EXPECT_EQ(PropText(got.embedded->props, PidTagSubject), want.name);
      // The attachment row must show the same name as the subject of the message inside it.
      EXPECT_EQ(PropText(got.props, PidTagDisplayName), want.name);
      ASSERT_EQ(got.embedded->attachments.size(), 1u);
      EXPECT_EQ(std::string(got.embedded->attachments[0].data.begin(), got.embedded->attachments[0].data.end()), want.bytes);
      // Skips the checks below, which are for attachments stored by value.
      continue;
    }
    EXPECT_EQ(GetLong(got.props, PidTagAttachMethod), ATTACH_BY_VALUE) << i;
    EXPECT_EQ(PropText(got.props, PidTagAttachLongFilename), want.name) << i;
    EXPECT_EQ(PropText(got.props, PidTagAttachMimeTag), want.mimeTag) << i;
    // Built from a range, so zero bytes are compared as well; all.bin begins with one.
    EXPECT_EQ(std::string(got.data.begin(), got.data.end()), want.bytes) << i;
    EXPECT_EQ(PropText(got.props, PidTagAttachContentId), want.contentId.empty() ? "<absent>" : want.contentId) << i;
    EXPECT_EQ(GetLong(got.props, PidTagAttachFlags), want.flags) << i;
    EXPECT_EQ(PropText(got.props, PidTagAttachmentHidden), want.flags ? "true" : "<absent>") << i;
  }

  std::string raw;
  // Checked in both directions: a damaged message must have a kept original, and an undamaged one
  // must not.
  EXPECT_EQ(mime::FindRawMessage(message, raw), c.damaged);
  if (c.damaged) {
    // Byte for byte, including line ends, so a case written with LF alone must not come back with
    // CRLF.
    EXPECT_EQ(raw, c.mime);
  }
}

// Compares the two messages and not the MIME texts, since the written form may differ from the
// handwritten one. Damaged cases run through it as well, so their kept original must survive too.
TEST_P(MimeRead, SurvivesBeingWrittenAndReadAgain) {
  const mapi::ItemMessage first = Read(GetParam().mime);
  std::string written, error;
  ASSERT_TRUE(mime::MessageToMime(first, written, error)) << error;
  const mapi::ItemMessage second = Read(written);
  // An empty string means no difference; otherwise the differences are printed along with the MIME
  // that was written.
  EXPECT_EQ(mime_test::DiffMessages(first.data, second.data), "") << written;
}

// Uses the case name in place of an index, giving names like
// Messages/MimeRead.GivesTheExpectedProperties/EnvelopeFields, by which a single case can be run.
INSTANTIATE_TEST_SUITE_P(Messages, MimeRead, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A 7bit part with one byte it cannot hold, wherever that byte stands, is damage; the same text
// without it is not.
TEST(MimeSevenBit, AByteAbove7FOrANulAnywhereInThePartIsDamage) {
  // Ends with the blank line that closes the header, so whatever is appended is the content of the
  // one part.
  const std::string head = Crlf(
      "From: a@example.test\nTo: b@example.test\nSubject: s\nDate: Mon, 15 Jan 2024 09:30:00 +0100\n"
      "MIME-Version: 1.0\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: 7bit\n\n");
  const std::string text(70, 'x');
  // Reads the header with the given content and returns whether it was reported as damaged.
  // Reading must succeed in either case, as damage is reported and isn't an error.
  const auto damaged = [&](const std::string& content) {
    mapi::ItemMessage message;
    mime::MimeReadReport report;
    std::string error;
    EXPECT_TRUE(mime::MimeToMessage(head + content, mime::MimeReadOptions{}, message, &report, error)) << error;
    for (const std::string& problem : report.problems) {
      // Only a problem that mentions "8-bit" is accepted, so damage reported for some other reason
      // can't make the test pass.
      if (problem.find("8-bit") == std::string::npos) ADD_FAILURE() << problem;
    }
    return report.damaged;
  };
  // The control case: without it a reader that calls everything damaged would pass the loop below.
  EXPECT_FALSE(damaged(text));
  // The lowest and the highest byte above 7F, and NUL. With 70 positions each that makes 210
  // readings.
  for (const char odd : {'\x80', '\xFF', '\0'}) {
    for (std::size_t at = 0; at < text.size(); ++at) {
      // A new copy for each position, so there is exactly one odd byte in the content at a time.
      std::string content = text;
      content[at] = odd;
      // The byte goes through unsigned char first; where char is signed, 80 would otherwise print
      // as -128.
      EXPECT_TRUE(damaged(content)) << "byte " << static_cast<int>(static_cast<unsigned char>(odd)) << " at " << at;
    }
  }
}

}  // namespace
