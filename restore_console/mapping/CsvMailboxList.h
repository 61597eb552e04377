#pragma once
// The restore console's CSV mailbox lists: the reader and writer behind the map-mailboxes
// dialog's "Add from CSV" and "Export list to CSV". A reader says which grid column each field of
// a line belongs to (the dialog's map is [0, 1]: display name, then primary address), lives for
// one button press and works on any grid of the kit.
//
// The file rules (encoding by the first bytes, the 100 MiB limit, the 1 MiB pieces, lines, fields
// and quotes, the UTF-8 file written) are the ones both consoles share (common/csv/CsvFile.h).
// What is this console's own: every line becomes a row, with no check of its fields; the first
// empty line ends the list in every encoding; and lines that are not text of the file's encoding
// or hold no address are left out and named by their line numbers when the reading ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/csv/CsvFile.h"
#include "platform/ui/logic/GridModel.h"

namespace restore {

// The file choosers hand back at most this many characters, their terminating zero included: a
// longer path is not taken, as if the chooser had been cancelled.
inline constexpr std::size_t kCsvPathBufferChars = 510;

struct ST_CSV_MAILBOX_FILE {
  uint8_t bWideText = 0;           // 1 while reading a file that begins with FF FE: UTF-16, TAB between fields
  std::vector<int32_t> columnMap;  // entry k: the grid column of field k of a line
  ui::GridModel* pGrid = nullptr;  // the grid to fill or to save; not owned
  std::string strFilePath;
  // 0 or more: the field of a line that must hold an e-mail address (a "@" once trimmed); a line
  // without one adds no row and is named by its number when the reading ends. -1: no check.
  int32_t nAddressField = -1;
};

// An empty column map, no grid, an empty path, the flag 0.
void InitCsvReader(ST_CSV_MAILBOX_FILE& reader);
// Releases the map and the texts.
void FreeCsvReader(ST_CSV_MAILBOX_FILE& reader);
// Appends a grid column: the next field of a line belongs to it.
void AddCsvColumn(ST_CSV_MAILBOX_FILE& reader, int32_t column);

// Remember the grid; nothing without one or with an empty map. Otherwise the open chooser, and
// ReadCsvFile when a file was chosen.
void BrowseAndReadCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& owner, ui::GridModel* grid);
// Remember the grid; nothing without one or with an empty map. Otherwise the save chooser; the
// chosen name gets ".csv" unless it ends so already (any letter case), a file of the longer name
// is asked about before it is replaced, and WriteCsvFile writes it.
void BrowseAndWriteCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& owner, ui::GridModel* grid);

// Adds one grid row per line of the file at the reader's path, up to the first empty line; then
// lays the grid out and reports in one message (CsvImportReport): "Import process completed
// successfully.", how many rows were taken, the lines left out by their numbers, and an end at an
// empty line that more text followed. A file that cannot be opened is
// reported with the system's text, one over 100 MiB with kCsvTooLargeText, one of 0 or 1 byte
// not at all; a read that fails on the way keeps the rows before it and names the line it
// reached.
void ReadCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& host);
// Writes every grid row to the reader's path, whole or not at all, and reports
// "Export process completed successfully."; a file that cannot be written is reported with the
// reason, and nothing of it is left.
bool WriteCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& host);

// One line: trimmed, cut into fields (TAB while the flag is set, else ","); with at least one
// field a row is added. False when the line gave no row.
bool AddCsvLineToGrid(ST_CSV_MAILBOX_FILE& reader, const std::string& line);
// The written line of a row: the mapped columns' values, quoted where needed, joined by ",".
std::string BuildCsvLine(const ST_CSV_MAILBOX_FILE& reader, ui::RowId row);

}  // namespace restore
