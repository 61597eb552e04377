#pragma once
// Mailbox lists in CSV files, as both consoles read and write them: the file's encoding by its
// first bytes, the size limit, the reading in 1 MiB pieces, lines and fields, and the UTF-8 file
// written from a grid of the kit. What a console does with a line (the backup console's address
// and duplicate checks, the restore console's plain rows) stays with that console.
//
// Every line reaches the caller whole and once, in file order, wherever the 1 MiB pieces cut the
// file: a line cut by a piece's end waits for the next piece as raw bytes and is decoded only when
// it is complete, so no character is split (a UTF-16 surrogate pair, a UTF-8 sequence) and no line
// end is lost or doubled (a CR at a piece's end waits to see whether an LF follows).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/logic/GridModel.h"

// What a CSV file object asks of the window around it.
class ICsvFileHost {
 public:
  virtual ~ICsvFileHost() = default;
  virtual void ShowCsvMessage(const std::string& text) = 0;
  // Open (filter "*.CSV", the file must exist) or save (filter "CSV File(*.csv)", asking before
  // a file is replaced); false when the user cancels.
  virtual bool ChooseCsvFile(bool save, std::string& path) = 0;
  // The save chooser asked about the name the user gave; when ".csv" was added to it, the file
  // of the longer name is asked about here. True: replace it.
  virtual bool ConfirmCsvReplace(const std::string& path) = 0;
};

inline constexpr uint64_t kCsvMaxFileBytes = 104857600;  // 100 MiB
inline constexpr std::size_t kCsvPieceBytes = 1048576;   // 1 MiB read at a time

inline constexpr char kCsvTooLargeText[] = "Maximum supported file size is 100 MB.";
inline constexpr char kCsvImportDoneText[] = "Import process completed successfully.";
inline constexpr char kCsvExportDoneText[] = "Export process completed successfully.";

// Stands for a pair of double quotes while a line is cut into fields; never reaches a grid.
inline constexpr char kCsvQuotePairToken[] = "<<@56Ridado~-++Ridado>>";

// By the first bytes: EF BB (BF) UTF-8, FF FE UTF-16 little-endian (fields separated by TAB),
// anything else text without a signature ("ANSI"): each line that is valid UTF-8 is read as UTF-8,
// any other as 8-bit text of the ANSI code page (Windows-1252).
enum class CsvEncoding { Ansi, Utf8, Utf16 };

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// "UTF-8", "UTF-16" or "ANSI", for messages.
const char* CsvEncodingName(CsvEncoding encoding);

// One line of a file as the reader hands it on: its bytes as they are in the file, without the
// line end. Decode gives the text.
struct CsvLine {
  std::string_view bytes;
  CsvEncoding encoding = CsvEncoding::Ansi;
  uint64_t number = 0;  // counted from 1; every line end counts, CR LF once

  bool empty() const { return bytes.empty(); }
  // The line as UTF-8; false (the text then holds U+FFFD in place of what could not be read) when
  // the bytes are not text of the file's encoding: bad UTF-8, a lone UTF-16 surrogate, a UTF-16
  // line cut inside a character at the file's end.
  bool Decode(std::string& text) const;
};

struct CsvReadResult {
  enum Kind {
    kRead,        // every line was handed on, or the caller stopped at one
    kNotOpened,   // errorText says why
    kTooLarge,    // more than kCsvMaxFileBytes
    kTooShort,    // 0 or 1 byte: nothing to read
    kReadFailed,  // errorText says why; `lines` lines were handed on before
  };
  Kind kind = kRead;
  CsvEncoding encoding = CsvEncoding::Ansi;
  std::string errorText;  // kNotOpened, kReadFailed: the system's text of the failure
  uint64_t lines = 0;  // lines handed on
  uint64_t stoppedAt = 0;      // the line at which the caller stopped the reading; 0: none did
  bool textAfterStop = false;  // the file holds more than blanks and line ends after that line
};

// Reads a CSV file and hands each line to onLine, in file order, until onLine returns false. The
// file is read through the large-file reader (CFileLarge): it must be a regular file (a FIFO or a
// device is refused as not opened) of at most kCsvMaxFileBytes; it is read in pieces of
// kCsvPieceBytes. Lines end at CR LF, LF or CR, the
// earliest one first; the last line needs no line end. An empty line is handed on like any other.
CsvReadResult ReadCsvFileLines(const std::string& path, const std::function<bool(const CsvLine&)>& onLine);

