#include "platform/outlook/profiles/ProfileStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using profiles::ProfileList;
using profiles::ProfileStore;

profiles::Profile MakeProfile(const std::string& id, const std::string& name) {
  profiles::Profile p;
  p.id = id;
  p.name = name;
  return p;
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  ProfileStore store_{dir_ / "sub/profiles.ini"};
};

TEST_F(ProfileStoreTest, KeepsProfilesAndServicesAcrossLoadsWithAPrivateFile) {
  std::string error;
  ProfileList list;
  ASSERT_TRUE(store_.Load(list, error)) << error;
  EXPECT_TRUE(list.profiles.empty());

  ASSERT_TRUE(store_.Change(
      [](ProfileList& l, std::string&) {
        profiles::Profile p = MakeProfile("{11111111-1111-1111-1111-111111111111}", "Ünïcode [name] = x; y");
        profiles::Service s;
        s.id = "{22222222-2222-2222-2222-222222222222}";
        s.kind = std::string(profiles::kPstService);
        s.displayName = "Personal Folders";
        s.pstPath = "/tmp/a;b\nc.pst";
        s.configured = true;
        p.services.push_back(s);
        l.profiles.push_back(p);
        l.defaultName = p.name;
        return true;
      },
      error))
      << error;

  ASSERT_TRUE(store_.Load(list, error)) << error;
  ASSERT_EQ(list.profiles.size(), 1u);
  const profiles::Profile& p = list.profiles[0];
  EXPECT_EQ(p.name, "Ünïcode [name] = x; y");
  EXPECT_EQ(list.defaultName, p.name);
  ASSERT_EQ(p.services.size(), 1u);
  EXPECT_EQ(p.services[0].pstPath, "/tmp/a;b\nc.pst");
  EXPECT_EQ(p.services[0].kind, "MSPST MS");
  EXPECT_TRUE(p.services[0].configured);
  EXPECT_NE(list.FindByName("ÜNÏCODE [NAME] = X; Y"), nullptr);

  struct stat st {};
  ASSERT_EQ(::stat(store_.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileStoreTest, AFailedChangeLeavesTheFileAsItWas) {
  std::string error;
  ASSERT_TRUE(store_.Change([](ProfileList& l, std::string&) {
    l.profiles.push_back(MakeProfile("{11111111-1111-1111-1111-111111111111}", "kept"));
    return true;
  }, error));
  EXPECT_FALSE(store_.Change([](ProfileList& l, std::string& e) {
    l.profiles.clear();
    e = "refused";
    return false;
  }, error));
  EXPECT_EQ(error, "refused");
  ProfileList list;
  ASSERT_TRUE(store_.Load(list, error));
  ASSERT_EQ(list.profiles.size(), 1u);
  EXPECT_EQ(list.profiles[0].name, "kept");
}

TEST_F(ProfileStoreTest, ADamagedFileIsNeverOverwritten) {
  std::string error;
  ASSERT_TRUE(store_.Change([](ProfileList& l, std::string&) {
    l.profiles.push_back(MakeProfile("{11111111-1111-1111-1111-111111111111}", "a"));
    return true;
  }, error));
  const std::string damaged = "[Profiles]\nOrder={11111111-1111-1111-1111-111111111111};../../etc\n";
  testing_support::WriteFileText(store_.Path(), damaged);
  ProfileList list;
  EXPECT_FALSE(store_.Load(list, error));
  EXPECT_FALSE(store_.Change([](ProfileList&, std::string&) { return true; }, error));
  const auto bytes = testing_support::ReadFileBytes(store_.Path());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), damaged);

  // What is no profile file is refused at once, and kept: a FIFO is never waited for.
  ASSERT_EQ(::unlink(store_.Path().c_str()), 0);
  ASSERT_EQ(::mkfifo(store_.Path().c_str(), 0600), 0);
  error.clear();
  EXPECT_FALSE(store_.Load(list, error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(store_.Change([](ProfileList&, std::string&) { return true; }, error));
  struct stat st {};
  ASSERT_EQ(::lstat(store_.Path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ProfileStoreTest, ChangesFromManyThreadsAreAllKept) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      ProfileStore store(store_.Path());
      std::string error;
      store.Change([t](ProfileList& l, std::string&) {
        l.profiles.push_back(MakeProfile("{00000000-0000-0000-0000-00000000000" + std::to_string(t) + "}",
                                         "p" + std::to_string(t)));
        return true;
      }, error);
    });
  }
  for (auto& th : threads) th.join();
  ProfileList list;
  std::string error;
  ASSERT_TRUE(store_.Load(list, error)) << error;
  EXPECT_EQ(list.profiles.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
