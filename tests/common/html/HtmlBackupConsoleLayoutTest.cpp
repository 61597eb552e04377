// The HTML report page byte for byte, the file-name rule of the save, and a page that is written
// whole or not at all.
#include "common/html/HtmlReportWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/ui/wx/Dialogs.h"
#include "tests/common/html/HtmlPage.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ListNames;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using ui::Cell;
using ui::GridColumn;

using html_test::Join;
using html_test::Page;
using html_test::ReadText;

// A report grid shaped like the mailbox report pane's: a hidden group column, a text column,
// a count and a date.
void FillGrid(ui::GridModel& grid, bool grouped) {
  // Column numbers matter to the tests below: 0 is the hidden group column and 4 a hidden key
  // column with an empty title. The tests export column 4 by number, which shows that a hidden
  // column can still be written.
  grid.InsertColumn(GridColumn{"", 0, true, -1});
  grid.InsertColumn(GridColumn{"Mailbox Email", 200, false, -1});
  grid.InsertColumn(GridColumn{"Total Items", 85, false, -1});
  grid.InsertColumn(GridColumn{"Start Date", 140, false, -1});
  grid.InsertColumn(GridColumn{"", 0, true, -1});
  if (grouped) grid.SetGroupColumn(0);
  // This row and the third share their group text but are not neighbours. A grouped page must
  // therefore bring k1 and k3 together in one table and put k2 in the next, while an ungrouped
  // page keeps the order k1, k2, k3.
  grid.AddRow({Cell(std::string("Run <1> & \"A\"")), Cell(std::string("a@x.com")), Cell(int32_t{0}),
               Cell(ui::GridDate{46000.5, true}), Cell(std::string("k1"))});
  // The false in GridDate marks a date that was never set, which the page shows as a blank cell
  // whatever its number.
  grid.AddRow({Cell(std::string("Run 2")), Cell(std::string("O'Brien <ob@x.com>")), Cell(int32_t{12}),
               Cell(ui::GridDate{0, false}), Cell(std::string("k2"))});
  // An empty text must come out as &nbsp; and a negative count with its sign.
  grid.AddRow({Cell(std::string("Run <1> & \"A\"")), Cell(std::string("")), Cell(int32_t{-3}),
               Cell(ui::GridDate{46000.5, true}), Cell(std::string("k3"))});
}

const std::vector<std::string> kHeader = {"<table border=1>", "</tr>", "<th><strong>Mailbox Email</strong></th>",
                                          "<th><strong>Total Items</strong></th>", "<th><strong>Start Date</strong></th>",
                                          "<th><strong>&nbsp;</strong></th>", "</tr>"};

// Columns 1, 2, 3 (a date as the pane shows it: a date never set is empty) and 4 of a row.
const char kShownDate[] = "Tue 12/09/2025 12:00 PM";  // 46000.5
// The arguments go in unchanged, so callers pass text that is already escaped, such as
// "O&#39;Brien", and "&nbsp;" for an empty cell. The first exported column is padded on the left
// and the others are centred.
std::vector<std::string> Row(const std::string& mail, const std::string& total, const std::string& date,
                             const std::string& key) {
  return {"</tr>",
          "<td style = \"padding-left:10px\">" + mail + "</td>",
          "<td align=\"center\">" + total + "</td>",
          "<td align=\"center\">" + date + "</td>",
          "<td align=\"center\">" + key + "</td>",
          "</tr>"};
}

// One page to build: fill prepares an empty grid, exported lists column numbers in output order,
// each heading becomes an h3 line, and a groupColumn of -1 means one table without group headings.
// The expected elements are joined by Page, which adds the signature and the line ends.
struct PageCase {
  const char* name;
  std::function<void(ui::GridModel&)> fill;
  std::vector<int> exported;
  std::vector<std::string> headings;
  int groupColumn;
  std::vector<std::string> expected;
};

