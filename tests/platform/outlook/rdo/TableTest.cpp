// MAPI tables of folders and items queried with the programs' SQL, on PST files.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/win/Text.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using namespace rdo_test;
namespace r = rdo;

std::string Tag(uint32_t tag) { return "\"" + rdo::PropTagDasl(tag) + "\""; }
std::string Quote(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

class TableTest : public RdoTest {
 protected:
  void SetUp() override {
    session_ = Create(r::kSessionProgId);
    store_ = Call(session_, r::Session::OpenPSTFile, {Path("t.pst"), int32_t{2}, "Tables", "", int32_t{0}});
    top_ = Get(store_, r::Store::TopFolder);
    folders_ = Get(top_, r::Folder::Folders);
    for (const char* name : {"O'Brien", "Inbox", "Projects"}) Call(folders_, r::Folders::Add, {name, "IPF.Note"});
    COleDispatchDriver inbox = Call(folders_, r::Folders::Item, {"Inbox"});
    Call(Get(inbox, r::Folder::Folders), r::Folders::Add, {"Sub", "IPF.Note"});
    items_ = Get(inbox, r::Folder::Items);
    for (int i = 0; i < 3; ++i) {
      COleDispatchDriver item = Call(items_, r::Items::Add, {"IPM.Note"});
      Put(item, r::Item::Field, {int32_t(0x0037001F), "Subject " + std::to_string(i)});
      Put(item, r::Item::Field, {int32_t(0x1035001F), "<id" + std::to_string(i) + "@example.org>"});
      if (i == 1) {
        int32_t tag = 0;
        item.InvokeHelper(r::Item::NamedPropertyTag, DISPATCH_METHOD, VT_I4, &tag,
                          {"{00062008-0000-0000-C000-000000000046}", "RidadoID"});
        Put(item, r::Item::Field, {tag | 0x001F, "R-1"});
      }
      Do(item, r::Item::Save);
    }
  }

  com::Ref<ado::Recordset> Run(const COleDispatchDriver& on, const std::string& sql) {
    COleDispatchDriver table = Get(on, 13);
    COleDispatchDriver result = Call(table, r::Table::RunSQL, {sql});
    com::Ref<ado::Recordset> recordset = ado::QueryRecordset(result.m_lpDispatch);
    EXPECT_TRUE(recordset) << sql;
    return recordset;
  }

  std::string FolderLookup(const std::string& name, uint32_t tag = 0x3001001F) {
    return "SELECT \"DAV:id\" from Table where \"" + rdo::PropTagDasl(tag) + "\" = '" + Quote(name) + "'";
  }

  COleDispatchDriver session_, store_, top_, folders_, items_;
};

TEST_F(TableTest, FolderLookupByDisplayNameGivesItsEntryId) {
  const struct {
    std::string name;
    uint32_t tag;
    int32_t rows;
  } cases[] = {
      {"O'Brien", 0x3001001F, 1}, {"O'Brien", 0x3001001E, 1}, {"INBOX", 0x3001001F, 1},
      {"O''Brien", 0x3001001F, 0}, {"Sub", 0x3001001F, 0},     {"x' OR '1'='1", 0x3001001F, 0},
  };
  for (const auto& c : cases) {
    com::Ref<ado::Recordset> rs = Run(folders_, FolderLookup(c.name, c.tag));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), c.rows) << c.name;
    if (c.rows == 1) {
      // The first row is current straight after the query.
      const Variant id = rs->FieldValue(int16_t{0});
      ASSERT_EQ(id.vt(), VT_BSTR);
      COleDispatchDriver folder = Call(store_, r::Store::GetFolderByEntryId, {id, int32_t{16}});
      EXPECT_TRUE(win::EqualsNoCase(Text(folder, r::Folder::Name), c.name));
    }
    rs->Close();
  }
}

