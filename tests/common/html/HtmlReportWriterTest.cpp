// The status report of a grid in the closed layout byte for byte: UTF-8 signature, every element
// followed by CR LF CR, line feeds in texts written as CR LF, every text escaped, one table per
// group. The backup console's own layout is tested with its report panes.
#include "common/html/HtmlReportWriter.h"

#include <gtest/gtest.h>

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

// A status grid as the restore workers fill it: the folder (group), the item counts, a date.
void FillStatusGrid(ui::GridModel& grid, bool grouped) {
  // Column 0 is the hidden group column, and the tests export 1 to 4. The angle brackets in the
  // second title check that headings are escaped like cells, and the fourth column has no title at
  // all.
  grid.InsertColumn(GridColumn{"Source", 0, true, -1});
  grid.InsertColumn(GridColumn{"Folder <Name>", 200, false, -1});
  grid.InsertColumn(GridColumn{"Copied", 85, false, -1});
  grid.InsertColumn(GridColumn{"", 85, false, -1});
  grid.InsertColumn(GridColumn{"Ended", 140, false, -1});
  if (grouped) grid.SetGroupColumn(0);
  // The first and third rows belong to the same group with another row between them. Grouped, they
  // share the first table; ungrouped, the rows keep the order in which they were added.
  grid.AddRow({Cell(std::string("a.pst & \"b\"")), Cell(std::string("Inbox <old>")), Cell(int32_t{12}),
               Cell(std::string("")), Cell(ui::GridDate{46000.5, true})});
  // The line feed in "Sent\nItems" must reach the page as CR LF, and the date marked as not set
  // must become a blank cell.
  grid.AddRow({Cell(std::string("c.pst")), Cell(std::string("Sent\nItems")), Cell(int32_t{-1}),
               Cell(std::string("x")), Cell(ui::GridDate{0, false})});
  grid.AddRow({Cell(std::string("a.pst & \"b\"")), Cell(std::string("R&D")), Cell(int32_t{0}),
               Cell(std::string("y")), Cell(ui::GridDate{46000.5, true})});
}

const std::vector<std::string> kHeader = {"<table border=1>",
                                          "<tr>",
                                          "<th><strong>Folder &lt;Name&gt;</strong></th>",
                                          "<th><strong>Copied</strong></th>",
                                          "<th><strong>&nbsp;</strong></th>",
                                          "<th><strong>Ended</strong></th>",
                                          "</tr>"};

// The date as the grid shows it; a date never set is an empty cell.
std::vector<std::string> Row(const std::string& folder, const std::string& copied, const std::string& third,
                             const std::string& date) {
  // Values are placed as given, so the caller escapes them beforehand and writes an empty cell as
  // "&nbsp;". The first column is padded, the other three are centred.
  return {"<tr>",
          "<td style = \"padding-left:10px\">" + folder + "</td>",
          "<td align=\"center\">" + copied + "</td>",
          "<td align=\"center\">" + third + "</td>",
          "<td align=\"center\">" + date + "</td>",
          "</tr>"};
}
// The whole part counts days from 30 December 1899, so 46000 is 9 December 2025, and the fraction
// .5 is noon.
const char kShownDate[] = "Tue 12/09/2025 12:00 PM";  // 46000.5

// The last element comes from an empty sub-heading: it is still written, as an h3 with nothing in
// it, whereas an empty cell gets &nbsp;.
const std::vector<std::string> kTop = {"<HTML>", "<body>", "<h2 align=\"center\">Export &lt;1&gt; &amp; more</h2>",
                                       "<h3>Target: &quot;C:\\PST&quot;</h3>", "<h3></h3>"};

