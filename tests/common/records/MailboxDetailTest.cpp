#include "common/records/MailboxDetail.h"

#include <gtest/gtest.h>

#include <string>

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "tests/common/records/RecordsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using records_test::ByteWriter;
using records_test::Bytes;
using testing_support::ProgramFolderScope;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// A record with a distinct value in every field, so a swapped or skipped field shows.
ST_MAILBOX_DETAIL FullMailbox() {
  ST_MAILBOX_DETAIL m;
  m.strDisplayName = "Jürgen Weiß";
  m.strLegacyDN = "/o=Org/ou=Group/cn=Recipients/cn=jw";
  m.strTypedAddress = "typed";
  m.strEmailAddress = "jw@contoso.example";
  m.strReserved5 = "r5";
  m.strGuidAddress = "d1c2@contoso.example";
  m.strMailboxKind = kMailboxKindArchive;
  m.strReserved8 = "r8";
  m.nHasArchive = 1;
  m.strMailboxJobs = "{J1} , {J2}";
  m.strArchiveJobs = "{J3}";
  m.nDelegateStatus = kDelegateRightsRemoved;
  m.strMailboxKey = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  m.strBackupPstName = "jw.pst";
  m.strReserved15 = "r15";
  m.strReserved16 = "r16";
  m.nReserved17 = 17;
  m.nReserved18 = -18;
  m.nReserved19 = 19;
  m.nReserved20 = 20;
  m.llReserved21 = 0x7FF8000000000001;  // a NaN's bits survive as they are
  m.llReserved22 = -22;
  return m;
}

ByteWriter& FullMailboxBytes(ByteWriter& w) {
  w.Str("Jürgen Weiß").Str("/o=Org/ou=Group/cn=Recipients/cn=jw").Str("typed").Str("jw@contoso.example");
  w.Str("r5").Str("d1c2@contoso.example").Str("Archive Mailbox").Str("r8").I32(1);
  w.Str("{J1} , {J2}").Str("{J3}").I32(2);
  w.Str("{6B29FC40-CA47-1067-B31D-00DD010662DA}").Str("jw.pst").Str("r15").Str("r16");
  w.I32(17).I32(-18).I32(19).I32(20).I64(0x7FF8000000000001).I64(-22);
  return w;
}

void ExpectSameMailbox(const ST_MAILBOX_DETAIL& a, const ST_MAILBOX_DETAIL& b) {
  EXPECT_EQ(a.strDisplayName, b.strDisplayName);
  EXPECT_EQ(a.strLegacyDN, b.strLegacyDN);
  EXPECT_EQ(a.strTypedAddress, b.strTypedAddress);
  EXPECT_EQ(a.strEmailAddress, b.strEmailAddress);
  EXPECT_EQ(a.strReserved5, b.strReserved5);
  EXPECT_EQ(a.strGuidAddress, b.strGuidAddress);
  EXPECT_EQ(a.strMailboxKind, b.strMailboxKind);
  EXPECT_EQ(a.strReserved8, b.strReserved8);
  EXPECT_EQ(a.nHasArchive, b.nHasArchive);
  EXPECT_EQ(a.strMailboxJobs, b.strMailboxJobs);
  EXPECT_EQ(a.strArchiveJobs, b.strArchiveJobs);
  EXPECT_EQ(a.nDelegateStatus, b.nDelegateStatus);
  EXPECT_EQ(a.strMailboxKey, b.strMailboxKey);
  EXPECT_EQ(a.strBackupPstName, b.strBackupPstName);
  EXPECT_EQ(a.strReserved15, b.strReserved15);
  EXPECT_EQ(a.strReserved16, b.strReserved16);
  EXPECT_EQ(a.nReserved17, b.nReserved17);
  EXPECT_EQ(a.nReserved18, b.nReserved18);
  EXPECT_EQ(a.nReserved19, b.nReserved19);
  EXPECT_EQ(a.nReserved20, b.nReserved20);
  EXPECT_EQ(a.llReserved21, b.llReserved21);
  EXPECT_EQ(a.llReserved22, b.llReserved22);
}

