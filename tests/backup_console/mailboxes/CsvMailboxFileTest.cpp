// The mailbox CSV files: what an import takes from a file into the grid, and what an export writes.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "backup_console/mailboxes/MailboxPaneLogic.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"

namespace {

using Row = std::vector<std::string>;  // columns 0, 1 and 2

std::string Utf16(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// A file of `size` bytes that holds `first` at its start and `last` at its end, and zeros (a hole:
// nothing is written) between them.
void WriteSparse(const std::string& path, uint64_t size, const std::string& first, const std::string& last) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  ASSERT_EQ(::pwrite(fd, last.data(), last.size(), static_cast<off_t>(size - last.size())),
            static_cast<ssize_t>(last.size()));
  ::close(fd);
}

struct CsvCase {
  const char* name;
  std::vector<Row> before;                                 // rows the grid holds already
  std::function<void(const std::string& path)> makeFile;   // writes the file to import
  std::vector<Row> after;                                  // the whole grid afterwards
  std::string message;                                     // the last message shown
};

std::function<void(const std::string&)> Bytes(std::string bytes) {
  return [bytes](const std::string& path) { testing_support::WriteFileText(path, bytes); };
}

class CsvImport : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvImport, TakesWhatTheFileHolds) {
  const CsvCase& c = GetParam();
  testing_support::TempDir dir;
  ui::GridModel grid;
  CProjectMailboxPaneLogic::SetupMailboxGrid(grid);
  for (const Row& r : c.before) grid.AddRow({ui::Cell(r[0]), ui::Cell(r[1]), ui::Cell(r[2])});
  const std::string path = dir / "list.csv";
  c.makeFile(path);

  CCsvMailboxFile csv;  // set up as the project's mailbox list imports
  csv.m_pGrid = &grid;
  csv.m_columnMap = {0, 1, 2};
  csv.m_nKeyField = 2;
  csv.m_nDuplicateColumn = 1;
  csv.m_bAddressCheck = 1;
  mailboxes_test::RecordingCsvHost host;
  host.chosenPath = path;
  csv.BrowseAndReadCsvFile(host);

  std::vector<Row> rows;
  for (ui::RowId row : grid.GetRows()) rows.push_back({grid.GetText(row, 0), grid.GetText(row, 1), grid.GetText(row, 2)});
  EXPECT_EQ(rows, c.after);
  if (c.message.empty()) {
    EXPECT_TRUE(host.messages.empty());
  } else {
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), c.message);
  }
}

const std::string kPadName(kCsvPieceBytes, 'n');

