// The fast base64 path of the MIME reader must decode exactly as GMime does wherever it accepts
// the text, and must turn away everything that is not plain RFC 2045 base64.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/outlook/mime/MimeInternal.h"

namespace {

// Runs GMime's decoder over the whole text in one step, as the reference result. state and save
// start at zero because they carry an unfinished group between steps. Decoded bytes are fewer than
// the characters, so the buffer suffices, and the returned count cuts it to size.
std::string GMimeDecode(const std::string& text) {
  mime::detail::EnsureGMime();
  std::string out(text.size() + 8, '\0');
  int state = 0;
  guint32 save = 0;
  const std::size_t n = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(text.data()),
                                                            text.size(), reinterpret_cast<unsigned char*>(out.data()),
                                                            &state, &save);
  out.resize(n);
  return out;
}

// Every piece, the last one too, is followed by lineBreak, and empty input gives an empty text.
// lineLength must not be zero, or the loop would not advance.
std::string Encode(const std::string& bytes, std::size_t lineLength, const char* lineBreak) {
  gchar* plain = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(plain);
  g_free(plain);
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += lineLength) wrapped += text.substr(i, lineLength) + lineBreak;
  return wrapped;
}

TEST(StrictBase64, DecodesAsGMimeDoesForEveryLengthAndLineLayout) {
  std::mt19937 random(7);
  // 79 bytes encode to 108 characters, so even the 76-character layout wraps.
  for (std::size_t length = 0; length < 80; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // 5 splits groups of four across lines; 1 puts each character, padding included, on its own
    // line.
    for (std::size_t lineLength : {76u, 64u, 5u, 1u}) {
      for (const char* lineBreak : {"\r\n", "\n", " \t\r\n"}) {
        const std::string text = Encode(bytes, lineLength, lineBreak);
        std::string decoded;
        ASSERT_TRUE(mime::detail::DecodeStrictBase64(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes) << text;
        EXPECT_EQ(decoded, GMimeDecode(text)) << text;
      }
    }
  }
}

TEST(StrictBase64, AcceptsPaddingSplitByLineBreaksAndTrailingBits) {
  // In "QR==" the R is 17, whose low four bits 0001 belong to no byte, so the result is "A", as
  // for "QQ==".
  for (const std::string& text : std::initializer_list<std::string>{"QQ=\r\n=", "QUI=\r\n", "QR==", "  QUJD  ", ""}) {
    std::string decoded;
    ASSERT_TRUE(mime::detail::DecodeStrictBase64(text, decoded)) << text;
    EXPECT_EQ(decoded, GMimeDecode(text)) << text;
  }
}

TEST(StrictBase64, TurnsAwayWhatIsNotPlainBase64) {
  // The text with a NUL is given its length, 4, since a bare literal would end at the NUL.
  for (const std::string& text : std::initializer_list<std::string>{"QQ=", "Q===", "====", "QUJD====", "QQ==QQ==", "QQ==x", "QUJ", "QU*D", "QUJD\x80",
                                 std::string("QU\0D", 4), "Q", "QUJD=", "-_-_"}) {
    std::string decoded;
    EXPECT_FALSE(mime::detail::DecodeStrictBase64(text, decoded)) << text;
  }
}

}  // namespace
