#include "restore_console/mapping/CsvMailboxList.h"

#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace restore {

namespace {

// The chooser's answer as its buffer holds it: a path that does not fit is no answer.
bool FitsPathBuffer(const std::string& path) { return win::Utf16Length(path) < kCsvPathBufferChars; }

}  // namespace

void InitCsvReader(ST_CSV_MAILBOX_FILE& reader) { reader = ST_CSV_MAILBOX_FILE(); }

void FreeCsvReader(ST_CSV_MAILBOX_FILE& reader) {
  std::vector<int32_t>().swap(reader.columnMap);
  std::string().swap(reader.strFilePath);
  reader.pGrid = nullptr;
}

void AddCsvColumn(ST_CSV_MAILBOX_FILE& reader, int32_t column) { reader.columnMap.push_back(column); }

void BrowseAndReadCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& owner, ui::GridModel* grid) {
  reader.pGrid = grid;
  if (!grid || reader.columnMap.empty()) return;
  std::string path;
  if (!owner.ChooseCsvFile(false, path) || !FitsPathBuffer(path)) return;
  reader.strFilePath = path;
  ReadCsvFile(reader, owner);
}

void BrowseAndWriteCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& owner, ui::GridModel* grid) {
  reader.pGrid = grid;
  if (!grid || reader.columnMap.empty()) return;
  std::string chosen;
  if (!owner.ChooseCsvFile(true, chosen) || !FitsPathBuffer(chosen)) return;
  const std::string path = CsvSaveName(chosen);
  // The chooser asked about the name as it was given; a file that only the added ".csv" names
  // is asked about here, so no file is replaced unasked.
  if (path != chosen && win::PathExists(path) && !owner.ConfirmCsvReplace(path)) return;
  reader.strFilePath = path;
  WriteCsvFile(reader, owner);
}

void ReadCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& host) {
  reader.bWideText = 0;
  CsvImportReport report;
  std::string text;
  const CsvReadResult result = ReadCsvFileLines(reader.strFilePath, [&](const CsvLine& line) {
    reader.bWideText = line.encoding == CsvEncoding::Utf16 ? 1 : 0;
    if (line.empty()) return false;  // the list ends at its first empty line
    if (!line.Decode(text)) {
      // A name or address with a character that could not be read would stand for another
      // mailbox than the file meant: the line is left out and named.
      report.Leave(CsvImportReport::LeftOut::NotText, line.number);
      return true;
    }
    const std::vector<std::string> fields = SplitCsvLine(text, reader.bWideText != 0);
    if (fields.empty()) return true;
    if (reader.nAddressField >= 0) {
      const std::size_t at = static_cast<std::size_t>(reader.nAddressField);
      // A mailbox without an address cannot be opened; as a row it would only seem to be one.
      if (at >= fields.size() || win::Trim(fields[at]).find('@') == std::string::npos) {
        report.Leave(CsvImportReport::LeftOut::NoAddress, line.number);
        return true;
      }
    }
    if (reader.pGrid) {
      AddCsvFieldsToGrid(*reader.pGrid, reader.columnMap, fields);
      report.Taken();
    }
    return true;
  });
  switch (result.kind) {
    case CsvReadResult::kNotOpened:
      host.ShowCsvMessage(result.errorText);
      return;
    case CsvReadResult::kTooLarge:
      host.ShowCsvMessage(kCsvTooLargeText);
      return;
    case CsvReadResult::kTooShort:
      return;
    case CsvReadResult::kReadFailed:
      if (reader.pGrid) reader.pGrid->NotifyChanged();
      host.ShowCsvMessage(CsvReadFailedText(result.lines, result.errorText));
      return;
    case CsvReadResult::kRead:
      break;
  }
  if (reader.pGrid) reader.pGrid->NotifyChanged();
  report.Finish(result);
  host.ShowCsvMessage(report.Text());
}

bool WriteCsvFile(ST_CSV_MAILBOX_FILE& reader, ICsvFileHost& host) {
  ui::GridModel empty;
  std::string error;
  if (!WriteCsvGridFile(reader.strFilePath, reader.pGrid ? *reader.pGrid : empty, reader.columnMap, error)) {
    // Said, not passed over: the user would otherwise look for a list that was never saved.
    host.ShowCsvMessage(error);
    return false;
  }
  host.ShowCsvMessage(kCsvExportDoneText);
  return true;
}

bool AddCsvLineToGrid(ST_CSV_MAILBOX_FILE& reader, const std::string& line) {
  const std::vector<std::string> fields = SplitCsvLine(line, reader.bWideText != 0);
  if (fields.empty() || !reader.pGrid) return false;
  AddCsvFieldsToGrid(*reader.pGrid, reader.columnMap, fields);
  return true;
}

std::string BuildCsvLine(const ST_CSV_MAILBOX_FILE& reader, ui::RowId row) {
  return reader.pGrid ? ::BuildCsvLine(*reader.pGrid, reader.columnMap, row) : std::string();
}

}  // namespace restore
