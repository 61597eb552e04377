// The reader's text helpers against their rule, byte by byte: every line end (CRLF, a bare CR, a
// bare LF) becomes CRLF and nothing else changes.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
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
  // Texts whose every line end is CRLF but one, wherever it falls (at the edges of 16-byte steps
  // too): the one becomes CRLF as well.
  for (std::size_t at = 0; at < 70; ++at) {
    for (const char* odd : {"\n", "\r", "\r\r\n", "\n\r\n", ""}) {
      std::string text;
      while (text.size() < 80) text += "abc\r\n";
      text.insert(std::min(at, text.size()), odd);
      ASSERT_EQ(mime::detail::ToCrlf(text), CrlfByRule(text)) << testing::PrintToString(text);
      ASSERT_EQ(mime::detail::ToCrlf(text + "\r"), CrlfByRule(text + "\r")) << at;
    }
  }
  // Bytes of every value pass through untouched.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(mime::detail::ToCrlf(all), CrlfByRule(all));
}

// The UTF-8 check goes run by run; it answers as GLib's check of the whole text does, for texts
// of ASCII with multibyte characters, broken sequences and zero bytes anywhere among them.
TEST(MimeText, TheUtf8CheckAnswersAsGlibsWholeTextCheck) {
  const std::string pieces[] = {"plain ", "Grüße ", "日本語", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xE2\x82", "\xED\xA0\x80",
                                "\xC0\xAF", "\xF4\x90\x80\x80", std::string(1, '\0'), "\r\n", "\xFF", "€"};
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    const bool glib = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == TRUE;
    ASSERT_EQ(mime::detail::IsValidUtf8(text), glib) << testing::PrintToString(text);
    // Text of ASCII bytes alone is taken as it is, a zero byte included.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string utf8;
    const bool taken = mime::detail::CharsetToUtf8(text, "UTF-8", utf8);
    EXPECT_EQ(taken, glib || ascii) << testing::PrintToString(text);
    if (taken) {
      EXPECT_EQ(utf8, text);
    } else {
      EXPECT_EQ(utf8, mime::detail::ValidUtf8(text)) << testing::PrintToString(text);
    }
  }
}

}  // namespace
