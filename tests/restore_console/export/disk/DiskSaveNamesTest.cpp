// Where the save runs put files and what they call them, on real folders: hostile names from a
// mailbox never lead out of the target, the date levels in every format whatever the locale, the
// cut of long names that keeps the extension, the file of every save type, attachment names.
#include "restore_console/export/disk/DiskSaveNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/paths/PathFunctions.h"
#include "platform/outlook/items/ItemFiles.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "tests/restore_console/export/disk/DiskSaveWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using disk_test::Bytes;
using disk_test::Note;

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : kStoreFolderSeparator) + name;
  return path;
}

// Every level a run makes for one attachment: backup file, folder path, subject, then the file.
TEST(DiskSaveNames, HostileNamesNeverLeaveTheTargetFolder) {
  testing_support::TempDir root, outside;
  // A link where a level would go (another user of a shared target could plant one).
  ASSERT_EQ(::symlink(outside.path().c_str(), (root.path() + "/Planted-pst").c_str()), 0);
  const std::string longName(300, 'n');
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // é, two bytes each
  struct Case {
    std::string source;
    std::vector<std::string> folders;
    std::string subject, attachment;
    std::string expected;  // below the root; empty: only that it stays inside
  } cases[] = {
      {"/b/Mailbox.2019.pst", {"Backup", "Inbox", "Projects"}, "  Report ", "a.txt",
       "Mailbox-2019-pst/Backup/Inbox/Projects/Report/a.txt"},
      {"/b/../../x.pst", {"..", ".", "..."}, "../../etc/passwd", "../../.bashrc",
       "x-pst/__/_/___/....etcpasswd/____.bashrc"},
      {"C:\\Backup\\Mail.pst", {"a/b", "c\\d", "?*"}, " \t", "", "ab/cd/Unknown/Unknown/Unknown"},
      {"/b/Planted.pst", {"Top"}, "s", "x:y?.pdf", "Top/s/xy.pdf"},
      {"/b/" + longName + ".pst", {accents, longName}, longName, longName + ".txt", ""},
      {"/b/s.pst", {std::string("tab\there\x01"), "con", "nul."}, "\x7f", "\r\n", "s-pst/tabhere/con/nul./\x7f/Unknown"},
  };
  const std::string realRoot = RealPath(root.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string folder = disk_save::MakeSourceFileTarget(root.path(), c.source), shown;
    const std::string byFolders = disk_save::MakeFolderPathTarget(folder, Joined(c.folders), shown);
    if (!byFolders.empty()) folder = byFolders;
    const std::string bySubject = disk_save::MakeNamedLevel(folder, disk_save::SubjectLevelName(c.subject));
    if (!bySubject.empty()) folder = bySubject;
    std::string name = c.attachment;
    const std::string file = ReserveUniqueAttachmentPath(folder, name);
    ASSERT_FALSE(file.empty());
    const std::string real = RealPath(file);
    ASSERT_EQ(real.compare(0, realRoot.size() + 1, realRoot + "/"), 0) << real;
    if (!c.expected.empty()) {
      EXPECT_EQ(file, root.path() + "/" + c.expected);
    }
    // Every step a name the file system holds.
    for (std::size_t start = root.path().size() + 1, end; start < file.size(); start = end + 1) {
      end = file.find('/', start);
      if (end == std::string::npos) end = file.size();
      EXPECT_LE(end - start, 255u) << file;
    }
  }
  EXPECT_TRUE(testing_support::ListNames(outside.path()).empty()) << "nothing through the planted link";
}

TEST(DiskSaveNames, FolderLevelsShowThePartBelowTheFileLevel) {
  testing_support::TempDir root;
  const std::string fileTarget = disk_save::MakeSourceFileTarget(root.path() + "/Out", "/b/Mailbox.2019.pst");
  EXPECT_EQ(fileTarget, root.path() + "/Out/Mailbox-2019-pst");
  std::string shown;
  EXPECT_EQ(disk_save::MakeFolderPathTarget(fileTarget, Joined({"Backup", "A", "B"}), shown),
            fileTarget + "/Backup/A/B");
  EXPECT_EQ(shown, "Backup/A/B");
  EXPECT_EQ(disk_save::ShownSourceFolder(Joined({"Backup", "A", "B"})), "Backup\\A\\B");
  EXPECT_EQ(disk_save::MakeFolderPathTarget(fileTarget, "", shown), "");
  // A target that cannot be made stays as it was given; the runs then count every save as failed.
  EXPECT_EQ(disk_save::MakeSourceFileTarget("relative/out", "/b/x.pst"), "relative/out");
}

