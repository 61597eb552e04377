// MAPI messages written as MIME and read back, and the rule for stored header fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "platform/outlook/rtf/CompressedRtf.h"
#include "platform/outlook/rtf/RtfBody.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"

namespace {

using namespace mapi;
using mime_test::Crlf;
using mime_test::PropText;

// Copies the octets one for one with no charset conversion, so text in UTF-8 stays UTF-8 and a
// std::string that holds raw bytes keeps its zeros.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// FILETIME counts 100 ns steps from 1601, hence ten million per second plus the distance from 1601
// to 1970. For 1705307400 this gives 17053074000000000 + 116444736000000000 = 133497810000000000.
// The cast comes before the product, so a time before 1970 wraps modulo 2^64 and the addition
// brings it back into range.
uint64_t FileTime(int64_t unixSeconds) { return static_cast<uint64_t>(unixSeconds) * 10000000 + 116444736000000000ULL; }

// Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function that returns
// void. After a failed parse the test therefore goes on with whatever the reader left in the
// message, and later checks may fail as a consequence.
mapi::ItemMessage Read(const std::string& mime) {
  mapi::ItemMessage message;
  std::string error;
  EXPECT_TRUE(mime::MimeToMessage(mime, message, error)) << error;
  return message;
}

std::string Write(const mapi::ItemMessage& message) {
  std::string mime, error;
  EXPECT_TRUE(mime::MessageToMime(message, mime, error)) << error;
  return mime;
}

// Fills the sender and the represented sender with the same person, each as a name, address and
// address type triple. The round trip test compares the represented set, so both must agree.
void SetSender(PropertyMap& props, const std::string& name, const std::string& email) {
  for (auto [n, e, t] : {std::tuple{PidTagSenderName, PidTagSenderEmailAddress, PidTagSenderAddressType},
                         std::tuple{PidTagSentRepresentingName, PidTagSentRepresentingEmailAddress,
                                    PidTagSentRepresentingAddressType}}) {
    props[n] = PropValue::Unicode(name);
    props[e] = PropValue::Unicode(email);
    props[t] = PropValue::Unicode("SMTP");
  }
}

// Since 7 is odd, i * 7 modulo 256 runs through all 256 byte values before repeating, so 512 steps
// give each value exactly twice; i = 37 gives 259, stored as 3. NUL, CR, LF and 8-bit octets thus
// all occur, in an order that is not simply ascending.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i * 7);
  return bytes;
}