TEST(HtmlStatusReport, WritesTheClosedLayoutByteForByte) {
  const struct {
    const char* name;
    std::function<void(ui::GridModel&)> fill;
    int groupColumn;
    std::vector<std::string> expected;
  } cases[] = {
      {"grouped",
       [](ui::GridModel& g) { FillStatusGrid(g, true); },
       0,
       Join({kTop,
             {"<h4>a.pst &amp; &quot;b&quot;</h4>"},
             kHeader,
             Row("Inbox &lt;old&gt;", "12", "&nbsp;", kShownDate),
             Row("R&amp;D", "0", "y", kShownDate),
             {"</table>", "<h4>c.pst</h4>"},
             kHeader,
             Row("Sent\r\nItems", "-1", "x", "&nbsp;"),
             {"</table>", "</body>"}})},
      {"ungrouped",
       [](ui::GridModel& g) { FillStatusGrid(g, false); },
       -1,
       Join({kTop, kHeader, Row("Inbox &lt;old&gt;", "12", "&nbsp;", kShownDate), Row("Sent\r\nItems", "-1", "x", "&nbsp;"),
             Row("R&amp;D", "0", "y", kShownDate), {"</table>", "</body>"}})},
      {"columns but no rows",
       [](ui::GridModel& g) {
         // A grouped grid without rows has no group to write, so the page goes straight from the
         // headings to the end of the body, with no table.
         g.InsertColumn(GridColumn{"Folder", 100, false, -1});
         g.SetGroupColumn(0);
       },
       0, Join({kTop, {"</body>"}})},
      {"no columns", [](ui::GridModel&) {}, -1, Join({kTop, {"</body>"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ui::GridModel grid;
    c.fill(grid);
    // The layout is left at its constructed value, which has to be the closed one for these pages
    // to match.
    CHtmlReportWriter writer;
    // Columns are written in the order in which they are added; a number beyond the grid is
    // dropped without failing the report or leaving a gap.
    for (int column : {1, 2, 3, 9, 4}) writer.AddReportColumn(column);  // 9 is beyond the grid
    writer.AddSubHeading("Target: \"C:\\PST\"");
    writer.AddSubHeading("");
    writer.m_strTitle = "Export <1> & more";
    writer.m_pGrid = &grid;
    writer.m_nGroupColumn = c.groupColumn;
    writer.m_strPath = dir / "status.html";
    std::string error;
    ASSERT_TRUE(writer.WriteReport(error)) << error;
    const auto bytes = ReadFileBytes(writer.m_strPath);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Page(c.expected));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"status.html"}) << "no temporary file stays";
  }
}

// A name the chooser's 256-character buffer cannot hold is never written and nothing is asked.
TEST(HtmlStatusReport, ANameTooLongForTheChooserWritesNothing) {
  ui::GridModel grid;
  FillStatusGrid(grid, true);
  // Both strings are declared outside the loop because the hooks refer to them; the loop changes
  // chosen and the chooser hook sees the new value.
  std::string chosen;
  std::string asked;
  ui::SetChooserHook([&](const ui::ChooserRequest&, std::string& path) {
    path = chosen;
    return true;
  });
  ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    asked = request.text;
    return ui::IDNO;
  });
  // A buffer of 256 characters has room for 255 and the closing null, so these two lengths lie on
  // either side of the limit.
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string folder = std::string(dir.path()) + "/";
    // The name is filled up until the whole path has the wanted length: a folder part of 20
    // characters gets 235 times 'r' for 255. The folder part must be shorter than the wanted
    // length, since the subtraction is unsigned.
    chosen = folder + std::string(length - folder.size(), 'r');
    asked.clear();
    CHtmlReportWriter writer;
    writer.AddReportColumn(1);
    writer.SaveGridReport(nullptr, grid, "Status", 0);
    EXPECT_EQ(ListNames(dir.path()).size(), length == 255 ? 1u : 0u);
    // The question about opening the report must appear for 255 and must be absent for 256.
    EXPECT_EQ(asked.empty(), length == 256);
  }
  // The hooks refer to local variables of this test, so they must be removed before it returns.
  ui::SetChooserHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
}

}  // namespace
