// The restore console's CSV mailbox lists, as the map-mailboxes dialog uses them (fields 0 and 1:
// "Mailbox Name" and "E-Mail Address"): what a written file reads back as, what files in each
// encoding read as, how failures are reported, and how a list is saved.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/mapping/CsvMailboxList.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;
using Row = std::vector<std::string>;  // "Mailbox Name", "E-Mail Address"

class RecordingHost : public ICsvFileHost {
 public:
  void ShowCsvMessage(const std::string& text) override { messages.push_back(text); }
  bool ChooseCsvFile(bool save, std::string& path) override {
    choosers.push_back(save ? "save" : "open");
    if (chosenPath.empty()) return false;
    path = chosenPath;
    return true;
  }
  bool ConfirmCsvReplace(const std::string& path) override {
    replaceQuestions.push_back(path);
    return replace;
  }
  std::vector<std::string> messages;
  std::vector<std::string> choosers;
  std::vector<std::string> replaceQuestions;
  std::string chosenPath;
  bool replace = true;
};

// The map-mailboxes dialog's grid: the two columns the reader fills.
void SetUpGrid(ui::GridModel& grid) {
  grid.InsertColumn({"Mailbox Name", 200});
  grid.InsertColumn({"E-Mail Address", 220});
}

std::vector<Row> Rows(const ui::GridModel& grid) {
  std::vector<Row> rows;
  for (ui::RowId row : grid.GetRows()) rows.push_back({grid.GetText(row, 0), grid.GetText(row, 1)});
  return rows;
}

void AddRows(ui::GridModel& grid, const std::vector<Row>& rows) {
  for (const Row& r : rows) grid.AddRow({ui::Cell(r[0]), ui::Cell(r[1])});
}

ST_CSV_MAILBOX_FILE DialogReader() {
  ST_CSV_MAILBOX_FILE reader;
  InitCsvReader(reader);
  AddCsvColumn(reader, 0);
  AddCsvColumn(reader, 1);
  return reader;
}

// "Add from CSV" into a new grid: the rows it holds afterwards, and the messages shown.
struct ReadBack {
  std::vector<Row> rows;
  std::vector<std::string> messages;
};
ReadBack ReadIntoNewGrid(const std::string& path) {
  ui::GridModel grid;
  SetUpGrid(grid);
  ST_CSV_MAILBOX_FILE reader = DialogReader();
  RecordingHost host;
  host.chosenPath = path;
  BrowseAndReadCsvFile(reader, host, &grid);
  FreeCsvReader(reader);
  return {Rows(grid), host.messages};
}

// "Export list to CSV" of these rows under the chosen name.
std::vector<std::string> SaveRows(const std::vector<Row>& rows, const std::string& chosen) {
  ui::GridModel grid;
  SetUpGrid(grid);
  AddRows(grid, rows);
  ST_CSV_MAILBOX_FILE reader = DialogReader();
  RecordingHost host;
  host.chosenPath = chosen;
  BrowseAndWriteCsvFile(reader, host, &grid);
  return host.messages;
}

std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// The rows as a spreadsheet program saves them as Unicode text: UTF-16 with its mark, TAB between
// the fields, values quoted as the writer quotes them.
std::string Utf16TabFile(const std::vector<Row>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += QuoteCsvValue(rows[i][0]) + "\t" + QuoteCsvValue(rows[i][1]);
  }
  return Utf16File(win::Utf8ToUtf16(text));
}

std::string Text(const std::string& path) { return testing_support::ReadTextFile(path); }

// The one message that ends an import: the done text, how many rows were taken, and then, line by
// line, what was left out.
std::vector<std::string> Done(std::size_t taken, const std::string& leftOut = "") {
  const std::string count = taken == 0   ? "No mailbox was imported."
                            : taken == 1 ? "1 mailbox was imported."
                                         : std::to_string(taken) + " mailboxes were imported.";
  return {std::string(kCsvImportDoneText) + "\n" + count + (leftOut.empty() ? "" : "\n" + leftOut)};
}

// ---- written, then read ----

struct RoundTripCase {
  const char* name;
  std::vector<Row> rows;
  std::vector<Row> utf16Rows;  // what the UTF-16 TAB file of the rows reads as, when it differs
};

class CsvRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CsvRoundTrip, WrittenFileAndSpreadsheetUnicodeTextReadBackAsTheRows) {
  const RoundTripCase& c = GetParam();
  testing_support::TempDir dir;
  ASSERT_EQ(SaveRows(c.rows, dir / "list"), std::vector<std::string>{kCsvExportDoneText});
  const ReadBack written = ReadIntoNewGrid(dir / "list.csv");
  EXPECT_EQ(written.rows, c.rows);
  EXPECT_EQ(written.messages, Done(c.rows.size()));

