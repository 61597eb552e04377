// The target mailbox lists of the multi-mailbox export and their cache files: the key of each
// source (never a password in it), the file's place and mode, a list written and read back, and
// every way a damaged file is refused whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "restore_console/multi/MailboxListCache.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// Every record differs from its neighbours and mixes awkward values: non-ASCII display names, a
// negative int and 64-bit numbers. A field that is skipped, shortened or read in the wrong order
// therefore shows up in the round trip.
std::unique_ptr<ST_EXCHANGE> Entry(const std::string& name, int mailboxes) {
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = name;
  entry->strVersion = "Version 16.0";
  entry->strServer = "srv:" + name;
  for (int i = 0; i < mailboxes; ++i) {
    auto record = std::make_shared<ST_MAILBOX_DETAIL>();
    record->strDisplayName = name + " user " + std::to_string(i) + " Ünïcødé";
    record->strLegacyDN = "/o=QV/cn=" + std::to_string(i);
    record->strEmailAddress = "u" + std::to_string(i) + "@qv.test";
    record->strGuidAddress = "{GUID}@qv.test";
    // Only index 1 gets a kind, so a server with three mailboxes has this string both empty and
    // filled.
    record->strMailboxKind = i == 1 ? "owner@qv.test" : "";
    record->nHasArchive = i;
    record->nReserved20 = -7;
    // This needs all eight bytes: cut to 32 bits it would keep only 0x89ABCDEF and the comparison
    // would fail.
    record->llReserved21 = INT64_C(0x0123456789ABCDEF);
    record->llReserved22 = -1;
    entry->mailboxes.push_back(record);
  }
  return entry;
}

// The empty EX2 sits between two filled servers, so a zero mailbox count must not throw off the
// reading of EX3. The name search test also relies on EX3 being last.
std::unique_ptr<ExchangeList> ThreeServers() {
  auto list = NewExchangeList();
  list->push_back(Entry("EX1", 3));
  list->push_back(Entry("EX2", 0));
  list->push_back(Entry("EX3", 2));
  return list;
}

// gtest builds a new fixture for each test, so each one gets its own program folder scope, and the
// cache folder below it does not carry over a changed mode or a damaged file.
class MailboxListCache : public ::testing::Test {
 protected:
  testing_support::ProgramFolderScope program_;
};

// The key alternates characters of the two parts, and the shorter part starts again when it runs
// out: "abcd" with "xy" gives a-x, b-y, c-x, d-y. An empty first part is replaced by a
// 13-character tag, which is then longer than "ab" and so takes the even places, giving 26
// characters.
TEST(MailboxListCacheKey, ExamplesAndSourcesNeverHoldAPassword) {
  struct Case {
    std::string first, second, key;
  };
  const Case cases[] = {
      {"abcd", "xy", "axbycxdy"},
      {"xy", "abcd", "axbycxdy"},  // the longer part gives the even characters
      {"ab", "wxyz", "waxbyazb"},
      {"ab", "xy", "axby"},        // equal lengths keep the first part first
      {"", "ab", "RaibdaabdaobTaebmapbTaabga"},  // the tag stands in before the lengths are compared
      {"äö", "x", "äxöx"},                        // whole characters, never half of one
  };
  for (const Case& c : cases) EXPECT_EQ(BuildMailboxListCacheKey(c.first, c.second), c.key) << c.first << " " << c.second;
  // One character over the limit yields an empty key, not a shortened one. Exactly at the limit
  // the key is twice as long as the longer part, because the single "x" is repeated for every "a".
  EXPECT_EQ(BuildMailboxListCacheKey(std::string(kMaxCacheKeyPart + 1, 'a'), "x"), "");
  EXPECT_EQ(BuildMailboxListCacheKey(std::string(kMaxCacheKeyPart, 'a'), "x").size(), 2 * kMaxCacheKeyPart);

  // The key of each source, as the page builds it from what was typed or chosen.
  EXPECT_EQ(MakeMailboxListCacheKey(MailboxListSourceKind::Office365, "ad@x.io"), "Oafdf@ixc.ei3o6a5d");
  // The same profile name must give different keys for its mailboxes and its address list, or one
  // cached list would be offered for the other. The even characters differ here, "OutlookProfile"
  // against "ProfileAL" below, while "Work" repeats in the odd ones.
  EXPECT_EQ(MakeMailboxListCacheKey(MailboxListSourceKind::ProfileMailboxes, "Work"),
            "OWuotrlkoWookrPkrWoofriklWeo");
  EXPECT_EQ(MakeMailboxListCacheKey(MailboxListSourceKind::ProfileAddressList, "Work"), "PWroorfkiWloerAkLW");
}

