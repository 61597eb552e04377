#include "platform/win/Text.h"

#include <gtest/gtest.h>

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

TEST(Text, TrimAndReplace) {
  EXPECT_EQ(win::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(win::TrimRightChars("C:/x///", "/"), "C:/x");
  EXPECT_EQ(win::ReplaceAll("a<<JN>>b<<JN>>", "<<JN>>", "1"), "a1b1");
  EXPECT_EQ(win::RemoveChars("a*b?c", "*?"), "abc");
}

}  // namespace
