#pragma once
// File, folder and disk services. Paths are UTF-8 with "/" between levels.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// The program folder: the folder of the running executable, without a trailing "/".
std::string GetProgramFolder();
// Tests run each case in a private program folder; an empty path returns to the executable's folder.
void SetProgramFolderForTesting(const std::string& folder);

// The temporary folder: $TMPDIR, else /tmp; without a trailing "/".
std::string GetTempFolder();
// Creates a new private working folder (mode 0700) under the temporary folder; empty on failure.
std::string CreatePrivateTempFolder(std::string_view prefix);

// Joins two path parts with exactly one "/" between them.
std::string JoinPath(std::string_view folder, std::string_view name);

struct FileAttributes {
  bool isDirectory = false;
  bool isSymlink = false;
  bool readOnly = false;     // the user cannot write it
  int64_t size = 0;          // bytes, 64-bit
  std::time_t lastWrite = 0;
};

// The attributes of a file or folder (links are followed); false when they cannot be read.
bool GetFileAttributes(std::string_view path, FileAttributes& out);
// A text that changes whenever the file is written or replaced by another (a save through a
// temporary file and a rename): its identity, size and time of last change to the nanosecond.
// Empty when nothing of that name is there.
std::string FileChangeStamp(std::string_view path);
// The size of a file (links followed; a dangling link's own size) and whether it is a folder, in one
// look where GetFileAttributes takes three: what a caller asking before every item needs.
bool GetFileSize(std::string_view path, int64_t& size, bool& isDirectory);
// True when a file, folder or link of that name exists (a dangling link counts: the name is taken).
bool PathExists(std::string_view path);
bool IsExistingDirectory(std::string_view path);
// Whether two paths name one file: the same file on disk (links followed, hard links alike) when
// both exist, else the same path once "." and ".." levels and doubled separators are taken out.
bool IsSameFile(std::string_view a, std::string_view b);

// What the suite makes holds mail, reports of mail and item logs: its folders are for the user
// alone, and so are its files. A folder or file that exists already keeps its mode (a backup
// directory the user chose, a file rewritten in place).
constexpr unsigned kCreatedFolderMode = 0700;
constexpr unsigned kCreatedFileMode = 0600;

// One folder level, mode kCreatedFolderMode; false when it cannot be made (an existing folder is a
// failure, as on Windows).
bool CreateDirectory(std::string_view path);
// Whether a file can be made in the folder, as the programs that write there will make theirs: a
// hidden empty file is made and removed again. False, with the system's words in `why` ("Read-only
// file system", "Permission denied"), when it cannot.
bool CanCreateFileIn(std::string_view folder, std::string& why);
bool RemoveDirectory(std::string_view path);
// Deletes a file or a link (never a folder).
bool DeleteFile(std::string_view path);
// Renames, replacing an existing file of the new name.
bool MoveFileReplace(std::string_view from, std::string_view to);

// Copies a file. The source is read under a shared lock taken without waiting, so a file held
// open for exclusive writing makes the copy fail, as a sharing violation does on Windows.
// The target is created (or replaced when failIfExists is false) with mode 0600.
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);

struct FolderEntry {
  std::string name;
  bool isDirectory = false;  // a real folder; a link to a folder is not one (walks never follow links)
};
// The entries of a folder without "." and ".."; false when it cannot be read.
bool ListFolder(std::string_view path, std::vector<FolderEntry>& entries);

// Free and total space of the file system that holds the path (or its nearest existing parent).
// Both free figures are the space the caller may use (`df`'s "Avail"), never blocks kept back for
// the super-user.
bool GetDiskFreeSpace(std::string_view path, uint64_t& freeBytesAvailableToCaller, uint64_t& totalBytes,
                      uint64_t& totalFreeBytes);

// The settings files of the consoles (key files, profile list, folder and class lists) are small.
constexpr std::size_t kMaxSettingsFileBytes = 8u * 1024 * 1024;

// What tells one version of a file from a later one without reading it: the file (device and
// inode), its size and the times of its last change of content and of any change (nanoseconds
// since 1970). Every write changes the change time, also one that puts the old modification time
// back; a replacement by another file changes the inode or the change time.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of what the path names now (a link followed); false when nothing is there.
bool GetFileStamp(const std::string& path, FileStamp& stamp);

// Reads a settings file whole, as every reader of one does: a regular file only (a folder, FIFO,
// device or socket under its name is refused and never waited for; a link is followed to what it
// names), of at most `maxBytes`. False with a text that names the file and the reason; `missing`
// (when given) is set for a file that is not there, which callers usually take as empty. `stamp`
// (when given) gets the stamp of the file that was read, taken before its bytes were.
bool ReadSettingsFile(const std::string& path, std::string& bytes, std::string& error, bool* missing = nullptr,
                      std::size_t maxBytes = kMaxSettingsFileBytes, FileStamp* stamp = nullptr);

// Writes `bytes` to `path` whole or not at all: under a new hidden name beside it, synced, then
// renamed over it and the folder synced, so that a reader meets the old file or the whole new one
// and a crash leaves no part of it under its name. `mode` is the new file's (less the umask). On
// failure nothing is left behind, `error` says what failed and `osError` (when given) holds errno.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode, std::string& error,
                         int* osError = nullptr);

// Renames `from` (in the folder of descriptor `fromDir`, or AT_FDCWD) to `to` only when no file of
// that name exists: 0, EEXIST when one does, or the system's error number. Where the file system
// has no such rename, a hard link (then removing the old name) stands in for it.
int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);

// A folder held open: files are made in it by their names alone, without the folder's path being
// walked again for each (a program that writes a small file per item into one folder). The
// descriptor keeps to the folder it opened; a folder removed meanwhile takes no files (ENOENT).
class FolderHandle {
 public:
  FolderHandle();
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens an existing folder; 0 or the system's error number.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  // Writes `bytes` as the new file `name` of the folder, whole or not at all: under a hidden name
  // (".<name>.tmp"), then renamed to `name` unless a file of that name is there. Not synced. 0,
  // EEXIST for a name that is taken, or the system's error number; a failure leaves nothing behind.
  int WriteNewFile(const std::string& name, std::string_view bytes, unsigned mode) const;
  // A new file `name` (never an existing one) opened for appending and held with an exclusive
  // lock until it is closed, so that a reader (TakeUnlockedFile) leaves it while it is written;
  // an invalid descriptor with the system's error number in `error` when it cannot be had.
  int CreateLockedFile(const std::string& name, unsigned mode, int& error) const;
  // RenameNoReplaceAt and unlink within the folder.
  int Rename(const std::string& from, const std::string& to) const;
  int Remove(const std::string& name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// The hidden name a new file `name` of a folder is written under before it is named (".<name>.tmp"):
// readers of the folder pass over it (FolderHandle::WriteNewFile, the runner's record batches).
std::string HiddenNewFileName(const std::string& name);

// All of `bytes` to the descriptor: 0 or the system's error number (ENOSPC when nothing more goes).
int WriteAll(int fd, std::string_view bytes);

// Reads a file whole and removes it, unless a writer holds it with a lock (FolderHandle::
// CreateLockedFile): such a file is left as it is, for a later look. Taken: `bytes` hold it and it is
// gone; Held: a writer has it; Missing: no such file (or it moved away meanwhile); Failed: it
// could not be read (left in place).
enum class TakeResult { Taken, Held, Missing, Failed };
TakeResult TakeUnlockedFile(const std::string& path, std::string& bytes);

// The last error of the calling thread as the system describes it.
std::string ErrnoText(int error);

}  // namespace win
