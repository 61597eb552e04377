// The plain-value readers against GMime: for every value a plain reader takes, GMime must read
// the same (and report nothing), over hand-picked values and many made of risky pieces at random.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/mime/MimeInternal.h"
#include "platform/outlook/mime/MimePlainValues.h"

namespace {

using namespace mime::detail;

// Holds one GMime reading: the parser options and the sink their warnings go to. The options are
// made with the sink's address, so the object must stay where it was built. The sink is declared
// first and so outlives the options on destruction.
struct GMimeReading {
  WarningSink sink;
  std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options;
  GMimeReading() {
    EnsureGMime();
    options = ReaderOptions(&sink);
  }
};

// GMime gives null for a missing name or value where the plain readers give an empty string; both
// must come out as "" for the comparison to hold.
std::string Text(const char* s) { return s ? s : ""; }

// GMime's mailboxes; "<group>" for a group, which no plain value has.
std::vector<PlainMailbox> GMimeReadsMailboxes(const std::string& raw, GMimeReading& reading) {
  std::vector<PlainMailbox> out;
  InternetAddressList* list = internet_address_list_parse(reading.options.get(), raw.c_str());
  // A null list gives no mailboxes, so a plain reader that took such a value and returned one
  // fails the comparison.
  if (!list) return out;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back({"<group>", ""});
      continue;
    }
    out.push_back({Text(internet_address_get_name(address)),
                   Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
  }
  // The addresses belong to the list, so their names and texts are copied into strings before the
  // list is released.
  g_object_unref(list);
  return out;
}

// GMime's reading as one text: type, subtype, then each parameter.
std::string GMimeReadsContentType(const std::string& raw, GMimeReading& reading) {
  GMimeContentType* type = g_mime_content_type_parse(reading.options.get(), raw.c_str());
  if (!type) return "<none>";
  std::string out = Text(g_mime_content_type_get_media_type(type)) + "/" + Text(g_mime_content_type_get_media_subtype(type));
  GMimeParamList* list = g_mime_content_type_get_parameters(type);
  // The list is tested for null in the loop condition, so a type without parameters gives just
  // "type/subtype".
  for (int i = 0; list && i < g_mime_param_list_length(list); ++i) {
    GMimeParam* param = g_mime_param_list_get_parameter_at(list, i);
    out.append("|").append(Text(g_mime_param_get_name(param))).append("=").append(Text(g_mime_param_get_value(param)));
  }
  g_object_unref(type);
  return out;
}

// Must lay out its text exactly as GMimeReadsContentType does, for example
// "text/plain|charset=us-ascii". Parameters are listed in the order they were read, so a
// difference in order or in the case of a name shows as well.
std::string PlainContentTypeText(const PlainContentType& type) {
  std::string out = type.type + "/" + type.subtype;
  for (const auto& [name, value] : type.parameters) out.append("|").append(name).append("=").append(value);
  return out;
}

// Unfolds first and decodes second. Both calls return strings the caller owns, so each is released
// with g_free once the result has been copied.
std::string GMimeReadsText(const std::string& raw, GMimeReading& reading) {
  char* unfolded = g_mime_utils_header_unfold(raw.c_str());
  char* decoded = g_mime_utils_header_decode_text(reading.options.get(), unfolded);
  std::string out = Text(decoded);
  g_free(decoded);
  g_free(unfolded);
  return out;
}

std::string Show(const std::vector<PlainMailbox>& mailboxes) {
  std::string out;
  for (const PlainMailbox& m : mailboxes) out.append("[").append(m.name).append("|").append(m.address).append("]");
  return out;
}

// Checks one value with each reader; returns which readers took it.
struct Taken {
  // True where the reader accepted the value; more than one can be true, since " a@b, c@d ,e@f" is
  // both an address list and plain text.
  bool addresses = false, type = false, text = false;
};
// Gives the same raw value to the three plain readers in turn and asks GMime only about those that
// took it. Refusing is no failure here; callers that expect a certain answer compare the returned
// flags. Each block has its own GMimeReading, so warnings from one kind of value aren't counted
// against another.
Taken CheckAgainstGMime(const std::string& raw) {
  Taken taken;
  {
    GMimeReading reading;
    std::vector<PlainMailbox> plain;
    taken.addresses = ReadPlainAddressList(raw, plain);
    if (taken.addresses) {
      EXPECT_EQ(Show(plain), Show(GMimeReadsMailboxes(raw, reading))) << "addresses of \"" << raw << "\"";
      // Has to come after the comparison above, because it is that call to GMime which fills the
      // sink.
      EXPECT_TRUE(reading.sink.warnings.empty()) << "GMime reports on addresses \"" << raw << "\"";
    } else {
      // A refused list must leave nothing behind, even when its first mailboxes were good before a
      // later one was turned down.
      EXPECT_TRUE(plain.empty()) << "\"" << raw << "\"";
    }
  }
  {
    GMimeReading reading;
    PlainContentType plain;
    taken.type = ReadPlainContentType(raw, plain);
    if (taken.type) {
      EXPECT_EQ(PlainContentTypeText(plain), GMimeReadsContentType(raw, reading)) << "content type \"" << raw << "\"";
      EXPECT_TRUE(reading.sink.warnings.empty()) << "GMime reports on content type \"" << raw << "\"";
    }
  }
  {
    GMimeReading reading;
    std::string plain;
    taken.text = ReadPlainText(raw, plain);
    if (taken.text) {
      EXPECT_EQ(plain, GMimeReadsText(raw, reading)) << "text \"" << raw << "\"";
      EXPECT_TRUE(reading.sink.warnings.empty()) << "GMime reports on text \"" << raw << "\"";
    }
  }
  return taken;
}

TEST(PlainValues, TheFormsMailUsesAreTakenAndReadAsGMimeReadsThem) {
  struct Case {
    const char* raw;
    bool addresses, type, text;
  };
  // The flags are the readers expected to take the value. The rows that are folded over two lines
  // or hold an encoded word have text false, though the address or content type reader takes them.
  const Case cases[] = {
      {" grace.hopkins@kestrel.test\r\n", true, false, true},
      {" Grace Hopkins <grace.hopkins@kestrel.test>\r\n", true, false, true},
      {" Bulk Mailbox <bulk@qv.test>, \"Liam \\\"Lee\\\" Walsh\" <liam.walsh@harbor.test>\r\n", true, false, true},
      {" \"Walsh, Liam\" <liam@harbor.test>,\r\n\t<x@y.test>\n", true, false, false},
      {" J. R. Smith <j.r.smith@x.test>\r\n", true, false, true},
      {" =?utf-8?q?Gr=C3=A4ce?= <g@x.test>\r\n", true, false, false},
      {" =?UTF-8?Q?=D0=9E=D0=BB=D1=8C=D0=B3=D0=B0_=D0=9F=D0=B5=D1=82=D1=80=D0=BE?=\r\n =?UTF-8?Q?=D0=B2=D0=B0?= "
       "<olga.petrova@harbor.test>\r\n",
       true, false, false},
      {" Bulk Mailbox <bulk@qv.test>,\r\n =?UTF-8?B?5bGx55SwIOWkqumDjg==?= <yamada@harbor.test>\r\n", true, false, false},
      {" Dr. =?utf-8?q?M=C3=BCller?= Jr <m@x.test>\r\n", true, false, false},
      {" a@b, c@d ,e@f\r\n", true, false, true},
      {" text/plain; charset=us-ascii\r\n", false, true, true},
      {" multipart/mixed;\r\n\tboundary=\"=_qv_cafa9ae96afa307d\"\r\n", false, true, false},
      {" Text/HTML; Charset=\"UTF-8\"; format=flowed\n", false, true, true},
      {" application/octet-stream; name=\"report 2024.pdf\"\r\n", false, true, true},
      {" Re: hiring plan 100\r\n", false, false, true},
      {" \t Notes on the server migration 10126  \r\n", false, false, true},
  };
  for (const Case& c : cases) {
    const Taken taken = CheckAgainstGMime(c.raw);
    // Compared for equality, so a reader that takes more than the table says fails just like one
    // that takes less.
    EXPECT_EQ(taken.addresses, c.addresses) << "addresses of \"" << c.raw << "\"";
    EXPECT_EQ(taken.type, c.type) << "content type \"" << c.raw << "\"";
    EXPECT_EQ(taken.text, c.text) << "text \"" << c.raw << "\"";
  }
}

TEST(PlainValues, FormsLeftToGMimeAreNotTaken) {
  // In the 8-bit case the literal is split after \xA4, because a hex escape would otherwise
  // swallow the following "ce" as further digits.
  const char* addresses[] = {
      " =?iso-8859-1?q?Gr=E4ce?= <g@x.test>\r\n",  // an encoded word in a charset other than UTF-8
      " \"=?utf-8?q?Gr=C3=A4ce?=\" <g@x.test>\r\n",  // an encoded word in quotes
      " a=?utf-8?q?b?= <g@x.test>\r\n",             // an encoded word inside a word
      " =?utf-8?q?a=01b?= <g@x.test>\r\n",          // a control in an encoded word
      " =?utf-8?q?a=C3?= <g@x.test>\r\n",           // no UTF-8 in an encoded word
      " =?utf-8?b?w6Q?= <g@x.test>\r\n",            // base64 without its padding
      " =?utf-8?q?a?=@x.test\r\n",                  // an encoded word as an address
      " Gr\xC3\xA4" "ce <g@x.test>\r\n",            // 8-bit
      " Team: a@b, c@d;\r\n",                       // a group
      " a@b (Alice)\r\n",                           // a comment
      " a@b,\r\n",                                  // an empty mailbox
      " \"a\" b <c@d>\r\n",                         // a quoted word among plain ones
      " \"x y\"@z.test\r\n",                        // a quoted local part
      " <a@[10.0.0.1]>\r\n",                        // a domain literal
      " a@xn--bcher-kva.test\r\n",                 // an internationalised domain (GMime decodes it)
      " \r\n",                                      // nothing
  };
  const char* types[] = {
      " text/plain; name*=utf-8''a%20b\r\n",    // RFC 2231
      " text/plain; charset=a; Charset=b\r\n",  // a parameter twice
      " text/plain; name=\"a\\\"b\"\r\n",       // an escape in a parameter
      " text/plain; name=\"=?utf-8?q?a?=\"\r\n",  // an encoded word
      " text\r\n",                              // no subtype
      " text/plain (comment)\r\n",              // a comment
  };
  // A folded line, an encoded word and raw 8-bit bytes, in that order.
  const char* texts[] = {" Subject\r\n continued\r\n", " =?utf-8?b?w6Q=?=\r\n", " caf\xC3\xA9\r\n"};
  for (const char* raw : addresses) {
    std::vector<PlainMailbox> mailboxes;
    EXPECT_FALSE(ReadPlainAddressList(raw, mailboxes)) << raw;
    EXPECT_TRUE(mailboxes.empty()) << raw;
  }
  for (const char* raw : types) {
    PlainContentType type;
    EXPECT_FALSE(ReadPlainContentType(raw, type)) << raw;
  }
  for (const char* raw : texts) {
    std::string text;
    EXPECT_FALSE(ReadPlainText(raw, text)) << raw;
  }
}

// Values made at random (seeded) of the forms the readers take and of pieces that change how a
// value reads, put anywhere: whatever a plain reader takes, GMime reads alike.
TEST(PlainValues, RandomValuesOfRiskyPiecesReadAsGMimeReadsThem) {
  // The fixed seed gives the same number sequence on each run. The values built from it can still
  // differ between toolchains, as the distributions and the evaluation order of operands are left
  // to the implementation.
  std::mt19937 random(20261225);
  // Picks one element with equal odds. The list must not be empty: size() - 1 would wrap round to
  // a huge index.
  const auto one = [&](const std::vector<std::string>& of) {
    return of[std::uniform_int_distribution<std::size_t>(0, of.size() - 1)(random)];
  };
  // Draws 0 to 99, so chance(40) is true for the 40 values 0 to 39.
  const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
  const std::vector<std::string> atoms = {"a", "Bo", "z9", "x-y", "o'neil", "!#$", "_", "Q", "1", "{|}~", "=", "?", "*"};
  const std::vector<std::string> blanks = {" ", "  ", "\t", "\r\n ", "\r\n\t", ""};
  // Pieces for the inside of a quoted string. A backslash comes only with the character it escapes
  // and no bare quote is listed, so the string stays closed until mutate breaks it.
  const std::vector<std::string> quoted = {"a", " ", "\\\"", "\\\\", ",", "(", ")", ":", ";", "@", "<", ">", ".", "\\a", "Bo", "'", "\t"};
  // Pieces for mutate, among them a bare quote, a lone backslash, line ends with and without a
  // following blank, a control character and 8-bit bytes.
  const std::vector<std::string> risky = {"\"", "\\", "(", ")", ",", ";", ":", "<", ">", "@", ".", "..", "[", "]",
                                          "=?", "?=", "\r\n ", "\r\n", "\n", " ", "\t", "*", "/", "=", "'", "\x01", "\xC3\xA9"};
  const auto dotAtom = [&] {
    std::string s = one(atoms);
    while (chance(40)) s.append(".").append(one(atoms));
    return s;
  };
  const auto address = [&] { return dotAtom() + "@" + dotAtom(); };
  // Encoded words in UTF-8 and in other charsets, well and badly made.
  const std::vector<std::string> charsets = {"utf-8", "UTF-8", "Utf-8", "iso-8859-1", "utf-8*en", "us-ascii", "utf8"};
  // Includes a lone "=", a bad hex pair and "=C3", the first half of a two-byte UTF-8 character.
  const std::vector<std::string> qTexts = {"a", "Gr=C3=A4ce", "=c3=a4", "_", "a_b", "=20", "=3F", "=3D", "=5F", "=22",
                                           "=5C", "=2C", "=3C", "=01", "=7F", "=C3", "=E2=80=93", "=F0=9F=98=80",
                                           "=", "=G1", "(", ")", "\"", ".", "a.b", "", "=C3=A4=C3"};
  // Includes missing padding, data after padding, padding alone and nothing at all.
  const std::vector<std::string> bTexts = {"w6Q=", "w6Q", "YQ==", "YWJj", "5bGx55SwIOWkqumDjg==", "ASM=", "w6", "YQ=a",
                                           "====", "", "Zm9vYmFy", "4oCT"};
  // Joins one to three pieces, so base64 padding can land in the middle: "YQ==" followed by "YWJj"
  // gives "YQ==YWJj". About one Q word in four carries the unknown encoding X.
  const auto encodedWord = [&] {
    const bool q = chance(60);
    std::string text;
    for (int n = std::uniform_int_distribution<int>(1, 3)(random); n > 0; --n) text += one(q ? qTexts : bTexts);
    const std::string charset = chance(80) ? one({"utf-8", "UTF-8", "Utf-8"}) : one(charsets);
    const std::string encoding = q ? one({"Q", "q", "Q", "X"}) : one({"B", "b"});
    return "=?" + charset + "?" + encoding + "?" + text + "?=";
  };
  // Five equally likely draws: a bare address, a name of atoms, a quoted name, an encoded name,
  // and for 3, which has no case of its own, an address in angle brackets.
  const auto mailbox = [&]() -> std::string {
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
      case 0: return address();
      case 1: {
        std::string name = one(atoms);
        while (chance(50)) name += one(blanks) + (chance(20) ? "J." : one(atoms));
        return name + one(blanks) + "<" + address() + ">";
      }
      case 4: {
        // In about a fifth of the joins no blank is put in, so an encoded word can touch its
        // neighbour.
        std::string name = chance(70) ? encodedWord() : one(atoms);
        while (chance(50)) name += (chance(20) ? "" : one(blanks)) + (chance(60) ? encodedWord() : one(atoms));
        return name + one(blanks) + "<" + address() + ">";
      }
      case 2: {
        std::string name;
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n) name += one(quoted);
        std::string quotedName = "\"";
        quotedName.append(name).append("\"").append(one(blanks)).append("<").append(address()).append(">");
        return quotedName;
      }
      default: return std::string("<").append(address()).append(">");
    }
  };
  const auto addressList = [&] {
    std::string s = mailbox();
    while (chance(40)) s += one(blanks) + "," + one(blanks) + mailbox();
    return s;
  };
  const std::vector<std::string> tokens = {"text", "plain", "multipart", "mixed", "x-y", "a.b", "UTF-8", "Q", "1", "#$%", "*", "~"};
  const auto contentType = [&] {
    std::string s = one(tokens) + "/" + one(tokens);
    // Parameter names come from the short token list, so the same name can turn up twice in one
    // value.
    while (chance(60)) {
      s += one(blanks) + ";" + one(blanks) + one(tokens) + "=";
      if (chance(50)) {
        s += "\"";
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n) s += one(quoted);
        s += "\"";
      } else {
        s += one(tokens);
      }
    }
    if (chance(10)) s += ";";
    return s;
  };
  const auto text = [&] {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(1, 8)(random); n > 0; --n) s += one(atoms) + one(blanks) + one(quoted);
    return s;
  };
  // Leaves about 70 percent of the values as they are. The position may equal s.size(), which
  // appends the piece.
  const auto mutate = [&](std::string s) {
    while (chance(30)) s.insert(std::uniform_int_distribution<std::size_t>(0, s.size())(random), one(risky));
    return s;
  };
  int addresses = 0, encoded = 0, types = 0, texts = 0;
  // Stops after the first round that fails, so the output isn't flooded with thousands of similar
  // failures.
  for (int i = 0; i < 6000 && !::testing::Test::HasFailure(); ++i) {
    const std::string list = one(blanks) + mutate(addressList()) + one(blanks) + "\r\n";
    const bool taken = CheckAgainstGMime(list).addresses;
    addresses += taken;
    // Counts the characters "=?" anywhere in a taken list, which atoms or a risky piece can also
    // produce.
    encoded += taken && list.find("=?") != std::string::npos;
    types += CheckAgainstGMime(one(blanks) + mutate(contentType()) + one(blanks) + "\r\n").type;
    texts += CheckAgainstGMime(one(blanks) + mutate(text()) + "\r\n").text;
  }
  std::printf("taken: %d address lists (%d with encoded words), %d content types, %d texts of 6000 each\n", addresses,
              encoded, types, texts);
  // Many values are of a form the readers take, so the comparison is not idle.
  EXPECT_GT(addresses, 500);
  // Kept apart from the count above, since plain lists alone could reach 500 without one encoded
  // word being compared.
  EXPECT_GT(encoded, 50);
  EXPECT_GT(types, 500);
  EXPECT_GT(texts, 500);
}