// The cases run from a full grid down to one without columns. In "nothing exported" the rows still
// leave their two row elements each: two for the header and two for each of the three rows make
// the eight row tags expected between the table tags.
TEST(HtmlReportWriter, WritesThePageByteForByte) {
  const std::vector<PageCase> cases = {
      {"ungrouped",
       [](ui::GridModel& g) { FillGrid(g, false); },
       {1, 2, 3, 9, 4},  // 9 is beyond the grid and left out
       {"Folder Name:  \"Inbox\\A&B\""},
       -1,
       Join({{"<HTML>", "<body>", "<h2 align=\"center\">T &lt;1&gt; &amp; &#39;x&#39;</h2>",
              "<h3>Folder Name:  &quot;Inbox\\A&amp;B&quot;</h3>"},
             kHeader,
             Row("a@x.com", "0", kShownDate, "k1"),
             Row("O&#39;Brien &lt;ob@x.com&gt;", "12", "&nbsp;", "k2"),
             Row("&nbsp;", "-3", kShownDate, "k3"),
             {"</table>", "<body>"}})},
      {"grouped",
       [](ui::GridModel& g) { FillGrid(g, true); },
       {1, 2, 3, 9, 4},
       {},
       0,
       Join({{"<HTML>", "<body>", "<h2 align=\"center\">T &lt;1&gt; &amp; &#39;x&#39;</h2>", "</table>",
              "<h4>Run &lt;1&gt; &amp; &quot;A&quot;</h4>"},
             kHeader,
             Row("a@x.com", "0", kShownDate, "k1"),
             Row("&nbsp;", "-3", kShownDate, "k3"),
             {"</table>", "<h4>Run 2</h4>"},
             kHeader,
             Row("O&#39;Brien &lt;ob@x.com&gt;", "12", "&nbsp;", "k2"),
             {"</table>", "<body>"}})},
      {"columns but no rows",
       [](ui::GridModel& g) {
         // A group column is set but there are no rows, so no group exists: the page has its title
         // and both headings but neither a group heading nor column titles.
         g.InsertColumn(GridColumn{"Subject", 100, false, -1});
         g.SetGroupColumn(0);
       },
       {0},
       {"one", "two"},
       0,
       {"<HTML>", "<body>", "<h2 align=\"center\">T &lt;1&gt; &amp; &#39;x&#39;</h2>", "<h3>one</h3>", "<h3>two</h3>",
        "</table>", "<body>"}},
      {"no columns",
       [](ui::GridModel&) {},
       {0, 1},
       {"one"},
       -1,
       {"<HTML>", "<body>", "<h2 align=\"center\">T &lt;1&gt; &amp; &#39;x&#39;</h2>", "<h3>one</h3>", "<body>"}},
      {"nothing exported",
       [](ui::GridModel& g) { FillGrid(g, false); },
       {},
       {},
       -1,
       {"<HTML>", "<body>", "<h2 align=\"center\">T &lt;1&gt; &amp; &#39;x&#39;</h2>", "<table border=1>", "</tr>",
        "</tr>", "</tr>", "</tr>", "</tr>", "</tr>", "</tr>", "</tr>", "</table>", "<body>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case means that the listing at the end can hold nothing but what this
    // case wrote.
    TempDir dir;
    ui::GridModel grid;
    c.fill(grid);
    CHtmlReportWriter writer;
    writer.m_layout = HtmlReportLayout::BackupConsole;
    writer.m_strPath = dir / "report.html";
    writer.m_strTitle = "T <1> & 'x'";
    writer.m_pGrid = &grid;
    writer.m_arrColumns = c.exported;
    writer.m_arrHeadings = c.headings;
    // The writer has its own group column beside the one set in the grid by fill. The cases that
    // group give 0 in both places, and the two have to agree for the page to be grouped as
    // expected.
    writer.m_nGroupColumn = c.groupColumn;
    std::string error;
    ASSERT_TRUE(writer.WriteReport(error)) << error;
    EXPECT_EQ(ReadText(writer.m_strPath), Page(c.expected));
    // The page must be the sole entry in the folder, so a temporary file left by the write would
    // fail the case.
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"report.html"});
  }
}

TEST(HtmlReportWriter, AnEmptyTitleWritesNoTitleLine) {
  ui::GridModel grid;
  CHtmlReportWriter writer;
  writer.m_layout = HtmlReportLayout::BackupConsole;
  writer.m_pGrid = &grid;
  // BuildReportText needs no path and returns the page with its UTF-8 signature, since Page puts
  // that in front of the three elements.
  EXPECT_EQ(writer.BuildReportText(), Page({"<HTML>", "<body>", "<body>"}));
}

// The ending is compared without regard to case, and .htm does not count as .html. A dot in a
// folder name, as in /r/a.b/report, is not taken for an extension. A bare ".html" has no name
// before the ending and gets a second one.
TEST(HtmlReportWriter, ChosenNamesGetTheHtmlExtensionUnlessTheyHaveIt) {
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/r/report", "/r/report.html"},         {"/r/report.htm", "/r/report.htm.html"},
      {"/r/report.HTML", "/r/report.HTML"},    {"/r/report.html", "/r/report.html"},
      {"/r/a.b/report", "/r/a.b/report.html"}, {".html", ".html.html"},
      {"/r/report.", "/r/report..html"},
  };
  for (const auto& c : cases) EXPECT_EQ(CHtmlReportWriter::WithReportExtension(c.chosen), c.written) << c.chosen;
}

