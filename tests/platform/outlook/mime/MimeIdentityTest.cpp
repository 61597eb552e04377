// The RidadoID identity of restored items through MIME: written as the field X-RidadoID, read back
// as the same named property, never able to add a field of its own.
#include <gtest/gtest.h>

#include "platform/outlook/mime/Mime.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"

namespace {

using mime_test::Crlf;

constexpr uint16_t kId = 0x8042;  // any id of the named range: the names say what it is

mapi::ItemMessage Stamped(const std::string& identity) {
  mapi::ItemMessage message;
  message.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Restored");
  message.data.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body\r\n");
  message.data.props[mapi::MakeTag(kId, mapi::PT_UNICODE)] = mapi::PropValue::Unicode(identity);
  message.names[kId] = mime::RidadoIdPropertyName();
  return message;
}

// The identity a message read from MIME carries, or "<none>".
std::string IdentityOf(const mapi::ItemMessage& message) {
  for (const auto& [id, name] : message.names) {
    if (name == mime::RidadoIdPropertyName()) return mapi::GetText(message.data.props, id);
  }
  return "<none>";
}

std::string HeaderOf(const std::string& rfc822) { return rfc822.substr(0, rfc822.find("\r\n\r\n") + 2); }

TEST(MimeIdentity, TheStampTravelsAsItsOwnFieldAndComesBackAsTheNamedProperty) {
  const struct {
    const char* what;
    std::string identity;
  } cases[] = {
      {"an identity of the restore", "{6B29FC40-CA47-1067-B31D-00DD010662DA}|20240102100000|Inbox"},
      {"not ASCII", "Grüße – Ω"},
      {"longer than a header line", std::string(300, 'x') + " " + std::string(300, 'y')},
      {"what looks like an encoded word", "=?utf-8?q?not=20decoded?="},
      {"one word longer than a header line", std::string(1200, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string rfc822, error;
    ASSERT_TRUE(mime::MessageToMime(Stamped(c.identity), rfc822, error)) << error;
    const std::string header = HeaderOf(rfc822);
    EXPECT_NE(header.find("\r\nX-RidadoID:"), std::string::npos) << header;
    for (std::size_t start = 0, end = header.find("\r\n"); end != std::string::npos;
         start = end + 2, end = header.find("\r\n", start)) {
      EXPECT_LE(end - start, 998u) << "a header line longer than RFC 5322 allows";
    }
    mapi::ItemMessage back;
    ASSERT_TRUE(mime::MimeToMessage(rfc822, back, error)) << error;
    EXPECT_EQ(IdentityOf(back), c.identity);
    // Written again, it is still one field with the same value.
    std::string again;
    ASSERT_TRUE(mime::MessageToMime(back, again, error)) << error;
    const std::string againHeader = HeaderOf(again);
    EXPECT_EQ(againHeader.find("X-RidadoID:"), againHeader.rfind("X-RidadoID:"));
    mapi::ItemMessage twice;
    ASSERT_TRUE(mime::MimeToMessage(again, twice, error)) << error;
    EXPECT_EQ(IdentityOf(twice), c.identity);
  }
}

// The Message-ID an item is found again by is read exactly as it was written, however odd: the
// parser's own reading of it cuts Outlook's ids short. Read from a message, written from the
// property (as an item of a PST is written) and read again, the id stays the same.
TEST(MimeIdentity, OddMessageIdsAreReadAndWrittenExactly) {
  const struct {
    const char* what;
    std::string field;  // as it stands in the header, after "Message-ID:"
    std::string id;
  } cases[] = {
      {"plain", " <plain@example.test>", "<plain@example.test>"},
      {"two @, as Outlook writes them", " <003c01cc306e$17006760$45013620$@razzaq@xp.local>",
       "<003c01cc306e$17006760$45013620$@razzaq@xp.local>"},
      {"a trailing dot", " <a@b.c.>", "<a@b.c.>"},
      {"a quoted local part", " <\"john q. public\"@example.test>", "<\"john q. public\"@example.test>"},
      {"no angle brackets", " 4711.0815@example.test", "4711.0815@example.test"},
      {"folded over two lines", "\r\n <folded.over.two.lines@example.test>", "<folded.over.two.lines@example.test>"},
      {"blanks around it", " \t<blanks@example.test>  ", "<blanks@example.test>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rfc822 = "From: a@example.test\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nMessage-ID:" + c.field +
                               "\r\nSubject: id\r\n\r\nbody\r\n";
    mapi::ItemMessage read;
    std::string error;
    ASSERT_TRUE(mime::MimeToMessage(rfc822, read, error)) << error;
    EXPECT_EQ(mapi::GetText(read.data.props, mapi::TagId(mapi::PidTagInternetMessageId)), c.id);

    mapi::ItemMessage fromProperty = Stamped("x");
    fromProperty.data.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode(c.id);
    for (const mapi::ItemMessage* message : {&read, &fromProperty}) {
      std::string written;
      ASSERT_TRUE(mime::MessageToMime(*message, written, error)) << error;
      mapi::ItemMessage back;
      ASSERT_TRUE(mime::MimeToMessage(written, back, error)) << error;
      EXPECT_EQ(mapi::GetText(back.data.props, mapi::TagId(mapi::PidTagInternetMessageId)), c.id) << HeaderOf(written);
    }
  }
}

TEST(MimeIdentity, AStampThatCouldAddAFieldIsRefused) {
  for (const std::string& hostile : {std::string("id\r\nBcc: someone@example.org"), std::string("id\nX-Evil: 1"),
                                     std::string("id\rX"), std::string("id\0x", 4)}) {
    std::string rfc822, error;
    EXPECT_FALSE(mime::MessageToMime(Stamped(hostile), rfc822, error));
    EXPECT_NE(error.find("RidadoID"), std::string::npos) << error;
    EXPECT_EQ(rfc822.find("someone@example.org"), std::string::npos);
  }
}

// A message read with an X-RidadoID field and stamped anew carries the new stamp only; a message
// without one writes none; an embedded message keeps its field as it came.
TEST(MimeIdentity, TheStampOfTheMessageReplacesAStoredField) {
  const std::string source = Crlf(
      "From: a@example.org\nTo: b@example.org\nSubject: Old\nDate: Tue, 2 Jan 2024 10:00:00 +0000\n"
      "X-RidadoID: old-stamp\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"m\"\n\n"
      "--m\nContent-Type: text/plain\n\nouter\n--m\nContent-Type: message/rfc822\n\n"
      "From: c@example.org\nSubject: Inner\nDate: Mon, 1 Jan 2024 10:00:00 +0000\nX-RidadoID: inner-stamp\n\ninner\n--m--\n");
  mapi::ItemMessage read;
  std::string error;
  ASSERT_TRUE(mime::MimeToMessage(source, read, error)) << error;
  ASSERT_EQ(IdentityOf(read), "old-stamp");
  ASSERT_EQ(read.data.attachments.size(), 1u);
  for (const auto& [id, name] : read.names) {
    if (name == mime::RidadoIdPropertyName()) {
      read.data.props[mapi::MakeTag(id, mapi::PT_UNICODE)] = mapi::PropValue::Unicode("new-stamp");
    }
  }
  std::string written;
  ASSERT_TRUE(mime::MessageToMime(read, written, error)) << error;
  const std::string header = HeaderOf(written);
  EXPECT_EQ(header.find("old-stamp"), std::string::npos) << header;
  EXPECT_NE(header.find("X-RidadoID: new-stamp\r\n"), std::string::npos) << header;
  EXPECT_NE(written.find("X-RidadoID: inner-stamp"), std::string::npos) << "the embedded message's field";

  mapi::ItemMessage plain;
  plain.data.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("No stamp");
  ASSERT_TRUE(mime::MessageToMime(plain, written, error)) << error;
  EXPECT_EQ(written.find("X-RidadoID"), std::string::npos);
  mapi::ItemMessage back;
  ASSERT_TRUE(mime::MimeToMessage(written, back, error)) << error;
  EXPECT_EQ(IdentityOf(back), "<none>");
}

// A message kept whole as it came (damaged, signed, encrypted) still carries the stamp: in front of
// its bytes, which stay as they were apart from a stamp field of their own, so a later restore
// knows it. Without a stamp the bytes go unchanged.
TEST(MimeIdentity, AMessageKeptWholeCarriesTheStampInFrontOfItsBytes) {
  const struct {
    const char* what;
    std::string kept;     // the bytes as they came
    std::string expected;  // what goes to the server after the stamp field
  } cases[] = {
      {"only a subject", "Subject: only a subject", "Subject: only a subject"},
      {"a multipart without its boundary",
       Crlf("Subject: broken\nMIME-Version: 1.0\nContent-Type: multipart/mixed\n\n--x\nbody\n"),
       Crlf("Subject: broken\nMIME-Version: 1.0\nContent-Type: multipart/mixed\n\n--x\nbody\n")},
      {"a stamp field of its own, folded",
       Crlf("X-RidadoID: old\n stamp\nSubject: again\nContent-Type: multipart/mixed\n\nX-RidadoID: body text\n"),
       Crlf("Subject: again\nContent-Type: multipart/mixed\n\nX-RidadoID: body text\n")},
      {"line feeds alone", "Subject: lf\nContent-Type: multipart/mixed\n\nx\n",
       "Subject: lf\nContent-Type: multipart/mixed\n\nx\n"},
      // A line that begins with a blank or a tab continues the field before it: an empty field of
      // its own takes those lines, and the stamp stays whole.
      {"folded lines first", Crlf("\tfolded\n continued\nSubject: folded first\n\nbody\n"),
       Crlf("X-RidadoFolded:\n\tfolded\n continued\nSubject: folded first\n\nbody\n")},
      {"a blank line first", Crlf(" \nSubject: blank first\n\nbody\n"),
       Crlf("X-RidadoFolded:\n \nSubject: blank first\n\nbody\n")},
  };
  const std::string stamp = "01022024100000Kept|0000ABCD";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mapi::ItemMessage read;
    mime::MimeReadReport report;
    std::string error;
    ASSERT_TRUE(mime::MimeToMessage(c.kept, mime::MimeReadOptions{}, read, &report, error)) << error;
    ASSERT_TRUE(report.rawKept);

    if (IdentityOf(read) == "<none>") {
      std::string unstamped;
      ASSERT_TRUE(mime::MessageToMime(read, unstamped, error)) << error;
      EXPECT_EQ(unstamped, c.kept) << "without a stamp the bytes go as they came";
    }

    // The restore's identity, in place of one the bytes gave.
    uint16_t id = kId;
    for (const auto& [known, name] : read.names)
      if (name == mime::RidadoIdPropertyName()) id = known;
    read.data.props[mapi::MakeTag(id, mapi::PT_UNICODE)] = mapi::PropValue::Unicode(stamp);
    read.names[id] = mime::RidadoIdPropertyName();
    std::string written;
    ASSERT_TRUE(mime::MessageToMime(read, written, error)) << error;
    const std::string field = "X-RidadoID: " + stamp + "\r\n";
    const std::size_t at = written.find(field);
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_EQ(written.substr(0, at) + written.substr(at + field.size()), c.expected);
    mapi::ItemMessage back;
    ASSERT_TRUE(mime::MimeToMessage(written, back, error)) << error;
    EXPECT_EQ(IdentityOf(back), stamp);
  }
}

}  // namespace