// The six formats of the target pages: names of days and months are English whatever the locale.
TEST(DiskSaveNames, DateLevelsInEveryFormatWhateverTheLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, locale) != nullptr) break;
  ST_RDO_ITEM_INFORMATION header;
  header.dtReceivedTime = 45356.5;  // Tuesday 5 March 2024, noon
  const char* expected[] = {"05-03-24", "05-03-2024", "03-05-24", "03-05-2024", "Tuesday, March 05, 2024",
                            "Tuesday, March 05, 24"};
  ASSERT_EQ(std::size(expected), std::size(disk_save::kHierarchyDateFormats));
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(disk_save::DateLevelName(header, disk_save::kHierarchyDateFormats[i]), expected[i]);
  // Received first, then sent, then created; no date, no level.
  ST_RDO_ITEM_INFORMATION sentOnly;
  sentOnly.dtSentTime = 42009.25;  // 5 January 2015
  sentOnly.dtModificationTime = 45356.5;
  EXPECT_EQ(disk_save::DateLevelName(sentOnly, "%A, %B %d, %Y"), "Monday, January 05, 2015");
  ST_RDO_ITEM_INFORMATION none;
  none.dtModificationTime = 45356.5;  // never counts
  EXPECT_EQ(disk_save::DateLevelName(none, "%d-%m-%y"), "");
  std::setlocale(LC_ALL, before.c_str());
}

class DiskSaveItemFiles : public disk_test::DiskSaveWorld {};