TEST_F(MailboxListCache, PathIsPrivateAndCleanedOfPathCharacters) {
  // Both parts have nine characters, so the first one leads and all four path characters end up in
  // the key. Left in, the slash would point into another folder.
  const std::string path = GetMailboxListCachePath(BuildMailboxListCacheKey("a:b/c\\d*e", "Office365"));
  const std::string folder = program_.path() + "/MBList/user-" + std::to_string(::getuid());
  EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/");
  const std::string name = path.substr(folder.size() + 1);
  EXPECT_EQ(name.find_first_of(":/\\*"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".dat");
  struct stat st {};
  // Nothing has been written yet, so asking for the path must itself have created the folder, with
  // access for its owner only.
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An empty key, which is also the result for an overlong part, gives no path, so such a source
  // gets no cache file.
  EXPECT_EQ(GetMailboxListCachePath(""), "");

  // A folder others could write into is not used at all.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // The key is a good one, so the refusal comes from the folder's mode alone. This step stays last
  // because the checks above need the folder private.
  EXPECT_EQ(GetMailboxListCachePath("k"), "");
}

TEST_F(MailboxListCache, WrittenListReadsBackInOrderWithEveryField) {
  const std::string path = GetMailboxListCachePath("roundtrip");
  auto written = ThreeServers();
  ASSERT_TRUE(WriteMailboxListCache(path, written.get()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::string> questions;
  std::unique_ptr<ExchangeList> read;
  // The holder starts out null, and the call itself must create the list once the answer is yes.
  ASSERT_TRUE(OfferMailboxListCache(path, MailboxListSourceKind::ProfileAddressList,
                                    [&](const std::string& q) { questions.push_back(q); return true; }, read));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], MailboxListCacheQuestion(MailboxListSourceKind::ProfileAddressList));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), written->size());
  // Only the written side is tested for its end, so the size checks before each loop must be
  // ASSERTs: a shorter list read back would otherwise be walked past its end.
  for (auto w = written->begin(), r = read->begin(); w != written->end(); ++w, ++r) {
    EXPECT_EQ((*r)->strName, (*w)->strName);
    EXPECT_EQ((*r)->strVersion, (*w)->strVersion);
    EXPECT_EQ((*r)->strServer, (*w)->strServer);
    ASSERT_EQ((*r)->mailboxes.size(), (*w)->mailboxes.size());
    for (auto wm = (*w)->mailboxes.begin(), rm = (*r)->mailboxes.begin(); wm != (*w)->mailboxes.end(); ++wm, ++rm) {
      EXPECT_EQ((*rm)->strDisplayName, (*wm)->strDisplayName);
      EXPECT_EQ((*rm)->strLegacyDN, (*wm)->strLegacyDN);
      EXPECT_EQ((*rm)->strEmailAddress, (*wm)->strEmailAddress);
      EXPECT_EQ((*rm)->strGuidAddress, (*wm)->strGuidAddress);
      EXPECT_EQ((*rm)->strMailboxKind, (*wm)->strMailboxKind);
      EXPECT_EQ((*rm)->nHasArchive, (*wm)->nHasArchive);
      EXPECT_EQ((*rm)->nReserved20, (*wm)->nReserved20);
      EXPECT_EQ((*rm)->llReserved21, (*wm)->llReserved21);
      EXPECT_EQ((*rm)->llReserved22, (*wm)->llReserved22);
    }
  }

  // No: the list stays as it was and the fetch goes on.
  std::unique_ptr<ExchangeList> untouched = NewExchangeList();
  // The file is still valid here, so only the answer makes the call return false.
  EXPECT_FALSE(OfferMailboxListCache(path, MailboxListSourceKind::Office365, [](const std::string&) { return false; },
                                     untouched));
  EXPECT_TRUE(untouched && untouched->empty());
  // No file: nobody is asked.
  bool asked = false;
  // The lambda records the call and answers yes in one expression, so a question asked by mistake
  // would be noticed below.
  EXPECT_FALSE(OfferMailboxListCache(path + ".none", MailboxListSourceKind::Office365,
                                     [&](const std::string&) { return asked = true; }, untouched));
  EXPECT_FALSE(asked);
}

