#include "common/paths/PathFunctions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "tests/support/TestSupport.h"

using testing_support::ProgramFolderScope;
using testing_support::TempDir;
using testing_support::WriteFileText;

namespace {

bool IsDir(const std::string& p) { return win::IsExistingDirectory(p); }

// The folder that holds a path: a cleaned name must always land directly in the folder it was meant for.
std::string ParentOf(const std::string& p) { return p.substr(0, p.rfind('/')); }

TEST(PathFunctions, CreateOutputSubFolderCleansAndCreatesOneLevel) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string expectedLeaf;
  } cases[] = {
      {" Re: a/b? ", "Re ab"},
      {"Inbox\tmail\r\n", "Inboxmail"},
      {"..", "__"},       // a name of dots never climbs out
      {" ... ", "___"},
      {"\\..\\", "__"},
      {"../../etc", "....etc"},
      {std::string("a\x01" "b"), "ab"},
  };
  for (const auto& c : cases) {
    std::string path = CreateOutputSubFolder(dir.path() + "/", c.name);
    EXPECT_EQ(path, dir.path() + "/" + c.expectedLeaf) << c.name;
    EXPECT_TRUE(IsDir(path)) << c.name;
  }
  // An empty name gives the base with a separator, and creates nothing new.
  EXPECT_EQ(CreateOutputSubFolder(dir.path(), " "), dir.path() + "/");
}

TEST(PathFunctions, CreateOutputSubFolderCapsThePathAt240Characters) {
  TempDir dir;
  std::string name(300, 'n');
  std::string path = CreateOutputSubFolder(dir.path(), name);
  EXPECT_EQ(win::Utf16Length(path), 240u);
  EXPECT_EQ(path, (dir.path() + "/" + name).substr(0, 240));
  EXPECT_TRUE(IsDir(path));

  // The cut lands inside a name that starts with dots: the remains must not become "..".
  std::string base = dir.path() + "/" + std::string(240 - dir.path().size() - 4, 'b');
  ASSERT_TRUE(win::CreateDirectory(base));
  std::string cut = CreateOutputSubFolder(base, "..abc");
  EXPECT_EQ(ParentOf(cut), base);
  EXPECT_EQ(cut.substr(cut.rfind('/') + 1), "__");
}

TEST(PathFunctions, LongNonAsciiNamesFitTheFileSystem) {
  TempDir dir;
  std::string name;
  for (int i = 0; i < 120; ++i) name += "郵";  // 120 UTF-16 units, 360 bytes
  std::string path = CreateOutputSubFolder(dir.path(), name);
  EXPECT_TRUE(IsDir(path));
  EXPECT_LE(path.size() - dir.path().size() - 1, 255u);

  std::string fileName = name + name;
  std::string ext = "msg";
  std::string file = MakeUniqueItemFileName(dir.path(), fileName, ext);
  EXPECT_EQ(ParentOf(file), dir.path());
  WriteFileText(file, "x");
  EXPECT_TRUE(win::PathExists(file));
}

TEST(PathFunctions, CreateFolderPathCreatesEveryMissingLevel) {
  TempDir dir;
  std::string target = dir.path() + "/Out/Inbox/2019";
  EXPECT_EQ(CreateFolderPath(target), target);
  EXPECT_TRUE(IsDir(dir.path() + "/Out"));
  EXPECT_TRUE(IsDir(target));
  EXPECT_EQ(CreateFolderPath(dir.path() + "/a:b/c?"), dir.path() + "/ab/c");
  EXPECT_EQ(CreateFolderPath("//server/share/x"), "");
  EXPECT_EQ(CreateFolderPath("relative/x"), "");
  EXPECT_EQ(CreateFolderPath(dir.path() + "/up/../down"), dir.path() + "/up/__/down");
}

