// Table queries over live folders as the restore console sends them (the item listing, the
// duplicate index, the folder lookups and the folder tree level), the RidadoID stamp of restored
// items, and folder names that hold the server's delimiter; against the private Dovecot that
// ./test.sh starts (label imap).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "platform/outlook/rdo/Recordset.h"
#include "platform/win/Text.h"
#include "tests/platform/outlook/rdo/LiveMailboxFixture.h"

namespace {

using namespace rdo_test;

// The live fixture under the name of this file's tests.
class LiveTables : public LiveMailbox {};

const std::string kRidadoId = "http://schemas.microsoft.com/mapi/string/{00062008-0000-0000-C000-000000000046}/RidadoID";
const std::string kCommonSet = "{00062008-0000-0000-C000-000000000046}";

std::string Select(const std::vector<std::string>& columns, const std::string& where = "") {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i] + "\"";
  sql += " from Table";
  if (!where.empty()) sql += " where " + where;
  return sql;
}

// The folder lookup of the folder helper: one column, the display name compared with a literal.
std::string Lookup(const std::string& nameColumn, const std::string& name) {
  std::string quoted;
  for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return "SELECT \"DAV:id\" from Table where \"" + nameColumn + "\" = '" + quoted + "'";
}

using Rows = std::vector<std::vector<Variant>>;

Rows Query(const COleDispatchDriver& collection, DISPID table, const std::string& sql) {
  COleDispatchDriver result = Call(Get(collection, table), rdo::Table::RunSQL, {Variant(sql)});
  com::Ref<ado::Recordset> recordset = ado::QueryRecordset(result.m_lpDispatch);
  Rows rows;
  if (!recordset) {
    ADD_FAILURE() << "no recordset for " << sql;
    return rows;
  }
  for (; !recordset->IsEOF(); recordset->MoveNext()) {
    std::vector<Variant> row;
    for (int16_t i = 0; i < recordset->FieldCount(); ++i) row.push_back(recordset->FieldValue(Variant(i)));
    rows.push_back(std::move(row));
  }
  recordset->Close();
  return rows;
}

// A table shows a value a row lacks as VT_NULL, an item's member as none or a zero date.
Variant Present(const Variant& value) {
  if (value.IsNull() || value.IsEmpty() || (value.vt() == VT_DATE && value.ToDouble() == 0.0)) return Variant();
  return value;
}

