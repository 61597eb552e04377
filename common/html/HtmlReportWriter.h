#pragma once
// Exports what a console grid shows as an HTML page: a centred title, optional heading lines and
// the grid's rows as tables, one table per group of rows when the grid groups its rows. Both
// consoles export with it: the backup console's report panes and pages, the restore console's
// status pages.
//
// A command handler makes one writer for one export, appends the columns to export and the
// heading lines, and calls SaveGridReport. The page is written completely or not at all: it goes
// to a temporary file beside the chosen one, which is renamed into place only when it is whole.
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"
#include "platform/win/HtmlText.h"

class wxWindow;

// The byte layout of the page. Closed: every row and table opened and closed once, the body closed.
// BackupConsole: the backup console's earlier reports, which its readers know (rows and header
// rows between two "</tr>", "<body>" at both ends, a "</table>" before the first group's heading
// and at the end whether or not a table was open).
enum class HtmlReportLayout { Closed, BackupConsole };

class CHtmlReportWriter {
 public:
  // The file the page goes to; empty until the user has chosen one.
  std::string m_strPath;
  std::string m_strTitle;
  const ui::GridModel* m_pGrid = nullptr;  // not owned
  // The grid columns to export, in the order of the table's columns.
  std::vector<int> m_arrColumns;
  std::vector<std::string> m_arrHeadings;
  // The column whose text names a group of rows; -1 for none.
  int m_nGroupColumn = -1;
  HtmlReportLayout m_layout = HtmlReportLayout::Closed;

  // The first column appended is printed left-aligned with an indent, every further one centred.
  void AddReportColumn(int column) { m_arrColumns.push_back(column); }
  void AddSubHeading(const std::string& text) { m_arrHeadings.push_back(text); }

  // The whole export: asks for the file, writes it and offers to open it. A cancelled choice, a
  // name longer than the chooser's 255 characters or a file that cannot be written ends the
  // export without a message.
  void SaveGridReport(wxWindow* owner, const ui::GridModel& grid, const std::string& title, int groupColumn);

  // Writes the page into m_strPath; on failure nothing is left at that path that was not there
  // before, and the error says why.
  bool WriteReport(std::string& error) const;

  // The page as it goes into the file: UTF-8 signature first, and every line feed, in the
  // separators and in the texts alike, written as CR LF, as a text-mode file writes it.
  std::string BuildReportText() const;

  // The chosen path with ".html" appended unless what follows its last "." is "html" in any case.
  static std::string WithReportExtension(const std::string& path);

  // Text of the grid, the title and the heading lines, made safe to stand in the page.
  static std::string EscapeHtml(const std::string& text) { return win::HtmlEscape(text); }

 private:
  void WriteHeader(std::string& out, int columnCount) const;
  void WriteRow(std::string& out, ui::RowId row, int columnCount) const;
};

// Writes the bytes to the path whole or not at all: a temporary file in the same folder, then a
// rename over the path. On failure the temporary file is removed and the path is untouched.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error);
