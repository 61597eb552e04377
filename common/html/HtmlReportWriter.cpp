#include "common/html/HtmlReportWriter.h"

#include <cstdio>

#include "common/ExceptionText.h"
#include "platform/archive/Exceptions.h"
#include "platform/archive/File.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/HtmlText.h"
#include "platform/win/Text.h"

namespace {

// Every element of the page is followed by a line feed and a carriage return written in text
// mode, where the line feed becomes CR LF: readers of the consoles' earlier reports see the same
// bytes. The line feeds become CR LF when the page is done (ToTextMode).
constexpr char kSeparator[] = "\n\r";

void Line(std::string& out, const std::string& element) {
  out += element;
  out += kSeparator;
}

std::string ToTextMode(const std::string& page) {
  std::string out;
  out.reserve(page.size() + page.size() / 8);
  for (char c : page) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Texts of the grid, the title and the heading lines come from mail servers and users: every one
// is escaped, so that none becomes markup. "&nbsp;" stands for an empty text, so that the cell
// keeps its borders.
std::string CellData(const std::string& text) {
  return text.empty() ? std::string("&nbsp;") : win::HtmlEscape(text);
}

// The name the chooser could hand back: its buffer holds 256 UTF-16 units with the terminator.
constexpr std::size_t kChooserNameUnits = 255;

}  // namespace

std::string CHtmlReportWriter::WithReportExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot != 0) extension = win::ToLower(path.substr(dot + 1));
  return extension == "html" ? path : path + ".html";
}

void CHtmlReportWriter::WriteHeader(std::string& out, int columnCount) const {
  const bool closed = m_layout == HtmlReportLayout::Closed;
  Line(out, "<table border=1>");
  Line(out, closed ? "<tr>" : "</tr>");
  for (int n : m_arrColumns) {
    if (n < 0 || n >= columnCount) continue;
    const std::string caption = m_pGrid->GetColumn(n).caption;
    Line(out, "<th><strong>" + CellData(caption) + "</strong></th>");
  }
  Line(out, "</tr>");
}

void CHtmlReportWriter::WriteRow(std::string& out, ui::RowId row, int columnCount) const {
  const bool closed = m_layout == HtmlReportLayout::Closed;
  Line(out, closed ? "<tr>" : "</tr>");
  for (std::size_t k = 0; k < m_arrColumns.size(); ++k) {
    const int n = m_arrColumns[k];
    if (n < 0 || n >= columnCount) continue;
    ui::Cell cell;
    // A row short of cells: the backup console's reports leave the cell out, the closed layout
    // keeps the table's shape with an empty cell.
    const bool present = m_pGrid->GetCell(row, n, cell);
    if (!present && !closed) continue;
    // Each cell as the grid shows it: texts, counts in decimal, dates in the grid's date form (a
    // date never set stays empty), so the report holds what the pane shows.
    const std::string text = present ? ui::CellText(cell.value) : std::string();
    if (k == 0) {
      Line(out, "<td style = \"padding-left:10px\">" + CellData(text) + "</td>");
    } else {
      Line(out, "<td align=\"center\">" + CellData(text) + "</td>");
    }
  }
  Line(out, "</tr>");
}

std::string CHtmlReportWriter::BuildReportText() const {
  const bool closed = m_layout == HtmlReportLayout::Closed;
  std::string out = "\xEF\xBB\xBF";
  Line(out, "<HTML>");
  Line(out, "<body>");
  if (!m_strTitle.empty()) Line(out, "<h2 align=\"center\">" + win::HtmlEscape(m_strTitle) + "</h2>");
  for (const std::string& heading : m_arrHeadings) Line(out, "<h3>" + win::HtmlEscape(heading) + "</h3>");

  const int columnCount = m_pGrid ? m_pGrid->GetColumnCount() : 0;
  if (columnCount > 0) {
    // The rows in the order the grid shows them, each group of a grouped grid led by its group
    // line: the rows that pass the filter bar, those of folded groups included.
    struct Position {
      bool group = false;
      ui::RowId row = 0;
    };
    std::vector<Position> positions;
    const int gridGroupColumn = m_pGrid->GetGroupColumn();
    std::string lastGroup;
    bool first = true;
    for (ui::RowId row : m_pGrid->GetOrderedRows()) {
      if (gridGroupColumn >= 0) {
        const std::string group = m_pGrid->GetText(row, gridGroupColumn);
        if (first || group != lastGroup) positions.push_back({true, 0});
        lastGroup = group;
        first = false;
      }
      positions.push_back({false, row});
    }

    bool groupStarts = false;
    bool tableOpen = false;
    for (std::size_t position = 0; position < positions.size(); ++position) {
      const Position& p = positions[position];
      if (groupStarts) {
        // A group's table closes the one before. The backup console's reports write the closing
        // tag before the first group too.
        if (closed ? tableOpen : position != 0) Line(out, "</table>");
        std::string caption;
        ui::Cell cell;
        if (!p.group && m_nGroupColumn >= 0 && m_pGrid->GetCell(p.row, m_nGroupColumn, cell)) {
          caption = ui::CellText(cell.value);
        }
        Line(out, "<h4>" + win::HtmlEscape(caption) + "</h4>");
        WriteHeader(out, columnCount);
        tableOpen = true;
        groupStarts = false;
      }
      if (p.group) {
        groupStarts = true;
        continue;
      }
      if (position == 0) {
        WriteHeader(out, columnCount);
        tableOpen = true;
      }
      WriteRow(out, p.row, columnCount);
    }
    if (tableOpen || !closed) Line(out, "</table>");
  }
  Line(out, closed ? "</body>" : "<body>");
  return ToTextMode(out);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
  error.clear();
  CFile file;
  CFileException openError;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeAtomicReplace, &openError)) {
    error = GetFileExceptionText(openError);
    return false;
  }
  try {
    file.Write(bytes.data(), bytes.size());
    file.Close();  // puts the new file in place
    return true;
  } catch (CFileException& failure) {
    error = GetFileExceptionText(failure);
  }
  file.Abort();  // drops the temporary file
  return false;
}

bool CHtmlReportWriter::WriteReport(std::string& error) const {
  if (m_strPath.empty()) {
    error = "No file name was given.";
    return false;
  }
  return WriteWholeFile(m_strPath, BuildReportText(), error);
}

void CHtmlReportWriter::SaveGridReport(wxWindow* owner, const ui::GridModel& grid, const std::string& title,
                                       int groupColumn) {
  ui::ChooserRequest request;
  request.kind = ui::ChooserRequest::SaveFile;
  request.filter = "HTML File(*.html)|*.html";
  request.overwritePrompt = true;
  std::string chosen;
  if (!ui::ChooseFile(owner, request, chosen) || chosen.empty()) return;
  if (win::Utf16Length(chosen) > kChooserNameUnits) return;

  m_strTitle = title;
  m_pGrid = &grid;
  m_nGroupColumn = groupColumn;
  m_strPath = WithReportExtension(chosen);

  std::string error;
  if (!WriteReport(error)) return;
  if (ui::AskConfirmation(owner, "Report saved successfully in HTML format.\n\rDo you want to open report?")) {
    ui::OpenDocument(m_strPath, error);
  }
}
