// The shared byte codecs: the RFC 4648 base64 vectors, hex both ways, and the refusals that keep
// a damaged text from decoding into something else.
#include <gtest/gtest.h>

#include "platform/win/Codec.h"
#include "platform/win/Status.h"

#include <cerrno>

namespace {

TEST(Codec, Base64MatchesTheStandardVectorsBothWays) {
  // The last plain text is built with an explicit length, since it begins with a zero byte that
  // would otherwise end it. Its bytes 00 FF 10 split into the sextets 0, 15, 60 and 16, which are
  // A, P, 8 and Q.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(win::Base64Encode(plain), encoded);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(win::Base64Decode(encoded, decoded)) << encoded;
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
  }
}

TEST(Codec, Base64RefusesWhatIsNotStrictlyPadded) {
  // Covers padding that is short, missing or too long, blanks and line breaks, text after the
  // padding, and a '=' ahead of a letter.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm 9", "Zg==Zg==", "Zm=v"}) {
    // Starts with one byte in it, so the emptiness check shows that a refusal clears the output.
    std::vector<uint8_t> out{1};
    EXPECT_FALSE(win::Base64Decode(bad, out)) << bad;
    EXPECT_TRUE(out.empty()) << bad;
  }
}

// One table over the three readings: what each accepts, what it makes of it, and what it refuses
// (nullptr) where the others differ.
TEST(Codec, Base64ModesDifferOnlyInWhatTheyLetPass) {
  using win::Base64Input;
  // A null pointer means the mode must refuse the text, while an empty string means it must accept
  // it and produce no bytes. "Z===" shows the difference: lenient reading succeeds with nothing.
  struct Case {
    std::string text;
    const char* strict;
    const char* mime;
    const char* lenient;
  } cases[] = {
      {"Zm9vYmFy", "foobar", "foobar", "foobar"},
      {"Zm9v\r\nYmE=\r\n", nullptr, "fooba", "fooba"},
      {" Zg\t=\n= ", nullptr, "f", "f"},                 // padding split by a line break
      {"Zm9vYg", nullptr, nullptr, "foob"},                // a last quantum without its padding
      {"Zm9vY", nullptr, nullptr, "foo"},                  // one sextet carries no byte
      {"Zm*9v", nullptr, nullptr, "foo"},                  // a byte outside the alphabet
      {"Zg==Zm9v", nullptr, nullptr, "f"},                 // the first '=' ends the text
      {"Z===", nullptr, nullptr, ""},
      {"Zm9v\x80", nullptr, nullptr, "foo"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const std::pair<Base64Input, const char*> modes[] = {
        {Base64Input::Strict, c.strict}, {Base64Input::Mime, c.mime}, {Base64Input::Lenient, c.lenient}};
    for (const auto& [mode, expected] : modes) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << "\" mode " << static_cast<int>(mode));
      // Both outputs begin with old content, so the comparisons below also catch a decoder that
      // appends or leaves it there after a refusal. The string and the vector form have to agree
      // in each mode.
      std::string text{"stale"};
      std::vector<uint8_t> bytes{1};
      EXPECT_EQ(win::Base64Decode(c.text, text, mode), expected != nullptr);
      EXPECT_EQ(win::Base64Decode(c.text, bytes, mode), expected != nullptr);
      EXPECT_EQ(text, expected ? expected : "");
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected ? expected : "");
    }
  }
}

// Long texts go through the decoder's group-at-a-time path: every length, with line breaks (or a
// stray byte) at every place a group can have them, decodes as the short forms above do.
TEST(Codec, Base64LongTextsDecodeAlikeWhereverTheirBreaksFall) {
  using win::Base64Input;
  // Consecutive lengths run through the three possible endings: no padding, two '=' and one '='.
  for (std::size_t length = 0; length < 260; ++length) {
    std::string plain(length, '\0');
    // As 37 is odd, the bytes do not repeat within 256 positions, so a group decoded into the
    // wrong place shows up. Adding the length gives each text a different start.
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(i * 37 + length);
    const std::string encoded = win::Base64Encode(plain);
    std::string out;
    ASSERT_TRUE(win::Base64Decode(encoded, out, Base64Input::Strict)) << length;
    EXPECT_EQ(out, plain) << length;
    // Widths 8, 32, 60 and 76 are multiples of four and break between quanta; 1, 3, 7 and 9 also
    // break inside them.
    for (std::size_t width : {1u, 3u, 7u, 8u, 9u, 32u, 60u, 76u}) {
      for (const char* lineBreak : {"\r\n", "\n"}) {
        SCOPED_TRACE(testing::Message() << length << " bytes, lines of " << width);
        std::string wrapped;
        for (std::size_t i = 0; i < encoded.size(); i += width) wrapped += encoded.substr(i, width) + lineBreak;
        EXPECT_TRUE(win::Base64Decode(wrapped, out, Base64Input::Mime));
        EXPECT_EQ(out, plain);
        EXPECT_TRUE(win::Base64Decode(wrapped, out, Base64Input::Lenient));
        EXPECT_EQ(out, plain);
        // For length 0 there are no lines and so no break, and strict reading rightly accepts the
        // empty text.
        if (!wrapped.empty()) {
          EXPECT_FALSE(win::Base64Decode(wrapped, out, Base64Input::Strict));
        }
      }
    }
    // Leaves out plain texts of up to three bytes, whose encoded form has at most four characters.
    if (encoded.size() < 8) continue;
    // Steps of three against quanta of four bring the stray byte to each of the four offsets in
    // turn: 0, 3, 6 and 9 fall on offsets 0, 3, 2 and 1.
    for (std::size_t at = 0; at < encoded.size(); at += 3) {
      SCOPED_TRACE(testing::Message() << length << " bytes, a stray byte at " << at);
      const std::string damaged = encoded.substr(0, at) + "*" + encoded.substr(at);
      EXPECT_FALSE(win::Base64Decode(damaged, out, Base64Input::Mime));
      EXPECT_TRUE(win::Base64Decode(damaged, out, Base64Input::Lenient));
      EXPECT_EQ(out, plain);
    }
  }
}

