#pragma once
// The row colourer of the restore console's status grids: a row being worked on turns yellow
// (its status cell and the extra columns), and when the work ends its status cell turns green,
// red or blue. The status cell's colours from before the run are kept, so the extra columns can
// be given them back when the run ends.
#include <cstdint>
#include <vector>

#include "platform/ui/logic/GridModel.h"

class CGridRowStatusColor {
 public:
  // A colour as the kit's floating-point colour (channels 0 to 1); a negative red channel stands
  // for "the grid's default" (-1 in the saved pair).
  struct FloatColour {
    double r = -1, g = -1, b = -1, a = 1;
  };
  struct ColourPair {
    FloatColour background;
    FloatColour text;
  };

  explicit CGridRowStatusColor(ui::GridModel& grid);
  ~CGridRowStatusColor() = default;

  void Reset();
  void SetStatusColumn(int32_t column) { m_nStatusColumn = column; }
  void AddColumn(int32_t column) { m_extraColumns.push_back(column); }

  // A row id of 0 does nothing.
  void SetRowRunning(ui::RowId row);
  void RestoreRowColumns(ui::RowId row);
  void SetRowCompleted(ui::RowId row);
  void SetRowFailed(ui::RowId row);
  void SetRowSkipped(ui::RowId row);

  int32_t GetStatusColumn() const { return m_nStatusColumn; }
  // The saved pair as RGB values (0x00BBGGRR as the platform stores colours), -1 for the default.
  int32_t GetSavedBackground() const { return m_savedBackground; }
  int32_t GetSavedText() const { return m_savedText; }

  // The RGB bytes of a stored colour: each channel * 255, rounded and clamped to 0..255.
  static ui::Rgb ToRgb(const FloatColour& colour);
  static FloatColour FromRgb(ui::Rgb rgb);

 private:
  void PaintStatusCell(const FloatColour& background, const FloatColour& text, bool save);
  void PaintExtraColumns(const FloatColour& background, const FloatColour& text);
  static ui::OptionalRgb ToCellColour(const FloatColour& colour);
  static FloatColour FromSaved(int32_t value);
  static int32_t ToSaved(const ui::OptionalRgb& colour);

  ui::GridModel& m_grid;
  ui::RowId m_currentRow = 0;
  std::vector<int32_t> m_extraColumns;
  int32_t m_nStatusColumn = -1;
  ColourPair m_running;
  ColourPair m_completed;
  ColourPair m_failed;
  ColourPair m_skipped;
  ColourPair m_runningExtra;
  int32_t m_savedBackground = -1;
  int32_t m_savedText = -1;
};