// The last line break of the bytes, read in units of `unit` bytes (1, or 2 for UTF-16
// little-endian): its position, and in `length` its length (CR LF counts as one break); npos when
// there is none. An odd byte at the end of UTF-16 bytes is not looked at.
std::size_t FindLastLineBreak(std::string_view bytes, std::size_t unit, std::size_t& length);
// Cuts the first line off the text: it ends at the earliest line end (CR LF, LF or CR); the text
// continues after it. False, with text and line left as they are, when the text holds no line end.
bool TakeNextLine(std::string_view& text, std::size_t unit, std::string_view& line);

// Cuts the first field off the rest of a line. Comma-separated: a field that begins with a quote
// ends at the first quote followed by "," (or at the end of the line); a doubled quote stands for
// one quote, every other quote is dropped. TAB-separated (UTF-16 files): quotes delimit nothing,
// a lone quote is dropped and a doubled one reads as one. kCsvQuotePairToken in a file reads as
// the doubled quote it stands for.
std::string SplitCsvField(std::string& rest, bool tabSeparated);
// The same over a view of the rest, which moves past the field: the loop of SplitCsvLine, which
// so reads a line in one pass whatever number of fields it holds. Placeholder tokens must have
// been turned back into doubled quotes first.
std::string SplitCsvField(std::string_view& rest, bool tabSeparated);
// The fields of a line: white space (space, TAB, CR, LF, VT, FF) is trimmed off both ends of the
// line first, then fields are cut until nothing is left. An empty line has no fields.
std::vector<std::string> SplitCsvLine(std::string_view line, bool tabSeparated);

// What an import took over and what it left out, said in the one message that ends it:
// kCsvImportDoneText, how many mailboxes were taken, each kind of line left out with the lines'
// numbers (the first ten of each kind), and where a list that ended at an empty line ended while
// more text followed in the file.
class CsvImportReport {
 public:
  enum class LeftOut { NotText, NoAddress, BadAddress, EmptyField, ControlCharacter, Duplicate };

  void Taken() { ++taken_; }
  void Leave(LeftOut why, uint64_t line);
  // From the reader's result: the encoding the lines were not text of, and an early end.
  void Finish(const CsvReadResult& result);
  uint64_t TakenCount() const { return taken_; }
  std::string Text() const;

 private:
  struct Lines {
    std::vector<uint64_t> first;
    uint64_t count = 0;
  };
  static constexpr std::size_t kKinds = 6;
  uint64_t taken_ = 0;
  Lines leftOut_[kKinds];
  CsvEncoding encoding_ = CsvEncoding::Ansi;
  uint64_t endedAt_ = 0;
};
// The message about a read that failed after `lines` lines.
std::string CsvReadFailedText(uint64_t lines, const std::string& errorText);

// A value as a field of a written line: every quote doubled, and the whole between quotes when it
// then holds "," or a quote; an empty value stays empty.
std::string QuoteCsvValue(std::string_view value);
// A written line of a grid row: the cells of the mapped columns (columns the grid lacks are
// passed over) as QuoteCsvValue gives them, joined by ",".
std::string BuildCsvLine(const ui::GridModel& grid, const std::vector<int32_t>& columnMap, ui::RowId row);
// A new row with all the grid's columns; field k goes as text into column columnMap[k] where the
// grid has that column, further fields are dropped. Added without redraw: the caller lays the
// grid out once at the end.
ui::RowId AddCsvFieldsToGrid(ui::GridModel& grid, const std::vector<int32_t>& columnMap,
                             const std::vector<std::string>& fields);

// The chosen save name with ".csv" added unless its file name already ends in ".csv" in any
// letter case: "list" and "my.list" get it, "LIST.CSV" stays as it is.
std::string CsvSaveName(const std::string& path);
// Writes every grid row (in the order the rows were added, filtered ones too) as UTF-8 with the
// byte-order mark, lines separated by CR LF and no line end after the last. The file is written
// whole or not at all: a temporary file beside it renamed over the name, so a symbolic link of
// that name is replaced, never written through. False with the reason in `error`.
bool WriteCsvGridFile(const std::string& path, const ui::GridModel& grid, const std::vector<int32_t>& columnMap,
                      std::string& error);
// The question before a file of the name is replaced.
std::string CsvReplaceQuestion(const std::string& path);
