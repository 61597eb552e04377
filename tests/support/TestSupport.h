#pragma once
// Helpers shared by the tests: private folders and byte-level file access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// In a test, its SetUp or an environment's SetUp: a GUI test skips without an X display, and fails
// when the run requires one (./test.sh starts a display and sets QV_REQUIRE_DISPLAY).
#define QV_SKIP_WITHOUT_DISPLAY()                                                            \
  do {                                                                                       \
    if (!std::getenv("DISPLAY")) {                                                           \
      if (std::getenv("QV_REQUIRE_DISPLAY")) FAIL() << "no X display: the GUI tests need one"; \
      GTEST_SKIP() << "no X display (./test.sh starts one)";                                 \
    }                                                                                        \
  } while (false)

namespace testing_support {

// A private folder under the temporary folder, removed with all it holds when the object ends.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Points an environment variable at a private folder for the life of the object (then back to what
// it was, or unset).
class FolderVariableScope {
 public:
  explicit FolderVariableScope(const char* variable);
  ~FolderVariableScope();
  FolderVariableScope(const FolderVariableScope&) = delete;
  FolderVariableScope& operator=(const FolderVariableScope&) = delete;
  const std::string& path() const { return dir_.path(); }

 private:
  const char* variable_;
  TempDir dir_;
  std::optional<std::string> old_;
};

// XDG_RUNTIME_DIR: the named mutexes and the windows found by title live there, so that the
// programs of a test meet no one else's.
class RuntimeFolderScope : public FolderVariableScope {
 public:
  RuntimeFolderScope() : FolderVariableScope("XDG_RUNTIME_DIR") {}
};

// Makes a private program folder current for the life of the object (then the previous one again).
class ProgramFolderScope {
 public:
  ProgramFolderScope();
  ~ProgramFolderScope();
  const std::string& path() const { return dir_.path(); }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  // Puts a program or library the build made into the folder under the suite's file name
  // ("Brimsel", "Norvick.Dll"), executable; a failure fails the test. It is a hard link to the
  // build's file where both lie on one file system: delete it before writing a stand-in there.
  void Install(const std::string& name, const char* builtFile) const;

 private:
  TempDir dir_;
};

// Puts a stand-in xdg-open first on PATH for the life of the object (then the old PATH back): it
// opens nothing and ends with `exitCode`, as xdg-open does when it finds no handler (3) or its
// handler fails (4).
class FailingOpenerScope {
 public:
  explicit FailingOpenerScope(int exitCode = 3);
  ~FailingOpenerScope();
  FailingOpenerScope(const FailingOpenerScope&) = delete;
  FailingOpenerScope& operator=(const FailingOpenerScope&) = delete;

 private:
  TempDir dir_;
  std::optional<std::string> oldPath_;
};

// Ends the processes whose windows stand under the titles (SIGKILL, then up to 5 s for each to go).
void KillProcessesOfWindows(const std::vector<std::string>& titles);

// The value of an environment variable; "" when it is not set.
std::string Env(const char* name);

// The whole content of a file; "" when it cannot be read.
std::string ReadTextFile(const std::string& path);

// The path of a file of the shared reference data (`../shared/reference/<relative>` beside the
// checkout, e.g. "pst/sample1.pst"). A missing file fails the test that asks for it, naming the
// path (an exception, which the test reports), rather than letting it read nothing and fail on
// what it read.
std::string ReferenceFile(std::string_view relative);

// A small file system of its own (a tmpfs of `bytes`) mounted on a private folder for the life of
// the object, for tests of a full disk. Mounting needs root (CI runs as root): Mounted() is false
// otherwise, and Why() says why, for the test's skip message.
class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // Room again: the file system made `bytes` large, keeping what it holds.
  bool Resize(uint64_t bytes);
  // No room left: the file `name` takes every byte the file system still gives.
  bool Fill(std::string_view name = "fill.bin") const;
  const std::string& path() const { return mountPoint_; }
  std::string operator/(std::string_view name) const;

 private:
  TempDir dir_;
  std::string mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

// A folder nothing can be written into: a read-only file system of its own when the tests run as
// root (whom a folder's permissions do not hold back), else a folder of mode 0500.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder();
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool Usable() const { return usable_; }
  const std::string& Why() const { return why_; }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  bool usable_ = false;
  std::string why_;
};

// What can stand under a settings file's name and is no file to read: a folder, a FIFO, a link to
// /dev/zero and a file one byte past `maxBytes` (sparse), each with what a refusal of it says.
// `make` puts it at the path (nothing may be there).
struct NotAFileCase {
  const char* what;
  std::function<void(const std::string& path)> make;
  const char* said;
};
std::vector<NotAFileCase> NotAFileCases(std::size_t maxBytes);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, std::string_view text);
// Names in a folder (without "." and ".."), sorted.
std::vector<std::string> ListNames(const std::string& folder);
// Removes a folder and all it holds; links are removed, never followed.
void RemoveTree(const std::string& path);

}  // namespace testing_support
