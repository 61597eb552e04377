// The fast quoted-printable path of the MIME reader must decode exactly as GMime does wherever it
// takes the text, and must turn away every '=' that is neither an escape nor a bare soft break.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/outlook/mime/MimeInternal.h"

namespace {

using namespace mime::detail;

std::string GMimeDecode(const std::string& text) {
  EnsureGMime();
  std::string out;
  LenientDecode(text, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, out);
  return out;
}

TEST(PlainQuotedPrintable, DecodesTheUsualFormsAsGMimeDoes) {
  const std::vector<std::string> texts = {
      "",
      "plain text, no escape",
      "a=3Db and a=3db",
      "=C3=A9t=C3=A9 =E2=82=AC",
      "a soft=\r\nbreak and=\nanother",
      "ends in a soft break=\r\n",
      "lines\r\nand\nbare\rends",
      "8-bit \xE9 and \x80 pass",
      std::string("a zero \0 byte", 13),
      "=00=FF=0a=0D",
  };
  for (const std::string& text : texts) {
    std::string decoded;
    ASSERT_TRUE(DecodePlainQuotedPrintable(text, decoded)) << text;
    EXPECT_EQ(decoded, GMimeDecode(text)) << text;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(DecodePlainQuotedPrintable(text, bytes)) << text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), decoded) << text;
  }
}

TEST(PlainQuotedPrintable, TurnsAwayEveryOtherEqualsSign) {
  for (const char* text : {"=", "a=", "=4", "x=4", "=G1", "=4G", "==41", "= \r\n", "=\t\n", "=\r", "=\rX",
                                  "a=\r", "=\r\r\n"}) {
    std::string decoded;
    EXPECT_FALSE(DecodePlainQuotedPrintable(text, decoded)) << text;
  }
}

// Texts made of the pieces bodies are made of, and of pieces that break an escape, in any order:
// every text the fast path takes decodes as GMime decodes it.
TEST(PlainQuotedPrintable, AgreesWithGMimeOnTextsMadeAtRandom) {
  const std::vector<std::string> pieces = {"word", " ", "\t", "\r\n", "\n", "\r", "=\r\n", "=\n", "=", "= ",
                                           "=\r", "=G", "==", "\xE9", std::string(1, '\0'), "76 characters"};
  const char* hex = "0123456789ABCDEFabcdef";
  std::mt19937 random(11);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) {
      if (random() % 3 == 0) {
        text += '=';
        text += hex[random() % 22];
        text += hex[random() % 22];
      } else {
        text += pieces[random() % pieces.size()];
      }
    }
    std::string decoded;
    if (!DecodePlainQuotedPrintable(text, decoded)) continue;
    ++taken;
    ASSERT_EQ(decoded, GMimeDecode(text)) << testing::PrintToString(text);
  }
  // Both ways are tried: many texts are taken and many are left to GMime.
  EXPECT_GT(taken, 2000);
  EXPECT_LT(taken, 18000);
}

}  // namespace
