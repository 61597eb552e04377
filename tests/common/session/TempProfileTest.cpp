#include "common/session/TempProfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "common/paths/PathFunctions.h"
#include "platform/com/ProgIds.h"
#include "platform/outlook/profiles/ProfileStore.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using rdo_test::RdoTest;

class TempProfileTest : public RdoTest {
 protected:
  void SetUp() override { rdo::RegisterOutlookObjects(); }
  void TearDown() override {
    com::UnregisterProgId(rdo::kSessionProgId);
    com::UnregisterProgId(rdo::kProfilesProgId);
    com::UnregisterProgId(rdo::kPropertyBagProgId);
  }

  profiles::ProfileList Profiles() {
    profiles::ProfileList list;
    std::string error;
    EXPECT_TRUE(profiles::ProfileStore().Load(list, error)) << error;
    return list;
  }

  CRDOFolderHelper helper_;
};

TEST_F(TempProfileTest, AGuidNamedProfileWithPersonalFoldersOnATemporaryPstOfItsOwn) {
  std::string name;
  std::string pst;
  std::string error;
  ASSERT_TRUE(CreateTempPSTProfile(helper_, name, pst, "", error)) << error;
  win::Guid guid{};
  EXPECT_EQ(name.size(), 38u);
  EXPECT_TRUE(win::ParseGuidText(name, guid)) << name;
  EXPECT_TRUE(IsTempPSTProfileName(name)) << name;
  EXPECT_EQ(error, "");

  const profiles::ProfileList list = Profiles();
  ASSERT_EQ(list.profiles.size(), 1u);
  const profiles::Profile& profile = list.profiles[0];
  EXPECT_EQ(profile.name, name);
  ASSERT_EQ(profile.services.size(), 1u);
  EXPECT_EQ(profile.services[0].kind, "MSPST MS");
  // A GUID-named file in the user's private folder below the temporary folder, never in the
  // shared folder itself, handed back so that its owner can remove it.
  const std::string privateFolder = Path("quorvast-temp-" + std::to_string(::getuid())) + "/";
  ASSERT_EQ(pst.rfind(privateFolder, 0), 0u) << pst;
  ASSERT_EQ(pst.size(), privateFolder.size() + 38 + 4) << pst;
  EXPECT_TRUE(win::ParseGuidText(pst.substr(privateFolder.size(), 38), guid)) << pst;
  EXPECT_EQ(pst.substr(pst.size() - 4), ".pst");
  EXPECT_EQ(profile.services[0].pstPath, pst);
  const std::string privatePst = pst;
  EXPECT_EQ(profile.services[0].displayName, "Personal Folders");
  EXPECT_TRUE(profile.services[0].configured);

  // The profile serves a logon, as the PST target uses it, and opens its PST.
  COleDispatchDriver session = rdo_test::Create(rdo::kSessionProgId);
  rdo_test::Do(session, rdo::Session::LogonProfile, {name, "", int32_t{1}, int32_t{1}, int32_t{0}, int32_t{1}});
  COleDispatchDriver stores = rdo_test::Get(session, rdo::Session::Stores);
  EXPECT_EQ(rdo_test::Text(rdo_test::Get(stores, rdo::Stores::DefaultStore), rdo::Store::Name), "Personal Folders");
  EXPECT_TRUE(win::PathExists(privatePst));

  RemovePSTProfileByName(helper_, name);
  EXPECT_TRUE(Profiles().profiles.empty());

  // A second profile gets a file of its own.
  std::string second;
  std::string secondPst;
  ASSERT_TRUE(CreateTempPSTProfile(helper_, second, secondPst, "", error)) << error;
  EXPECT_NE(secondPst, pst);
  EXPECT_NE(second, name);
  RemovePSTProfileByName(helper_, second);
}

// The temporary profiles are told by the braced GUID text they are named with; names a user
// gives a profile are not taken for one.
TEST(TempProfileName, OnlyABracedGuidTextNamesATemporaryProfile) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", true},
      {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", true},
      {"  {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} ", true},
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FX}", false},
      {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}x", false},
      {"Outlook", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTempPSTProfileName(c.name), c.temporary) << c.name;
}

TEST_F(TempProfileTest, NamesAreTrimmedAndDeletionIgnoresCaseAndBlanks) {
  std::string name = "  Backup Temp  ";
  std::string pst = Path("own.pst");
  std::string error;
  ASSERT_TRUE(CreateTempPSTProfile(helper_, name, pst, "Own", error)) << error;
  EXPECT_EQ(pst, Path("own.pst"));
  EXPECT_EQ(name, "Backup Temp");
  ASSERT_EQ(Profiles().profiles.size(), 1u);
  EXPECT_EQ(Profiles().profiles[0].services[0].displayName, "Own");

  for (const char* other : {"", "   ", "Backup", "Backup Temp 2"}) {
    RemovePSTProfileByName(helper_, other);
    EXPECT_EQ(Profiles().profiles.size(), 1u) << other;
  }
  RemovePSTProfileByName(helper_, " \tbACKUP tEMP ");
  EXPECT_TRUE(Profiles().profiles.empty());
}

TEST_F(TempProfileTest, NothingIsLeftBehindWhenThePropertyBagCannotBeMade) {
  com::UnregisterProgId(rdo::kPropertyBagProgId);
  std::string name = " Doomed ";
  std::string pst;
  std::string error;
  EXPECT_FALSE(CreateTempPSTProfile(helper_, name, pst, "", error));
  EXPECT_EQ(name, "");
  EXPECT_EQ(error.rfind("Invalid class string.\n\r\n\rSeems like Outlook", 0), 0u) << error;
  EXPECT_TRUE(Profiles().profiles.empty());
}