TEST(PathFunctions, EnsureLastFolderLevelCreatesOnlyTheLastLevel) {
  TempDir dir;
  EXPECT_EQ(EnsureLastFolderLevel(dir.path() + "/Setting/"), dir.path() + "/Setting");
  EXPECT_TRUE(IsDir(dir.path() + "/Setting"));
  std::string deeper = EnsureLastFolderLevel(dir.path() + "/missing/leaf");
  EXPECT_FALSE(IsDir(deeper));  // its parent does not exist, so it cannot be made
}

TEST(PathFunctions, MakeUniqueItemFileNameCounts) {
  ProgramFolderScope program;
  TempDir dir;
  std::string name, ext = "..msg.";
  std::string first = MakeUniqueItemFileName(dir.path(), name, ext);
  EXPECT_EQ(first, dir.path() + "/Unknown.msg");
  EXPECT_EQ(name, "Unknown");
  EXPECT_EQ(ext, "msg");
  WriteFileText(first, "");
  name.clear();
  EXPECT_EQ(MakeUniqueItemFileName(dir.path(), name, ext), dir.path() + "/Unknown1.msg");
  EXPECT_EQ(name, "Unknown1");
  WriteFileText(dir.path() + "/Unknown1.msg", "");
  name.clear();
  EXPECT_EQ(MakeUniqueItemFileName(dir.path(), name, ext), dir.path() + "/Unknown2.msg");

  // A folder without a leading "/" names a folder inside the program folder.
  std::string report = "Report", txt = "txt";
  EXPECT_EQ(MakeUniqueItemFileName("Temp", report, txt), program.path() + "/Temp/Report.txt");
  EXPECT_TRUE(IsDir(program.path() + "/Temp"));
}

TEST(PathFunctions, MakeUniqueItemFileNameNeverLeavesItsFolder) {
  ProgramFolderScope program;
  TempDir dir;
  struct Case {
    std::string folder, name, ext;
  } cases[] = {
      {dir.path(), "..", ""},
      {dir.path(), "../../etc/passwd", ""},
      {dir.path(), "..\\..\\x", "pst"},
      {dir.path(), ".", "."},
      {"../escape", "a", "b"},
      {"..", "a", ""},
  };
  for (auto c : cases) {
    std::string name = c.name, ext = c.ext;
    std::string path = MakeUniqueItemFileName(c.folder, name, ext);
    if (c.folder[0] == '/')
      EXPECT_EQ(ParentOf(path), c.folder) << c.name;
    else  // a relative folder is one cleaned level inside the program folder
      EXPECT_EQ(ParentOf(ParentOf(path)), program.path()) << c.folder;
    std::string leaf = path.substr(path.rfind('/') + 1);
    EXPECT_NE(leaf, ".");
    EXPECT_NE(leaf, "..");
  }
}

// The whole path stays within 240 characters, its extension's dot and a number that makes the
// name free included.
TEST(PathFunctions, MakeUniqueItemFileNameCutsLongNamesBeforeCounting) {
  TempDir dir;
  std::string name(300, 'x'), ext = "eml";
  std::string path = MakeUniqueItemFileName(dir.path(), name, ext);
  const std::size_t cut = 240 - 1 - 4 - dir.path().size();
  EXPECT_EQ(name, std::string(cut, 'x'));
  EXPECT_EQ(path.size(), 240u);
  WriteFileText(path, "");
  std::string again(300, 'x');
  EXPECT_EQ(MakeUniqueItemFileName(dir.path(), again, ext), dir.path() + "/" + std::string(cut - 1, 'x') + "1.eml");
}