TEST(Codec, HexNumbersKeepTheCaseAndWidthAsked) {
  EXPECT_EQ(win::ToHexNumber(0), "0");
  EXPECT_EQ(win::ToHexNumber(0x1a2b), "1a2b");
  EXPECT_EQ(win::ToHexNumber(0x1a2b, true), "1A2B");
  // The width is a minimum: 0xA is filled up with zeros to four digits, while 0x12345 keeps its
  // five.
  EXPECT_EQ(win::ToHexNumber(0xA, true, 4), "000A");
  EXPECT_EQ(win::ToHexNumber(0x12345, true, 4), "12345");
  EXPECT_EQ(win::ToHexNumber(~0ull), "ffffffffffffffff");
}

TEST(Codec, HexRoundTripsInEitherCaseAndRefusesStrayDigits) {
  const std::vector<uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
  EXPECT_EQ(win::ToHex(bytes), "007fabff");
  EXPECT_EQ(win::ToHex(bytes, true), "007FABFF");
  std::vector<uint8_t> back;
  ASSERT_TRUE(win::FromHex("007FabfF", back));
  EXPECT_EQ(back, bytes);
  // An odd number of digits, letters beyond f, and a blank inside a text of even length are
  // refused.
  for (const char* bad : {"0", "0g", "zz", "00 1"}) EXPECT_FALSE(win::FromHex(bad, back)) << bad;
}

TEST(Codec, PercentSequencesAreTheirBytesAndAStrayPercentStays) {
  // A percent sign without two hex digits after it is kept, and reading goes on behind it, so
  // "%zz%41" becomes "%zzA". The zero byte needs a counted string, or the expected text would be
  // empty.
  const std::pair<const char*, std::string> cases[] = {
      {"logo%40x", "logo@x"}, {"%2e%2E", ".."}, {"%C3%A9", "\xC3\xA9"}, {"100%", "100%"}, {"%4", "%4"},
      {"%zz%41", "%zzA"},     {"%00", std::string(1, '\0')}, {"", ""},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(win::PercentDecode(text), bytes) << text;
}

TEST(Codec, LittleEndianFieldsAreTheSameOnEveryHost) {
  uint8_t b[8];
  // The lowest byte goes first, so b[0] is 1 and b[7] is 8. Reading 16 bits at the start gives 2 *
  // 256 + 1 = 0x0201, and 32 bits from b + 4 combine the bytes 5 to 8.
  win::Put64(b, 0x0807060504030201ull);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], i + 1);
  EXPECT_EQ(win::Get16(b), 0x0201);
  EXPECT_EQ(win::Get32(b + 4), 0x08070605u);
  win::Put16(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
}

TEST(Status, ErrnoKindsSeparateAFullDiskFromOtherFailures) {
  EXPECT_EQ(win::FailureOfErrno(ENOSPC), win::Failure::NoSpace);
  // A used-up quota counts as a full disk: in both cases there is no room left for the write.
  EXPECT_EQ(win::FailureOfErrno(EDQUOT), win::Failure::NoSpace);
  EXPECT_EQ(win::FailureOfErrno(EIO), win::Failure::Io);
  EXPECT_EQ(win::FailureOfErrno(ENOENT), win::Failure::NotFound);
  const win::Status status = win::ErrnoStatus(ENOSPC, "writing /x.pst");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.failure, win::Failure::NoSpace);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // wording after the colon is left open.
  EXPECT_EQ(status.text.rfind("writing /x.pst: ", 0), 0u);
}

}  // namespace
