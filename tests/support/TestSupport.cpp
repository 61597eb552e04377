/*
 * Gives tests private surroundings and puts the old ones back: scope objects change an environment
 * variable, the program folder or a mount in their constructor and undo it in their destructor.
 * Most of them own a TempDir member, and since members are destroyed after the destructor's body,
 * the variable is restored or the file system unmounted before the folder is removed. The two disk
 * helpers record why they could not be set up instead of throwing, so that a test can skip. The
 * free functions read, write, list and remove files for the tests.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/Files.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"

namespace testing_support {

FolderVariableScope::FolderVariableScope(const char* variable) : variable_(variable) {
  // The old value is copied because setenv may invalidate the pointer getenv returned. The
  // variable's name is kept as a bare pointer and must outlive the object.
  if (const char* old = std::getenv(variable)) old_ = old;
  ::setenv(variable, dir_.path().c_str(), 1);
}

// An empty old value is set again as empty; only a variable that was not there before is unset.
FolderVariableScope::~FolderVariableScope() {
  if (old_)
    ::setenv(variable_, old_->c_str(), 1);
  else
    ::unsetenv(variable_);
}

FailingOpenerScope::FailingOpenerScope(int exitCode) {
  const std::string opener = dir_ / "xdg-open";
  WriteFileText(opener, "#!/bin/sh\nexit " + std::to_string(exitCode) + "\n");
  // A throw here leaves PATH untouched, and dir_, already built, still removes its folder.
  if (::chmod(opener.c_str(), 0700) != 0) throw std::runtime_error("cannot make the stand-in xdg-open");
  if (const char* old = std::getenv("PATH")) oldPath_ = old;
  ::setenv("PATH", (dir_.path() + ":" + oldPath_.value_or("/usr/bin:/bin")).c_str(), 1);
}

FailingOpenerScope::~FailingOpenerScope() {
  if (oldPath_)
    ::setenv("PATH", oldPath_->c_str(), 1);
  else
    ::unsetenv("PATH");
}

TempDir::TempDir() : path_(win::CreatePrivateTempFolder("qvtest-")) {
  if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::operator/(std::string_view name) const { return win::JoinPath(path_, name); }

// Each failure returns with why_ filled and mounted_ still false, which also keeps Resize, Fill
// and the destructor from touching a mount that does not exist.
SmallDisk::SmallDisk(uint64_t bytes) : mountPoint_(dir_ / "disk") {
  if (::mkdir(mountPoint_.c_str(), 0700) != 0) {
    why_ = "cannot make the mount point " + mountPoint_;
    return;
  }
  if (::geteuid() != 0) {
    why_ = "a small file system for a full disk is mounted as root only (CI runs the tests as root)";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs for a full disk: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

bool SmallDisk::Resize(uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // A remount sets the flags anew, so those of the first mount are repeated. The kernel refuses a
  // size below what the files already take, and the result is then false.
  return mounted_ && ::mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                             options.c_str()) == 0;
}

bool SmallDisk::Fill(std::string_view name) const {
  if (!mounted_) return false;
  const std::string path = *this / name;
  // O_APPEND lets a second Fill of the same name, such as after a Resize, go on at the file's end
  // instead of writing over blocks it already has.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::vector<char> chunk(4096, 'f');
  int error = 0;
  for (;;) {
    // A partial write counts as progress and the loop goes on; an interrupted one is repeated. Any
    // other error ends the loop, and only ENOSPC makes the result true.
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n > 0) continue;
    error = n < 0 ? errno : ENOSPC;
    if (error != EINTR) break;
  }
  // The last page may take a part of a chunk: what is left is less than a page, taken byte by byte.
  while (::write(fd, chunk.data(), 1) == 1) {
  }
  ::close(fd);
  return error == ENOSPC;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the file system out of the tree even while a file on it is open, so dir_ can
  // then remove the mount point.
  if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

std::string SmallDisk::operator/(std::string_view name) const { return win::JoinPath(mountPoint_, name); }

ReadOnlyFolder::ReadOnlyFolder() : path_(dir_ / "read-only") {
  if (::mkdir(path_.c_str(), 0700) != 0) {
    why_ = "cannot make the folder " + path_;
    return;
  }
  // Only the root branch sets mounted_, which tells the destructor to unmount; usable_ is set when
  // either branch succeeded.
  if (::geteuid() == 0) {
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      why_ = std::string("cannot mount a read-only file system: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  } else if (::chmod(path_.c_str(), 0500) != 0) {
    why_ = "cannot make " + path_ + " read-only";
    return;
  }
  usable_ = true;
}

// Unmounting comes first, so that the chmod reaches the folder itself and not the read-only file
// system over it. The write permission lets dir_ clear out whatever the folder holds.
ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  ::chmod(path_.c_str(), 0700);
}

std::string ReadOnlyFolder::operator/(std::string_view name) const { return win::JoinPath(path_, name); }

ProgramFolderScope::ProgramFolderScope() { win::SetProgramFolderForTesting(dir_.path()); }
ProgramFolderScope::~ProgramFolderScope() { win::SetProgramFolderForTesting(std::string()); }

void ProgramFolderScope::Install(const std::string& name, const char* builtFile) const {
  // An earlier file of this name is unlinked first: link fails on an existing name, and copying
  // over an old hard link would write into the build's own file.
  const std::string target = dir_ / name;
  // A hard link where the folder is on the build's file system: the sanitized programs are a
  // hundred megabytes and more each, and tests that run side by side would otherwise hold copies
  // of them by the gigabyte. A link still runs under the folder's own path.
  ::unlink(target.c_str());
  // Any failure to link, such as a target on another file system, falls back to a copy.
  if (::link(builtFile, target.c_str()) != 0) {
    ASSERT_TRUE(win::CopyFile(builtFile, target, false)) << builtFile;
  }
  // A hard link shares its inode with the build's file, so this changes the mode of that file as
  // well.
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0) << target;
}

void KillProcessesOfWindows(const std::vector<std::string>& titles) {
  for (const std::string& title : titles) {
    const win::HWND window = win::FindWindowByTitle(title);
    // A title without a window gives 0 and is passed over; kill with 0 would hit the test's own
    // process group.
    const int pid = window ? win::GetWindowProcessId(window) : 0;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      // SIGKILL only starts the end of the process, so its going is awaited before the next title
      // is taken.
      win::WaitForProcess(pid, 5000);
    }
  }
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A null pointer must not reach std::string's constructor. The returned copy stays valid when
  // the variable is changed later.
  return value ? value : "";
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open gives an iterator that is at its end from the start, hence "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReferenceFile(std::string_view relative) {
  const std::string path = std::string(QV_SHARED_REFERENCE_DIR) + "/" + std::string(relative);
  std::error_code ignored;
  // With an error code the check gives false for a missing path instead of throwing, so the
  // exception below names the file.
  if (!std::filesystem::is_regular_file(path, ignored)) {
    throw std::runtime_error("the reference file " + path +
                             " is missing (the shared reference data belongs beside the checkout, "
                             "in ../shared/reference)");
  }
  return path;
}

std::vector<NotAFileCase> NotAFileCases(std::size_t maxBytes) {
  return {
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "is a folder"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "is not a regular file"},
      {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "is not a regular file"},
      {"past the bound",
       [maxBytes](const std::string& path) {
         // resize_file needs an existing file, so an empty one is made first. A bound of 1024
         // gives a file of 1025 bytes.
         WriteFileText(path, "");
         std::filesystem::resize_file(path, maxBytes + 1);
       },
       "a settings file may have"},
  };
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The length comes from the vector, so zero bytes are written like others; an empty vector
  // leaves an empty file.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that is missing or cannot be opened sets ec and gives an empty list, the same as an
  // empty folder.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Errors are dropped into ec because TempDir's destructor calls this, and an exception leaving a
  // destructor would end the test process.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace testing_support
