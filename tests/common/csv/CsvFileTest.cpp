// How both consoles cut a line of a CSV file into fields: quotes, doubled quotes and separators,
// and a line of very many fields read whole.
#include "common/csv/CsvFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

TEST(CsvFields, QuotesPairsAndSeparators) {
  const struct {
    const char* line;
    bool tabs;
    Fields fields;
  } cases[] = {
      {"a,b,c", false, {"a", "b", "c"}},
      {",a,,b,", false, {"", "a", "", "b"}},  // a separator at the very end opens no field
      {"\"Doe, John\",john@example.com", false, {"Doe, John", "john@example.com"}},
      {"\"Say \"\"hi\"\"\",x", false, {"Say \"hi\"", "x"}},
      {"say \"\"hi\"\" once,x", false, {"say \"hi\" once", "x"}},
      {"lone\"quote,x", false, {"lonequote", "x"}},
      {"\"unclosed, all of it", false, {"unclosed, all of it"}},
      {"\"\",x", false, {"", "x"}},  // the opening quote, then a quote before ",": an empty field
      {"\"a\"\",b\",c", false, {"a\",b", "c"}},
      {"x<<@56Ridado~-++Ridado>>y,p", false, {"x\"y", "p"}},
      {"  padded , x \t", false, {"padded ", " x"}},
      {"\"Lee, Ann\"\tann@example.com", true, {"Lee, Ann", "ann@example.com"}},
      {"a\t\tb", true, {"a", "", "b"}},
      {"", false, {}},
      {" \t ", true, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCsvLine(c.line, c.tabs), c.fields) << c.line;

  // The single-field form leaves the rest of the line as it found it.
  std::string rest = "\"a,b\",\"\"\"c\"\"\",d";
  EXPECT_EQ(SplitCsvField(rest, false), "a,b");
  EXPECT_EQ(rest, "\"\"\"c\"\"\",d");
  EXPECT_EQ(SplitCsvField(rest, false), "\"c\"");
  EXPECT_EQ(rest, "d");
  EXPECT_EQ(SplitCsvField(rest, false), "d");
  EXPECT_EQ(rest, "");
}

// A line of hundreds of thousands of fields, as a file of up to 100 MiB may hold: every field
// comes back, in order, with its quotes read as on a short line.
TEST(CsvFields, ALineOfVeryManyFieldsIsReadWhole) {
  constexpr int kFields = 400000;
  std::string line;
  Fields expected;
  expected.reserve(kFields);
  for (int i = 0; i < kFields; ++i) {
    if (i > 0) line += ',';
    switch (i % 4) {
      case 0: break;  // empty
      case 1:
        line += "f" + std::to_string(i);
        expected.push_back("f" + std::to_string(i));
        continue;
      case 2:
        line += "\"q, " + std::to_string(i) + "\"";
        expected.push_back("q, " + std::to_string(i));
        continue;
      case 3:
        line += "p\"\"" + std::to_string(i);
        expected.push_back("p\"" + std::to_string(i));
        continue;
    }
    expected.emplace_back();
  }
  line += ",last";
  expected.push_back("last");
  EXPECT_EQ(SplitCsvLine(line, false), expected);
  EXPECT_EQ(SplitCsvLine(std::string(kFields, ','), false), Fields(kFields, ""));
}

}  // namespace
