/*
 * Creates, empties and removes the working folders below the private temporary folder, and names
 * the files written there. Each deletion goes through DeleteWorkingFolder, which first has
 * BelowPrivateTemp reduce the full path to its part below the temporary folder.
 * PrepareWorkingFolder deletes, makes the folder again and then checks what really stands there,
 * so callers must treat an empty path as "do not write".
 */
#include "restore_console/preview/WorkingFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/paths/PathFunctions.h"

namespace {

// The loop runs while start <= size, so the empty step after a closing slash is seen too: "a/" is
// refused, as are "a//b" and an empty text.
bool HasDotOrEmptyStep(const std::string& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string step = relative.substr(start, end - start);
    if (step.empty() || step == "." || step == "..") return true;
    start = end + 1;
  }
  return false;
}

// The part of `folder` below the private temporary folder; empty when it is not strictly below.
std::string BelowPrivateTemp(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::string();
  std::string temp = GetTempFolderPath();
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  if (temp.empty() || temp[0] != '/') return std::string();
  // The slash test keeps out siblings sharing the prefix: with "/tmp/u" as temporary folder,
  // "/tmp/user" is refused and "/tmp/u/x" goes on.
  if (folder.size() <= temp.size() + 1 || folder.compare(0, temp.size(), temp) != 0 || folder[temp.size()] != '/')
    return std::string();
  std::string relative = folder.substr(temp.size() + 1);
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (relative.empty() || HasDotOrEmptyStep(relative)) return std::string();
  return relative;
}

// lstat looks at the entry itself, so a link to a folder does not pass as one.
bool IsOwnRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

bool DeleteWorkingFolder(const std::string& folder) {
  const std::string relative = BelowPrivateTemp(folder);
  if (relative.empty()) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return true;  // nothing there
  // A link is never followed: emptying it would delete what it points to.
  if (!S_ISDIR(st.st_mode)) return false;
  std::string parent = GetTempFolderPath();
  DeleteFolderTree(parent, relative);
  // True means the deletion was attempted; PrepareWorkingFolder does its own check afterwards.
  return true;
}

std::string PrepareWorkingFolder(const std::string& name) {
  const std::string temp = GetTempFolderPath();
  if (temp.empty() || name.empty() || name.find('/') != std::string::npos) return std::string();
  const std::string folder = temp + "/" + name;
  DeleteWorkingFolder(folder);
  ::mkdir(folder.c_str(), 0700);
  // Whatever the deletion left (a link, a file, a folder not emptied) must be our own real folder.
  if (!IsOwnRealFolder(folder)) return std::string();
  return folder;
}

// Only builds the name and creates nothing. The extension is appended as given, so it must bring
// its own dot.
std::string MakeWorkingFilePath(const std::string& folder, const std::string& extension) {
  if (folder.empty()) return std::string();
  return folder + "/" + CreateGUIDText() + extension;
}

// Only regular files are changed; 0755 becomes 0644.
void DropExecuteBits(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  ::chmod(path.c_str(), st.st_mode & 0666 & ~static_cast<mode_t>(0111));
}

void RemoveWorkingFolders() {
  const std::string temp = GetTempFolderPath();
  if (temp.empty()) return;
  for (const char* name : {kPreviewFolderName, kOpenItemFolderName, kLiveAttachFolderName})
    DeleteWorkingFolder(temp + "/" + name);
}
