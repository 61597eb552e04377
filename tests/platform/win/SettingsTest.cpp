#include "platform/win/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ListNames;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

class Settings : public ::testing::Test {
 protected:
  Settings() : path_(dir_ / "Key.ini") {}
  win::SettingsFile Open() { return win::SettingsFile(win::SettingsFile::AtPath{path_}); }
  TempDir dir_;
  std::string path_;
};

TEST_F(Settings, MissingFileReadsAsDefaultsAndIsNotCreatedByReading) {
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  EXPECT_EQ(s.GetString("Settings", "Look", "Office"), "Office");
  EXPECT_EQ(s.GetInt("Settings", "Width", 640), 640);
  std::vector<uint8_t> data{1, 2};
  EXPECT_FALSE(s.GetBinary("Settings", "Layout", data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(win::PathExists(path_));
}

TEST_F(Settings, TextValuesRoundTrip) {
  const std::string values[] = {
      "",
      "plain",
      "a=b=c",
      "line1\nline2\r\nline3\n",
      "  leading and trailing blanks  ",
      "\ttabs\t",
      "ünïcödé 日本語 \xF0\x9F\x98\x80",
      "back\\slash \\n not a line break",
      "#not a comment",
      ";not a comment either",
      "[not a section]",
      "list;of;items;",
  };
  {
    win::SettingsFile s(win::SettingsFile::AtPath{path_});
    for (std::size_t i = 0; i < std::size(values); ++i) {
      ASSERT_TRUE(s.WriteString("Values", "v" + std::to_string(i), values[i]));
    }
  }
  win::SettingsFile again(win::SettingsFile::AtPath{path_});
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(again.GetString("Values", "v" + std::to_string(i), "missing"), values[i]) << "value " << i;
  }
}

TEST_F(Settings, AnySectionAndEntryNameRoundTrips) {
  // Registry names may hold characters a key file cannot hold in its names.
  const std::string names[] = {"", "a=b", "[x]", " lead", "trail ", "#hash", "%41", "A", "line\nbreak",
                               "Settings\\Workspace\\Pane-1", "ü 日本", "semi;colon"};
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  for (const std::string& section : names) {
    for (const std::string& entry : names) {
      ASSERT_TRUE(s.WriteString(section, entry, section + "|" + entry));
    }
  }
  for (const std::string& section : names) {
    for (const std::string& entry : names) {
      EXPECT_EQ(s.GetString(section, entry, "missing"), section + "|" + entry)
          << "section '" << section << "' entry '" << entry << "'";
    }
  }
}

TEST_F(Settings, IntegersRoundTripAndOtherTextReadsAsTheDefault) {
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  for (int value : {0, 1, -1, 1805, INT_MAX, INT_MIN}) {
    ASSERT_TRUE(s.WriteInt("Numbers", "n", value));
    EXPECT_EQ(s.GetInt("Numbers", "n", 42), value);
  }
  for (const char* text : {"", "12abc", " 12", "99999999999", "1.5", "0x10"}) {
    ASSERT_TRUE(s.WriteString("Numbers", "n", text));
    EXPECT_EQ(s.GetInt("Numbers", "n", 42), 42) << "'" << text << "'";
  }
}

TEST_F(Settings, BinaryRoundTripsAndRejectsOtherText) {
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, all}) {
    ASSERT_TRUE(s.WriteBinary("Layout", "bytes", data));
    std::vector<uint8_t> back{9, 9};
    ASSERT_TRUE(s.GetBinary("Layout", "bytes", back));
    EXPECT_EQ(back, data);
  }
  for (const char* text : {"ABC", "zz", "12 34"}) {
    ASSERT_TRUE(s.WriteString("Layout", "bytes", text));
    std::vector<uint8_t> back;
    EXPECT_FALSE(s.GetBinary("Layout", "bytes", back)) << text;
  }
}

