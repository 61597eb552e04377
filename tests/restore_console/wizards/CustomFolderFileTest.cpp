// "EDBFolders.dat": the bytes of a known list written out by hand, the round trip of a file byte
// for byte, and every damage that falls back to the built-in rows.
#include "restore_console/wizards/CustomFolderFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// Four bytes, lowest first, whatever the byte order of the machine. The cast to unsigned comes
// first so that negative values shift without sign bits: -1 becomes FF FF FF FF.
std::string Int(int32_t v) {
  const auto b = static_cast<uint32_t>(v);
  return {static_cast<char>(b & 0xFF), static_cast<char>((b >> 8) & 0xFF), static_cast<char>((b >> 16) & 0xFF),
          static_cast<char>(b >> 24)};
}
// One row as the file holds it; `bytes` overrides the length field.
std::string Row(const std::u16string& name, int32_t checked, int32_t kind, int32_t bytes = -2) {
  // The length counts bytes, not characters, and includes the two-byte terminator: "Ab" gives 2 *
  // (2 + 1) = 6. The default -2 means "work it out", so a test of a negative length has to pass
  // another value, such as -4.
  std::string out = Int(bytes == -2 ? static_cast<int32_t>(2 * (name.size() + 1)) : bytes) + Int(checked) + Int(kind);
  for (char16_t c : name) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out + std::string(2, '\0');
}

class CustomFolderFileTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next read; opening it also empties what an earlier case left.
  void Write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  testing_support::TempDir dir;
  std::string path = dir / "EDBFolders.dat";
};

TEST_F(CustomFolderFileTest, KnownBytesAndByteExactRoundTrip) {
  CustomFolderList list;
  // Differs from the 1 that a missing file gives, so the check after reading proves that the
  // choice came from the file.
  list.choice = 0;
  list.rows = {{"Ab", true, kCustomFolderAdded}, {"Sync Issues", false, kCustomFolderBuiltIn}, {"Ärchiv €", true, 11}};
  // The first row is spelled out by hand so that a mistake in Int or Row cannot hide in both
  // sides. The explicit sizes 8 and 18 are needed because the literals contain zero bytes, where a
  // plain conversion would stop.
  const std::string expected = std::string("\x03\0\0\0\0\0\0\0", 8) +
                               std::string("\x06\0\0\0\x01\0\0\0\x0B\0\0\0A\0b\0\0\0", 18) +
                               Row(u"Sync Issues", 0, 10) + Row(u"\u00C4rchiv \u20AC", 1, 11);
  EXPECT_EQ(CustomFolderFileBytes(list), expected);

  std::string error;
  ASSERT_TRUE(WriteCustomFolderFile(path, list, error)) << error;
  EXPECT_EQ(Read(), expected);
  const CustomFolderList back = ReadCustomFolderFile(path);
  EXPECT_EQ(back.choice, 0);
  EXPECT_EQ(back.rows, list.rows);
  ASSERT_TRUE(WriteCustomFolderFile(path, back, error));
  EXPECT_EQ(Read(), expected);

  // Writing does not create the parent folder; it fails and gives a reason.
  EXPECT_FALSE(WriteCustomFolderFile(dir / "missing/EDBFolders.dat", list, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(CustomFolderFileTest, DamagedFilesGiveTheBuiltInRows) {
  const std::string good = Row(u"Mine", 1, 11);
  struct Case {
    const char* what;
    std::string bytes;
    int32_t choice;  // the choice read before the damage stays
  };
  // The expected choice shows how far reading got. With a count of 0 or -1 the file's choice of 0
  // is not taken and 1 stays; once the count is accepted, the 0 is kept even though the rows are
  // replaced. In the last case the good first row is dropped too: a damaged list is replaced as a
  // whole, not in part.
  const std::vector<Case> cases = {
      {"empty file", "", 1},
      {"no rows", Int(0) + Int(0), 1},
      {"negative count", Int(-1) + Int(0) + good, 1},
      {"cut before the choice", Int(1), 1},
      {"more rows than present", Int(2) + Int(0) + good, 0},
      {"cut inside the numbers", Int(1) + Int(0) + Int(10) + Int(1), 0},
      {"check 2", Int(1) + Int(0) + Row(u"Mine", 2, 11), 0},
      {"kind 12", Int(1) + Int(0) + Row(u"Mine", 1, 12), 0},
      {"empty name", Int(1) + Int(0) + Row(u"", 1, 11), 0},
      {"negative length", Int(1) + Int(0) + Row(u"Mine", 1, 11, -4), 0},
      {"length past the end", Int(1) + Int(0) + Row(u"Mine", 1, 11, 400), 0},
      {"second row bad", Int(2) + Int(0) + good + Row(u"Bad", 1, 9), 0},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    const CustomFolderList list = ReadCustomFolderFile(path);
    EXPECT_EQ(list.rows, BuiltInCustomFolderRows()) << c.what;
    EXPECT_EQ(list.choice, c.choice) << c.what;
  }
  std::filesystem::remove(path);
  const CustomFolderList missing = ReadCustomFolderFile(path);
  EXPECT_EQ(missing.rows.size(), 7u);
  EXPECT_EQ(missing.rows.front(), (CustomFolderRow{"NON_IPM_SUBTREE", false, kCustomFolderBuiltIn}));
  EXPECT_EQ(missing.rows.back().name, "Rss Feeds");
  EXPECT_EQ(missing.choice, 1);
}

// What is no folder file (a folder, a FIFO, a device behind a link, a file past the bound) gives the
// built-in rows at once, with the reason; nothing is waited for and nothing unbounded is read.
TEST_F(CustomFolderFileTest, WhatIsNoFolderFileIsRefusedWithAReason) {
  for (const auto& c : testing_support::NotAFileCases(kMaxCustomFolderFileBytes)) {
    SCOPED_TRACE(c.what);
    // A case may leave a folder at the path, which a plain remove could not delete if it had
    // content, and the next case needs the name free.
    std::filesystem::remove_all(path);
    c.make(path);
    const CustomFolderList list = ReadCustomFolderFile(path);
    EXPECT_EQ(list.rows, BuiltInCustomFolderRows());
    EXPECT_NE(list.problem.find(c.said), std::string::npos) << list.problem;
    EXPECT_NE(list.problem.find(path), std::string::npos) << list.problem;
  }
  std::filesystem::remove_all(path);
  EXPECT_EQ(ReadCustomFolderFile(path).problem, "") << "a missing file is no problem";
}

TEST(CustomFolderFilePath, SettingFolderUnderTheProgramFolderIsMade) {
  testing_support::ProgramFolderScope program;
  EXPECT_EQ(GetCustomFolderFilePath(), program / "Setting/EDBFolders.dat");
  // Nothing has been written at this point, so asking for the path must be enough for the folder
  // to exist.
  EXPECT_TRUE(std::filesystem::is_directory(program / "Setting"));
}

}  // namespace