class MailboxListFileTest : public ::testing::Test {
 protected:
  ProgramFolderScope scope_;
  std::string path_ = scope_ / "list.sml";
};

TEST_F(MailboxListFileTest, LoadMailboxDetailReadsWhatSerializeMailboxDetailWrote) {
  ST_MAILBOX_DETAIL written = FullMailbox();
  ST_MAILBOX_DETAIL empty;
  std::string errorText;
  ASSERT_TRUE(SaveStoreFile(
      path_,
      [&](CArchive& ar) {
        SerializeMailboxDetail(written, ar);
        SerializeMailboxDetail(empty, ar);
      },
      errorText));
  ByteWriter w;
  FullMailboxBytes(w);
  const std::size_t emptyStart = w.bytes().size();
  for (int i = 0; i < 8; ++i) w.Str("");
  w.I32(0).Str("").Str("").I32(0);
  for (int i = 0; i < 4; ++i) w.Str("");
  for (int i = 0; i < 4; ++i) w.I32(0);
  w.I64(0).I64(0);
  EXPECT_EQ(ReadFileBytes(path_), w.bytes());
  EXPECT_EQ(w.bytes().size() - emptyStart, 96u);

  ST_MAILBOX_DETAIL first, second = FullMailbox();
  ASSERT_TRUE(LoadStoreFile(
      path_,
      [&](CArchive& ar) {
        LoadMailboxDetail(first, ar);
        SerializeMailboxDetail(second, ar);
      },
      errorText));
  ExpectSameMailbox(first, written);
  ExpectSameMailbox(second, empty);
}

TEST_F(MailboxListFileTest, ACacheFileHasTheExactLayoutAndRoundTrips) {
  ExchangeList list;
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = "Office 365";
  entry->strVersion = "Version 15.1 (Build 2176.2)";
  entry->strServer = "Server:EX01";
  entry->mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>(FullMailbox()));
  list.push_back(std::move(entry));
  list.push_back(std::make_unique<ST_EXCHANGE>());  // an entry without mailboxes
  std::string errorText = "stale";
  ASSERT_TRUE(SaveMailboxListFile(path_, list, errorText));
  EXPECT_EQ(errorText, "");

  ByteWriter w;
  w.I32(2).Str("Office 365").Str("Version 15.1 (Build 2176.2)").Str("Server:EX01").I32(1);
  FullMailboxBytes(w);
  w.Str("").Str("").Str("").I32(0);
  EXPECT_EQ(ReadFileBytes(path_), w.bytes());

  // Loading appends after what the list already holds.
  ExchangeList loaded;
  loaded.push_back(std::make_unique<ST_EXCHANGE>());
  loaded.back()->strName = "held";
  ASSERT_TRUE(LoadMailboxListFile(path_, loaded, errorText));
  ASSERT_EQ(loaded.size(), 3u);
  auto it = loaded.begin();
  EXPECT_EQ((*it++)->strName, "held");
  const ST_EXCHANGE& first = **it++;
  EXPECT_EQ(first.strName, "Office 365");
  EXPECT_EQ(first.strVersion, "Version 15.1 (Build 2176.2)");
  EXPECT_EQ(first.strServer, "Server:EX01");
  ASSERT_EQ(first.mailboxes.size(), 1u);
  ExpectSameMailbox(*first.mailboxes.front(), FullMailbox());
  EXPECT_TRUE((*it)->mailboxes.empty());
}

TEST_F(MailboxListFileTest, AnEmptyListIsFourZeroBytes) {
  std::string errorText;
  ASSERT_TRUE(SaveMailboxListFile(path_, ExchangeList(), errorText));
  EXPECT_EQ(ReadFileBytes(path_), Bytes({0, 0, 0, 0}));
}