// GMime's instant for a Date value; false when it reads none.
bool GMimeReadsDate(const std::string& raw, int64_t& seconds) {
  EnsureGMime();
  GDateTime* date = g_mime_utils_header_decode_date(raw.c_str());
  // Must return before the calls below, which need a real GDateTime.
  if (!date) return false;
  seconds = g_date_time_to_unix(date);
  g_date_time_unref(date);
  return true;
}

TEST(PlainDates, TheUsualFormsAreTakenAndReadAsGMimeReadsThem) {
  // Covers leap day, a time without seconds and zones up to +2359. "Wed, 1 Jan 1969 00:00 +0100"
  // is 23:00 UTC on the last day of 1968, so its instant is negative: -31539600.
  for (const char* raw : {" Tue, 15 Dec 2026 10:11:12 +0100\r\n", "15 Dec 2026 10:11:12 +0100", "1 Jan 1970 00:00 +0000",
                          "Sun, 29 Feb 2004 23:59:59 -1130", "Mon, 31 Dec 1999 23:59:59 +2359", "Wed, 1 Jan 1969 00:00 +0100",
                          " Wed, 07 Jan 9998 12:00:00 +0000 "}) {
    int64_t plain = 0, gmime = 0;
    ASSERT_TRUE(ReadPlainDate(raw, plain)) << raw;
    ASSERT_TRUE(GMimeReadsDate(raw, gmime)) << raw;
    EXPECT_EQ(plain, gmime) << raw;
  }
}