TEST_F(Settings, DeletesEntriesAndSectionsOnly) {
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  ASSERT_TRUE(s.WriteString("A", "one", "1"));
  ASSERT_TRUE(s.WriteString("A", "two", "2"));
  ASSERT_TRUE(s.WriteString("B", "one", "b1"));

  EXPECT_TRUE(s.DeleteEntry("A", "one"));
  EXPECT_EQ(s.GetString("A", "one", "gone"), "gone");
  EXPECT_EQ(s.GetString("A", "two"), "2");
  EXPECT_EQ(s.GetString("B", "one"), "b1");

  EXPECT_TRUE(s.DeleteSection("A"));
  EXPECT_EQ(s.GetString("A", "two", "gone"), "gone");
  EXPECT_EQ(s.GetString("B", "one"), "b1");

  EXPECT_TRUE(s.DeleteEntry("A", "never"));
  EXPECT_TRUE(s.DeleteSection("Never"));
}

TEST_F(Settings, ReadsSeeWhatAnotherWriterSaved) {
  win::SettingsFile reader(win::SettingsFile::AtPath{path_});
  win::SettingsFile writer(win::SettingsFile::AtPath{path_});
  EXPECT_EQ(reader.GetString("S", "e", "none"), "none");
  ASSERT_TRUE(writer.WriteString("S", "e", "first"));
  EXPECT_EQ(reader.GetString("S", "e"), "first");
  ASSERT_TRUE(writer.WriteString("S", "e", "second"));
  EXPECT_EQ(reader.GetString("S", "e"), "second");
  // Another program (or a person) replaces the file.
  WriteFileText(path_, "[S]\ne=by hand\n");
  EXPECT_EQ(reader.GetString("S", "e"), "by hand");
  // A write keeps what others saved under other names.
  ASSERT_TRUE(reader.WriteString("S", "f", "mine"));
  EXPECT_EQ(writer.GetString("S", "e"), "by hand");
  EXPECT_EQ(writer.GetString("S", "f"), "mine");
}

// A big key file (the per-user account settings of a large tenant) is read and parsed once, not
// at every lookup: after the first lookup, which parses it, a run of lookups through that object
// and through new ones (as each logon makes its own) costs less than a few parses. Timed against
// the first lookup, so that a slow machine moves both alike.
TEST_F(Settings, ABigKeyFileIsParsedOnceForManyLookups) {
  constexpr int kSections = 30000;
  constexpr int kLookups = 200;
  std::string text;
  for (int i = 0; i < kSections; ++i) {
    text += "[user" + std::to_string(i) + "@example.com]\nServer=imap" + std::to_string(i % 7) + ".example.com\n";
  }
  WriteFileText(path_, text);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  EXPECT_EQ(Open().GetString("user123@example.com", "Server"), "imap4.example.com");
  const auto first = Clock::now() - start;
  win::SettingsFile kept = Open();
  const auto again = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    const std::string section = "user" + std::to_string(i * 97 % kSections) + "@example.com";
    const std::string expected = "imap" + std::to_string(i * 97 % kSections % 7) + ".example.com";
    if (i % 2 == 0) {
      ASSERT_EQ(kept.GetString(section, "Server"), expected);
    } else {
      ASSERT_EQ(Open().GetString(section, "Server"), expected);
    }
    ASSERT_EQ(kept.GetString(section, "Port", "none"), "none");
    if (Clock::now() - again > first * 20) break;  // failed already: no need to wait for the rest
  }
  const auto many = Clock::now() - again;
  EXPECT_LT(many, first * 20) << "each lookup parses the file again: the first took "
                              << std::chrono::duration<double>(first).count() << " s, " << 2 * kLookups
                              << " more took " << std::chrono::duration<double>(many).count() << " s";
}

