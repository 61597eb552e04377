#pragma once
// Points XDG_RUNTIME_DIR at a private folder for the life of the object: the named mutexes and the
// windows found by title live there, so a test's console and scheduler meet no one else's.
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

class RuntimeFolderScope {
 public:
  RuntimeFolderScope() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~RuntimeFolderScope() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  RuntimeFolderScope(const RuntimeFolderScope&) = delete;
  RuntimeFolderScope& operator=(const RuntimeFolderScope&) = delete;

 private:
  testing_support::TempDir dir_;
  std::optional<std::string> old_;
};
