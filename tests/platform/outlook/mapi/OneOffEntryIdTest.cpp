#include "platform/outlook/mapi/OneOffEntryId.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/Codec.h"

namespace {

using mapi::Bytes;
using mapi::MakeOneOffEntryId;
using mapi::OneOffAddress;
using mapi::ReadOneOffEntryId;

Bytes HexBytes(const std::string& hex) {
  Bytes out;
  EXPECT_TRUE(win::FromHex(hex, out)) << hex;
  return out;
}

bool Read(const Bytes& id, OneOffAddress& out) { return ReadOneOffEntryId(id, out); }

// The fixed part worked out by hand: rgbFlags, the one-off provider, version 0, flags Unicode |
// MIME format | no rich information, then each text in UTF-16LE with its terminator.
TEST(OneOffEntryId, WrittenAsOutlookWritesIt) {
  const Bytes id = MakeOneOffEntryId({"A", "SMTP", "a@b"});
  EXPECT_EQ(win::ToHex(id, true),
            "00000000" "812B1FA4BEA310199D6E00DD010F5402" "0000" "0190"
            "41000000" "53004D0054005000" "0000" "610040006200" "0000");
}

TEST(OneOffEntryId, ReadsBackWhatItWrites) {
  const OneOffAddress cases[] = {
      {"Ada Lovelace", "SMTP", "ada@example.org"},
      {"Jürgen Größe 😀", "SMTP", "j@例え.jp"},  // beyond Latin-1, and a surrogate pair
      {"", "", ""},                              // three empty texts: three bare terminators
  };
  for (const OneOffAddress& want : cases) {
    OneOffAddress got;
    ASSERT_TRUE(Read(MakeOneOffEntryId(want), got)) << want.displayName;
    EXPECT_EQ(got.displayName, want.displayName);
    EXPECT_EQ(got.addressType, want.addressType);
    EXPECT_EQ(got.address, want.address);
  }
}

TEST(OneOffEntryId, EightBitTextsAreWindows1252) {
  // Flags 0x0000: 8-bit texts, each ended by one NUL. 0xE9 is "é" in Windows-1252.
  const Bytes id = HexBytes("00000000812B1FA4BEA310199D6E00DD010F54020000" "0000" "E900" "534D545000" "78407900");
  OneOffAddress got;
  ASSERT_TRUE(Read(id, got));
  EXPECT_EQ(got.displayName, "\xC3\xA9");
  EXPECT_EQ(got.addressType, "SMTP");
  EXPECT_EQ(got.address, "x@y");
}

TEST(OneOffEntryId, MalformedIdsAreRefused) {
  const Bytes good = MakeOneOffEntryId({"Bo", "SMTP", "b@c"});
  struct Case {
    const char* what;
    Bytes id;
  };
  Bytes otherProvider = good;
  otherProvider[4] ^= 0xFF;
  Bytes noLastTerminator(good.begin(), good.end() - 2);
  Bytes halfATerminator(good.begin(), good.end() - 1);  // an odd number of UTF-16 bytes
  Bytes oddText(good.begin(), good.begin() + 24);
  oddText.insert(oddText.end(), {0x42, 0x00, 0x6F});  // "B", then half a unit and nothing more
  const Bytes eightBitUnended = HexBytes("00000000812B1FA4BEA310199D6E00DD010F54020000" "0000" "4100" "534D5450");
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the fixed part", Bytes(good.begin(), good.begin() + 23)},
      {"the fixed part alone", Bytes(good.begin(), good.begin() + 24)},
      {"another provider", otherProvider},
      {"the last text without terminator", noLastTerminator},
      {"half a terminator", halfATerminator},
      {"an odd number of UTF-16 bytes", oddText},
      {"an 8-bit text without terminator", eightBitUnended},
  };
  for (const Case& c : cases) {
    OneOffAddress got;
    EXPECT_FALSE(Read(c.id, got)) << c.what;
  }
}

}  // namespace
