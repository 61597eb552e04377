#include "common/paths/PathFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/win/Files.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace {

// Longest file name the file system holds, in bytes of UTF-8.
constexpr std::size_t kMaxNameBytes = 255;

bool IsFullPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "." and ".." would walk out of the folder they are meant to name; a name made only of dots
// therefore keeps its length but loses its meaning as a path step.
std::string NeutraliseDots(std::string name) {
  if (!name.empty() && name.find_first_not_of('.') == std::string::npos) name.assign(name.size(), '_');
  return name;
}

std::string NameWithExt(const std::string& name, const std::string& ext) {
  return ext.empty() ? name : name + "." + ext;
}

// The bytes the extension takes in a name, its dot included.
std::size_t ExtBytes(const std::string& ext) { return ext.empty() ? 0 : ext.size() + 1; }

bool HasDotStep(const std::string& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string step = relative.substr(start, end - start);
    if (step == "." || step == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string GetExeFolderPath() { return win::GetProgramFolder(); }

// The user's own folder below the system's temporary folder, as the system's temporary path is the
// user's own: the suite keeps files of fixed names there, which must never be planted or read by
// another user.
std::string GetTempFolderPath() { return win::GetPrivateTempFolder(); }

std::string StripInvalidNameChars(std::string name) {
  name = win::RemoveChars(name, "\n\t\r*/?<>\"|:\\");
  name = win::TrimLeft(win::TrimRight(name));
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  return out;
}

std::string ReplaceInvalidFileChars(std::string text) {
  for (char& c : text)
    if (std::strchr("\\/:*?\"<>|", c) && c != '\0') c = '_';
  return text;
}

std::string BuildOutputSubFolderPath(std::string base, std::string name) {
  name = NeutraliseDots(win::Utf8LeftBytes(StripInvalidNameChars(name), kMaxNameBytes));
  std::string path = win::TrimRightChars(base, "/") + "/" + name;
  if (win::Utf16Length(path) > kMaxOutputPathLength) {
    path = win::TrimRightChars(win::Utf16Left(path, kMaxOutputPathLength), "/");
    // The cut can leave a last step of dots only ("..abc" cut to ".."): never let it name a parent.
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path = path.substr(0, slash + 1) + NeutraliseDots(path.substr(slash + 1));
  }
  return path;
}

std::string CreateOutputSubFolder(std::string base, std::string name, std::string* error) {
  std::string path = BuildOutputSubFolderPath(std::move(base), std::move(name));
  if (error) error->clear();
  if (!win::PathExists(path) && !win::CreateDirectory(path)) {
    const int why = errno;
    // Another program may have made it in the meantime; only a folder that is still not there failed.
    if (error && !win::IsExistingDirectory(path)) *error = FolderNotMadeText(path, why);
  }
  return path;
}

std::string FolderNotMadeText(const std::string& path, int osError) {
  return "The folder \"" + path + "\" could not be made: " + win::ErrnoText(osError);
}

std::string FolderProblem(const std::string& path, bool mustTakeFiles) {
  if (!win::IsExistingDirectory(path)) return "The folder \"" + path + "\" does not exist.";
  std::string why;
  if (mustTakeFiles && !win::CanCreateFileIn(path, why)) return "Nothing can be written into the folder \"" + path + "\": " + why;
  return std::string();
}

std::string EnsureLastFolderLevel(std::string path) {
  std::string copy = win::TrimRightChars(path, "/");
  std::size_t slash = copy.rfind('/');
  if (slash != std::string::npos && slash > 0) return CreateOutputSubFolder(copy.substr(0, slash), copy.substr(slash + 1));
  return CreateOutputSubFolder(copy, std::string());
}

std::string CreateFolderPath(std::string path, std::string* error) {
  if (error) error->clear();
  // Only a full local path qualifies; a network path ("//server/share") and a relative one do not.
  if (!IsFullPath(path) || path.compare(0, 2, "//") == 0) {
    if (error) *error = "The folder \"" + path + "\" is not a full path of this computer.";
    return std::string();
  }
  std::string current;  // the root
  std::string rest = path.substr(1);
  std::size_t slash;
  std::string notMade;
  // The first level that could not be made is why the path could not be: the later ones only
  // follow from it.
  const auto makeLevel = [&](const std::string& level) {
    current = CreateOutputSubFolder(current, level, &notMade);
    if (error && error->empty()) *error = notMade;
  };
  while ((slash = rest.find('/')) != std::string::npos && slash != 0) {
    std::string level = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
    makeLevel(level);
  }
  if (!rest.empty()) makeLevel(rest);
  return current;
}

void DeleteFolderTree(std::string parent, std::string name) {
  parent = win::Trim(parent);
  name = win::Trim(name);
  if (parent.empty() || name.empty()) return;
  // A deletion that walks up through ".." could empty a folder the caller never named.
  if (IsFullPath(name) || HasDotStep(name)) return;
  std::string dir = win::TrimRightChars(parent, "/") + "/" + name;
  // A link in the folder's place goes itself; what it points at is not the caller's to empty.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    ::unlink(dir.c_str());
    return;
  }
  std::vector<win::FolderEntry> entries;
  if (win::ListFolder(dir, entries)) {
    for (const auto& entry : entries) {
      if (entry.isDirectory)
        DeleteFolderTree(dir, entry.name);
      else
        DeleteFileInFolder(dir, entry.name);  // files and links alike: a link is removed, never followed
    }
  }
  win::RemoveDirectory(dir);
}

void RemoveFolderTreeByPath(std::string pathOrName) {
  pathOrName = win::Trim(pathOrName);
  if (pathOrName.empty()) return;
  if (IsFullPath(pathOrName)) {
    std::size_t slash = pathOrName.rfind('/');
    DeleteFolderTree(pathOrName.substr(0, slash), pathOrName.substr(slash + 1));
    return;
  }
  DeleteFolderTree(GetExeFolderPath(), pathOrName);
}

int64_t GetFileSize64(const std::string& path) {
  int64_t size = 0;
  bool isDirectory = false;
  if (!win::GetFileSize(path, size, isDirectory)) return -1;
  return isDirectory ? 0 : size;
}

bool FileExistsInFolder(std::string folder, std::string name, std::string ext) {
  folder = win::Trim(folder);
  name = win::Trim(name);
  ext = win::Trim(ext);
  if (name.empty() || folder.empty()) return false;
  return win::PathExists(win::TrimRightChars(folder, "/") + "/" + NameWithExt(name, ext));
}

bool DeleteFileInFolder(std::string folder, const std::string& name) {
  return win::DeleteFile(win::TrimRightChars(folder, "/") + "/" + name);
}

void DeleteFileIfExists(const std::string& path) {
  if (!path.empty() && win::PathExists(path)) win::DeleteFile(path);
}

namespace {

// The characters (UTF-16 units) a name has before its extension in `folder` under the cap on
// the whole path: folder, "/", name, "." and extension.
long NameRoom(const std::string& folder, const std::string& ext) {
  const long extUnits = ext.empty() ? 0 : static_cast<long>(win::Utf16Length(ext)) + 1;
  return static_cast<long>(kMaxOutputPathLength) - static_cast<long>(win::Utf16Length(folder)) - 1 - extUnits;
}

// The cleaning, capping and folder of MakeUniqueItemFileName, before any number is appended.
void PrepareItemFileName(std::string& folder, std::string& name, std::string& ext) {
  name = StripInvalidNameChars(name);
  ext = StripInvalidNameChars(ext);
  if (name.empty()) name = "Unknown";
  ext = win::TrimRightChars(win::TrimLeftChars(ext, "."), ".");
  // The file system caps one name at 255 bytes; keep room for the name itself.
  ext = win::Utf8LeftBytes(ext, kMaxNameBytes / 2);

  folder = IsFullPath(folder) ? EnsureLastFolderLevel(folder) : CreateOutputSubFolder(GetExeFolderPath(), folder);
  folder = win::TrimRightChars(folder, "/");

  // The whole path, the dot of the extension included, stays within the cap.
  const std::string full = folder + "/" + NameWithExt(name, ext);
  if (win::Utf16Length(full) > kMaxOutputPathLength) {
    const long n = NameRoom(folder, ext);
    if (n > 0) name = win::Utf16Left(name, static_cast<std::size_t>(n));
  }
  name = NeutraliseDots(win::Utf8LeftBytes(name, kMaxNameBytes - ExtBytes(ext)));
}

// The name with the counter appended directly (none for 0), cut so that the whole stays a name
// the file system holds and, with `room` characters for it (0 or less: a folder that leaves none),
// within the cap on the whole path. Empty when the room does not hold a character of the name
// beside the counter.
std::string NumberedName(const std::string& name, const std::string& ext, unsigned long counter, long room) {
  const std::string digits = counter == 0 ? std::string() : std::to_string(counter);
  std::string base = win::Utf8LeftBytes(name, kMaxNameBytes - ExtBytes(ext) - digits.size());
  if (room > 0 && static_cast<long>(win::Utf16Length(base) + digits.size()) > room) {
    if (room <= static_cast<long>(digits.size())) return std::string();
    base = win::Utf16Left(base, static_cast<std::size_t>(room) - digits.size());
  }
  return base + digits;
}

// Far beyond any folder a person keeps; a loop that found no free name by then never will.
constexpr unsigned long kMaxReserveAttempts = 1000000;

}  // namespace

std::string MakeUniqueItemFileName(std::string folder, std::string& name, std::string& ext) {
  PrepareItemFileName(folder, name, ext);
  const long room = NameRoom(folder, ext);
  if (FileExistsInFolder(folder, name, ext)) {
    for (unsigned long counter = 1;; ++counter) {
      std::string candidate = NumberedName(name, ext, counter, room);
      if (candidate.empty()) candidate = NumberedName(name, ext, counter, 0);
      if (!FileExistsInFolder(folder, candidate, ext)) {
        name = candidate;
        break;
      }
    }
  }
  return folder + "/" + NameWithExt(name, ext);
}

std::string ReserveUniqueItemFile(std::string folder, std::string& name, std::string& ext, int* osError) {
  auto fail = [&](int code) {
    if (osError != nullptr) *osError = code;
    return std::string();
  };
  PrepareItemFileName(folder, name, ext);
  // A file whose whole path would pass the cap is not made: a folder that leaves no character for
  // the name takes a shorter extension first, then none.
  long room = NameRoom(folder, ext);
  if (room < 1 && !ext.empty()) {
    const long keep = static_cast<long>(win::Utf16Length(ext)) + room - 1;
    ext = keep > 0 ? win::Utf16Left(ext, static_cast<std::size_t>(keep)) : std::string();
    room = NameRoom(folder, ext);
  }
  if (room < 1) return fail(ENAMETOOLONG);
  for (unsigned long counter = 0; counter < kMaxReserveAttempts; ++counter) {
    const std::string candidate = NumberedName(name, ext, counter, room);
    if (candidate.empty()) return fail(ENAMETOOLONG);
    const std::string path = folder + "/" + NameWithExt(candidate, ext);
    // Exclusive and without following a link: a name is ours only when we made the file, so no
    // existing file, and nothing a link points at, is ever written over.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      name = candidate;
      return path;
    }
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

std::string MakeUniqueAttachmentPath(const std::string& folder, std::string& fileName) {
  std::string base, ext;
  SplitAttachmentFileName(fileName, base, ext);
  std::string path = MakeUniqueItemFileName(folder, base, ext);
  fileName = NameWithExt(base, ext);
  return path;
}

std::string ReserveUniqueAttachmentPath(const std::string& folder, std::string& fileName, int* osError) {
  std::string base, ext;
  SplitAttachmentFileName(fileName, base, ext);
  std::string path = ReserveUniqueItemFile(folder, base, ext, osError);
  if (!path.empty()) fileName = NameWithExt(base, ext);
  return path;
}

void SplitAttachmentFileName(const std::string& fileName, std::string& base, std::string& ext) {
  base = fileName;
  ext.clear();
  if (fileName.find('.', 1) != std::string::npos) {
    std::size_t dot = fileName.rfind('.');
    ext = fileName.substr(dot + 1);
    base = fileName.substr(0, dot);
  }
}

std::string CreateGUIDText() { return win::GuidToText(win::NewGuid()); }

std::string FormatNumberWithCommas(int64_t value) {
  // The sign stays in front of the first group ("-100", not "-,100").
  std::string digits = std::to_string(value);
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string result;
  while (digits.size() > 2) {
    std::string group = digits.substr(digits.size() - 3);
    result = result.empty() ? group : group + "," + result;
    digits.erase(digits.size() - 3);
  }
  if (!digits.empty()) result = result.empty() ? digits : digits + "," + result;
  return sign + result;
}

std::string GetSystemErrorText(uint32_t code) {
  std::string text = win::ErrnoText(static_cast<int>(code));
  if (text.empty() || text.rfind("Unknown error", 0) == 0) return std::string();
  return text + "\r\n";  // the system's message texts end with a line break
}
