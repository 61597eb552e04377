// The reader's text helpers against their rule, byte by byte: every line end (CRLF, a bare CR, a
// bare LF) becomes CRLF and nothing else changes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/outlook/mime/MimeInternal.h"

namespace {

// The rule, one byte at a time.
std::string CrlfByRule(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(MimeText, LineEndsBecomeCrlfInEveryArrangementOfShortTexts) {
  // Every text of up to eight bytes made of a letter, CR and LF.
  const char letters[] = {'a', '\r', '\n'};
  for (int length = 0; length <= 8; ++length) {
    int count = 1;
    for (int i = 0; i < length; ++i) count *= 3;
    for (int n = 0; n < count; ++n) {
      std::string text;
      for (int i = 0, rest = n; i < length; ++i, rest /= 3) text += letters[rest % 3];
      ASSERT_EQ(mime::detail::ToCrlf(text), CrlfByRule(text)) << testing::PrintToString(text);
    }
  }
}

TEST(MimeText, LineEndsBecomeCrlfInLongTexts) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 60);
    for (int line = 0; line < lines; ++line) {
      text += std::string(random() % 120, static_cast<char>('a' + random() % 26));
      static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r", ""};
      text += kEnds[random() % 8];
    }
    ASSERT_EQ(mime::detail::ToCrlf(text), CrlfByRule(text)) << round;
  }
  // Bytes of every value pass through untouched.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(mime::detail::ToCrlf(all), CrlfByRule(all));
}

}  // namespace
