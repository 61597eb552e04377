// The merge engine over PST files of our engine: logons that create the target and only read the
// sources, folder paths that reuse, create and stop, and items copied where the last path led.
#include "restore_console/merge/MergeEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/session/CallAndCatch.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/merge/MergeFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using merge_test::Content;
using merge_test::Tree;

std::string Tagged(const std::string& levels) {
  // "a|b|" -> "a<<VSFOLDERTag>>b<<VSFOLDERTag>>"
  std::string out;
  for (char c : levels) {
    if (c == '|') out += kMergeFolderTag; else out += c;
  }
  return out;
}

class MergeEngineTest : public rdo_test::RdoTest {
 protected:
  // The source's items, fetched by position from its one folder "Source".
  COleDispatchDriver SourceItem(CMergeEngine& source, int position) {
    COleDispatchDriver folders, folder, items, item;
    CallForObject(source.GetTopFolder(), rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders);
    CallForObject(folders, rdo::Folders::Item, DISPATCH_METHOD, folder, {com::Variant("Source")});
    CallForObject(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
    CallForObject(items, rdo::Items::Item, DISPATCH_METHOD, item, {com::Variant(position)});
    return item;
  }
};

TEST_F(MergeEngineTest, FolderPathsReuseCreateAndStopAndItemsLandInTheFolderReached) {
  std::vector<merge_test::Item> items;
  for (int i = 1; i <= 10; ++i) items.push_back({"s" + std::to_string(i), ""});
  merge_test::WritePst(Path("source.pst"), "Source Store", {{"Source", "IPF.Note", items}});

  CMergeEngine source;
  std::string error;
  ASSERT_TRUE(source.LogonPSTFileReadOnly(Path("source.pst"), error, 0)) << error;
  CMergeEngine target;
  ASSERT_TRUE(target.LogonPSTFile(Path("target.pst"), "Target", "", error, 0)) << error;
  EXPECT_EQ(target.GetStoreName(), "Target");

  // Each path in turn, then the next source item copied into what it reached.
  struct Case {
    const char* path;
    const char* classes;
    bool reached;
  };
  const Case cases[] = {
      {"Target|", "", true},                          // the store name: the top folder
      {"Inbox|", "IPM.Note|", true},                  // created
      {"INBOX|", "IPM.Note|", true},                  // the same folder, whatever the case
      {"   |", "IPM.Note|", true},                    // a blank name is "Unknown"
      {"unknown|", "IPM.Note|", true},                // ... and found again as such
      {"Mail||Lost|", "IPM.Note|IPM.Note|IPM.Note|", true},  // an empty level stops at "Mail"
      {"People|", "IPM.Contact|", true},              // a contact class gives a contacts folder
      {"Odd|", "IPM.ContactX|", true},                // a class that only starts like one does not
      {"Inbox|Projects|", "IPM.Note|", true},         // a missing class is "IPM.Note"
      {"|", "", false},                               // nothing reached: the copy fails at once
  };
  int position = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(target.OpenOrCreateFolderPath(Tagged(c.path), Tagged(c.classes)), c.reached);
    COleDispatchDriver item = SourceItem(source, ++position);
    ASSERT_NE(item.m_lpDispatch, nullptr);
    EXPECT_EQ(target.CopyItemToCurrentFolder(item), c.reached);
  }
  // An empty path leaves the current folder as it was: the copy still goes nowhere.
  EXPECT_FALSE(target.OpenOrCreateFolderPath("", ""));
  target.Close();
  source.Close();

  const Tree expected = {
      {"", {"", {"s1"}}},
      {"Deleted Items", {"", {}}},
      {"Inbox", {"IPF.Note", {"s2", "s3"}}},
      {"Inbox/Projects", {"IPF.Note", {"s9"}}},
      {"Unknown", {"IPF.Note", {"s4", "s5"}}},
      {"Mail", {"IPF.Note", {"s6"}}},
      {"People", {"IPF.Contact", {"s7"}}},
      {"Odd", {"IPF.Note", {"s8"}}},
  };
  EXPECT_EQ(merge_test::ReadTree(Path("target.pst")), expected);
  merge_test::ExpectReadersAgree(Path("target.pst"), 9, Path("readers"));
}

TEST_F(MergeEngineTest, TargetsAreCreatedSourcesOnlyRead) {
  merge_test::WritePst(Path("existing.pst"), "Existing", {{"Inbox", "IPF.Note", {{"one", "<1@x>"}}}});
  const auto written = fs::last_write_time(Path("existing.pst"));
  const auto size = fs::file_size(Path("existing.pst"));

  struct Case {
    const char* name;
    const char* file;
    bool readOnly;
    bool opened;
    bool existsAfter;
    const char* storeName;
  };
  const Case cases[] = {
      {"a missing target is created", "new.pst", false, true, true, "Made Here"},
      {"a missing source fails and is not created", "gone.pst", true, false, false, ""},
      {"an existing source opens", "existing.pst", true, true, true, "Existing"},
      {"a read-only reference file opens as a source", "", true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = *c.file ? Path(c.file) : "/work/shared/reference/pst/sample1.pst";
    if (!*c.file) {
      ASSERT_TRUE(fs::exists(path)) << "reference file missing: " << path;
    }
    CMergeEngine engine;
    std::string error;
    const bool opened = c.readOnly ? engine.LogonPSTFileReadOnly(path, error, 0)
                                   : engine.LogonPSTFile(path, "Made Here", "", error, 0);
    EXPECT_EQ(opened, c.opened) << error;
    EXPECT_EQ(opened, engine.GetTopFolder().m_lpDispatch != nullptr);
    if (!opened) {
      EXPECT_FALSE(error.empty());
    }
    if (c.storeName) {
      EXPECT_EQ(engine.GetStoreName(), c.storeName);
    }
    engine.Close();
    EXPECT_EQ(fs::exists(path), c.existsAfter);
  }
  // The source was only read.
  EXPECT_EQ(fs::last_write_time(Path("existing.pst")), written);
  EXPECT_EQ(fs::file_size(Path("existing.pst")), size);

  // An empty path fails at once and leaves the error text alone.
  CMergeEngine engine;
  std::string error = "before";
  EXPECT_FALSE(engine.LogonPSTFile("", "x", "", error, 0));
  EXPECT_FALSE(engine.LogonPSTFileReadOnly("", error, 0));
  EXPECT_EQ(error, "before");

  // A second logon lets the first file go: it can be opened for writing again.
  ASSERT_TRUE(engine.LogonPSTFile(Path("first.pst"), "First", "", error, 0)) << error;
  ASSERT_TRUE(engine.LogonPSTFile(Path("second.pst"), "Second", "", error, 0)) << error;
  EXPECT_EQ(engine.GetStoreName(), "Second");
  EXPECT_TRUE(pst::PstStore::Open(Path("first.pst"), true, error)) << error;
}

}  // namespace