// Each save type of the target page writes its format under its extension; a format the item's
// class cannot take fails and leaves no file that would look written.
TEST_F(DiskSaveItemFiles, EverySaveTypeWritesItsFormatUnderItsExtension) {
  mapi::MessageData note = Note("Re: Budget?");
  note.attachments.push_back(mapi::MakeFileAttachment("numbers.csv", Bytes("1;2;3")));
  mapi::MessageData appointment = Note("Planning");
  appointment.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Appointment");
  mapi::MessageData contact = Note("Carla Keller");
  contact.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Contact");
  contact.props[mapi::PidTagDisplayName] = mapi::PropValue::Unicode("Carla Keller");
  const std::string pst = WriteBackup("Backup.pst", "Backup", {{{"Inbox"}, {note, appointment, contact}}});
  std::vector<COleDispatchDriver> items = FolderItems(pst, {"Inbox"});
  ASSERT_EQ(items.size(), 3u);
  const std::string out = Path("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);

  struct Case {
    int saveType;
    std::size_t item;
    const char* file;
    std::string starts;  // the file's first bytes
  } cases[] = {
      {0, 0, "Re Budget.msg", "\xD0\xCF\x11\xE0"},   {1, 0, "Re Budget1.msg", "\xD0\xCF\x11\xE0"},
      {2, 0, "Re Budget.eml", ""},                   {3, 0, "Re Budget.rtf", "{\\rtf1"},
      {4, 1, "Planning.cal", "BEGIN:VCALENDAR"},      {5, 1, "Planning.vcal", "BEGIN:VCALENDAR"},
      {6, 2, "Carla Keller.vcard", "BEGIN:VCARD"},    {7, 0, "Re Budget.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveType);
    std::string extension;
    const int32_t code = static_cast<int32_t>(GetSaveTypeExtension(c.saveType, extension));
    std::string subject, path;
    items[c.item].InvokeHelper(rdo::Item::Subject, DISPATCH_PROPERTYGET, VT_BSTR, &subject);
    ASSERT_TRUE(disk_save::SaveItemFileInFolder(items[c.item], out, subject, extension, code, path));
    EXPECT_EQ(path, out + "/" + c.file);
    const std::string bytes = testing_support::ReadTextFile(path);
    EXPECT_EQ(bytes.compare(0, c.starts.size(), c.starts), 0) << bytes.substr(0, 40);
  }
  // The MSG file reads back as the item, its attachment inside.
  mapi::ItemMessage back;
  std::string error;
  ASSERT_TRUE(items::ImportItem(out + "/Re Budget.msg", 9, back, error)) << error;
  EXPECT_EQ(mapi::GetText(back.data.props, 0x0037), "Re: Budget?");
  ASSERT_EQ(back.data.attachments.size(), 1u);
  EXPECT_NE(testing_support::ReadTextFile(out + "/Re Budget.eml").find("Subject: Re: Budget?"), std::string::npos);

  // A note has no calendar form: the save fails and the name it had taken is free again.
  std::string path;
  EXPECT_FALSE(disk_save::SaveItemFileInFolder(items[0], out, "Re: Budget?", ".cal", 8, path));
  EXPECT_FALSE(win::PathExists(path)) << path;
  COleDispatchDriver none;
  EXPECT_FALSE(disk_save::SaveItemFileInFolder(none, out, "gone", ".msg", 9, path));
  EXPECT_FALSE(win::PathExists(out + "/gone.msg"));
}

// The 240-character cap holds for a file's whole path: it shortens the subject, never the
// extension, and a number that makes a name free does not pass it either. Levels stop where their
// files would find no room; a chosen folder that leaves none takes no file and says why.
TEST_F(DiskSaveItemFiles, LongSubjectsAreCutBeforeTheExtensionAndNoPathPassesTheCap) {
  const std::string subject(300, 's');
  const std::string pst = WriteBackup("Backup.pst", "Backup", {{{"Inbox"}, {Note(subject)}}});
  std::vector<COleDispatchDriver> items = FolderItems(pst, {"Inbox"});
  ASSERT_EQ(items.size(), 1u);
  const std::string out = Path("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  std::string path;
  ASSERT_TRUE(disk_save::SaveItemFileInFolder(items[0], out, subject, ".msg", 9, path));
  EXPECT_EQ(path, out + "/" + std::string(240 - 5 - out.size(), 's') + ".msg");
  ASSERT_TRUE(disk_save::SaveItemFileInFolder(items[0], out, subject, ".msg", 9, path));
  EXPECT_EQ(path, out + "/" + std::string(240 - 6 - out.size(), 's') + "1.msg");

  // Levels as deep as a folder path of 13 levels of 40 characters would go: they stop where the
  // room for the names of their files ends, and the deepest one still takes a file.
  std::string deep = out;
  for (int level = 0; level < 13; ++level) {
    const std::string below = disk_save::MakeNamedLevel(deep, std::string(40, 'd'));
    if (below.empty()) break;
    deep = below;
  }
  EXPECT_LE(deep.size(), 240 - disk_save::kRoomForFileNames);
  EXPECT_GT(deep.size(), 240 - disk_save::kRoomForFileNames - 41);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(disk_save::SaveItemFileInFolder(items[0], deep, subject, ".msg", 9, path));
    EXPECT_LE(path.size(), 240u) << path;
    EXPECT_EQ(path.rfind(deep + "/", 0), 0u) << path;
  }
  for (const std::string& file : disk_test::FilesBelow(out)) EXPECT_LE(out.size() + 1 + file.size(), 240u) << file;

  // A chosen folder that leaves no room for a name takes no file, and the reason says so; one
  // already past the cap would be cut to another one beside it: no file goes anywhere.
  const std::size_t before = disk_test::FilesBelow(out).size();
  for (const std::size_t length : {std::size_t{239}, std::size_t{245}}) {
    const std::string chosen = out + "/" + std::string(length - out.size() - 1, 'r');
    ASSERT_EQ(::mkdir(chosen.c_str(), 0700), 0);
    disk_save::SaveFailure failure;
    EXPECT_FALSE(disk_save::SaveItemFileInFolder(items[0], chosen, "s", ".msg", 9, path, &failure));
    EXPECT_NE(failure.text.find("would pass 240 characters"), std::string::npos) << failure.text;
    EXPECT_FALSE(failure.diskFull);
  }
  EXPECT_EQ(disk_test::FilesBelow(out).size(), before);
}

// Attachments keep their own names, numbered when taken; names that say nothing become "Unknown".
TEST_F(DiskSaveItemFiles, AttachmentNamesAreNumberedDirectlyAfterTheirBase) {
  mapi::MessageData note = Note("Files");
  for (const char* name : {"a.txt", "a.txt", "a.txt", "x:y?.pdf", ".profile", "", "../up.txt"})
    note.attachments.push_back(mapi::MakeFileAttachment(name, Bytes(std::string("data of ") + name)));
  const std::string pst = WriteBackup("Backup.pst", "Backup", {{{"Inbox"}, {note}}});
  std::vector<COleDispatchDriver> items = FolderItems(pst, {"Inbox"});
  ASSERT_EQ(items.size(), 1u);
  COleDispatchDriver attachments = rdo_test::Object(items[0], rdo::Item::Attachments, DISPATCH_PROPERTYGET);
  const std::string out = Path("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  const char* expected[] = {"a.txt", "a1.txt", "a2.txt", "xy.pdf", ".profile", "Unknown", "..up.txt"};
  for (int32_t j = 1; j <= 7; ++j) {
    COleDispatchDriver attachment = rdo_test::Object(attachments, rdo::Attachments::Item, DISPATCH_PROPERTYGET, {j});
    std::string path;
    ASSERT_TRUE(disk_save::SaveAttachmentInFolder(attachment, out, path)) << j;
    EXPECT_EQ(path, out + "/" + expected[j - 1]);
  }
  EXPECT_EQ(testing_support::ReadTextFile(out + "/a2.txt"), "data of a.txt");
  EXPECT_EQ(testing_support::ReadTextFile(out + "/xy.pdf"), "data of x:y?.pdf");
}

}  // namespace