// The message that ends an import: how many mailboxes it took, then what it left out.
std::string Done(int taken, const std::string& leftOut = "") {
  const std::string count = taken == 0   ? "No mailbox was imported."
                            : taken == 1 ? "1 mailbox was imported."
                                         : std::to_string(taken) + " mailboxes were imported.";
  return std::string(kCsvImportDoneText) + "\n" + count + (leftOut.empty() ? "" : "\n" + leftOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvImport,
    ::testing::Values(
        CsvCase{"Utf8SignatureQuotedCommasAndDoubledQuotes", {},
                Bytes("\xEF\xBB\xBF\"Doe, John\",john@example.com,Yes\r\n"
                      "\"Say \"\"hi\"\"\",say@example.com,No\r\n"
                      "Ren\xC3\xA9,rene@example.com,"),
                {{"Doe, John", "john@example.com", "Yes"}, {"Say \"hi\"", "say@example.com", "No"},
                 {"Ren\xC3\xA9", "rene@example.com", ""}},
                Done(3)},
        CsvCase{"Utf8EndsAtItsFirstEmptyLine", {},
                Bytes("\xEF\xBB\xBF" "a,a@example.com,No\n\nb,b@example.com,No\n"),
                {{"a", "a@example.com", "No"}},
                Done(1, "The list ends at the empty line 2: the lines after it were not imported.")},
        CsvCase{"Utf16WithTabsKeepsCommasInFields", {},
                [](const std::string& p) {
                  testing_support::WriteFileText(
                      p, Utf16(u"Lee, Ann\tann@example.com\tNo\r\n\u00C5sa\tasa@example.com\tYes"));
                },
                {{"Lee, Ann", "ann@example.com", "No"}, {"\xC3\x85sa", "asa@example.com", "Yes"}},
                Done(2)},
        CsvCase{"Utf16LineWithALoneSurrogateIsLeftOut", {},
                [](const std::string& p) {
                  testing_support::WriteFileText(
                      p, Utf16(u"Lee\xDC00\tlee@example.com\tNo\r\nAnn\tann@example.com\tNo"));
                },
                {{"Ann", "ann@example.com", "No"}},
                Done(1, "Line 1 is not valid UTF-16 text and was not imported.")},
        CsvCase{"EightBitTextIsWindows1252", {},
                Bytes("Jos\xE9,jose@example.com,No\rM\xFCller,mueller@example.com,Yes"),
                {{"Jos\xC3\xA9", "jose@example.com", "No"}, {"M\xC3\xBCller", "mueller@example.com", "Yes"}},
                Done(2)},
        // Without a signature, text that is valid UTF-8 is UTF-8 (as spreadsheets save it).
        CsvCase{"Utf8WithoutASignatureIsUtf8", {},
                Bytes("M\xC3\xBCller,mueller@example.com,No\r\n\xE5\xB1\xB1\xE7\x94\xB0,yamada@example.com,Yes"),
                {{"M\xC3\xBCller", "mueller@example.com", "No"}, {"\xE5\xB1\xB1\xE7\x94\xB0", "yamada@example.com", "Yes"}},
                Done(2)},
        CsvCase{"DuplicatesByAddressIgnoringCaseAndBlanks", {{"X", "x@example.com", "No"}},
                Bytes("X2, X@Example.COM ,No\nY,y@example.com,No\nY again,Y@EXAMPLE.com,Yes\n"),
                {{"X", "x@example.com", "No"}, {"Y", "y@example.com", "No"}},
                Done(1, "2 lines name a mailbox already in the list and were not imported: 1 and 3.")},
        CsvCase{"BadAddressesControlCharactersAndEmptyFieldsRefused", {},
                Bytes("\xEF\xBB\xBF" "Name,Email,Archive\n"  // a header line: no address
                      "first,@example.com,No\n"       // "@" at the first character only
                      "single,a@localhost,No\n"       // one domain label
                      "dots,a..b@example.com,No\n"    // empty local-part atom
                      "hyphen,a@-x.example.com,No\n"  // label begins with a hyphen
                      "blank,a b@example.com,No\n"    // blank in the local part
                      "two ats,a@b@example.com,No\n"  // "@" in the local part
                      "a@home,ok@example.com,No\n"    // a name that looks like a bad address
                      "tab\tname,tab@example.com,No\n"
                      "bell\x07,bell@example.com,No\n"
                      "c1\xC2\x85,c1@example.com,No\n"
                      "empty,,empty@example.com\n"
                      "good,good@sub.example.com,No\n"),
                {{"good", "good@sub.example.com", "No"}},
                Done(1, "2 lines hold no e-mail address and were not imported: 1 and 2.\n"
                     "6 lines hold an e-mail address that is not valid and were not imported: 3, 4, 5, 6, 7 and 8.\n"
                     "Line 12 has an empty field and was not imported.\n"
                     "3 lines hold a control character and were not imported: 9, 10 and 11.")},
        CsvCase{"CrAtThePieceEndWaitsForItsLf", {},
                // The signature and the first line fill the first piece up to its CR; the LF opens
                // the second piece. Read as two line ends, the empty line between would end the
                // UTF-8 import before the second mailbox.
                Bytes("\xEF\xBB\xBF" + std::string(kCsvPieceBytes - 20, 'n') + ",pad@example.com,No\r\n"
                      "second,second@example.com,No"),
                {{std::string(kCsvPieceBytes - 20, 'n'), "pad@example.com", "No"},
                 {"second", "second@example.com", "No"}},
                Done(2)},
        CsvCase{"HundredMebibytesAreRead", {},
                [](const std::string& p) {
                  WriteSparse(p, kCsvMaxFileBytes, "first,first@example.com,No\r\n", "\r\nlast,last@example.com,Yes");
                },
                {{"first", "first@example.com", "No"}, {"last", "last@example.com", "Yes"}},
                Done(2, "Line 2 holds a control character and was not imported.")},
        CsvCase{"OneByteMoreIsRefused", {},
                [](const std::string& p) {
                  WriteSparse(p, kCsvMaxFileBytes + 1, "first,first@example.com,No\r\n", "\r\nlast,last@example.com,Yes");
                },
                {},
                kCsvTooLargeText},
        CsvCase{"OneByteFileIsPassedOverSilently", {}, Bytes("a"), {}, ""},
        CsvCase{"ExportThenImportAddsNothing",
                {{"Doe, John", "john@example.com", "Yes"}, {"Say \"hi\"", "say@example.com", "No"},
                 {"", "anon@example.com", "No"}},
                [](const std::string& p) {
                  ui::GridModel grid;
                  CProjectMailboxPaneLogic::SetupMailboxGrid(grid);
                  for (const Row& r : std::vector<Row>{{"Doe, John", "john@example.com", "Yes"},
                                                       {"Say \"hi\"", "say@example.com", "No"},
                                                       {"", "anon@example.com", "No"}})
                    grid.AddRow({ui::Cell(r[0]), ui::Cell(r[1]), ui::Cell(r[2])});
                  CCsvMailboxFile csv;
                  csv.m_pGrid = &grid;
                  csv.m_columnMap = {0, 1, 2};
                  mailboxes_test::RecordingCsvHost host;
                  host.chosenPath = p.substr(0, p.size() - 4);  // ".csv" is added
                  csv.BrowseAndWriteCsvFile(host);
                  ASSERT_EQ(host.messages, std::vector<std::string>{kCsvExportDoneText});
                  const std::vector<uint8_t> bytes = testing_support::ReadFileBytes(p);
                  // An empty first cell still keeps its place before the second column.
                  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                            "\xEF\xBB\xBF\"Doe, John\",john@example.com,Yes\r\n"
                            "\"Say \"\"hi\"\"\",say@example.com,No\r\n"
                            ",anon@example.com,No");
                },
                {{"Doe, John", "john@example.com", "Yes"}, {"Say \"hi\"", "say@example.com", "No"},
                 {"", "anon@example.com", "No"}},
                Done(0, "Line 3 has an empty field and was not imported.\n"
                     "2 lines name a mailbox already in the list and were not imported: 1 and 2.")}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// The chooser asks about the name as typed; a file that only the added ".csv" names is asked
// about before it is replaced.
TEST(CsvExport, AFileOfTheLongerNameIsAskedAbout) {
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "list.csv", "old");
  ui::GridModel grid;
  CProjectMailboxPaneLogic::SetupMailboxGrid(grid);
  grid.AddRow({ui::Cell(std::string("A")), ui::Cell(std::string("a@example.com")), ui::Cell(std::string("No"))});
  CCsvMailboxFile csv;
  csv.m_pGrid = &grid;
  csv.m_columnMap = {0, 1, 2};
  mailboxes_test::RecordingCsvHost host;
  host.chosenPath = dir / "list";
  host.replace = false;
  csv.BrowseAndWriteCsvFile(host);
  EXPECT_EQ(host.replaceQuestions, std::vector<std::string>{dir / "list.csv"});
  EXPECT_TRUE(host.messages.empty());
  const std::vector<uint8_t> kept = testing_support::ReadFileBytes(dir / "list.csv");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");

  host.replace = true;
  csv.BrowseAndWriteCsvFile(host);
  EXPECT_EQ(host.messages, std::vector<std::string>{kCsvExportDoneText});
  const std::vector<uint8_t> written = testing_support::ReadFileBytes(dir / "list.csv");
  EXPECT_EQ(std::string(written.begin(), written.end()), "\xEF\xBB\xBF" "A,a@example.com,No");
}

}  // namespace
