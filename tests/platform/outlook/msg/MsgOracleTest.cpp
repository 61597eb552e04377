// An independent reader (msgconvert, which turns an MSG file into a MIME message) reads the files
// we write: subject, body, recipients, attachment names and bytes. Skipped, with a message, when
// the reader is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestSupport.h"

namespace msgfile_test {
namespace {

using testing_support::RunTool;

// Builds one message with accented text, two recipients, two file attachments and an embedded
// message, and writes it once in each file form. Each written file goes to the reader as a child
// process, and the text it prints is searched for what went in, so nothing here depends on our own
// reading code. Attachment bytes are compared in encoded form: the original bytes pass through
// Base64, the reader's output through WithoutLineBreaks, and the first must occur unbroken in the
// second.
const char* const kReader = testing_support::ToolPath("msgconvert");


// Packs three bytes into a 24-bit number and emits it as four 6-bit digits. Missing bytes at the
// end count as zero, and their digits become "=". The single byte 0x4D gives n = 0x4D0000, digits
// 19 and 16, so "TQ==". Empty input gives an empty string.
std::string Base64(const Bytes& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// MIME wraps encoded attachments into short lines, so a search for the whole encoded run succeeds
// only after the line ends are gone.
std::string WithoutLineBreaks(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

TEST(MsgOracle, MsgconvertReadsOurFiles) {
  if (!testing_support::HaveTool("msgconvert"))
    GTEST_SKIP() << kReader << " is not installed (package libemail-outlook-message-perl)";
  testing_support::TempDir dir;
  mapi::ItemMessage m;
  MessageData& d = m.data;
  d.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  d.props[PidTagSubject] = PropValue::Unicode("Quarterly report 42");
  d.props[PidTagBody] = PropValue::Unicode("Hello Bob,\r\nthe report is attached. Grüße!\r\n");
  d.props[PidTagSenderName] = PropValue::Unicode("Alice Example");
  d.props[PidTagSenderEmailAddress] = PropValue::Unicode("alice@example.org");
  d.props[PidTagSenderAddressType] = PropValue::Unicode("SMTP");
  d.props[PidTagClientSubmitTime] = PropValue::SysTime(133500000000000000ULL);
  d.props[PidTagDisplayTo] = PropValue::Unicode("Bob Example");
  d.props[PidTagDisplayCc] = PropValue::Unicode("Carol Example");
  d.recipients.push_back(MakeSmtpRecipient("Bob Example", "bob@example.org", MAPI_TO));
  d.recipients.push_back(MakeSmtpRecipient("Carol Example", "carol@example.org", MAPI_CC));
  // 3000 bytes divide evenly by 3, so the encoded form is 4000 digits without "=" padding.
  const Bytes data = PatternBytes(3000, 9);
  d.attachments.push_back(MakeFileAttachment("report-data.bin", data, "application/octet-stream"));
  d.attachments.push_back(MakeFileAttachment("notes.txt", TextBytes("plain notes"), "text/plain"));
  MessageData inner;
  inner.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  inner.props[PidTagSubject] = PropValue::Unicode("Forwarded original");
  inner.props[PidTagBody] = PropValue::Unicode("The original text.");
  d.attachments.push_back(MakeEmbeddedAttachment(std::move(inner)));

  // The two forms get different file names because both are written to the same temporary folder.
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "Unicode" : "8-bit");
    const std::string path = dir / (unicode ? "unicode.msg" : "ansi.msg");
    std::string error;
    ASSERT_TRUE(msgfile::WriteMsgFile(m, path, unicode, error)) << error;
    std::string output;
    // The "-" sends the message to standard output, where RunTool collects it. The searches below
    // mean nothing if the reader failed, hence ASSERT.
    ASSERT_EQ(RunTool({kReader, "--outfile", "-", path}, output), 0) << output;
    EXPECT_NE(output.find("Subject: Quarterly report 42"), std::string::npos) << output;
    // The body in the file's character set: UTF-8 from a Unicode file, Windows-1252 from an 8-bit one.
    const std::string body = unicode ? "the report is attached. Gr\xC3\xBC\xC3\x9F"
                                       "e!"
                                     : "the report is attached. Gr\xFC\xDF"
                                       "e!";
    // Both literals are split before "e!" because "e" is a hex digit: written together, the last
    // escape would take it in and name a different character.
    EXPECT_NE(output.find(body), std::string::npos) << output;
    EXPECT_NE(output.find("bob@example.org"), std::string::npos) << output;
    EXPECT_NE(output.find("carol@example.org"), std::string::npos) << output;
    EXPECT_NE(output.find("report-data.bin"), std::string::npos) << output;
    EXPECT_NE(output.find("notes.txt"), std::string::npos) << output;
    // The digits must appear as one contiguous run, so a lost, changed or reordered block in the
    // attachment fails here.
    EXPECT_NE(WithoutLineBreaks(output).find(Base64(data)), std::string::npos) << "attachment bytes";
    // This subject exists only in the embedded message, so finding it shows that the reader opened
    // the nested storage and not just the outer message.
    EXPECT_NE(output.find("Subject: Forwarded original"), std::string::npos) << "embedded message";
    EXPECT_NE(output.find("The original text."), std::string::npos) << "embedded message";
  }
}

}  // namespace
}  // namespace msgfile_test