// A reserved name holds the cap in every folder: the name is cut, numbered within it, then the
// extension gives way; a folder that leaves no character for a name takes no file, and says why.
TEST(PathFunctions, ReservedNamesHoldTheCapOnTheWholePath) {
  TempDir dir;
  const auto folderOf = [&](std::size_t length) {
    std::string folder = dir.path() + "/" + std::string(length - dir.path().size() - 1, 'f');
    std::filesystem::create_directories(folder);
    return folder;
  };
  struct Case {
    const char* name;
    std::size_t folderLength;
    std::string fileName;
    std::vector<std::string> taken;  // the names taken one after the other; empty: none
  } cases[] = {
      {"room for a few characters", 230, "Quarterly report.pdf", {"Quart.pdf", "Quar1.pdf", "Quar2.pdf"}},
      {"room for one", 234, "report.pdf", {"r.pdf"}},
      {"a long extension gives way", 230, "r.extension", {"r.extensi"}},
      {"no room at all", 239, "report.pdf", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = folderOf(c.folderLength);
    if (c.taken.empty()) {
      std::string fileName = c.fileName;
      int error = 0;
      EXPECT_EQ(ReserveUniqueAttachmentPath(folder, fileName, &error), "");
      EXPECT_EQ(error, ENAMETOOLONG);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
      continue;
    }
    for (const std::string& expected : c.taken) {
      std::string fileName = c.fileName;
      const std::string path = ReserveUniqueAttachmentPath(folder, fileName);
      EXPECT_EQ(path, folder + "/" + expected);
      EXPECT_LE(path.size(), 240u);
      EXPECT_TRUE(std::filesystem::exists(path));
    }
  }
}

TEST(PathFunctions, MakeUniqueAttachmentPathSplitsAtTheLastDot) {
  TempDir dir;
  struct Case {
    std::string in, expectedName;
  } cases[] = {{".profile", ".profile"}, {"a.b.c.txt", "a.b.c.txt"}, {"re: x?.pdf", "re x.pdf"}, {"noext", "noext"}};
  for (const auto& c : cases) {
    std::string fileName = c.in;
    EXPECT_EQ(MakeUniqueAttachmentPath(dir.path(), fileName), dir.path() + "/" + c.expectedName) << c.in;
    EXPECT_EQ(fileName, c.expectedName);
  }
  WriteFileText(dir.path() + "/a.b.c.txt", "");
  std::string fileName = "a.b.c.txt";
  EXPECT_EQ(MakeUniqueAttachmentPath(dir.path(), fileName), dir.path() + "/a.b.c1.txt");
  EXPECT_EQ(fileName, "a.b.c1.txt");
}

// Reserving takes names for good: writers racing for one name each get their own file, and a name
// held by a file or a link (even one that points nowhere) is passed over, its target untouched.
TEST(PathFunctions, ReserveUniqueItemFileNeverSharesOrFollowsANameInUse) {
  TempDir dir, outside;
  const std::string victim = outside.path() + "/victim.txt";
  WriteFileText(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (dir.path() + "/a.txt").c_str()), 0);
  ASSERT_EQ(::symlink((outside.path() + "/nothing").c_str(), (dir.path() + "/a1.txt").c_str()), 0);
  WriteFileText(dir.path() + "/a2.txt", "older");

  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = "a.txt";
        taken[t].push_back(ReserveUniqueAttachmentPath(dir.path(), name));
      }
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : taken)
    for (const std::string& path : list) {
      EXPECT_EQ(ParentOf(path), dir.path());
      EXPECT_TRUE(all.insert(path).second) << "taken twice: " << path;
    }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(all.count(dir.path() + "/a.txt") + all.count(dir.path() + "/a1.txt") + all.count(dir.path() + "/a2.txt"), 0u);
  EXPECT_TRUE(all.count(dir.path() + "/a3.txt"));
  EXPECT_EQ(testing_support::ReadTextFile(victim), "keep");
  EXPECT_FALSE(win::PathExists(outside.path() + "/nothing"));
  EXPECT_EQ(testing_support::ReadTextFile(dir.path() + "/a2.txt"), "older");

  // Cleaned and capped as MakeUniqueItemFileName names it; no file can be made in a missing folder.
  std::string subject = "Re: x/y?", ext = ".msg";
  EXPECT_EQ(ReserveUniqueItemFile(dir.path(), subject, ext), dir.path() + "/Re xy.msg");
  EXPECT_EQ(subject, "Re xy");
  std::string again = "Re: x/y?", msg = "msg";
  EXPECT_EQ(ReserveUniqueItemFile(dir.path(), again, msg), dir.path() + "/Re xy1.msg");
  std::string name = "n", none = "";
  EXPECT_EQ(ReserveUniqueItemFile(dir.path() + "/missing/deeper", name, none), "");
}

