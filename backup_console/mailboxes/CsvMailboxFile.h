#pragma once
// Mailbox lists in CSV files: import into a grid of the kit and export from it (CCsvMailboxFile).
//
// Import reads a file the user chose (up to 100 MiB, UTF-8, UTF-16 with TAB-separated fields, or
// text without a signature; the reading, lines and fields are the shared rules of
// common/csv/CsvFile.h), checks each line and adds it to the grid as a new row unless its key is
// already there. Its last message says how many rows it took and which lines it left out, and why. Export writes
// chosen columns of every grid row as UTF-8 with a signature. The object knows nothing of
// mailboxes beyond the checks it is set up for: the caller (the project's mailbox list, the job
// wizards' mailbox pages) turns new rows into mailbox records itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/csv/CsvFile.h"
#include "platform/ui/logic/GridModel.h"

// Whether a text is an SMTP mailbox address: a dot-atom local part (at most 64 bytes) and a
// domain of at least two labels of letters, digits and hyphens (at most 63 bytes each, no
// hyphen at either end), 254 bytes in all. Bytes above 127 count as letters, for international
// addresses. Quoted local parts and address literals are not taken.
bool IsSmtpAddress(std::string_view address);
// Whether a text holds a control character (below 32, 127, or U+0080 to U+009F).
bool HasControlCharacter(std::string_view text);

class CCsvMailboxFile {
 public:
  // InitCsvReader: both flags off, no duplicate column, no key field, an empty map, no grid.
  CCsvMailboxFile() = default;

  // Import, with the host's file chooser; nothing when the column map is empty.
  void BrowseAndReadCsvFile(ICsvFileHost& host);
  // Export, with the host's file chooser; nothing when the column map is empty.
  void BrowseAndWriteCsvFile(ICsvFileHost& host);

  // Reads m_strFilePath into the grid, with the host's messages.
  void ReadCsvFile(ICsvFileHost& host);
  // Writes every grid row to m_strFilePath; false (with the reason shown) when it cannot.
  bool WriteCsvFile(ICsvFileHost& host);

  // Checks one line and adds it as a row; true when a row was added. Otherwise `why` (when given)
  // tells which check refused the line; a blank line is refused without a reason.
  bool AddCsvLineToGrid(const std::string& line, std::optional<CsvImportReport::LeftOut>* why = nullptr);
  // Cuts the next field off the rest (comma mode, or TAB in UTF-16 mode).
  std::string TakeCsvField(std::string& rest) const { return SplitCsvField(rest, m_bUtf16 != 0); }
  bool IsCsvKeyInGrid(const std::string& key) const;
  std::string BuildCsvLine(ui::RowId row) const;

  // 1: a line is taken only when one of its fields is an SMTP address and every field that holds
  // an "@" after its first character is one; 0: no line is taken.
  uint8_t m_bAddressCheck = 0;
  uint8_t m_bUtf16 = 0;               // set by the reader: UTF-16 little-endian, TAB-separated
  int32_t m_nDuplicateColumn = -1;    // grid column compared with a line's key; -1 none
  int32_t m_nKeyField = -1;           // field number (from 1) of a line's key; -1 none
  std::vector<int32_t> m_columnMap;   // entry j: the grid column of field j
  ui::GridModel* m_pGrid = nullptr;   // not owned
  std::string m_strFilePath;

 private:
  // One line of the file: false when it ends the import (an empty line of a UTF-8 file).
  bool HandleLine(const CsvLine& line, CsvImportReport& report);
};
