#pragma once
// The format of a PST file as its header says, and the largest size of ANSI files lowered for a
// test, so that the tests of every layer reach it without writing 2 GB.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/outlook/pst/ndb/NdbFile.h"

namespace pst_test {

inline pst::FileFormat FileFormatOf(const std::string& path) {
  std::string error;
  auto file = pst::NdbFile::Open(path, false, error);
  EXPECT_TRUE(file) << path << ": " << error;
  return file ? file->Format() : pst::FileFormat::kUnicode;
}

// The largest size of ANSI files, lowered for the life of the object.
class AnsiFileLimit {
 public:
  explicit AnsiFileLimit(uint64_t bytes) { pst::NdbFile::SetAnsiFileLimit(bytes); }
  ~AnsiFileLimit() { pst::NdbFile::SetAnsiFileLimit(pst::kAnsiMaxFileSize); }
  AnsiFileLimit(const AnsiFileLimit&) = delete;
  AnsiFileLimit& operator=(const AnsiFileLimit&) = delete;
};

}  // namespace pst_test