TEST(PathFunctions, RemoveFolderTreeDeletesOnlyWhatItNames) {
  ProgramFolderScope program;
  TempDir outside;
  WriteFileText(outside.path() + "/keep.txt", "precious");

  std::string work = program.path() + "/Work";
  ASSERT_TRUE(win::CreateDirectory(work));
  ASSERT_TRUE(win::CreateDirectory(work + "/sub"));
  WriteFileText(work + "/sub/a.dat", "1");
  WriteFileText(work + "/b.dat", "2");
  ASSERT_EQ(::symlink(outside.path().c_str(), (work + "/link").c_str()), 0);

  RemoveFolderTreeByPath("  Work ");
  EXPECT_FALSE(win::PathExists(work));
  EXPECT_TRUE(win::PathExists(outside.path() + "/keep.txt"));  // the link went, not what it pointed at

  // Full paths and names with dot steps.
  ASSERT_TRUE(win::CreateDirectory(work));
  RemoveFolderTreeByPath(work);
  EXPECT_FALSE(win::PathExists(work));
  DeleteFolderTree(outside.path() + "/x", "..");
  DeleteFolderTree(outside.path(), "a/../..");
  EXPECT_TRUE(win::PathExists(outside.path() + "/keep.txt"));

  // A link standing where the named folder should be is removed; its target keeps its files.
  ASSERT_EQ(::symlink(outside.path().c_str(), work.c_str()), 0);
  RemoveFolderTreeByPath("Work");
  struct stat st {};
  EXPECT_NE(::lstat(work.c_str(), &st), 0) << "the link is gone";
  EXPECT_TRUE(win::PathExists(outside.path() + "/keep.txt"));
}

TEST(PathFunctions, FilesAndTexts) {
  TempDir dir;
  EXPECT_EQ(GetFileSize64(dir.path() + "/missing"), -1);
  WriteFileText(dir.path() + "/five", "12345");
  EXPECT_EQ(GetFileSize64(dir.path() + "/five"), 5);
  EXPECT_TRUE(FileExistsInFolder(dir.path() + "/", " five ", ""));
  EXPECT_FALSE(FileExistsInFolder(dir.path(), "five", "txt"));
  EXPECT_FALSE(FileExistsInFolder("", "five", ""));
  EXPECT_TRUE(DeleteFileInFolder(dir.path(), "five"));
  EXPECT_FALSE(DeleteFileInFolder(dir.path(), "five"));
  DeleteFileIfExists(dir.path() + "/five");
  DeleteFileIfExists("");

  EXPECT_EQ(ReplaceInvalidFileChars("a\\b/c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j k");
  EXPECT_EQ(StripInvalidNameChars("  a*b \t"), "ab");

  struct {
    int64_t value;
    const char* text;
  } numbers[] = {{0, "0"},          {999, "999"},         {1000, "1,000"},    {1234567, "1,234,567"},
                 {-1, "-1"},        {-100, "-100"},       {-1000, "-1,000"},  {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& n : numbers) EXPECT_EQ(FormatNumberWithCommas(n.value), n.text) << n.value;

  std::string guid = CreateGUIDText();
  EXPECT_TRUE(std::regex_match(guid, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")))
      << guid;
  EXPECT_NE(CreateGUIDText(), guid);

  EXPECT_EQ(GetSystemErrorText(2), "No such file or directory\r\n");
  EXPECT_EQ(GetSystemErrorText(99999), "");
  EXPECT_EQ(GetExeFolderPath().back() == '/', false);
}

}  // namespace