TEST(PlainDates, OtherFormsAreLeftToGMime) {
  // Each differs from a usual form in one point: 2100 is no leap year, +0160 has 60 zone minutes.
  // "31 Dec 1968 23:00 -0100" is refused although its instant is the start of 1969 in UTC, so here
  // the year as written counts.
  for (const char* raw : {"", "Tue, 15 Dec 26 10:11:12 +0100", "Tue, 15 Dec 2026 10:11:12 GMT", "15 Dec 2026 10:11:12",
                          "Tue, 15 Dec 2026 10:11:12 +0100 (CET)", "Tue,  15 Dec 2026 10:11:12 +0100", "15 dec 2026 10:11 +0100",
                          "31 Apr 2026 10:11 +0100", "29 Feb 2100 10:11 +0100", "15 Dec 2026 24:00 +0100", "15 Dec 2026 10:60 +0100",
                          "15 Dec 2026 10:11:60 +0100", "15 Dec 2026 10:11 +0160", "15 Dec 2026 10:11 +2400", "31 Dec 1968 23:00 -0100",
                          "Tue, 15 Dec 2026\r\n 10:11:12 +0100", "Tue 15 Dec 2026 10:11:12 +0100", "15 Dec 2026 10:11:12 +01000"}) {
    int64_t plain = 0;
    EXPECT_FALSE(ReadPlainDate(raw, plain)) << raw;
  }
}