TEST_F(MailboxListCache, DamagedFileIsRefusedWholeWithNothingLeftBehind) {
  const std::string path = GetMailboxListCachePath("damaged");
  auto written = ThreeServers();
  ASSERT_TRUE(WriteMailboxListCache(path, written.get()));
  // These bytes are the master copy. Each case alters its own copy and overwrites the same path,
  // so no damage adds up.
  const std::vector<uint8_t> good = testing_support::ReadFileBytes(path);
  ASSERT_GT(good.size(), 100u);

  // Replaces a four-byte count, lowest byte first: -3 becomes FD FF FF FF. The cast to unsigned
  // keeps the shifts free of sign trouble.
  auto withCount = [&](std::size_t at, int32_t value) {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(uint32_t(value) >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"cut in the middle of a record", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"cut one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"entry count beyond the file", withCount(0, 0x7FFFFFFF)},
      {"negative entry count", withCount(0, -3)},
      {"string length beyond the file", [&] {
         std::vector<uint8_t> bytes = good;
         // The first entry's name: FF FE FF, then its length in UTF-16 units.
         bytes[4 + 3] = 0xFF;
         // The length byte at offset 7 follows the 4 count bytes and the 3 marker bytes. FF there
         // means a 16-bit length follows, and the inserted F0 FF makes it 0xFFF0, or 65520 units,
         // far more than this small file holds.
         bytes.insert(bytes.begin() + 8, {0xF0, 0xFF});
         return bytes;
       }()},
      {"empty file", {}},
  };
  for (const Case& c : cases) {
    testing_support::WriteFileBytes(path, c.bytes);
    auto list = ThreeServers();  // what the page held before: replaced by an empty list
    // The answer is always yes, so a false result can only come from the file. Unlike a plain No,
    // which keeps the old list, a failed read leaves the holder with a valid but empty one.
    EXPECT_FALSE(OfferMailboxListCache(path, MailboxListSourceKind::Office365, [](const std::string&) { return true; },
                                       list))
        << c.what;
    ASSERT_TRUE(list) << c.what;
    EXPECT_TRUE(list->empty()) << c.what;
  }
}

TEST(MailboxListHelpers, FindByNameAndFreeing) {
  auto list = ThreeServers();
  struct Case {
    std::string text, found;
  };
  // The search ignores outer spaces and letter case, so "  ex2 " finds EX2. Text that matches
  // nothing, including an empty text, falls back to the last entry, EX3, and not to null.
  for (const Case& c : {Case{"  ex2 ", "EX2"}, Case{"EX1", "EX1"}, Case{"nowhere", "EX3"}, Case{"", "EX3"}}) {
    ST_EXCHANGE* entry = FindExchangeEntryByName(list.get(), c.text);
    ASSERT_NE(entry, nullptr) << c.text;
    EXPECT_EQ(entry->strName, c.found) << c.text;
  }
  std::unique_ptr<ExchangeList> none;
  EXPECT_EQ(FindExchangeEntryByName(none.get(), "EX1"), nullptr);
  // Resetting a null holder creates an empty list. The search then has no last entry to fall back
  // on and returns null, as it does for a null list.
  ResetExchangeList(none);
  ASSERT_TRUE(none);
  EXPECT_EQ(FindExchangeEntryByName(none.get(), "EX1"), nullptr);

  // A record a target still holds outlives the list.
  std::shared_ptr<ST_MAILBOX_DETAIL> held = list->front()->mailboxes.front();
  // Freeing drops the list's share of each record and leaves the holder null. The copied
  // shared_ptr keeps EX1's first record alive, so its address can still be read.
  FreeExchangeList(list);
  EXPECT_FALSE(list);
  EXPECT_EQ(held->strEmailAddress, "u0@qv.test");
  FreeExchangeList(list);  // nothing for a null holder
}

}  // namespace
