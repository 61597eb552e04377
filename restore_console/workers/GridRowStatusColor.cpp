/*
 * Colours one grid row at a time as its work starts and ends. SetRowRunning saves the status
 * cell's colours and then paints; the three end methods repaint only the status cell, and
 * RestoreRowColumns gives the saved pair to the extra columns. There is a single saved pair,
 * belonging to the row last set running, so a row must be restored before the next one starts.
 */
#include "restore_console/workers/GridRowStatusColor.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounding makes up for the division in FromRgb: 0.5 gives 127.5 and so 128, while -1 gives -255
// and is clamped to 0.
uint8_t Channel(double value) {
  const double scaled = std::round(value * 255.0);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

CGridRowStatusColor::CGridRowStatusColor(ui::GridModel& grid) : m_grid(grid) { Reset(); }

CGridRowStatusColor::FloatColour CGridRowStatusColor::FromRgb(ui::Rgb rgb) {
  return FloatColour{rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, 1.0};
}

ui::Rgb CGridRowStatusColor::ToRgb(const FloatColour& colour) {
  return ui::RGB(Channel(colour.r), Channel(colour.g), Channel(colour.b));
}

// Only red is tested, as it alone marks the default; an empty result leaves the cell without a
// colour of its own.
ui::OptionalRgb CGridRowStatusColor::ToCellColour(const FloatColour& colour) {
  if (colour.r < 0) return std::nullopt;
  return ToRgb(colour);
}

CGridRowStatusColor::FloatColour CGridRowStatusColor::FromSaved(int32_t value) {
  if (value < 0) return FloatColour{};
  return FromRgb(ui::RGB(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF));
}

// Red goes in the lowest byte: (25, 150, 27) becomes 0x1B9619. The top byte stays 0, so no real
// colour can collide with -1.
int32_t CGridRowStatusColor::ToSaved(const ui::OptionalRgb& colour) {
  if (!colour) return -1;
  return colour->r | (colour->g << 8) | (colour->b << 16);
}

// Repaints no cell. The status column and the extra columns are forgotten too, so they must be set
// again afterwards.
void CGridRowStatusColor::Reset() {
  m_nStatusColumn = -1;
  m_currentRow = 0;
  m_extraColumns.clear();
  const FloatColour yellow = FromRgb(ui::RGB(255, 255, 0));
  const FloatColour black = FromRgb(ui::RGB(0, 0, 0));
  const FloatColour white = FromRgb(ui::RGB(255, 255, 255));
  m_running = {yellow, black};
  m_runningExtra = {yellow, black};
  m_completed = {FromRgb(ui::RGB(25, 150, 27)), white};
  m_failed = {FromRgb(ui::RGB(172, 25, 61)), white};
  m_skipped = {FromRgb(ui::RGB(37, 113, 235)), white};
  m_savedBackground = -1;
  m_savedText = -1;
}

void CGridRowStatusColor::PaintStatusCell(const FloatColour& background, const FloatColour& text, bool save) {
  if (m_nStatusColumn < 0 || m_nStatusColumn >= m_grid.GetColumnCount()) return;
  ui::Cell cell;
  if (!m_grid.GetCell(m_currentRow, m_nStatusColumn, cell)) return;
  // Read before the paint below, which would otherwise replace the colours to be kept.
  if (save) {
    m_savedBackground = ToSaved(cell.background);
    m_savedText = ToSaved(cell.foreground);
  }
  m_grid.SetCellColours(m_currentRow, m_nStatusColumn, ToCellColour(background), ToCellColour(text));
}

void CGridRowStatusColor::PaintExtraColumns(const FloatColour& background, const FloatColour& text) {
  for (int32_t column : m_extraColumns) {
    if (column < 0 || column >= m_grid.GetColumnCount()) continue;  // a cell the row does not have
    m_grid.SetCellColours(m_currentRow, column, ToCellColour(background), ToCellColour(text));
  }
}

void CGridRowStatusColor::SetRowRunning(ui::RowId row) {
  if (row == 0 || !m_grid.HasRow(row)) return;
  m_currentRow = row;
  // Cleared first, so that a row without a status cell does not inherit the previous row's
  // colours.
  m_savedBackground = -1;
  m_savedText = -1;
  PaintStatusCell(m_running.background, m_running.text, true);
  PaintExtraColumns(m_runningExtra.background, m_runningExtra.text);
  m_currentRow = 0;
}

void CGridRowStatusColor::RestoreRowColumns(ui::RowId row) {
  if (row == 0 || !m_grid.HasRow(row)) return;
  m_currentRow = row;
  PaintExtraColumns(FromSaved(m_savedBackground), FromSaved(m_savedText));
  m_currentRow = 0;
}

// Passes false for `save`, so the colours from before the run survive for RestoreRowColumns.
void CGridRowStatusColor::SetRowCompleted(ui::RowId row) {
  if (row == 0 || m_nStatusColumn == -1 || !m_grid.HasRow(row)) return;
  m_currentRow = row;
  PaintStatusCell(m_completed.background, m_completed.text, false);
  m_currentRow = 0;
}

void CGridRowStatusColor::SetRowFailed(ui::RowId row) {
  if (row == 0 || m_nStatusColumn == -1 || !m_grid.HasRow(row)) return;
  m_currentRow = row;
  PaintStatusCell(m_failed.background, m_failed.text, false);
  m_currentRow = 0;
}

void CGridRowStatusColor::SetRowSkipped(ui::RowId row) {
  if (row == 0 || m_nStatusColumn == -1 || !m_grid.HasRow(row)) return;
  m_currentRow = row;
  PaintStatusCell(m_skipped.background, m_skipped.text, false);
  m_currentRow = 0;
}
