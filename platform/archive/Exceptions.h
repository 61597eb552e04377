#pragma once
// The failure types of the framework archive. They are value types, thrown by value and caught by
// reference; each carries what it needs to describe itself (cause, system error, file name), so a
// caller can turn any of them into the text it shows or logs.
#include <string>

#include "platform/win/Exception.h"

class CMemoryException : public CException {
 public:
  std::string GetErrorMessage() const override;
};

class CFileException : public CException {
 public:
  enum Cause {
    none = 0,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  CFileException() = default;
  explicit CFileException(int cause, int osError = 0, std::string fileName = std::string());

  std::string GetErrorMessage() const override;

  // The cause that a system error number stands for.
  static int OsErrorToException(int osError);
  // A failure of the given file made from a system error number.
  static CFileException FromOsError(int osError, const std::string& fileName);
  [[noreturn]] static void ThrowOsError(int osError, const std::string& fileName);

  int m_cause = none;
  int m_lOsError = 0;  // errno; 0 when the failure did not come from the system
  std::string m_strFileName;
};

class CArchiveException : public CException {
 public:
  enum Cause {
    none = 0,
    genericException,
    readOnly,   // a write to an archive that loads
    endOfFile,  // a read past the end of the data
    writeOnly,  // a read from an archive that stores
    badIndex,
    badClass,
    badSchema,
  };

  CArchiveException() = default;
  explicit CArchiveException(int cause, std::string fileName = std::string());

  std::string GetErrorMessage() const override;

  int m_cause = none;
  std::string m_strFileName;
};