// What another program does to the file is seen by the next lookup, also a change right after a
// read that leaves the file's size and modification time as they were: the file rewritten in
// place, its time set back, a new file renamed over it, the file gone.
TEST_F(Settings, EveryChangeOfTheFileIsSeenAtTheNextLookup) {
  win::SettingsFile reader = Open();
  for (int round = 0; round < 20; ++round) {
    const std::string value = std::to_string(1000 + round);
    WriteFileText(path_, "[S]\ne=" + value + "\n");  // in place: the same file, the same size
    ASSERT_EQ(reader.GetString("S", "e"), value) << "round " << round;
  }
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  WriteFileText(path_, "[S]\ne=back\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  EXPECT_EQ(reader.GetString("S", "e"), "back");
  WriteFileText(path_ + ".new", "[S]\ne=renamed\n");
  ASSERT_EQ(::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  EXPECT_EQ(reader.GetString("S", "e"), "renamed");
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  EXPECT_EQ(reader.GetString("S", "e", "gone"), "gone");
  WriteFileText(path_, "[S]\ne=again\n");
  EXPECT_EQ(reader.GetString("S", "e", "gone"), "again");
}

TEST_F(Settings, DamagedFileReadsAsEmptyAndCanBeWrittenAgain) {
  const std::vector<std::vector<uint8_t>> damaged = {
      {0xFF, 0xFE, 0x00, 0x01, '[', 0x80},
      std::vector<uint8_t>{'n', 'o', ' ', 's', 'e', 'c', 't', 'i', 'o', 'n', '\n'},
      std::vector<uint8_t>{'[', 'S', '\n', 'e', '=', '1'},
  };
  for (const auto& bytes : damaged) {
    WriteFileBytes(path_, bytes);
    win::SettingsFile s(win::SettingsFile::AtPath{path_});
    EXPECT_EQ(s.GetString("S", "e", "default"), "default");
    EXPECT_EQ(s.GetInt("S", "e", 7), 7);
    ASSERT_TRUE(s.WriteInt("S", "e", 3));
    EXPECT_EQ(s.GetInt("S", "e", 7), 3);
  }
  // What is no settings file reads as empty at once: a FIFO is never waited for.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(Open().GetString("S", "e", "default"), "default");
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  // A value that is not UTF-8, written by something else, reads as the default too.
  WriteFileBytes(path_, {'[', 'S', ']', '\n', 'e', '=', 0xC3, 0x28, '\n'});
  EXPECT_EQ(Open().GetString("S", "e", "default"), "default");
}

TEST_F(Settings, SavedFileIsPrivateAndNoTemporaryFilesStay) {
  win::SettingsFile s(win::SettingsFile::AtPath{path_});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.WriteInt("S", "n", i));
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(ListNames(dir_.path()), (std::vector<std::string>{"Key.ini", "Key.ini.lock"}));
}

TEST_F(Settings, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEntries = 15;
  win::SettingsFile shared(win::SettingsFile::AtPath{path_});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &shared] {
      // Half the threads share one object, half have their own (as separate programs would).
      std::optional<win::SettingsFile> own;
      if (t % 2 == 1) own.emplace(win::SettingsFile::AtPath{path_});
      win::SettingsFile& s = own ? *own : shared;
      for (int i = 0; i < kEntries; ++i) {
        EXPECT_TRUE(s.WriteInt("T" + std::to_string(t), "e" + std::to_string(i), t * 100 + i));
        EXPECT_EQ(s.GetInt("T" + std::to_string(t), "e" + std::to_string(i), -1), t * 100 + i);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(shared.GetInt("T" + std::to_string(t), "e" + std::to_string(i), -1), t * 100 + i);
    }
  }
}

// Sets XDG_CONFIG_HOME for one test and restores it afterwards.
class ConfigHomeScope {
 public:
  explicit ConfigHomeScope(const std::string& folder) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ConfigHomeScope() {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(SettingsKey, LivesInAPrivateFolderUnderTheConfigurationHome) {
  TempDir home;
  ConfigHomeScope scope(home / "config");
  EXPECT_EQ(win::GetUserConfigFolder(), home / "config/quorvast");

  win::SettingsFile s("Ridado Quorvast - 19.17");
  EXPECT_EQ(s.GetPath(), home / "config/quorvast/Ridado Quorvast - 19.17.ini");
  ASSERT_TRUE(s.WriteString("Settings", "Look", "Blue"));
  EXPECT_EQ(ModeOf(home / "config/quorvast"), 0700u);
  EXPECT_EQ(ModeOf(s.GetPath()), 0600u);

  // A key name can never climb out of the folder.
  win::SettingsFile odd("../a\\b/c");
  EXPECT_EQ(odd.GetPath(), home / "config/quorvast/.._a_b_c.ini");
}

TEST(SettingsKey, RelativeConfigurationHomeIsIgnored) {
  ConfigHomeScope scope("relative/config");
  const std::string folder = win::GetUserConfigFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.find("relative"), std::string::npos);
}

}  // namespace
