// Folder paths walked below a starting folder of a real PST store: levels opened by name without
// regard to case, missing levels created with the class of their level, and the edges of the path
// text.
#include "common/session/FolderPath.h"

#include "tests/runner/target/TargetTestUtil.h"

namespace {

using namespace target_test;

TEST(FolderPathText, CountSubString) {
  const struct {
    std::string text, part;
    int count;
  } cases[] = {{"a<s>b<s>", "<s>", 2}, {"aaaa", "aa", 2}, {"aaa", "aa", 1}, {"", "x", 0}, {"x", "", 0}, {"abc", "d", 0}};
  for (const auto& c : cases) EXPECT_EQ(CountSubString(c.text, c.part), c.count) << c.text << " / " << c.part;
}

TEST(FolderPathText, FolderTypeFromClass) {
  const struct {
    const char* itemOrFolderClass;
    const char* container;
  } cases[] = {{"IPF.Appointment", "IPF.Appointment"}, {"IPM.Activity", "IPF.Journal"},
               {"ipf.journal", "IPF.Journal"},         {"IPM.StickyNote", "IPF.StickyNote"},
               {"IPF.Contact", "IPF.Contact"},         {"IPM.Task", "IPF.Task"},
               {"IPF.Appointment.Birthday", "IPF.Note"}, {"IPM.Note", "IPF.Note"},
               {"", "IPF.Note"}};
  for (const auto& c : cases) EXPECT_EQ(GetFolderTypeFromClass(c.itemOrFolderClass), c.container) << c.itemOrFolderClass;
}

class FolderPathWalk : public PstWorld {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.CreateDispatch(rdo::kSessionProgId));
    store_ = Obj(session_, rdo::Session::OpenPSTFile, DISPATCH_METHOD,
                 {com::Variant(Path("walk.pst")), com::Variant(int32_t{2}), com::Variant("Walk"), com::Variant(""),
                  com::Variant(int32_t{0})});
    top_ = Obj(store_, rdo::Store::TopFolder, DISPATCH_PROPERTYGET);
  }
  void TearDown() override {
    helper_.ReleaseFolderReferences();
    top_.ReleaseDispatch();
    store_.ReleaseDispatch();
    session_.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr);
  }

  // Walks the path below the top folder; the name of the folder made current, or "" for none.
  std::string Walk(const std::string& path, const std::string& classes) {
    COleDispatchDriver folders = Obj(top_, rdo::Folder::Folders, DISPATCH_PROPERTYGET);
    OpenOrCreateFolderPath(helper_, path, classes, "<s>", folders);
    EXPECT_EQ(folders.m_lpDispatch, nullptr) << "the caller's collection is left empty";
    return helper_.m_currentFolder.m_lpDispatch ? Text(helper_.m_currentFolder, rdo::Folder::Name) : std::string();
  }

  COleDispatchDriver session_, store_, top_;
  CRDOFolderHelper helper_;
};

TEST_F(FolderPathWalk, MissingLevelsAreCreatedWithTheirClassesAndFoundAgainWithoutRegardToCase) {
  const std::vector<std::string> before = SubFolders(top_);
  EXPECT_EQ(Walk("Kalender<s>Geburtstage<s>", "IPF.Appointment<s>IPM.Activity<s>"), "Geburtstage");
  COleDispatchDriver calendar = SubFolder(top_, "Kalender");
  EXPECT_EQ(Text(calendar, rdo::Folder::FolderClass), "IPF.Appointment");
  EXPECT_EQ(SubFolders(calendar), std::vector<std::string>{"Geburtstage:IPF.Journal"});

  // Found again by another case: opened, not created again, and the next level looked up inside it.
  EXPECT_EQ(Walk("KALENDER<s>geburtstage<s>Neu<s>", ""), "Neu");
  EXPECT_EQ(SubFolders(top_).size(), before.size() + 1);
  COleDispatchDriver birthdays = SubFolder(calendar, "Geburtstage");
  EXPECT_EQ(SubFolders(birthdays), std::vector<std::string>{"Neu:IPF.Note"});
  EXPECT_EQ(helper_.m_errorText, "");
}

TEST_F(FolderPathWalk, EdgesOfThePathText) {
  const std::vector<std::string> before = SubFolders(top_);
  helper_.SetHelperRootFolder(top_);
  // No separator: no level is walked and the current folder stays.
  EXPECT_EQ(Walk("Inbox", "IPF.Note"), Text(top_, rdo::Folder::Name));
  // A leading separator ends the walk at once.
  EXPECT_EQ(Walk("<s>Inbox<s>", ""), Text(top_, rdo::Folder::Name));
  EXPECT_EQ(SubFolders(top_), before);
  // Two names with a separator only between them: only the first is walked.
  EXPECT_EQ(Walk("Erste<s>Zweite", ""), "Erste");
  COleDispatchDriver first = SubFolder(top_, "Erste");
  EXPECT_TRUE(SubFolders(first).empty());
  // A name of blanks only becomes "Unknown"; a name with an apostrophe is found again.
  EXPECT_EQ(Walk("   <s>", ""), "Unknown");
  EXPECT_EQ(Walk("O'Brien's<s>", ""), "O'Brien's");
  const std::size_t count = SubFolders(top_).size();
  EXPECT_EQ(Walk("o'brien's<s>", ""), "O'Brien's");
  EXPECT_EQ(SubFolders(top_).size(), count);
}

TEST_F(FolderPathWalk, AFolderThatCannotBeCreatedEndsTheWalkWithItsText) {
  COleDispatchDriver empty;
  OpenOrCreateFolderPath(helper_, "A<s>", "", "<s>", empty);
  EXPECT_EQ(helper_.m_currentFolder.m_lpDispatch, nullptr);

  helper_.m_createMissingFolders = 0;
  EXPECT_EQ(Walk("Fehlt<s>", ""), "");
  EXPECT_EQ(helper_.m_errorText, "There's a problem to access the folder.");
}

}  // namespace
