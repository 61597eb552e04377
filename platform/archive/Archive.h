#pragma once
// The buffered reader and writer of the store files' archive encoding. All values are
// little-endian with nothing between them:
//   32- and 64-bit integers, 8-byte doubles, one-byte values; a flag is one byte 0/1 (read: not 0);
//   a count is a 32-bit integer; a date is its 32-bit status (0 valid, 1 invalid, 2 null), then the double;
//   a string is written as FF FE FF, a length in UTF-16 units (one byte below 255, else FF and
//   16 bits below 0xFFFE, else FF FF FF and 32 bits below 0xFFFFFFFF, else seven FF and 64 bits),
//   then UTF-16LE; a reader also accepts the older one-byte form (Windows-1252 characters).
// A read beyond the end of the data throws CArchiveException(endOfFile) naming the file; lengths
// read from the file are checked against the bytes the file still holds before anything is made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/Exceptions.h"
#include "platform/archive/File.h"
#include "platform/win/OleDateTime.h"

using BYTE = uint8_t;

class CArchive {
 public:
  enum Mode : unsigned { store = 0, load = 1, bNoFlushOnDelete = 2 };

  CArchive(CFile* file, unsigned mode, std::size_t bufferSize = 4096);
  // A storing archive whose bytes go to the end of `sink` instead of a file: a record built whole
  // in memory, for a writer that puts it into a file of its own making.
  explicit CArchive(std::vector<uint8_t>& sink);
  // A loading archive over bytes in memory (a file read whole by its caller).
  explicit CArchive(std::string_view bytes);
  // Load: whether every byte has been read.
  bool IsAtEnd();
  // A storing archive that was not closed is flushed (failures ignored) unless bNoFlushOnDelete is
  // set or the archive dies in an exception's unwinding, where half a record must not reach the file.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return (m_nMode & load) != 0; }
  bool IsStoring() const { return (m_nMode & load) == 0; }
  CFile* GetFile() const { return m_pFile; }

  // Store: writes the buffer to the file. Load: gives back the unread bytes (the file position
  // becomes that of the next value).
  void Flush();
  // Flushes a storing archive and detaches it from the file (the file stays open).
  void Close();
  // Detaches without writing anything; never throws.
  void Abort();

  // Raw bytes. Read returns fewer than asked only at the end of the data.
  std::size_t Read(void* buffer, std::size_t count);
  void Write(const void* buffer, std::size_t count);

  void WriteCount(uint32_t count);
  uint32_t ReadCount();
  // Load: throws endOfFile unless the data still holds `units` values of at least `unitSize`
  // bytes each. A reader checks a count read from the file with it before it builds anything.
  void RequireRemaining(uint64_t units, unsigned unitSize) { RequireBytes(units, unitSize); }

  void WriteString(const std::string& text);
  std::string ReadString();

  CArchive& operator<<(int32_t value);
  CArchive& operator<<(uint32_t value);
  CArchive& operator<<(int64_t value);
  CArchive& operator<<(uint64_t value);
  CArchive& operator<<(int16_t value);
  CArchive& operator<<(uint16_t value);
  CArchive& operator<<(uint8_t value);
  CArchive& operator<<(double value);
  CArchive& operator<<(bool value);
  CArchive& operator<<(const std::string& value);
  // A date with its status: the 32-bit status, then the 8-byte OLE automation date.
  CArchive& operator<<(const COleDateTime& value);
  // Without it a literal would convert to bool.
  CArchive& operator<<(const char* value);

  CArchive& operator>>(int32_t& value);
  CArchive& operator>>(uint32_t& value);
  CArchive& operator>>(int64_t& value);
  CArchive& operator>>(uint64_t& value);
  CArchive& operator>>(int16_t& value);
  CArchive& operator>>(uint16_t& value);
  CArchive& operator>>(uint8_t& value);
  CArchive& operator>>(double& value);
  CArchive& operator>>(bool& value);
  CArchive& operator>>(std::string& value);
  // A status other than valid, invalid or null reads as invalid.
  CArchive& operator>>(COleDateTime& value);

 private:
  void CheckLoading();
  void CheckStoring();
  [[noreturn]] void ThrowArchive(int cause) const;
  void ReadExact(void* buffer, std::size_t count);
  // Bytes left to read: the unread buffer and the rest of the file.
  uint64_t BytesRemaining();
  // Throws endOfFile unless `units` characters of `unitSize` bytes are still there.
  void RequireBytes(uint64_t units, unsigned unitSize);
  uint64_t ReadStringLength(unsigned& unitSize);
  template <typename T>
  void WriteLE(T value);
  template <typename T>
  T ReadLE();

  CFile* m_pFile;
  std::vector<uint8_t>* m_pSink = nullptr;
  bool m_fromMemory = false;  // loading from m_buffer alone
  unsigned m_nMode;
  std::vector<uint8_t> m_buffer;
  std::size_t m_cur = 0;  // next byte to read or write
  std::size_t m_lim = 0;  // load: end of the valid bytes in the buffer
  int m_uncaught;         // exceptions in flight when the archive was made
};