// Dates made of fields in and out of range, with and without the parts a date may leave out.
TEST(PlainDates, RandomDatesReadAsGMimeReadsThem) {
  static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::mt19937 random(5);
  // Both ends are included: pick(0, 6) takes the remainder by 7.
  const auto pick = [&](int from, int to) { return from + static_cast<int>(random() % static_cast<unsigned>(to - from + 1)); };
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    char text[96];
    // Printed as four digits, so 1260 becomes a zone with 60 minutes and 2500 one with 25 hours.
    const int zone = pick(0, 2500);
    // The day name and its comma are drawn separately, so either can stand without the other. When
    // the second colon is dropped the seconds digits remain, giving a time like "10:1112". The
    // longest result, such as "Mon, 32 Jan 9998 24:60:60 +2500", is 31 characters and fits the
    // buffer.
    std::snprintf(text, sizeof text, "%s%s%d %s %d %02d:%02d%s%02d %c%04d", random() % 4 == 0 ? "" : kDays[pick(0, 6)],
                  random() % 4 == 0 ? "" : ", ", pick(0, 32), kMonths[pick(0, 11)],
                  random() % 3 == 0 ? pick(1000, 9998) : pick(1899, 2101), pick(0, 24), pick(0, 60), random() % 5 == 0 ? "" : ":",
                  pick(0, 60), random() % 2 == 0 ? '+' : '-', zone);
    int64_t plain = 0, gmime = 0;
    if (!ReadPlainDate(text, plain)) continue;
    ++taken;
    ASSERT_TRUE(GMimeReadsDate(text, gmime)) << text;
    ASSERT_EQ(plain, gmime) << text;
  }
  // The two bounds demand that out of 20000 dates more than 2000 are taken and more than 2000
  // refused.
  EXPECT_GT(taken, 2000);
  EXPECT_LT(taken, 18000);
}

}  // namespace