// Both failures use the same writer one after the other, so a failed WriteReport must also leave
// it usable for the next attempt.
TEST(HtmlReportWriter, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  ui::GridModel grid;
  FillGrid(grid, true);
  CHtmlReportWriter writer;
  writer.m_pGrid = &grid;
  writer.m_arrColumns = {1, 2};
  std::string error;

  // The target's folder does not exist.
  writer.m_strPath = dir / "missing/report.html";
  EXPECT_FALSE(writer.WriteReport(error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{});

  // The target is a folder: the page cannot take its place, and no temporary file stays.
  testing_support::WriteFileText(dir / "keep.html", "old");
  // The folder takes exactly the name of the report, so the write must fail at the target itself.
  // The neighbour keep.html must come through with its text unchanged.
  ASSERT_EQ(0, ::mkdir((dir / "report.html").c_str(), 0700));
  writer.m_strPath = dir / "report.html";
  EXPECT_FALSE(writer.WriteReport(error));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"keep.html", "report.html"}));
  EXPECT_EQ(ReadText(dir / "keep.html"), "old");
}

// The whole export with the chooser, the confirmation and the opening answered by hooks.
class SaveGridReportTest : public ::testing::Test {
 protected:
  // The hooks stand in for the dialogs. Each stores what it was asked in the fixture and answers
  // from a field the test has set, so the whole save runs without a window.
  void SetUp() override {
    FillGrid(grid, true);
    ui::SetChooserHook([this](const ui::ChooserRequest& request, std::string& path) {
      chooser = request;
      // An empty chosen plays the user cancelling the dialog; path is then left as it came.
      if (chosen.empty()) return false;
      path = chosen;
      return true;
    });
    ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
      question = request;
      return answer;
    });
    ui::SetOpenHook([this](const std::string& target, std::string&) {
      opened = target;
      return true;
    });
  }
  // The hooks hold a pointer to this fixture. They have to be taken out before it is destroyed, or
  // a dialog in a later test would call into a dead object.
  void TearDown() override {
    ui::SetChooserHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    ui::SetOpenHook(nullptr);
  }
  // A fresh writer for each save keeps one save from seeing the path or error of another. Grid,
  // title and group column come in as arguments here rather than through the fields.
  void Save() {
    CHtmlReportWriter writer;
    writer.m_layout = HtmlReportLayout::BackupConsole;
    writer.m_arrColumns = {1, 2};
    writer.SaveGridReport(nullptr, grid, "Title", 0);
  }

  TempDir dir;
  ui::GridModel grid;
  std::string chosen;
  int answer = ui::IDNO;
  ui::ChooserRequest chooser;
  ui::MessageBoxRequest question;
  std::string opened;
};

TEST_F(SaveGridReportTest, AskedForTheFileThenOffersToOpenIt) {
  const struct {
    const char* name;
    int answer;
    bool opens;
  } cases[] = {{"no", ui::IDNO, false}, {"yes", ui::IDYES, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chosen name has no extension, so the save must add it: "no-report" becomes
    // "no-report.html".
    chosen = dir / (std::string(c.name) + "-report");
    answer = c.answer;
    // Without this the path opened by one case could be taken for the result of the next.
    opened.clear();
    Save();
    const std::string written = chosen + ".html";
    EXPECT_EQ(chooser.kind, ui::ChooserRequest::SaveFile);
    EXPECT_EQ(chooser.filter, "HTML File(*.html)|*.html");
    EXPECT_TRUE(chooser.overwritePrompt);
    EXPECT_NE(ReadText(written).find("<h4>Run 2</h4>"), std::string::npos);
    EXPECT_EQ(question.caption, "Confirmation");
    EXPECT_EQ(question.buttons, ui::MsgButtons::YesNo);
    EXPECT_EQ(question.text, "Report saved successfully in HTML format.\n\rDo you want to open report?");
    // What is opened must be the path with the added extension, not the name as chosen, and after
    // a No nothing is opened.
    EXPECT_EQ(opened, c.opens ? written : std::string());
  }
}

TEST_F(SaveGridReportTest, ACancelledChoiceOrAFailedWriteAsksNothing) {
  // The empty string makes the chooser hook report a cancel. The second choice is accepted by the
  // chooser, but its folder does not exist, so the write fails.
  for (const std::string& choice : {std::string(), dir / "missing/report"}) {
    chosen = choice;
    // The record of the last message box is emptied first, so that text found after Save can come
    // only from this save.
    question = {};
    Save();
    EXPECT_EQ(question.text, "");
  }
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
