/*
 * Checks that an emlx file, a line with a byte count, then the message, then an optional property
 * list, is taken apart correctly. A table of inputs, built from one shared message and a property
 * list with replaceable flags, covers the framing and the read state. A last test passes the
 * extracted bytes on to the MIME reader.
 */
#include <gtest/gtest.h>

#include "platform/outlook/mime/Mime.h"

namespace {

const std::string kMessage = "From: a@example.test\nSubject: emlx\n\nbody\n";
const std::string kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>date-received</key>\n\t<integer>1705399200</integer>\n"
    "\t<key>flags</key>\n\t<integer>%FLAGS%</integer>\n</dict>\n</plist>\n";

std::string Plist(const std::string& flags) {
  std::string plist = kPlist;
  plist.replace(plist.find("%FLAGS%"), 7, flags);
  return plist;
}

struct EmlxCase {
  const char* name;
  std::string emlx;
  bool ok;
  std::string rfc822;  // what the message bytes must be (also what a failure leaves)
  bool read;
};

TEST(Emlx, ByteCountFramesTheMessage) {
  const std::string count = std::to_string(kMessage.size());
  // The lowest bit of the flags is the read state: 8590195713 is odd and gives read, 8590195712 is
  // even and gives unread.
  const std::vector<EmlxCase> cases = {
      {"Read", count + "\n" + kMessage + Plist("8590195713"), true, kMessage, true},
      {"Unread", count + "\n" + kMessage + Plist("8590195712"), true, kMessage, false},
      {"PaddedCountAndCrlf", "   " + count + "\r\n" + kMessage + Plist("1"), true, kMessage, true},
      {"NoPropertyList", count + "\n" + kMessage, true, kMessage, false},
      {"CountBelowTheMessage", "10\n" + kMessage, true, kMessage.substr(0, 10), false},
      {"CutShort", "999\n" + kMessage, false, kMessage, false},
      {"NotACount", "From: a@example.test\n" + kMessage, false, "", false},
      {"HugeCount", "99999999999999999999\n" + kMessage, false, "", false},
      {"Empty", "", false, "", false},
  };
  for (const EmlxCase& c : cases) {
    std::string rfc822, error;
    // Starts as the opposite of the expected value, so a result that was never written fails.
    bool read = !c.read;
    EXPECT_EQ(mime::EmlxToRfc822(c.emlx, rfc822, &read, error), c.ok) << c.name << ": " << error;
    // Compared on failure too: a count of 999 still leaves the bytes that were there, while an
    // unusable count leaves nothing.
    EXPECT_EQ(rfc822, c.rfc822) << c.name;
    if (c.ok) {
      EXPECT_EQ(read, c.read) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

TEST(Emlx, MessageConvertsOnward) {
  std::string rfc822, error;
  ASSERT_TRUE(mime::EmlxToRfc822(std::to_string(kMessage.size()) + "\n" + kMessage + Plist("0"), rfc822, error));
  mapi::ItemMessage message;
  ASSERT_TRUE(mime::MimeToMessage(rfc822, message, error)) << error;
  EXPECT_EQ(mapi::GetText(message.data.props, 0x0037), "emlx");
}

}  // namespace