TEST_F(TempProfileTest, WithoutTheProfileManagerNothingIsMadeAndTheNameStays) {
  com::UnregisterProgId(rdo::kProfilesProgId);
  std::string name = " Kept ";
  std::string pst;
  std::string error;
  EXPECT_FALSE(CreateTempPSTProfile(helper_, name, pst, "", error));
  EXPECT_EQ(name, "Kept");
  EXPECT_NE(error.find("Seems like Outlook is not installed"), std::string::npos);
  RemovePSTProfileByName(helper_, "Kept");  // and deletion has nothing to work with: no failure
}

TEST_F(TempProfileTest, AFailedAddLeavesTheProfileOfThatNameAlone) {
  std::string first = "Same";
  std::string one = Path("one.pst"), two = Path("two.pst");
  std::string error;
  ASSERT_TRUE(CreateTempPSTProfile(helper_, first, one, "", error));
  std::string second = "same";
  EXPECT_FALSE(CreateTempPSTProfile(helper_, second, two, "", error));
  EXPECT_NE(error.find("0x80040604"), std::string::npos) << error;
  EXPECT_EQ(second, "");
  ASSERT_EQ(Profiles().profiles.size(), 1u);
  EXPECT_EQ(Profiles().profiles[0].services[0].pstPath, Path("one.pst"));
}

// What a killed program left of its temporary profiles goes, and nothing else: the profiles named by
// a GUID on a temporary PST that nobody writes, with their files (and a session's folder); the
// files left without a profile. A PST some process writes, a profile whose file is being set up,
// the user's own profiles and files, and what is not a temporary PST by its name, stay.
TEST_F(TempProfileTest, WhatKilledProgramsLeftOfTemporaryProfilesIsRemovedAndNothingElse) {
  const std::string privateFolder = GetTempFolderPath();
  ASSERT_FALSE(privateFolder.empty());
  const auto makePst = [](const std::string& path) {
    std::string error;
    auto store = pst::PstStore::Create(path, "Temp", error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  };
  const auto guid = [] { return CreateGUIDText(); };
  const std::string stale = guid(), held = guid(), session = guid(), settingUp = guid(), mailbox = guid();
  const std::string stalePst = privateFolder + "/" + guid() + ".pst";
  const std::string heldPst = privateFolder + "/" + guid() + ".pst";
  const std::string sessionFolder = Path("storesessionAb12Cd");
  const std::string sessionPst = sessionFolder + "/ZOLTTempPst.pst";
  const std::string settingUpFolder = Path("storesessionXy34Zw");
  const std::string orphanPst = privateFolder + "/" + guid() + ".pst";
  const std::string userPst = privateFolder + "/notes.pst";
  const std::string userNamedPst = privateFolder + "/" + guid() + ".pst";
  ASSERT_TRUE(win::CreateDirectory(sessionFolder));
  ASSERT_TRUE(win::CreateDirectory(settingUpFolder));
  for (const std::string& path : {stalePst, heldPst, sessionPst, orphanPst, userPst, userNamedPst})
    ASSERT_NO_FATAL_FAILURE(makePst(path));
  std::string error;
  auto writer = pst::PstStore::Open(heldPst, true, error);  // a program that still runs
  ASSERT_TRUE(writer) << error;

  const auto pstProfile = [](const std::string& name, const std::string& path) {
    profiles::Profile profile;
    profile.id = CreateGUIDText();
    profile.name = name;
    profiles::Service service;
    service.id = CreateGUIDText();
    service.kind = std::string(profiles::kPstService);
    service.pstPath = path;
    profile.services.push_back(service);
    return profile;
  };
  ASSERT_TRUE(profiles::ProfileStore().Change(
      [&](profiles::ProfileList& list, std::string&) {
        list.profiles.push_back(pstProfile(stale, stalePst));
        list.profiles.push_back(pstProfile(held, heldPst));
        list.profiles.push_back(pstProfile(session, sessionPst));
        list.profiles.push_back(pstProfile(settingUp, settingUpFolder + "/ZOLTTempPst.pst"));
        list.profiles.push_back(pstProfile("Outlook", userNamedPst));
        profiles::Profile live = pstProfile(mailbox, "");
        live.services[0].kind = std::string(profiles::kLiveMailboxService);
        list.profiles.push_back(live);
        list.defaultName = stale;  // the killed program's profile had become the default
        return true;
      },
      error))
      << error;

  RemoveStaleTemporaryProfiles();

  std::vector<std::string> names;
  const profiles::ProfileList list = Profiles();
  for (const profiles::Profile& profile : list.profiles) names.push_back(profile.name);
  EXPECT_EQ(names, (std::vector<std::string>{held, settingUp, "Outlook", mailbox}));
  EXPECT_EQ(list.defaultName, "");
  const std::map<std::string, bool> present = {
      {stalePst, false},  {sessionPst, false}, {sessionFolder, false}, {orphanPst, false},
      {heldPst, true},    {settingUpFolder, true}, {userPst, true},    {userNamedPst, true},
  };
  for (const auto& [path, kept] : present) EXPECT_EQ(win::PathExists(path), kept) << path;

  // Once its program has ended, the held one is left behind as well.
  writer.reset();
  RemoveStaleTemporaryProfiles();
  EXPECT_FALSE(win::PathExists(heldPst));
  EXPECT_EQ(Profiles().profiles.size(), 3u);
}

}  // namespace