  testing_support::WriteFileText(dir / "unicode.csv", Utf16TabFile(c.rows));
  const ReadBack unicode = ReadIntoNewGrid(dir / "unicode.csv");
  EXPECT_EQ(unicode.rows, c.utf16Rows.empty() ? c.rows : c.utf16Rows);
  EXPECT_EQ(unicode.messages, Done(c.utf16Rows.empty() ? c.rows.size() : c.utf16Rows.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CsvRoundTrip,
    ::testing::Values(
        RoundTripCase{"CommasAndQuotes",
                      {{"Doe, John", "john@example.com"},
                       {"Say \"hi\"", "say@example.com"},
                       {"\"quoted\" first", "q@example.com"},
                       {"ends with \"", "e@example.com"},
                       {"a\",b", "tricky@example.com"},
                       {"inner  blanks ", "blank@example.com"}},
                      {}},
        RoundTripCase{"LoneQuote",
                      {{"\"", "lone@example.com"}},
                      // Written as four quotes; without quoting, TAB files read them as two pairs.
                      {{"\"\"", "lone@example.com"}}},
        RoundTripCase{"EmptyNamesAndAddresses",
                      {{"", "anon@example.com"}, {"no address", ""}, {"", ""}, {"last", "last@example.com"}},
                      // TAB files: the line's white space goes first, so a line that begins with
                      // an empty field moves its fields one column to the left, and a line of
                      // nothing but a TAB is no row at all.
                      {{"anon@example.com", ""}, {"no address", ""}, {"last", "last@example.com"}}},
        RoundTripCase{"TextBeyondAscii",
                      {{"M\xC3\xBCller, J\xC3\xBCrgen", "mueller@example.com"},
                       {"\xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80", "yamada@example.com"}},
                      {}},
        RoundTripCase{"OneRow", {{"only", "only@example.com"}}, {}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// A line cut by the 1 MiB piece boundary reads as it would anywhere else, wherever the boundary
// falls in it: inside a field, between CR and LF, inside a character of two, three or four bytes
// (a surrogate pair in UTF-16), right before or after the line end.
TEST(CsvPieceBoundary, ALineAcrossTheBoundaryReadsAsAnywhereElse) {
  testing_support::TempDir dir;
  struct Encoding {
    const char* name;
    std::size_t markBytes;
    std::size_t unit;
    std::string second;  // the name of the line that straddles the boundary
  };
  const std::vector<Encoding> encodings = {
      {"ANSI", 0, 1, "M\xC3\xBCller, J\xC3\xBCrgen"},
      {"UTF-8", 3, 1, "M\xC3\xBCller, J\xC3\xBCrgen \xE5\xB1\xB1 \xF0\x9F\x98\x80"},
      {"UTF-16", 2, 2, "M\xC3\xBCller, J\xC3\xBCrgen \xE5\xB1\xB1 \xF0\x9F\x98\x80"},
  };
  for (const Encoding& e : encodings) {
    const Row second = {e.second, "mueller@example.com"};
    const Row third = {"third", "third@example.com"};
    const std::string sep = e.unit == 2 ? "\t" : ",";
    const std::string secondLine = QuoteCsvValue(second[0]) + sep + second[1] + "\r\n";
    auto encode = [&](const std::string& text) {
      if (e.unit == 2) return Utf16File(win::Utf8ToUtf16(text)).substr(2);
      if (e.markBytes == 0) return win::Utf8ToWindows1252(text);
      return text;
    };
    // d: how many bytes of the second line (its line end included) lie before the boundary: at its
    // start, after its first character, inside each character of more than one unit, on either
    // side of the separator, between CR and LF, after LF.
    std::vector<std::size_t> cuts = {0, e.unit};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < secondLine.size();) {
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>(secondLine[i]);
      if (lead >= 0xF0) length = 4; else if (lead >= 0xE0) length = 3; else if (lead >= 0xC0) length = 2;
      const std::string character = secondLine.substr(i, length);
      const std::size_t bytes = encode(character).size();
      for (std::size_t inside = e.unit; inside < bytes; inside += e.unit) cuts.push_back(offset + inside);
      if (character == sep) {
        cuts.push_back(offset);
        cuts.push_back(offset + bytes);
      }
      offset += bytes;
      i += length;
    }
    cuts.push_back(offset - e.unit);
    cuts.push_back(offset);
    for (std::size_t d : cuts) {
      const std::size_t firstBytes = kCsvPieceBytes - d;  // the first line with its CR LF
      const std::string tail = encode(sep + "pad@example.com\r\n");
      const std::size_t padBytes = firstBytes - tail.size();
      const Row first = {std::string(padBytes / e.unit, 'p'), "pad@example.com"};
      std::string bytes = e.unit == 2 ? "\xFF\xFE" : e.markBytes == 3 ? "\xEF\xBB\xBF" : "";
      std::string pad(padBytes, 'p');
      if (e.unit == 2)
        for (std::size_t i = 1; i < padBytes; i += 2) pad[i] = '\0';
      bytes += pad;
      bytes += tail + encode(secondLine + third[0] + sep + third[1]);
      const std::string path = dir / "boundary.csv";
      testing_support::WriteFileText(path, bytes);
      const ReadBack back = ReadIntoNewGrid(path);
      EXPECT_EQ(back.rows, (std::vector<Row>{first, second, third})) << e.name << ", " << d << " bytes before";
      EXPECT_EQ(back.messages, Done(3)) << e.name << ", " << d;
    }
  }
}

// ---- files as users bring them ----

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<Row> rows;
  std::vector<std::string> messages;
};

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, GivesTheseRowsAndMessages) {
  const ReadCase& c = GetParam();
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "in.csv", c.bytes);
  const ReadBack back = ReadIntoNewGrid(dir / "in.csv");
  EXPECT_EQ(back.rows, c.rows);
  EXPECT_EQ(back.messages, c.messages);
}


const char kEndsAtLine2[] = "The list ends at the empty line 2: the lines after it were not imported.";

INSTANTIATE_TEST_SUITE_P(
    Files, CsvRead,
    ::testing::Values(
        ReadCase{"Utf16TabQuotesDelimitNothing",
                 Utf16File(u"\"Lee, Ann\"\tann@example.com\r\nsay \"\"hi\"\" once\tsay\"@example.com"),
                 {{"Lee, Ann", "ann@example.com"}, {"say \"hi\" once", "say@example.com"}},
                 Done(2)},
        ReadCase{"FieldsBeyondTheMapAreDropped",
                 "a,,b\r\nc,c@example.com,Yes,more\r\n",
                 {{"a", ""}, {"c", "c@example.com"}},
                 Done(2)},
        ReadCase{"WhiteSpaceAtTheLineEndsGoesBlankLinesAreNoRows",
                 "  \tname one , one@example.com \x0B\f\r\n   \r\n\ttwo,two@example.com",
                 {{"name one ", " one@example.com"}, {"two", "two@example.com"}},
                 Done(2)},
        // The list ends at its first empty line; the text after it is said to be left out.
        ReadCase{"EmptyLineEndsTheListUtf8", "\xEF\xBB\xBF" "a,a@example.com\r\n\r\nb,b@example.com", {{"a", "a@example.com"}},
                 Done(1, kEndsAtLine2)},
        ReadCase{"EmptyLineEndsTheListAnsi", "a,a@example.com\n\nb,b@example.com", {{"a", "a@example.com"}},
                 Done(1, kEndsAtLine2)},
        ReadCase{"EmptyLineEndsTheListUtf16", Utf16File(u"a\ta@example.com\r\r\nb\tb@example.com"),
                 {{"a", "a@example.com"}},
                 Done(1, kEndsAtLine2)},
        ReadCase{"EmptyLinesAtTheEndAreNoEarlyEnd", "a,a@example.com\r\n\r\n \t\r\n\r\n", {{"a", "a@example.com"}},
                 Done(1)},
        ReadCase{"EveryKindOfLineEndInOneFile",
                 // An LF before a later CR LF still ends its own line: no line holds a line break.
                 "a,a@example.com\nb,b@example.com\r\nc,c@example.com\rd,d@example.com",
                 {{"a", "a@example.com"}, {"b", "b@example.com"}, {"c", "c@example.com"}, {"d", "d@example.com"}},
                 Done(4)},
        // Without a signature, what is valid UTF-8 is UTF-8; any other line is Windows-1252.
        ReadCase{"WithoutAMarkUtf8IsReadAsUtf8", "Ren\xC3\xA9,rene@example.com\r\nJos\xE9,jose@example.com\r\n"
                 "M\xC3\xBCller \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80,mueller@example.com",
                 {{"Ren\xC3\xA9", "rene@example.com"}, {"Jos\xC3\xA9", "jose@example.com"},
                  {"M\xC3\xBCller \xE5\xB1\xB1\xE7\x94\xB0 \xF0\x9F\x98\x80", "mueller@example.com"}},
                 Done(3)},
        ReadCase{"ThePlaceholderReadsAsOneQuote", "x<<@56Ridado~-++Ridado>>y,p@example.com",
                 {{"x\"y", "p@example.com"}},
                 Done(1)},
        ReadCase{"TwoByteFileIsAnsi", "ab", {{"ab", ""}}, Done(1)},
        ReadCase{"OneByteFileIsPassedOverSilently", "a", {}, {}},
        ReadCase{"EmptyFileIsPassedOverSilently", "", {}, {}},
        // Lines that are not text of their encoding are left out and named by their numbers.
        ReadCase{"BadUtf8LinesAreNamed",
                 "\xEF\xBB\xBF" "one,1@example.com\r\nt\xC3wo,2@example.com\r\nthree,3@example.com\r\n"
                 "\xE0\x80\xAF" "four,4@example.com\nfive,5@example.com",
                 {{"one", "1@example.com"}, {"three", "3@example.com"}, {"five", "5@example.com"}},
                 Done(3, "2 lines are not valid UTF-8 text and were not imported: 2 and 4.")},
        ReadCase{"HalfAMarkIsUtf8FromTheFirstByte", "\xEF\xBBone,1@example.com\r\ntwo,2@example.com",
                 {{"two", "2@example.com"}},
                 Done(1, "Line 1 is not valid UTF-8 text and was not imported.")},
        ReadCase{"LoneSurrogateAndCutCharacterInUtf16",
                 Utf16File(u"one\t1@example.com\r\nt\xD800wo\t2@example.com\r\nthree\t3@example.com\r\nfour") + "x",
                 {{"one", "1@example.com"}, {"three", "3@example.com"}},
                 Done(2, "2 lines are not valid UTF-16 text and were not imported: 2 and 4.")},
        ReadCase{"ManyBadLinesNameTheFirstTen",
                 [] {
                   std::string bytes = "\xEF\xBB\xBF";
                   for (int i = 1; i <= 13; ++i) bytes += "bad\xFF,x@example.com\n";
                   return bytes + "good,good@example.com";
                 }(),
                 {{"good", "good@example.com"}},
                 Done(1, "13 lines are not valid UTF-8 text and were not imported: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 3 more.")}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A file of `size` bytes that begins with `first` and holds zeros after it (a hole: nothing is
// written there).
void WriteSparse(const std::string& path, uint64_t size, const std::string& first) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  ::close(fd);
}

TEST(CsvReadLimits, HundredMebibytesAreReadOneByteMoreIsRefused) {
  testing_support::TempDir dir;
  // The empty line ends the list before the hole.
  const std::string start = "first,first@example.com\r\n\r\n";
  WriteSparse(dir / "limit.csv", kCsvMaxFileBytes, start);
  const ReadBack limit = ReadIntoNewGrid(dir / "limit.csv");
  EXPECT_EQ(limit.rows, (std::vector<Row>{{"first", "first@example.com"}}));
  EXPECT_EQ(limit.messages, Done(1));

  WriteSparse(dir / "over.csv", kCsvMaxFileBytes + 1, start);
  const ReadBack over = ReadIntoNewGrid(dir / "over.csv");
  EXPECT_TRUE(over.rows.empty());
  EXPECT_EQ(over.messages, std::vector<std::string>{kCsvTooLargeText});
}

TEST(CsvReadLimits, FilesThatCannotBeReadAreReportedWithTheSystemsText) {
  testing_support::TempDir dir;
  const ReadBack missing = ReadIntoNewGrid(dir / "missing.csv");
  EXPECT_TRUE(missing.rows.empty());
  EXPECT_EQ(missing.messages, std::vector<std::string>{win::ErrnoText(ENOENT)});

  ASSERT_TRUE(win::CreateDirectory(dir / "folder.csv"));
  EXPECT_EQ(ReadIntoNewGrid(dir / "folder.csv").messages, std::vector<std::string>{win::ErrnoText(EISDIR)});

  // A FIFO would hold the console until someone writes to it: it is refused, not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  EXPECT_EQ(ReadIntoNewGrid(dir / "fifo.csv").messages, std::vector<std::string>{win::ErrnoText(EINVAL)});
}

TEST(CsvReadLimits, NothingWithoutGridMapOrChosenFile) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "in.csv", "a,a@example.com");
  ui::GridModel grid;
  SetUpGrid(grid);
  RecordingHost host;
  host.chosenPath = dir / "in.csv";

  ST_CSV_MAILBOX_FILE noMap;
  InitCsvReader(noMap);
  BrowseAndReadCsvFile(noMap, host, &grid);
  BrowseAndWriteCsvFile(noMap, host, &grid);
  ST_CSV_MAILBOX_FILE reader = DialogReader();
  BrowseAndReadCsvFile(reader, host, nullptr);
  BrowseAndWriteCsvFile(reader, host, nullptr);
  EXPECT_TRUE(host.choosers.empty());

  // Cancelled, and a path longer than the chooser's buffer: nothing happens either.
  host.chosenPath.clear();
  BrowseAndReadCsvFile(reader, host, &grid);
  host.chosenPath = dir / (std::string(510, 'n') + ".csv");
  BrowseAndReadCsvFile(reader, host, &grid);
  BrowseAndWriteCsvFile(reader, host, &grid);
  EXPECT_EQ(host.choosers, (std::vector<std::string>{"open", "open", "save"}));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(grid.GetRowCount(), 0u);
}

// ---- saving ----

TEST(CsvSave, WritesUtf8WithMarkAndCrLfBetweenLines) {
  testing_support::TempDir dir;
  ASSERT_EQ(SaveRows({{"Doe, John", "john@example.com"}, {"", "anon@example.com"}, {"Say \"hi\"", "s@example.com"}},
                     dir / "list.CSV"),
            std::vector<std::string>{kCsvExportDoneText});
  EXPECT_EQ(Text(dir / "list.CSV"),
            "\xEF\xBB\xBF\"Doe, John\",john@example.com\r\n,anon@example.com\r\n\"Say \"\"hi\"\"\",s@example.com");
  EXPECT_EQ(testing_support::ListNames(dir.path()), std::vector<std::string>{"list.CSV"});
}

TEST(CsvSave, NamesGetCsvAndAFileReplacedOnlyThroughTheCsvIsAskedAbout) {
  struct Case {
    const char* chosen;
    const char* written;
  };
  for (const Case& c : {Case{"list", "list.csv"}, Case{"my.list", "my.list.csv"}, Case{"LIST.CSV", "LIST.CSV"},
                        Case{"dotted.dir/list", "dotted.dir/list.csv"}}) {
    testing_support::TempDir dir;
    ASSERT_TRUE(win::CreateDirectory(dir / "dotted.dir"));
    SaveRows({{"a", "a@example.com"}}, dir / c.chosen);
    EXPECT_EQ(Text(dir / c.written), "\xEF\xBB\xBF" "a,a@example.com") << c.chosen;
  }

  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "list.csv", "old");
  ui::GridModel grid;
  SetUpGrid(grid);
  AddRows(grid, {{"new", "new@example.com"}});
  ST_CSV_MAILBOX_FILE reader = DialogReader();
  RecordingHost host;
  host.chosenPath = dir / "list";
  host.replace = false;
  BrowseAndWriteCsvFile(reader, host, &grid);
  EXPECT_EQ(host.replaceQuestions, std::vector<std::string>{dir / "list.csv"});
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(Text(dir / "list.csv"), "old");