// A message as Outlook or the MSG reader hands one over: no stored header fields.
mapi::ItemMessage BuiltMessage() {
  // The inner message is finished first because it is moved into an attachment at the end; it must
  // not be used after that.
  MessageData inner;
  inner.props[PidTagSubject] = PropValue::Unicode("Inner – Übersicht");
  inner.props[PidTagBody] = PropValue::Unicode("Inner body\r\n");
  SetSender(inner.props, "Carol", "carol@example.test");
  inner.recipients.push_back(MakeSmtpRecipient("Dave", "dave@example.test", MAPI_TO));
  inner.attachments.push_back(MakeFileAttachment("inner.bin", ToBytes("\x00\x01\xFF inner"), "application/octet-stream"));

  mapi::ItemMessage message;
  PropertyMap& p = message.data.props;
  p[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  // Mixes Latin, Japanese and a character outside the 16-bit range, and is too long for one header
  // line, so encoding and folding must work together without splitting a character.
  p[PidTagSubject] = PropValue::Unicode("Grüße – 会議の議事録 🎉 with a subject long enough to be folded over lines");
  // The non-ASCII letters rule out sending the text as it stands in 7-bit mail. The run of 300
  // characters must come back as one line, even if the transfer encoding breaks it up on the way.
  p[PidTagBody] = PropValue::Unicode("Line 1\r\nLine 2 äöü €\r\n\r\n" + std::string(300, 'x') + "\r\n");
  // The cid reference names the content id given to logo.png below; change both together.
  p[PidTagHtml] = PropValue::Binary(ToBytes("<html><body><p>Grüße</p><img src=\"cid:logo@example.test\"></body></html>\r\n"));
  p[PidTagInternetCodepage] = PropValue::Long(65001);
  // A whole number of seconds, because a Date field carries no fraction and the value is later
  // compared for equality.
  p[PidTagClientSubmitTime] = PropValue::SysTime(FileTime(1705307400));
  p[PidTagImportance] = PropValue::Long(2);
  SetSender(p, "Zoë Ångström", "zoe@example.test");
  // Each name stresses the address syntax differently: non-ASCII letters, a comma and parentheses
  // that would split or comment the address if left unquoted, quotes inside the name, and no name
  // at all. The order matters, since recipients are compared by index after reading.
  message.data.recipients = {MakeSmtpRecipient("山田 太郎", "yamada@example.test", MAPI_TO),
                             MakeSmtpRecipient("Smith, John (Finance)", "john@example.test", MAPI_TO),
                             MakeSmtpRecipient("Liam \"Lee\" Walsh", "liam@example.test", MAPI_CC),
                             MakeSmtpRecipient("", "audit@example.test", MAPI_BCC)};
  message.data.attachments.push_back(MakeFileAttachment(
      "Sehr langer Dateiname mit Umlauten äöü ÄÖÜ ß und noch viel mehr Text für die Fortsetzung.pdf",
      ToBytes(AllBytes()), "application/pdf"));
  // Content of zero length must still come back as an attachment, not vanish as an empty part.
  message.data.attachments.push_back(MakeFileAttachment("empty.txt", {}, "text/plain"));
  AttachmentData logo = MakeFileAttachment("logo.png", ToBytes("\x89PNG\r\n\x1a\nlogo"), "image/png", "logo@example.test");
  // Flag value 4 marks an attachment that the HTML body refers to; the test expects it again after
  // reading.
  logo.props[PidTagAttachFlags] = PropValue::Long(4);
  logo.props[PidTagAttachmentHidden] = PropValue::Boolean(true);
  message.data.attachments.push_back(std::move(logo));
  message.data.attachments.push_back(MakeEmbeddedAttachment(std::move(inner)));
  return message;
}

TEST(MimeWrite, BuiltMessageComesBackWithItsContent) {
  const mapi::ItemMessage built = BuiltMessage();
  const std::string mime = Write(built);
  // Internet mail: 7-bit, CRLF line ends, lines within 998 octets.
  std::size_t line = 0;
  for (std::size_t i = 0; i < mime.size(); ++i) {
    // The cast is needed where char is signed: an octet such as 0xFC would otherwise be negative
    // and pass the comparison.
    ASSERT_LT(static_cast<unsigned char>(mime[i]), 0x80) << "8-bit byte at " << i;
    if (mime[i] == '\n') {
      // Testing i first keeps a line feed at the very start from indexing before the string.
      ASSERT_TRUE(i > 0 && mime[i - 1] == '\r') << "bare LF at " << i;
      line = 0;
    } else {
      // Only the LF resets the counter, so the CR is counted too: 998 octets of text plus CR make
      // 999.
      ASSERT_LE(++line, 999u) << "line too long at " << i;
    }
  }

  mapi::ItemMessage back;
  mime::MimeReadReport report;
  std::string error;
  ASSERT_TRUE(mime::MimeToMessage(mime, mime::MimeReadOptions{}, back, &report, error));
  // The first problem is read only if there is one, since front() on an empty vector is undefined.
  EXPECT_FALSE(report.damaged) << (report.problems.empty() ? "" : report.problems.front()) << "\n" << mime;
  const MessageData& b = back.data;
  for (PropTag tag : {PidTagSubject, PidTagBody, PidTagHtml, PidTagImportance, PidTagSentRepresentingName,
                      PidTagSentRepresentingEmailAddress, PidTagClientSubmitTime, PidTagMessageClass}) {
    EXPECT_EQ(PropText(b.props, tag), PropText(built.data.props, tag)) << PropTagName(tag);
  }
  // A fatal check, because the loop indexes both lists with the same i.
  ASSERT_EQ(b.recipients.size(), built.data.recipients.size());
  for (std::size_t i = 0; i < b.recipients.size(); ++i) {
    for (PropTag tag : {PidTagRecipientType, PidTagDisplayName, PidTagEmailAddress}) {
      EXPECT_EQ(PropText(b.recipients[i], tag), PropText(built.data.recipients[i], tag)) << i << PropTagName(tag);
    }
  }
  // Inline parts go first, into multipart/related with the HTML: attachments are matched by name.
  ASSERT_EQ(b.attachments.size(), built.data.attachments.size());
  for (std::size_t i = 0; i < b.attachments.size(); ++i) {
    const AttachmentData& want = built.data.attachments[i];
    // The display name serves as the key, so each attachment in BuiltMessage needs a different
    // one; find_if would return the first of two equal names and compare the wrong pair.
    const std::string name = PropText(want.props, PidTagDisplayName);
    auto found = std::find_if(b.attachments.begin(), b.attachments.end(),
                              [&](const AttachmentData& a) { return PropText(a.props, PidTagDisplayName) == name; });
    ASSERT_NE(found, b.attachments.end()) << name;
    const AttachmentData& got = *found;
    for (PropTag tag : {PidTagAttachMethod, PidTagAttachLongFilename, PidTagAttachMimeTag, PidTagAttachContentId,
                        PidTagAttachFlags, PidTagDisplayName}) {
      EXPECT_EQ(PropText(got.props, tag), PropText(want.props, tag)) << i << PropTagName(tag);
    }
    EXPECT_EQ(got.data, want.data) << i;
    // The negations reduce both pointers to present or absent. Being fatal, the check ensures that
    // got.embedded can be dereferenced below whenever want.embedded is set.
    ASSERT_EQ(!got.embedded, !want.embedded) << i;
    if (want.embedded) {
      EXPECT_EQ(PropText(got.embedded->props, PidTagSubject), PropText(want.embedded->props, PidTagSubject));
      EXPECT_EQ(PropText(got.embedded->props, PidTagBody), PropText(want.embedded->props, PidTagBody));
      ASSERT_EQ(got.embedded->attachments.size(), 1u);
      EXPECT_EQ(got.embedded->attachments[0].data, want.embedded->attachments[0].data);
    }
  }
  // Read again, the message is written the same way: nothing drifts on a second round.
  EXPECT_EQ(mime_test::DiffMessages(b, Read(Write(back)).data), "");
}

// The two messages are built separately, so equal output means that nothing written may depend on
// the clock, a random number or an object's address. Boundaries and any generated fields must come
// from the content alone.
TEST(MimeWrite, SameMessageGivesSameBytes) {
  EXPECT_EQ(Write(BuiltMessage()), Write(BuiltMessage()));
}

// Bodies a message may carry in other forms than UTF-8 text and HTML.
TEST(MimeWrite, BodiesInOtherFormsBecomeUtf8) {
  // Here set stores the body in its unusual form, tag names the property to look at after a full
  // write and read, and expected is that property's text in UTF-8.
  struct Case {
    const char* name;
    std::function<void(PropertyMap&)> set;
    PropTag tag;
    std::string expected;
  };
  // The octets FC, DF and 80 are ü, ß and € in windows-1252. The literal is split after DF because
  // the following e is a hex digit and would be taken into the escape.
  const std::string html = "<html><head><meta charset=\"windows-1252\"></head><body>Gr\xFC\xDF" "e \x80</body></html>";
  const std::vector<Case> cases = {
      {"HtmlInWindows1252",
       [&](PropertyMap& p) {
         // Octets and code page have to be set as a pair. The expected result also has the charset
         // in the meta element changed to utf-8, as the old name would no longer match the
         // converted text.
         p[PidTagHtml] = PropValue::Binary(ToBytes(html));
         p[PidTagInternetCodepage] = PropValue::Long(1252);
       },
       PidTagHtml, "<html><head><meta charset=\"utf-8\"></head><body>Grüße €</body></html>"},
      {"HtmlOnlyInRtf",
       [](PropertyMap& p) {
         // The HTML exists only inside the compressed RTF, yet it must come back in the HTML
         // property, with its tags intact and no charset declaration added.
         const std::string rtfText = rtf::EncapsulateHtmlInRtf("<html><body><b>Fett</b> äö</body></html>");
         p[PidTagRtfCompressed] = PropValue::Binary(rtf::CompressRtf(rtf::Bytes(rtfText.begin(), rtfText.end())));
       },
       PidTagHtml, "<html><body><b>Fett</b> äö</body></html>"},
      {"TextOnlyInRtf",
       [](PropertyMap& p) {
         // RTF that wraps plain text must yield the text property. The expected value ends without
         // a line break, so neither the RTF step nor the MIME step may leave one behind.
         const std::string rtfText = rtf::EncapsulateTextInRtf("Nur Text\r\nzweite Zeile ß");
         p[PidTagRtfCompressed] = PropValue::Binary(rtf::CompressRtf(rtf::Bytes(rtfText.begin(), rtfText.end())));
       },
       PidTagBody, "Nur Text\r\nzweite Zeile ß"},
  };
  for (const Case& c : cases) {
    mapi::ItemMessage message;
    message.data.props[PidTagSubject] = PropValue::Unicode("body");
    SetSender(message.data.props, "A", "a@example.test");
    c.set(message.data.props);
    EXPECT_EQ(PropText(Read(Write(message)).data.props, c.tag), c.expected) << c.name;
  }
}

// Boundaries are derived from the message, and an embedded message (written unencoded) can hold a
// line that delimits one of them; the writer must then choose others.
TEST(MimeWrite, ContentThatHoldsADerivedBoundaryStillParses) {
  // Everything but the inner body is fixed, so the message with the planted line differs from the
  // first one only there.
  auto make = [](const std::string& innerBody) {
    MessageData inner;
    inner.props[PidTagSubject] = PropValue::Unicode("inner");
    inner.props[PidTagBody] = PropValue::Unicode(innerBody);
    mapi::ItemMessage message;
    message.data.props[PidTagSubject] = PropValue::Unicode("outer");
    message.data.props[PidTagBody] = PropValue::Unicode("outer body");
    message.data.attachments.push_back(MakeEmbeddedAttachment(std::move(inner)));
    return message;
  };
  const std::string first = Write(make("plain"));
  const std::size_t at = first.find("boundary=\"");
  ASSERT_NE(at, std::string::npos);
  // The offset 10 is the length of boundary=" including the quote, and the subtraction turns the
  // position of the closing quote into a length. With at = 100 and the closing quote at 130, the
  // value starts at 110 and is 20 characters long.
  const std::string boundary = first.substr(at + 10, first.find('"', at + 10) - at - 10);
  // The planted line is a complete delimiter followed by a part header. If the same boundary were
  // used again, the reader would end the embedded message there and see a further part, and the
  // checks on the count and the inner body would fail.
  const std::string hostile = "before\r\n--" + boundary + "\r\nContent-Type: text/plain\r\n\r\nafter";
  const mapi::ItemMessage back = Read(Write(make(hostile)));
  ASSERT_EQ(back.data.attachments.size(), 1u);
  ASSERT_TRUE(back.data.attachments[0].embedded);
  EXPECT_EQ(PropText(back.data.attachments[0].embedded->props, PidTagBody), hostile);
  EXPECT_EQ(PropText(back.data.props, PidTagBody), "outer body");
}

// The calendar of a meeting message goes back into the body, also when the message has no text.
TEST(MimeWrite, MeetingKeepsItsClassAndCalendar) {
  for (bool withText : {true, false}) {
    mapi::ItemMessage message;
    PropertyMap& p = message.data.props;
    p[PidTagMessageClass] = PropValue::Unicode("IPM.Schedule.Meeting.Canceled");
    p[PidTagSubject] = PropValue::Unicode("Cancelled");
    SetSender(p, "Organizer", "org@example.test");
    if (withText) p[PidTagBody] = PropValue::Unicode("The meeting is cancelled.");
    // Line ends are made CRLF before storing, because the calendar is compared octet for octet
    // after the round trip.
    const std::string ics = Crlf("BEGIN:VCALENDAR\nMETHOD:CANCEL\nBEGIN:VEVENT\nUID:1\nEND:VEVENT\nEND:VCALENDAR\n");
    message.data.attachments.push_back(MakeFileAttachment("meeting.ics", ToBytes(ics), "text/calendar"));
    message.data.attachments.push_back(MakeFileAttachment("agenda.pdf", ToBytes("%PDF"), "application/pdf"));
    const mapi::ItemMessage back = Read(Write(message));
    EXPECT_EQ(PropText(back.data.props, PidTagMessageClass), "IPM.Schedule.Meeting.Canceled") << withText;
    // Both attachments must return in their original order, although the calendar travels as a
    // body part and the PDF as an ordinary attachment.
    ASSERT_EQ(back.data.attachments.size(), 2u) << withText;
    EXPECT_EQ(PropText(back.data.attachments[0].props, PidTagAttachLongFilename), "meeting.ics");
    EXPECT_EQ(back.data.attachments[0].data, ToBytes(ics));
    EXPECT_EQ(PropText(back.data.attachments[1].props, PidTagAttachLongFilename), "agenda.pdf");
  }
}

// The fields are spelled in ways a rewrite would lose, such as the tab fold, the ISO-8859-1
// subject and the -0800 zone. Finding them in the output therefore shows that the stored text was
// reused.
const std::string kStored = Crlf(
    "Received: from mx.example.test by mail.example.test;\n"
    "\tThu, 18 Jan 2024 23:59:59 -0800\n"
    "From: Anna <anna@example.test>\n"
    "To: Bob <bob@example.test>, carol@example.test\n"
    "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus Wien\n"
    "Date: Thu, 18 Jan 2024 23:59:59 -0800\n"
    "X-Mailer: Handwritten 1.0\n"
    "Message-ID: <stored@example.test>\n"
    "Importance: high\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "Hello\n");

// Stored fields stay as they came while they say what the properties say; a field whose property
// changed is written anew in its place; MIME fields always describe the new structure.
TEST(MimeWrite, StoredHeaderFieldsFollowTheProperties) {
  // Both lists are searched as plain, case-sensitive substrings of the whole output: each entry of
  // present must occur, and no entry of absent may.
  struct Case {
    const char* name;
    std::function<void(MessageData&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Written with explicit CRLF and the tab, because it is matched against the writer's output and
  // does not pass through Crlf.
  const std::string received = "Received: from mx.example.test by mail.example.test;\r\n\tThu, 18 Jan 2024 23:59:59 -0800\r\n";
  // Some strings span two fields to prove position: the new subject must still stand directly
  // before Date. pop_back removes carol, the last recipient. Importance 1 is normal, which is
  // expressed by having no field at all. The absent date starts with its field name, since the
  // untouched Received field holds the same day. 1706788800 is noon UTC, so the rewritten date
  // ends in +0000 instead of the old zone.
  const std::vector<Case> cases = {
      {"Unchanged", [](MessageData&) {},
       {received, "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus Wien\r\n", "Date: Thu, 18 Jan 2024 23:59:59 -0800\r\n",
        "To: Bob <bob@example.test>, carol@example.test\r\n", "X-Mailer: Handwritten 1.0\r\n", "Importance: high\r\n",
        "MIME-Version: 1.0\r\n"},
       {"charset=us-ascii"}},
      {"SubjectChanged",
       [](MessageData& m) { m.props[PidTagSubject] = PropValue::Unicode("New subject"); },
       {received, "Subject: New subject\r\nDate: Thu, 18 Jan 2024", "X-Mailer: Handwritten 1.0\r\n"},
       {"Gr=FC=DFe"}},
      {"RecipientRemoved",
       [](MessageData& m) { m.recipients.pop_back(); },
       {received, "To: Bob <bob@example.test>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus Wien\r\n"},
       {"carol@example.test"}},
      {"ImportanceChanged",
       [](MessageData& m) { m.props[PidTagImportance] = PropValue::Long(1); },
       {received, "Message-ID: <stored@example.test>\r\n"},
       {"Importance:", "X-Priority"}},
      {"DateChanged",
       [](MessageData& m) { m.props[PidTagClientSubmitTime] = PropValue::SysTime(FileTime(1706788800)); },
       {received, "Date: Thu, 01 Feb 2024 12:00:00 +0000\r\n"},
       {"Date: Thu, 18 Jan"}},
  };
  for (const Case& c : cases) {
    // Parsed again for each case, so that one change cannot carry over into the next.
    mapi::ItemMessage message = Read(kStored);
    c.change(message.data);
    const std::string mime = Write(message);
    for (const std::string& text : c.present) EXPECT_NE(mime.find(text), std::string::npos) << c.name << ": " << text << "\n" << mime;
    for (const std::string& text : c.absent) EXPECT_EQ(mime.find(text), std::string::npos) << c.name << ": " << text << "\n" << mime;
  }
}

TEST(MimeWrite, MessageKeptWholeIsWrittenBackUnchanged) {
  // The text stops inside the first part and the closing --x-- never comes, which makes the
  // structure incomplete while the header can still be read.
  const std::string broken = Crlf(
      "From: a@example.test\nSubject: cut\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: text/plain\n\nstart of");
  mime::MimeReadReport report;
  mapi::ItemMessage message;
  std::string error;
  ASSERT_TRUE(mime::MimeToMessage(broken, mime::MimeReadOptions{}, message, &report, error));
  EXPECT_TRUE(report.damaged);
  // The report is not passed to the writer, so the original octets must travel within the message
  // itself for the last comparison to hold.
  EXPECT_TRUE(report.rawKept);
  EXPECT_EQ(PropText(message.data.props, PidTagSubject), "cut");
  EXPECT_EQ(Write(message), broken);
}

TEST(MimeWrite, SignedMessageIsKeptWholeThoughNotDamaged) {
  // A signature covers the exact octets of the signed part, so even an equivalent re-encoding
  // would invalidate it. That is why the source is kept although the parser finds no damage.
  const std::string signedMessage = Crlf(
      "From: a@example.test\nTo: b@example.test\nSubject: signed\nDate: Tue, 16 Jan 2024 10:00:00 +0000\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=\"s\"\n\n"
      "--s\nContent-Type: text/plain\n\nSigned text.\n--s\nContent-Type: application/pkcs7-signature; name=smime.p7s\n"
      "Content-Transfer-Encoding: base64\n\nAAEC\n--s--\n");
  mime::MimeReadReport report;
  mapi::ItemMessage message;
  std::string error;
  ASSERT_TRUE(mime::MimeToMessage(signedMessage, mime::MimeReadOptions{}, message, &report, error));
  EXPECT_FALSE(report.damaged);
  EXPECT_TRUE(report.rawKept);
  // No line break at the end: the CRLF before a delimiter line belongs to the delimiter, not to
  // the part.
  EXPECT_EQ(PropText(message.data.props, PidTagBody), "Signed text.");
  EXPECT_EQ(Write(message), signedMessage);
}

TEST(MimeWrite, EmbeddingBeyondTheStoreLimitIsRefused) {
  MessageData nested;
  nested.props[PidTagSubject] = PropValue::Unicode("level");
  // Works from the inside out: each pass wraps the message so far in a new one. After 20 passes
  // the outermost is "level 19", with 20 messages nested below it.
  for (int i = 0; i < 20; ++i) {
    MessageData outer;
    outer.props[PidTagSubject] = PropValue::Unicode("level " + std::to_string(i));
    outer.attachments.push_back(MakeEmbeddedAttachment(std::move(nested)));
    // nested was moved from just above and gets a valid value again here, before the next pass
    // uses it.
    nested = std::move(outer);
  }
  mapi::ItemMessage message;
  message.data = std::move(nested);
  std::string mime, error;
  // Excess depth is reported through the return value and the error text. The test pins the word
  // "nested" but not the exact limit, only that 20 levels exceed it.
  EXPECT_FALSE(mime::MessageToMime(message, mime, error));
  EXPECT_NE(error.find("nested"), std::string::npos) << error;
}

}  // namespace
