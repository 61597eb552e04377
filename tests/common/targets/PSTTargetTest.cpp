// The backup PST target on real files: a missing file is made, an existing one is opened through a
// temporary profile that is gone again afterwards (or alone when no profile can be made), folder
// paths become the copy target, and a second open leaves only the second file open.
#include "common/targets/PSTTarget.h"

#include <algorithm>

#include "platform/com/ProgIds.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"
#include "tests/runner/target/TargetTestUtil.h"
#include "tools/pstcheck/PstCheck.h"

namespace {

using namespace target_test;

const std::string kSep = "<<VSFOLDERTag>>";

class PSTTargetTest : public PstWorld {
 protected:
  bool Open(CPSTTarget& target, const std::string& path, const std::string& name, std::string& error) {
    std::string profile;
    const bool open = target.OpenPSTTarget(path, name, error, 0, std::string(), profile);
    return open;
  }
};

TEST_F(PSTTargetTest, AMissingFileIsMadeAndFolderPathsBecomeTheCopyTarget) {
  const std::string path = Path("Mailbox(anna_corp).pst");
  CPSTTarget target;
  std::string error;
  ASSERT_TRUE(Open(target, path, "Mailbox(anna_corp)", error)) << error;
  EXPECT_TRUE(win::PathExists(path));
  EXPECT_EQ(target.DisplayName(), "Mailbox(anna_corp)");
  EXPECT_TRUE(target.LoggedOnThroughProfile());
  EXPECT_EQ(ProfileCount(), 0) << "the temporary profile is deleted once the store is open";

  ASSERT_TRUE(target.CreatePSTTargetFolderPath("Posteingang" + kSep + "Projekte Ü" + kSep,
                                               "IPF.Note" + kSep + "IPF.Note" + kSep, error));
  ASSERT_TRUE(target.FolderHelper().GetCurrentFolderItems());
  EXPECT_EQ(Text(target.FolderHelper().m_currentFolder, rdo::Folder::Name), "Projekte Ü");
  COleDispatchDriver note = Obj(target.FolderHelper().m_currentItems, rdo::Items::Add, DISPATCH_METHOD, {"IPM.Note"});
  note.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                    {com::Variant(int32_t(0x0037001F)), com::Variant("Kopie")});
  note.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr);
  note.ReleaseDispatch();

  // The path of the store's own name selects the root folder itself.
  target.FolderHelper().ReleaseFolderReferences();
  ASSERT_TRUE(target.CreatePSTTargetFolderPath(target.DisplayName() + kSep, "", error));
  EXPECT_EQ(Text(target.FolderHelper().m_currentFolder, rdo::Folder::EntryId),
            Text(target.RootFolder(), rdo::Folder::EntryId));
  EXPECT_FALSE(target.CreatePSTTargetFolderPath("", "", error));

  target.ClosePSTTarget();
  EXPECT_FALSE(target.IsOpen());
  const auto check = pstcheck::CheckPstFile(path);
  EXPECT_EQ(check.verdict, pstcheck::Verdict::kValid) << check.message;
}

TEST_F(PSTTargetTest, AnExistingFileIsOpenedAgainWithItsFolders) {
  const std::string path = Path("again.pst");
  std::string error;
  {
    CPSTTarget target;
    ASSERT_TRUE(Open(target, path, "Erst", error)) << error;
    ASSERT_TRUE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "IPF.Note" + kSep, error));
  }
  CPSTTarget target;
  ASSERT_TRUE(Open(target, path, "ignored for an existing file", error)) << error;
  EXPECT_EQ(target.DisplayName(), "Erst");
  ASSERT_TRUE(target.CreatePSTTargetFolderPath("inbox" + kSep, "IPF.Note" + kSep, error));
  std::vector<std::string> names = SubFolders(target.RootFolder());
  EXPECT_EQ(std::count(names.begin(), names.end(), "Inbox:IPF.Note"), 1);
  EXPECT_EQ(ProfileCount(), 0);
}

TEST_F(PSTTargetTest, WithoutAProfileAnExistingFileIsOpenedAlone) {
  const std::string path = Path("alone.pst");
  std::string error;
  {
    CPSTTarget target;
    ASSERT_TRUE(Open(target, path, "Allein", error)) << error;
  }
  com::UnregisterProgId(rdo::kProfilesProgId);
  CPSTTarget target;
  const bool open = Open(target, path, "Allein", error);
  rdo::RegisterOutlookObjects();
  ASSERT_TRUE(open) << error;
  EXPECT_FALSE(target.LoggedOnThroughProfile());
  EXPECT_EQ(target.DisplayName(), "Allein");
}

TEST_F(PSTTargetTest, OpeningAgainLeavesOnlyTheSecondFileOpen) {
  CPSTTarget target;
  std::string error;
  ASSERT_TRUE(Open(target, Path("first.pst"), "Eins", error)) << error;
  {
    // While the target holds it, the engine keeps the file to itself.
    std::string engineError;
    EXPECT_FALSE(pst::PstStore::Open(Path("first.pst"), true, engineError));
  }
  ASSERT_TRUE(Open(target, Path("second.pst"), "Zwei", error)) << error;
  EXPECT_EQ(target.DisplayName(), "Zwei");
  // The first file is no longer held by any session of the process: the engine opens it anew.
  std::string engineError;
  auto first = pst::PstStore::Open(Path("first.pst"), true, engineError);
  EXPECT_TRUE(first) << engineError;
  if (first) first->Close(engineError);
}

TEST_F(PSTTargetTest, FailuresLeaveTheTargetClosed) {
  CPSTTarget target;
  std::string error;
  EXPECT_FALSE(Open(target, "", "x", error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(Open(target, Path("no such folder/x.pst"), "x", error));
  EXPECT_FALSE(target.IsOpen());
  EXPECT_NE(error, "");
  EXPECT_FALSE(target.CreatePSTTargetFolderPath("Inbox" + kSep, "", error));
  EXPECT_EQ(ProfileCount(), 0);
}

// A disk with no room for a new file: the open fails with the disk's reason and code, not with
// what a later step says about the file that was never made.
TEST_F(PSTTargetTest, ANewFileTheDiskHasNoRoomForFailsWithTheDisksReason) {
  testing_support::SmallDisk disk(64u << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = disk / "Mailbox(anna_corp).pst";
  CPSTTarget target;
  std::string error;
  EXPECT_FALSE(Open(target, path, "Mailbox(anna_corp)", error));
  EXPECT_FALSE(target.IsOpen());
  EXPECT_FALSE(win::PathExists(path));
  EXPECT_EQ(target.ErrorCode(), rdo::MAPI_E_NOT_ENOUGH_DISK) << error;
  EXPECT_NE(error.find("There is not enough space on the disk"), std::string::npos) << error;
  EXPECT_EQ(ProfileCount(), 0);
}

}  // namespace