  host.replace = true;
  BrowseAndWriteCsvFile(reader, host, &grid);
  EXPECT_EQ(Text(dir / "list.csv"), "\xEF\xBB\xBF" "new,new@example.com");
  EXPECT_EQ(host.messages, std::vector<std::string>{kCsvExportDoneText});

  // A name the chooser asked about itself is not asked about again.
  host.replaceQuestions.clear();
  host.chosenPath = dir / "list.csv";
  BrowseAndWriteCsvFile(reader, host, &grid);
  EXPECT_TRUE(host.replaceQuestions.empty());
}

TEST(CsvSave, ALinkIsReplacedNeverWrittenThroughAndAFailureLeavesNothing) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "elsewhere.txt", "keep me");
  ASSERT_EQ(::symlink((dir / "elsewhere.txt").c_str(), (dir / "list.csv").c_str()), 0);
  SaveRows({{"a", "a@example.com"}}, dir / "list.csv");
  EXPECT_EQ(Text(dir / "elsewhere.txt"), "keep me");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "list.csv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Text(dir / "list.csv"), "\xEF\xBB\xBF" "a,a@example.com");

  // A folder that is not there: the reason is said and no file of any name is left.
  const std::vector<std::string> messages = SaveRows({{"a", "a@example.com"}}, dir / "gone/list.csv");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(win::ErrnoText(ENOENT)), std::string::npos) << messages[0];
  EXPECT_EQ(testing_support::ListNames(dir.path()), (std::vector<std::string>{"elsewhere.txt", "list.csv"}));
}

}  // namespace
