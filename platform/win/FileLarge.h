#pragma once
// CFileLarge: a thin reader over a system file with 64-bit lengths and positions, for files that
// may pass 4 GB. Every failure it sees becomes the system's message text, which the caller fetches
// with GetErrorText and shows. It never throws.
//
// The calling thread's last error code is errno: the validity check of an object without a file
// describes whatever errno holds at that moment, as the system's last error would.
#include <cstdint>
#include <string>

#include "platform/win/UniqueFd.h"

namespace win {

// Access, share and creation arguments of Open, with the values the suite passes.
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
// Move methods of Seek.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// The system's message text of an error code up to its first carriage return; "Unknown Error"
// when the system has no text for the code.
std::string GetErrorMessageText(int code);

}  // namespace win

class CFileLarge {
 public:
  CFileLarge() = default;
  virtual ~CFileLarge();
  CFileLarge(const CFileLarge&) = delete;
  CFileLarge& operator=(const CFileLarge&) = delete;

  // Opens or creates the file; 1 when it is open, 0 when not (error text set). The share mode is
  // not enforced: files on this system are never locked against other programs by opening them.
  // The security attributes and the template file are not used. A file made here is the user's
  // alone (mode 0600). Only a regular file is opened: a folder is refused ("Is a directory") as the
  // system refuses to open one as a file, and a FIFO, device or socket ("Invalid argument") is
  // refused before anything waits on it, so a FIFO in a file's place never holds the caller. Opening
  // an object that holds a file closes that file first.
  int Open(const std::string& path, uint32_t desiredAccess, uint32_t shareMode, const void* securityAttributes,
           uint32_t creationDisposition, uint32_t flagsAndAttributes, const void* templateFile);
  // The length in bytes; -1 when the system gave none. A stored 0 is asked for again.
  int64_t GetLength();
  // The new position, or -1 (error text set when there is no file; untouched when the system
  // refused the move).
  int64_t Seek(int64_t offset, uint32_t moveMethod);
  // Reads up to `count` bytes at the current position. Never past what the file holds: the part of
  // the buffer the file did not fill is zeroed, so no stale bytes pass for file content. Returns
  // how many bytes the file gave; when the system failed the read, the error text says why (a
  // caller that sizes its reads from the length tells a failed read from a file that shrank).
  uint32_t Read(void* buffer, uint32_t count);
  // Closes the file when one is open.
  void Abort();
  std::string GetErrorText() const { return m_strError; }

 private:
  // Clears the error text; with no open file sets it to the last error's text and fails.
  bool CheckValid();
  int64_t QueryLength();

  win::UniqueFd m_file;
  std::string m_strError;
  int64_t m_nLength = 0;
};
