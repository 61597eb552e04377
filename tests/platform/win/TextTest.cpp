#include "platform/win/Text.h"

#include <gtest/gtest.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace {

TEST(Text, Utf16RoundTripKeepsEveryPlane) {
  const std::string text = "Aé€\xF0\x9F\x98\x80z";  // 1-, 2-, 3- and 4-byte UTF-8
  std::u16string u = win::Utf8ToUtf16(text);
  EXPECT_EQ(u, (std::u16string{u'A', u'\u00E9', u'\u20AC', 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(win::Utf16ToUtf8(u), text);
  EXPECT_EQ(win::Utf16Length(text), 6u);
}

TEST(Text, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(win::Utf8ToUtf16("a\xC3"), (std::u16string{u'a', 0xFFFD}));
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");
  // A lone surrogate at either end, and a text of three-byte characters only (the widest per unit).
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string{0xDE00, u'x', 0xD83D}), "\xEF\xBF\xBD" "x" "\xEF\xBF\xBD");
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string(5, u'\u20AC')), "€€€€€");
  EXPECT_EQ(win::Utf16ToUtf8(std::u16string()), "");
}

// The UTF-16 of a text decoded code point by code point, each broken sequence U+FFFD.
std::u16string Utf16ByCodePoint(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c > 0xFFFF) {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The conversions go across runs of ASCII at once and decode the rest: whatever the mix of ASCII
// runs (shorter and longer than a step of the fast path), other characters and broken sequences,
// they give what decoding code point by code point gives.
TEST(Text, Utf16ConversionsAgreeWithDecodingByCodePointOnMixedAndBrokenText) {
  const std::vector<std::string> pieces = {"a",  "plain ascii text of some length", std::string(40, 'x'), "é",
                                           "€", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\x80", "\xFF",
                                           "\xED\xA0\x80",  // an encoded surrogate
                                           std::string(1, '\0'), "\r\n"};
  uint32_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = static_cast<int>((state = state * 1103515245 + 12345) >> 16) % 12; n > 0; --n)
      text += pieces[((state = state * 1103515245 + 12345) >> 16) % pieces.size()];
    const std::u16string expected = Utf16ByCodePoint(text);
    ASSERT_EQ(win::Utf8ToUtf16(text), expected) << testing::PrintToString(text);
    ASSERT_EQ(win::Utf16Length(text), expected.size()) << testing::PrintToString(text);
    std::vector<uint8_t> le(2 * text.size() + 1, 0xAA);
    const std::size_t written = win::Utf8ToUtf16Le(text, le.data());
    ASSERT_EQ(written, 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(le[2 * i] | (le[2 * i + 1] << 8), expected[i]) << i;
    }
    EXPECT_EQ(le[2 * text.size()], 0xAA);  // nothing beyond the room
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    ASSERT_EQ(win::AsciiPrefixLength(text), ascii);
  }
}

TEST(Text, Windows1252BothWays) {
  // 0x80 is the euro sign, 0x9F is Y with diaeresis, 0xE9 is e acute; 0x81 is undefined in 1252.
  EXPECT_EQ(win::Windows1252ToUtf8("\x80\x9F\xE9\x81"), "€Ÿé\xC2\x81");
  EXPECT_EQ(win::Utf8ToWindows1252("€Ÿé"), "\x80\x9F\xE9");
  EXPECT_EQ(win::Utf8ToWindows1252("日"), "?");
}

TEST(Text, LeftCutsNeverSplitACharacter) {
  const std::string text = "ab\xF0\x9F\x98\x80" "c";  // the emoji takes two UTF-16 units and four bytes
  EXPECT_EQ(win::Utf16Left(text, 3), "ab");
  EXPECT_EQ(win::Utf16Left(text, 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(win::Utf16Left(text, 100), text);
  EXPECT_EQ(win::Utf8LeftBytes(text, 5), "ab");
  EXPECT_EQ(win::Utf8LeftBytes(text, 6), "ab\xF0\x9F\x98\x80");
}

TEST(Text, CaseInsensitiveComparisonFoldsUnicode) {
  EXPECT_TRUE(win::EqualsNoCase("ÄRGER.PST", "ärger.pst"));
  EXPECT_TRUE(win::EqualsNoCase("Straße", "STRASSE"));
  EXPECT_TRUE(win::EqualsNoCase("ΣΊΣΥΦΟΣ", "σίσυφος"));
  EXPECT_FALSE(win::EqualsNoCase("a", "b"));
  EXPECT_LT(win::CompareNoCase("apple", "Banana"), 0);
  EXPECT_EQ(win::ToLower("A.PST"), "a.pst");
}

// Plain ASCII takes a shorter way than other text: both give what Unicode's root mappings give.
TEST(Text, CaseChangesOfAsciiAndOtherTextAgree) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Anna.Berg@Example.COM", "ANNA.BERG@EXAMPLE.COM", "anna.berg@example.com"},
      {"[a-z]_{}@`~", "[A-Z]_{}@`~", "[a-z]_{}@`~"},
      {"Grüße an Ärger", "GRÜSSE AN ÄRGER", "grüße an ärger"},
      {"istanbul İ", "ISTANBUL İ", "istanbul i\xCC\x87"},  // the dot stays, as a combining mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(win::ToUpper(c.text), c.upper);
    EXPECT_EQ(win::ToLower(c.text), c.lower);
  }
  // The order of a comparison without case: that of the folded texts, shorter first on a tie.
  const std::pair<const char*, const char*> ordered[] = {
      {"a", "B"}, {"ab", "ABC"}, {"_", "Z"}, {"mail@a.de", "MAIL@B.DE"}, {"Ärger", "ärgern"}, {"", "a"}};
  for (const auto& [less, more] : ordered) {
    EXPECT_LT(win::CompareNoCase(less, more), 0) << less << " < " << more;
    EXPECT_GT(win::CompareNoCase(more, less), 0) << more << " > " << less;
  }
  EXPECT_EQ(win::CompareNoCase("Inbox", "INBOX"), 0);
  EXPECT_EQ(win::FoldCase("Inbox/SENT"), "inbox/sent");
}

TEST(Text, TrimAndReplace) {
  EXPECT_EQ(win::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(win::TrimRightChars("C:/x///", "/"), "C:/x");
  EXPECT_EQ(win::ReplaceAll("a<<JN>>b<<JN>>", "<<JN>>", "1"), "a1b1");
  EXPECT_EQ(win::RemoveChars("a*b?c", "*?"), "abc");
}

}  // namespace