TEST_F(LiveTables, ItemTableRowsShowWhatTheItemsShowWithoutReadingAMessage) {
  const std::string user = manifest_.users.front();
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver top = Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
  std::shared_ptr<imap::Mailbox> shared = SharedMailboxOf(user);

  using OfItem = std::function<Variant(const COleDispatchDriver&)>;
  auto field = [](const Variant& key) -> OfItem {
    return [key](const COleDispatchDriver& item) { return Value(item, rdo::Item::Field, {key}); };
  };
  auto member = [](DISPID dispid) -> OfItem { return [dispid](const COleDispatchDriver& item) { return Value(item, dispid); }; };
  const struct {
    std::string column;
    OfItem ofItem;
    bool byStructure;  // told by the structure: a damaged message's kept raw bytes are not seen
  } columns[] = {
      // The listing's thirteen columns, then the duplicate index's and a few more a row holds.
      {kTag + "0x0FF40003", field(Variant(int32_t(0x0FF40003))), false},
      {"DAV:id", member(rdo::Item::EntryId), false},
      {kTag + "0x0037001F", member(rdo::Item::Subject), false},
      {kTag + "0x003D001F", field(Variant(int32_t(0x003D001F))), false},
      {kTag + "0x1035001F", field(Variant(kTag + "0x1035001F")), false},
      {kTag + "0x001A001F", member(rdo::Item::MessageClass), false},
      {kTag + "0x0C1A001F", field(Variant(int32_t(0x0C1A001F))), false},
      {kTag + "0x0E1B000B", field(Variant(int32_t(0x0E1B000B))), true},
      {kTag + "0x00170003", member(rdo::Item::Importance), false},
      {kTag + "0x0E060040", member(rdo::Item::ReceivedTime), false},
      {kTag + "0x00390040", member(rdo::Item::SentTime), false},
      {kTag + "0x30070040", member(rdo::Item::CreationTime), false},
      {kTag + "0x30080040", member(rdo::Item::LastModificationTime), false},
      {kRidadoId, field(Variant(kRidadoId)), false},
      {kTag + "0x0037001E", field(Variant(kTag + "0x0037001E")), false},
      {kTag + "0x0E080003", field(Variant(int32_t(0x0E080003))), false},
      {kTag + "0x0E070003", field(Variant(int32_t(0x0E070003))), true},
      {kTag + "0x0042001F", field(Variant(int32_t(0x0042001F))), false},
  };
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c.column);

  // The tables first: the items read below read ahead on threads of their own.
  struct Listed {
    const corpus::ManifestFolder* folder;
    Rows rows;
  };
  std::vector<Listed> listed;
  const uint64_t before = shared->messagesFetched();
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    if (mf.owner != user || mf.name.rfind("Archive/", 0) == 0) continue;
    COleDispatchDriver folder = FolderAt(top, mf.name);
    ASSERT_TRUE(folder) << mf.name;
    listed.push_back({&mf, Query(Get(folder, rdo::Folder::Items), rdo::Items::Table, Select(names))});
  }
  EXPECT_EQ(shared->messagesFetched(), before) << "a listing read messages";

  // A condition on a row's column keeps the rows it names; a column the rows do not give (the body)
  // is read from those messages alone.
  const corpus::ManifestFolder* inbox = listed.front().folder;
  corpus::Message wanted;
  for (const corpus::ManifestMessage& mm : inbox->messages) {
    wanted = corpus::GenerateMessage(recipe_, manifest_.seed, *RecipeFolder(*inbox), mm.index);
    if (wanted.kind == corpus::Kind::Plain) break;
  }
  ASSERT_EQ(wanted.kind, corpus::Kind::Plain) << "the first folder holds no plain message";
  COleDispatchDriver inboxItems = Get(FolderAt(top, inbox->name), rdo::Folder::Items);
  const Rows byId = Query(inboxItems, rdo::Items::Table,
                          Select({"DAV:id", kTag + "0x1000001F"}, "\"" + kTag + "0x1035001F\" = '" + wanted.messageId + "'"));
  EXPECT_EQ(shared->messagesFetched(), before + 1);
  ASSERT_EQ(byId.size(), 1u);
  const Rows bySubject = Query(inboxItems, rdo::Items::Table,
                               Select({"DAV:id"}, "\"" + kTag + "0x0037001F\" = '" + win::ToUpper(wanted.subject) + "'"));
  EXPECT_GE(bySubject.size(), 1u) << "texts compare without regard to letter case";

  std::size_t compared = 0;
  for (const Listed& l : listed) {
    SCOPED_TRACE(l.folder->name);
    COleDispatchDriver items = Get(FolderAt(top, l.folder->name), rdo::Folder::Items);
    ASSERT_EQ(l.rows.size(), static_cast<std::size_t>(Int(items, rdo::Items::Count)));
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
      const bool wellFormed =
          corpus::GenerateMessage(recipe_, manifest_.seed, *RecipeFolder(*l.folder), l.folder->messages[i].index).wellFormed;
      COleDispatchDriver item = Call(items, rdo::Items::Item, {Variant(int32_t(i + 1))});
      for (std::size_t c = 0; c < std::size(columns); ++c) {
        if (columns[c].byStructure && !wellFormed) continue;
        EXPECT_EQ(Present(l.rows[i][c]), Present(columns[c].ofItem(item)))
            << "item " << i + 1 << ", " << columns[c].column << ": table " << l.rows[i][c].DebugText();
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
  COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
  COleDispatchDriver found = Call(store, rdo::Store::GetItemByEntryId, {byId[0][0], Variant(16)});
  ASSERT_EQ(byId[0][1].vt(), VT_BSTR);
  EXPECT_EQ(Value(found, rdo::Item::Field, {Variant(int32_t(0x1000001F))}), byId[0][1]);
  EXPECT_EQ(Text(found, rdo::Item::Subject), wanted.subject);
}

// Restores stamp their identity on new items before the save; it travels in the message to the
// server and comes back to the item, the duplicate index, a later session and a backup. A stamp
// that could add a header field is refused and nothing is stored.
TEST_F(LiveTables, ARidadoIdStampedBeforeSaveReachesTheDuplicateIndexAndABackup) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty());
  const std::string name = UniqueName("stamp");
  const std::vector<std::string> stamps = {
      "{6B29FC40-CA47-1067-B31D-00DD010662DA}|20240102100000|Inbox",
      "Grüße – Ω " + std::string(120, 'x'),  // not ASCII, and longer than a header line
      "plain"};
  {
    COleDispatchDriver session = LogonUser(user);
    COleDispatchDriver top = Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
    COleDispatchDriver items =
        Get(Call(Get(top, rdo::Folder::Folders), rdo::Folders::Add, {Variant(name), Variant("IPF.Note")}), rdo::Folder::Items);
    for (const std::string& stamp : stamps) {
      COleDispatchDriver item = Call(items, rdo::Items::Add, {Variant("IPM.Post")});
      Put(item, rdo::Item::Field, {Variant(int32_t(0x0037001F)), Variant("Stamped " + std::to_string(stamp.size()))});
      const int32_t tag = Value(item, rdo::Item::NamedPropertyTag, {Variant(kCommonSet), Variant("RidadoID")}, DISPATCH_METHOD).ToInt();
      Put(item, rdo::Item::Field, {Variant(tag | 0x001F), Variant(stamp)});
      Do(item, rdo::Item::Save);
      EXPECT_EQ(Text(item, rdo::Item::Field, {Variant(kRidadoId)}), stamp);
    }
    const std::vector<std::string> hostile = {"id\r\nX-Injected: 1", "id\nBcc: someone@example.org", std::string("id\0x", 4)};
    for (const std::string& stamp : hostile) {
      COleDispatchDriver item = Call(items, rdo::Items::Add, {Variant("IPM.Post")});
      const int32_t tag = Value(item, rdo::Item::NamedPropertyTag, {Variant(kCommonSet), Variant("RidadoID")}, DISPATCH_METHOD).ToInt();
      Put(item, rdo::Item::Field, {Variant(tag | 0x001F), Variant(stamp)});
      const std::string text = DispatchError([&] { Do(item, rdo::Item::Save); });
      EXPECT_NE(text.find("RidadoID"), std::string::npos) << text;
    }
  }
  COleDispatchDriver later = LogonUser(user);
  COleDispatchDriver folder = FolderAt(Get(Get(Get(later, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder), name);
  COleDispatchDriver items = Get(folder, rdo::Folder::Items);
  ASSERT_EQ(Int(items, rdo::Items::Count), static_cast<int32_t>(stamps.size())) << "a refused stamp stored an item";
  // The duplicate index's query.
  std::multiset<std::string> indexed;
  for (const auto& row : Query(items, rdo::Items::Table, Select({kRidadoId, kTag + "0x1035001F"}))) {
    ASSERT_EQ(row[0].vt(), VT_BSTR);
    indexed.insert(row[0].ToText());
  }
  EXPECT_EQ(indexed, std::multiset<std::string>(stamps.begin(), stamps.end()));

  const std::string pstPath = Path("backup.pst");
  COleDispatchDriver pst = Create(rdo::kSessionProgId);
  COleDispatchDriver pstStore = Call(pst, rdo::Session::OpenPSTFile,
                                     {Variant(pstPath), Variant(int32_t(rdo::kPstUnicode)), Variant(""), Variant(""), Variant(0)});
  COleDispatchDriver backup = Get(
      Call(Get(Get(pstStore, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add, {Variant("Backup"), Variant("IPF.Note")}),
      rdo::Folder::Items);
  for (int32_t i = 1; i <= Int(items, rdo::Items::Count); ++i) {
    COleDispatchDriver item = Call(items, rdo::Items::Item, {Variant(i)});
    const std::string stamp = Text(item, rdo::Item::Field, {Variant(kRidadoId)});
    EXPECT_EQ(stamp, stamps[static_cast<std::size_t>(i - 1)]);
    COleDispatchDriver copy = Call(backup, rdo::Items::Add, {Variant("IPM.Post")});
    Do(item, rdo::Item::CopyTo, {Variant(static_cast<com::Dispatch*>(copy.m_lpDispatch))});
    Do(copy, rdo::Item::Save);
    EXPECT_EQ(Text(copy, rdo::Item::Field, {Variant(kRidadoId)}), stamp);
  }
}

TEST_F(LiveTables, FolderTableFindsSubfoldersByNameAndItsEntryIdsOpenThroughTheStore) {
  const std::string user = manifest_.users.front();
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
  COleDispatchDriver top = Get(store, rdo::Store::TopFolder);
  std::vector<COleDispatchDriver> levels = {top};
  // A level below the top as well: the first folder that has sub-folders.
  COleDispatchDriver topFolders = Get(top, rdo::Folder::Folders);
  for (int32_t i = 1; i <= Int(topFolders, rdo::Folders::Count); ++i) {
    COleDispatchDriver folder = Call(topFolders, rdo::Folders::Item, {Variant(i)});
    if (Int(Get(folder, rdo::Folder::Folders), rdo::Folders::Count) > 0) {
      levels.push_back(folder);
      break;
    }
  }
  ASSERT_EQ(levels.size(), 2u) << "the corpus has no nested folder";

  for (const COleDispatchDriver& level : levels) {
    SCOPED_TRACE(Text(level, rdo::Folder::Name));
    COleDispatchDriver folders = Get(level, rdo::Folder::Folders);
    // The folder tree's level query, in both widths of its texts.
    for (const char* width : {"001F", "001E"}) {
      const Rows rows = Query(folders, rdo::Folders::Table,
                              Select({kTag + "0x3001" + width, kTag + "0x3613" + width, kTag + "0x36020003", "DAV:id", "DAV:hassubs"}));
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(Int(folders, rdo::Folders::Count)));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        COleDispatchDriver folder = Call(folders, rdo::Folders::Item, {Variant(int32_t(i + 1))});
        EXPECT_EQ(rows[i][0], Variant(Text(folder, rdo::Folder::Name)));
        EXPECT_EQ(rows[i][1], Variant(Text(folder, rdo::Folder::FolderClass)));
        EXPECT_EQ(rows[i][2], Variant(Int(Get(folder, rdo::Folder::Items), rdo::Items::Count)));
        EXPECT_EQ(rows[i][4], Variant(Int(Get(folder, rdo::Folder::Folders), rdo::Folders::Count) > 0));
        COleDispatchDriver opened = Call(store, rdo::Store::GetFolderByEntryId, {rows[i][3], Variant(16)});
        EXPECT_EQ(Text(opened, rdo::Folder::Name), Text(folder, rdo::Folder::Name));
        EXPECT_EQ(Text(opened, rdo::Folder::EntryId), rows[i][3].ToText());
      }
    }
    // The folder helper's lookups: by display name in either width, in any letter case; a name no
    // folder has finds nothing.
    for (int32_t i = 1; i <= Int(folders, rdo::Folders::Count); ++i) {
      const std::string name = Text(Call(folders, rdo::Folders::Item, {Variant(i)}), rdo::Folder::Name);
      for (const std::string& asked : {name, win::ToUpper(name), win::ToLower(name)}) {
        for (const char* tag : {"0x3001001F", "0x3001001E"}) {
          const Rows found = Query(folders, rdo::Folders::Table, Lookup(kTag + tag, asked));
          ASSERT_EQ(found.size(), 1u) << asked << " by " << tag;
          EXPECT_EQ(Text(Call(store, rdo::Store::GetFolderByEntryId, {found[0][0], Variant(16)}), rdo::Folder::Name), name);
        }
      }
    }
    EXPECT_TRUE(Query(folders, rdo::Folders::Table, Lookup(kTag + "0x3001001F", "qv-no-such-folder")).empty());
  }
}

// A name with the server's delimiter is one folder, found again by name in a later session (a
// second restore), and never a level by accident; a quote in a name is only a quote.
TEST_F(LiveTables, FolderNamesWithTheDelimiterOrAQuoteAreOneFolderFoundAgainByName) {
  const std::string user = ScratchUser();
  ASSERT_FALSE(user.empty());
  const std::string parentName = UniqueName("names");
  const std::vector<std::string> names = {"2019/2020", "Übersicht 2020/21", "a/b/c", "O'Brien's \"mail\""};
  {
    COleDispatchDriver session = LogonUser(user);
    COleDispatchDriver top = Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
    COleDispatchDriver parent = Call(Get(top, rdo::Folder::Folders), rdo::Folders::Add, {Variant(parentName), Variant("IPF.Note")});
    ASSERT_TRUE(parent);
    COleDispatchDriver folders = Get(parent, rdo::Folder::Folders);
    for (const std::string& name : names) {
      COleDispatchDriver child = Call(folders, rdo::Folders::Add, {Variant(name), Variant("IPF.Note")});
      EXPECT_EQ(Text(child, rdo::Folder::Name), name);
      EXPECT_EQ(Int(Get(child, rdo::Folder::Folders), rdo::Folders::Count), 0) << name;
    }
    EXPECT_EQ(Int(Get(parent, rdo::Folder::Folders), rdo::Folders::Count), static_cast<int32_t>(names.size()));
  }
  COleDispatchDriver session = LogonUser(user);
  COleDispatchDriver store = Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore);
  COleDispatchDriver parent = FolderAt(Get(store, rdo::Store::TopFolder), parentName);
  ASSERT_TRUE(parent);
  COleDispatchDriver folders = Get(parent, rdo::Folder::Folders);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Rows found = Query(folders, rdo::Folders::Table, Lookup(kTag + "0x3001001F", name));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Text(Call(store, rdo::Store::GetFolderByEntryId, {found[0][0], Variant(16)}), rdo::Folder::Name), name);
    EXPECT_EQ(Text(Get(folders, rdo::Folders::Item, {Variant(name)}), rdo::Folder::Name), name);
    // The second restore's add finds the same folder.
    EXPECT_EQ(Text(Call(folders, rdo::Folders::Add, {Variant(name), Variant("IPF.Note")}), rdo::Folder::EntryId),
              found[0][0].ToText());
  }
  EXPECT_EQ(Int(Get(parent, rdo::Folder::Folders), rdo::Folders::Count), static_cast<int32_t>(names.size()));
  // On the server each is one level below the parent.
  std::vector<imap::FolderInfo> listed;
  std::string error;
  ASSERT_TRUE(SharedMailboxOf(user)->ListFolders(imap::StoreKind::Primary, listed, error)) << error;
  std::size_t below = 0;
  for (const imap::FolderInfo& folder : listed) {
    if (folder.name.rfind(parentName + "/", 0) != 0) continue;
    ++below;
    EXPECT_EQ(folder.parent, parentName) << folder.name;
  }
  EXPECT_EQ(below, names.size());
}

}  // namespace
