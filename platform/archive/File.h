#pragma once
// A file opened with the framework's access and sharing choices. Sharing is enforced between
// programs with flock: an exclusive open holds LOCK_EX, a deny-write open holds LOCK_SH, both taken
// without waiting, so a file that another holds the wrong way fails to open with a sharing violation.
//
// modeAtomicReplace (with modeCreate and modeWrite) writes the new content to a temporary file in
// the target's folder; Close() syncs it, renames it over the target and syncs the folder, so the
// target is always either the old or the complete new content. Abort() and destruction without
// Close() drop the temporary file and leave the target as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/archive/Exceptions.h"

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,  // treated as exclusive, as the framework does
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,  // flock cannot keep readers out alone: treated as exclusive
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,  // every descriptor is close-on-exec anyway
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,  // no text translation on this platform: ignored
    typeBinary = 0x8000,
    modeAtomicReplace = 0x100000,
    // With modeAtomicReplace: no syncs. Readers still meet the old or the whole new content; a
    // power failure may lose the new one. For files whose loss costs nothing (progress records
    // that another program reads and deletes within seconds), where a sync per file would make
    // every writer wait for the disk.
    modeNoSync = 0x200000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens or throws the CFileException of the failed open.
  CFile(const std::string& path, unsigned openFlags);
  // Closes without reporting failures; an atomic replacement that was not closed is abandoned.
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // False on failure, with the failure filled into *error when given.
  bool Open(const std::string& path, unsigned openFlags, CFileException* error = nullptr);

  // Reads up to count bytes; fewer only at the end of the file. Throws CFileException.
  std::size_t Read(void* buffer, std::size_t count);
  // Writes all bytes or throws CFileException (a full disk is diskFull).
  void Write(const void* buffer, std::size_t count);
  // Returns the new position. Throws CFileException (badSeek before the start).
  uint64_t Seek(int64_t offset, unsigned from);
  void SeekToBegin() { Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  uint64_t GetLength() const;
  uint64_t GetPosition() const;
  void SetLength(uint64_t length);
  // Pushes the written data to the disk.
  void Flush();
  // Closes; throws CFileException when the data could not be completed (an atomic replacement
  // that fails here leaves the old target).
  void Close();
  // Closes without reporting anything; an atomic replacement is abandoned.
  void Abort();

  // The path given to Open (the target, also during an atomic replacement).
  const std::string& GetFilePath() const { return m_strFileName; }
  bool IsOpen() const { return m_hFile >= 0; }

 private:
  bool OpenDirect(unsigned openFlags, int& osError);
  bool OpenAtomic(unsigned openFlags, int& osError);
  void Reset();
  [[noreturn]] void ThrowError(int osError) const;

  int m_hFile = -1;
  std::string m_strFileName;
  // Atomic replacement: the temporary file being written, and the old target held for sharing.
  std::string m_tempPath;
  bool m_bNoSync = false;
  int m_targetLock = -1;
};