TEST_F(MailboxListFileTest, ACutFileKeepsTheCompleteEntriesAndAMissingOneKeepsTheErrorText) {
  ByteWriter w;
  w.I32(2).Str("A").Str("").Str("").I32(0).Str("B").Str("").Str("").I32(1);
  FullMailboxBytes(w);
  Bytes bytes = w.bytes();
  bytes.resize(bytes.size() - 3);
  WriteFileBytes(path_, bytes);

  ExchangeList loaded;
  std::string errorText = "stale";
  EXPECT_FALSE(LoadMailboxListFile(path_, loaded, errorText));
  EXPECT_EQ(errorText, "");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.front()->strName, "A");

  errorText = "kept";
  EXPECT_FALSE(LoadMailboxListFile(scope_ / "none.sml", loaded, errorText));
  EXPECT_EQ(errorText, "kept");
}

TEST(MailboxKey, OnlyABracedGuidTextMayNameAFile) {
  const struct {
    const char* key;
    bool valid;
  } cases[] = {
      {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", true},
      {"{6b29fc40-ca47-1067-b31d-00dd010662da}", true},
      {"6B29FC40-CA47-1067-B31D-00DD010662DA", false},
      {" {6B29FC40-CA47-1067-B31D-00DD010662DA}", false},
      {"{6B29FC40-CA47-1067-B31D-00DD010662DA}\n", false},
      {"{6B29FC40-CA47-1067-B31D-00DD010662D/}", false},
      {"{6B29FC40+CA47-1067-B31D-00DD010662DA}", false},
      {"{../../../../../../../../etc/passwd...}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidMailboxKey(c.key), c.valid) << c.key;
}

TEST(MailboxEntry, AddressLookupIgnoresCaseAndBlanks) {
  ST_EXCHANGE entry;
  entry.mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>(FullMailbox()));
  EXPECT_TRUE(IsMailboxAddressInList(" JW@Contoso.Example\t", entry));
  EXPECT_FALSE(IsMailboxAddressInList("jw@contoso.exampl", entry));
  EXPECT_FALSE(IsMailboxAddressInList("jw@contoso.example", ST_EXCHANGE()));
}

TEST(MailboxEntry, ServerNameIsTheTextAfterTheFirstColon) {
  const struct {
    const char* server;
    const char* name;
  } cases[] = {{"Server:EX01", "EX01"}, {":EX01", ":EX01"}, {"", ""}, {"a: b:c ", "b:c"}, {"EX02", "EX02"}};
  for (const auto& c : cases) {
    ST_EXCHANGE entry;
    entry.strServer = c.server;
    EXPECT_EQ(GetExchangeServerName(entry), c.name) << c.server;
  }
}

TEST(MailboxEntry, VersionNameFromTheVersionText) {
  const struct {
    const char* version;
    int number;
    const char* text;  // "unchanged" when the text is left as it was
  } cases[] = {
      {"Version 15.1 (Build 2176.2)", 15, "Exchange 2013"},
      {"Version 8.3 (Build 83.6)", 8, "Exchange 2007"},
      {"VERSION 14.3", 14, "Exchange 2010"},
      {"16.0", 16, "Exchange 2016"},
      {"6.5", 6, "Exchange 2003"},
      {"Version 12.1", 12, "unchanged"},
      {"", 0, "unchanged"},
      {"beta", 0, "unchanged"},
  };
  for (const auto& c : cases) {
    ST_EXCHANGE entry;
    entry.strVersion = c.version;
    std::string text = "unchanged";
    EXPECT_EQ(GetExchangeVersionName(entry, text), c.number) << c.version;
    EXPECT_EQ(text, c.text) << c.version;
  }
}

TEST(RecordLists, RemoveListHeadHandsOverTheFirstRecord) {
  ExchangeList list;
  list.push_back(std::make_unique<ST_EXCHANGE>());
  list.back()->strName = "first";
  list.push_back(std::make_unique<ST_EXCHANGE>());
  std::unique_ptr<ST_EXCHANGE> head = RemoveListHead(list);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->strName, "first");
  EXPECT_EQ(list.size(), 1u);
  RemoveListHead(list);
  EXPECT_EQ(RemoveListHead(list), nullptr);
}

}  // namespace