TEST_F(TableTest, FolderTreeLevelColumns) {
  const std::string sql = "SELECT " + Tag(0x3001001F) + ", " + Tag(0x3613001F) + ", " + Tag(0x36020003) +
                          ", \"DAV:id\", \"DAV:hassubs\" from Table";
  com::Ref<ado::Recordset> rs = Run(folders_, sql);
  ASSERT_TRUE(rs);
  std::map<std::string, std::pair<int32_t, bool>> seen;
  for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
    EXPECT_EQ(rs->FieldValue(int16_t{1}).vt(), VT_BSTR);
    EXPECT_EQ(rs->FieldValue(int16_t{3}).ToText().size(), 48u);
    seen[rs->FieldValue(int16_t{0}).ToText()] = {rs->FieldValue(int16_t{2}).ToInt(), rs->FieldValue(int16_t{4}).ToBool()};
  }
  EXPECT_EQ(seen["Inbox"], std::make_pair(3, true));
  EXPECT_EQ(seen["Projects"], std::make_pair(0, false));
  EXPECT_TRUE(seen.count("Deleted Items"));
  EXPECT_NE(DispatchError([&] { rs->MoveNext(); }), "(no exception)");
}

TEST_F(TableTest, ItemListingAndDuplicateIndexColumns) {
  const uint32_t tags[] = {0x0FF40003, 0, 0x0037001F, 0x003D001F, 0x1035001F, 0x001A001F, 0x0C1A001F,
                           0x0E1B000B, 0x00170003, 0x0E060040, 0x00390040, 0x30070040, 0x30080040};
  std::string sql = "SELECT ";
  for (uint32_t tag : tags) {
    if (sql.size() > 7) sql += ", ";
    sql += tag == 0 ? "\"DAV:id\"" : Tag(tag);
  }
  sql += " from Table";
  com::Ref<ado::Recordset> rs = Run(items_, sql);
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 3);
  std::set<std::string> subjects;
  for (; !rs->IsEOF(); rs->MoveNext()) {
    subjects.insert(rs->FieldValue(int16_t{2}).ToText());
    EXPECT_EQ(rs->FieldValue(int16_t{5}).ToText(), "IPM.Note");
    EXPECT_EQ(rs->FieldValue(int16_t{11}).vt(), VT_DATE);
    EXPECT_EQ(rs->FieldValue(int16_t{7}).vt(), VT_BOOL);
    const Variant id = rs->FieldValue(int16_t{1});
    COleDispatchDriver item = Call(store_, r::Store::GetItemByEntryId, {id, int32_t{16}});
    EXPECT_EQ(Value(item, r::Item::Field, {int32_t(0x0037001F)}).ToText(), rs->FieldValue(int16_t{2}).ToText());
  }
  EXPECT_EQ(subjects, (std::set<std::string>{"Subject 0", "Subject 1", "Subject 2"}));

  const std::string duplicate = "SELECT \"" + rdo::StringDasl(mapi::PSETID_Common, "RidadoID") + "\", " +
                                Tag(0x1035001F) + " from Table";
  rs = Run(items_, duplicate);
  ASSERT_TRUE(rs);
  std::map<std::string, Variant> marker;
  for (; !rs->IsEOF(); rs->MoveNext()) marker[rs->FieldValue(int16_t{1}).ToText()] = rs->FieldValue(int16_t{0});
  EXPECT_EQ(marker["<id1@example.org>"], Variant("R-1"));
  EXPECT_TRUE(marker["<id0@example.org>"].IsNull());

  rs = Run(items_, "SELECT \"DAV:id\" from Table where " + Tag(0x0037001F) + " LIKE 'subject %' AND NOT " +
                       Tag(0x1035001F) + " = '<id2@example.org>'");
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 2);
}

TEST_F(TableTest, QueriesOutsideTheGrammarAreRefused) {
  COleDispatchDriver table = Get(folders_, r::Folders::Table);
  const std::string cases[] = {
      "SELECT * FROM Table",
      "SELECT \"DAV:id\" from Table where " + Tag(0x3001001F) + " = 'x' OR '1'='1'",
      "SELECT \"DAV:id\" from Table where " + Tag(0x3001001F) + " = 'x'; DELETE",
      "SELECT \"urn:nothing\" from Table",
  };
  for (const std::string& sql : cases) {
    const std::string text = DispatchError([&] { Call(table, r::Table::RunSQL, {sql}); });
    EXPECT_NE(text, "(no exception)") << sql;
    EXPECT_TRUE(text.find("0x80040117") != std::string::npos || text.find("0x80070057") != std::string::npos) << text;
  }
}

}  // namespace
