// MSG files saved through the item-file entry point, read by two independent readers: olecfinfo
// (libolecf) checks the compound file and lists its items, msgconvert turns the message into MIME.
// Each is skipped, with a message, when it is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/platform/outlook/items/ItemsTestSupport.h"
#include "tests/platform/outlook/msg/MsgTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace msgfile_test;
using items_test::RunTool;

// Saves a message in two MSG formats and checks that outside programs can make sense of the file.
// Save writes it into a temporary directory in the format given by the test parameter and hands
// back the path, which RunTool passes to the program. One test then looks for storage names in the
// listing, the other for the texts and attachment bytes in the MIME output.
const char* const kOlecfinfo = testing_support::ToolPath("olecfinfo");
const char* const kMsgconvert = testing_support::ToolPath("msgconvert");

// MIME wraps a base64 body over many lines, so the encoded attachment can be found as one string
// only once CR and LF are gone.
std::string WithoutLineBreaks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string Base64(const Bytes& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make one 24-bit group, absent ones counting as zero: a lone last byte 0x03 gives
    // 0x030000, whose top two sextets are 0 and 48, so the output is "Aw==".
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

class ItemOracle : public ::testing::TestWithParam<int> {
 protected:
  std::string Save(const mapi::ItemMessage& item) {
    const std::string path = dir_ / ("item" + std::to_string(GetParam()) + ".msg");
    std::string error;
    // A failed save is recorded but does not stop the test: the path comes back even then, and the
    // reader still runs on it.
    EXPECT_TRUE(items::SaveItem(item, GetParam(), path, error)) << error;
    return path;
  }
  testing_support::TempDir dir_;
};

TEST_P(ItemOracle, OlecfinfoAcceptsTheCompoundFile) {
  if (!testing_support::HaveTool("olecfinfo")) {
    GTEST_SKIP() << kOlecfinfo << " is not installed (package libolecf-utils)";
  }
  const std::string path = Save(SampleMessage(300000));
  std::string output;
  ASSERT_EQ(RunTool({kOlecfinfo, path}, output), 0) << output;
  // 0037 stands without its type because the stream name ends in 001F or 001E depending on the
  // format. Recipients and attachments are numbered from zero, so #00000002 is the third
  // recipient.
  for (const char* name : {"__properties_version1.0", "__nameid_version1.0", "__recip_version1.0_#00000002",
                           "__attach_version1.0_#00000003", "__substg1.0_3701000D", "__substg1.0_0037"}) {
    EXPECT_NE(output.find(name), std::string::npos) << name << "\n" << output;
  }
}

TEST_P(ItemOracle, MsgconvertReadsTheMessage) {
  if (!testing_support::HaveTool("msgconvert")) {
    GTEST_SKIP() << kMsgconvert << " is not installed (package libemail-outlook-message-perl)";
  }
  mapi::ItemMessage item;
  MessageData& d = item.data;
  d.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  d.props[PidTagSubject] = PropValue::Unicode("Saved through the item files");
  d.props[PidTagBody] = PropValue::Unicode("First line\r\nsecond line\r\n");
  d.props[PidTagSenderName] = PropValue::Unicode("Alice Example");
  d.props[PidTagSenderEmailAddress] = PropValue::Unicode("alice@example.org");
  d.props[PidTagSenderAddressType] = PropValue::Unicode("SMTP");
  d.props[PidTagClientSubmitTime] = PropValue::SysTime(133500000000000000ULL);
  d.recipients.push_back(MakeSmtpRecipient("Bob Example", "bob@example.org", MAPI_TO));
  // 4000 is 3 * 1333 + 1, so the expected text also covers a padded end: 1334 groups, 5336
  // characters, the last two "==".
  const Bytes data = PatternBytes(4000, 11);
  d.attachments.push_back(MakeFileAttachment("data.bin", data, "application/octet-stream"));
  std::string output;
  ASSERT_EQ(RunTool({kMsgconvert, "--outfile", "-", Save(item)}, output), 0) << output;
  EXPECT_NE(output.find("Subject: Saved through the item files"), std::string::npos) << output;
  EXPECT_NE(output.find("second line"), std::string::npos) << output;
  EXPECT_NE(output.find("bob@example.org"), std::string::npos) << output;
  EXPECT_NE(output.find("data.bin"), std::string::npos) << output;
  EXPECT_NE(WithoutLineBreaks(output).find(Base64(data)), std::string::npos) << "attachment bytes";
}

INSTANTIATE_TEST_SUITE_P(UnicodeAndEightBit, ItemOracle,
                         ::testing::Values(items::kFormatMsgUnicode, items::kFormatMsgAnsi));

}  // namespace
