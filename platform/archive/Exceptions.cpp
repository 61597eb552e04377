/*
 * Turns failures of files and archives into causes and readable sentences. A system error number
 * enters through FromOsError or ThrowOsError, which pick the cause with OsErrorToException and
 * keep the number beside it, and GetErrorMessage later builds the text from cause, number and file
 * name. Archive failures carry only a cause and a name. The two Cause enumerations number their
 * values differently, so a cause has meaning only together with its exception type: 3 is badPath
 * for a file but endOfFile for an archive.
 */
#include "platform/archive/Exceptions.h"

#include <cerrno>
#include <utility>

#include "platform/win/Files.h"

namespace {

// The file as a message names it: quoted, so that names with spaces or at a sentence's end stay clear.
std::string Quoted(const std::string& fileName) {
  return fileName.empty() ? std::string("an unnamed file") : "\"" + fileName + "\"";
}

}  // namespace

std::string CMemoryException::GetErrorMessage() const { return "Out of memory."; }

CFileException::CFileException(int cause, int osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

std::string CFileException::GetErrorMessage() const {
  const std::string f = Quoted(m_strFileName);
  std::string text;
  // Where one cause covers several system errors, the system's own text says which one it was.
  bool withSystemText = true;
  switch (m_cause) {
    case none:
      text = "No error occurred while accessing " + f + ".";
      withSystemText = false;
      break;
    case fileNotFound:
      // The phrase that Quoted gives for an empty name would not read well after "The file", so
      // that case has its own sentence.
      text = m_strFileName.empty() ? "The file was not found." : "The file " + f + " was not found.";
      withSystemText = false;
      break;
    case badPath:
      text = "All or part of the path " + f + " is invalid.";
      break;
    case tooManyOpenFiles:
      text = "Too many files are open to open " + f + ".";
      break;
    case accessDenied:
      text = "Access to " + f + " was denied.";
      break;
    case invalidFile:
      text = "An invalid file handle was used with " + f + ".";
      break;
    case removeCurrentDir:
      text = "The current folder cannot be removed while accessing " + f + ".";
      break;
    case directoryFull:
      text = "There are no more directory entries to create " + f + ".";
      break;
    case badSeek:
      text = "An error occurred while setting the file position of " + f + ".";
      break;
    case hardIO:
      text = "A hardware I/O error occurred while accessing " + f + ".";
      break;
    case sharingViolation:
      text = "A sharing violation occurred while accessing " + f + ".";
      withSystemText = false;
      break;
    case lockViolation:
      text = "A locking violation occurred while accessing " + f + ".";
      break;
    case diskFull:
      text = "The disk is full while writing " + f + ".";
      break;
    case endOfFile:
      text = "An attempt was made to access " + f + " past its end.";
      withSystemText = false;
      break;
    case genericException:
    // m_cause is a plain int that any caller may set, so a value outside the enumeration also gets
    // a sentence.
    default:
      text = "An unexpected error occurred while accessing " + f + ".";
      break;
  }
  // The number is 0 when the failure did not come from the system, and then there is no system
  // text to add.
  if (withSystemText && m_lOsError != 0) text += " (" + win::ErrnoText(m_lOsError) + ")";
  return text;
}

// Several numbers share one cause, so the mapping cannot be reversed; FromOsError keeps the
// original number for that reason. endOfFile is never returned here, as a read at the end is no
// system error.
int CFileException::OsErrorToException(int osError) {
  switch (osError) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EMFILE:
    case ENFILE:
      return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // opening a folder as a file is refused access, as on Windows
    case ETXTBSY:
      return accessDenied;
    case EBADF:
      return invalidFile;
    case EBUSY:
      return removeCurrentDir;
    case EMLINK:
      return directoryFull;
    case ESPIPE:
    case EOVERFLOW:
      return badSeek;
    case EIO:
      return hardIO;
    // A non-blocking flock that meets another holder's lock fails with this number, which is how a
    // CFile open refused by its sharing mode arrives here. On Linux EAGAIN has the same value, so
    // a separate case for it would not compile.
    case EWOULDBLOCK:
      return sharingViolation;
    case ENOLCK:
    case EDEADLK:
      return lockViolation;
    case ENOSPC:
    case EDQUOT:
    // CFile::SetLength also raises this for a length above INT64_MAX, so diskFull can mean a size
    // beyond the limit and not only a full disk.
    case EFBIG:
      return diskFull;
    // CFile's own EINVAL for unsupported open flags and ENXIO for a pipe or socket end here.
    // CFile::Seek turns EINVAL into badSeek itself, because here it would become the generic
    // cause.
    default:
      return genericException;
  }
}

CFileException CFileException::FromOsError(int osError, const std::string& fileName) {
  return CFileException(OsErrorToException(osError), osError, fileName);
}

// Takes the number as an argument, so callers must save errno before any cleanup that could change
// it, as CFile::Close does before Reset.
void CFileException::ThrowOsError(int osError, const std::string& fileName) {
  throw FromOsError(osError, fileName);
}

CArchiveException::CArchiveException(int cause, std::string fileName)
    : m_cause(cause), m_strFileName(std::move(fileName)) {}

std::string CArchiveException::GetErrorMessage() const {
  const std::string f = Quoted(m_strFileName);
  switch (m_cause) {
    case none:
      return "No error occurred while reading or writing " + f + ".";
    // The cause names the state of the archive, not the attempted action: CArchive::CheckStoring
    // throws readOnly when a loading archive is written to, and CheckLoading throws writeOnly for
    // the reverse.
    case readOnly:
      return "An attempt was made to write to " + f + " while it was being read.";
    case endOfFile:
      return "An unexpected end of file was encountered while reading " + f + ".";
    case writeOnly:
      return "An attempt was made to read from " + f + " while it was being written.";
    case badIndex:
      return "The file " + f + " has an invalid format.";
    case badClass:
      return "The file " + f + " holds an object of an unexpected type.";
    case badSchema:
      return "The file " + f + " holds an object of an unsupported version.";
    case genericException:
    default:
      return "An unexpected error occurred while reading or writing " + f + ".";
  }
}
