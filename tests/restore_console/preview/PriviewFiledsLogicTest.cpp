// The item property tab's rows: type names and the shown set, id texts, array and cell values, and
// the rows of a real item that our engine wrote and the object layer reads back, in the order of
// the item's property list, with named properties by name and by id.
#include "restore_console/preview/PriviewFiledsLogic.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropertyName.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using com::Variant;

// Builds a byte array as a vector of VT_UI1 variants, the other form FormatArrayValue must accept
// besides a plain vector of uint8_t.
std::vector<Variant> Bytes(std::initializer_list<int> bytes) {
  std::vector<Variant> items;
  for (int b : bytes) items.push_back(Variant::Integer(VT_UI1, b));
  return items;
}

TEST(PriviewFileds, TypeNamesAndShownTypes) {
  // The name and the shown flag are checked apart because they are independent: 0x0048 has the
  // name PT_CLSID and is still hidden. The last three rows are types without a name, which must
  // also be hidden.
  const struct {
    uint16_t type;
    const char* name;
    bool shown;
  } cases[] = {
      {0x0000, "PT_UNKNOWN", false},  {0x0002, "PT_SHORT", true},        {0x0003, "PT_LONG", true},
      {0x0004, "PT_FLOAT", true},     {0x0005, "PT_DOUBLE", true},       {0x0006, "PT_CURRENCY", true},
      {0x0007, "PT_APPTIME", false},  {0x000A, "PT_ERROR", false},       {0x000B, "PT_BOOLEAN", true},
      {0x000D, "PT_OBJECT", false},   {0x0014, "PT_LONGLONG", true},     {0x001E, "PT_STRING8", true},
      {0x001F, "PT_UNICODE", true},   {0x0040, "PT_SYSTIME", true},      {0x0048, "PT_CLSID", false},
      {0x00FB, "PT_SVREID", false},   {0x0102, "PT_BINARY", true},       {0x1003, "PT_MV_LONG", false},
      {0x1014, "PT_MV_LONGLONG", false}, {0x101E, "PT_MV_STRING8", true}, {0x101F, "PT_MV_UNICODE", true},
      {0x1040, "PT_MV_SYSTEM", false}, {0x1102, "PT_MV_BINARY", false},  {0x2000, "PT_MI_FLAG", false},
      {0x0008, "", false},            {0x1041, "", false},               {0xFFFF, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPropTypeName(c.type), c.name) << std::hex << c.type;
    EXPECT_EQ(IsShownPropType(c.type), c.shown) << std::hex << c.type;
  }
  // An id prints as at least four lower-case hex digits, zero gives an empty text, and only the
  // low 16 bits count, so 0x10037 reads 0x0037.
  const struct {
    uint32_t id;
    const char* text;
  } ids[] = {{0, ""}, {0x37, "0x0037"}, {0x8503, "0x8503"}, {0xABCD, "0xabcd"}, {0x10037, "0x0037"}};
  for (const auto& c : ids) EXPECT_EQ(FormatPropId(c.id), c.text) << std::hex << c.id;
}

TEST(PriviewFileds, ArrayValues) {
  // Bytes fill both outputs: 48 00 69 gives the text "Hi", where the zero byte is dropped, and the
  // hex "48 00 69 ", where each byte is followed by a space, the last one too. Byte text comes out
  // as UTF-8, so 0xAB becomes C2 AB. String arrays fill the text only, joined with " , " between
  // the elements that are not empty.
  const struct {
    const char* name;
    Variant value;
    const char* text;
    const char* hex;
  } cases[] = {
      {"bytes as variants, zero kept in hex only", Bytes({0x48, 0x00, 0x69}), "Hi", "48 00 69 "},
      {"byte array", Variant(std::vector<uint8_t>{0x01, 0xAB}), "\x01\xC2\xAB", "01 ab "},
      {"ANSI byte", Variant(std::vector<uint8_t>{0x80, 0xE9}), "€é", "80 e9 "},
      {"empty binary", Variant(std::vector<uint8_t>{}), "", ""},
      {"one string", Variant(std::vector<Variant>{Variant("solo")}), "solo", ""},
      {"empty elements add no separator",
       Variant(std::vector<Variant>{Variant(""), Variant("a"), Variant(""), Variant("b"), Variant("")}), "a , b", ""},
      {"other element kinds add nothing", Variant(std::vector<Variant>{Variant(int32_t{7}), Variant("x"), Variant(2.5)}),
       "x", ""},
      {"not an array", Variant("plain"), "", ""},
      {"empty", Variant(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start with old content, so the cases that expect empty texts also prove that
    // FormatArrayValue clears them, even when the value is no array at all.
    std::string text = "stale", hex = "stale";
    FormatArrayValue(c.value, text, hex);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(hex, c.hex);
  }
}

TEST(PriviewFileds, CellValues) {
  // The expected date text, 03/01/24 14:05:00, is the C locale's form, so the test must not depend
  // on the machine's own locale.
  rdo_test::EnvScope locale("LC_ALL", "C");
  // Floating values of either width get two decimals. A currency value counts ten-thousandths, so
  // 125000 is 12.5 and its trailing zeros are dropped. Booleans, empty values and arrays give no
  // text here; a boolean row gets its TRUE or FALSE from the declared property type, as
  // RowsAddedOneByOne checks.
  const struct {
    Variant value;
    const char* text;
  } cases[] = {
      {Variant(int16_t{-3}), "-3"},
      {Variant(int32_t{-7}), "-7"},
      {Variant(uint32_t{4000000000u}), "4000000000"},
      {Variant::Integer(VT_UI1, 200), "200"},
      {Variant(2.5), "2.50"},
      {Variant(1.0 / 3.0).ChangeType(VT_R4), "0.33"},
      {Variant(int64_t{1234567890123}), "1234567890123"},
      {Variant("text as it is"), "text as it is"},
      {Variant(COleDateTime(2024, 3, 1, 14, 5, 0)), "03/01/24 14:05:00"},
      {Variant::Currency(125000), "12.5"},
      {Variant(true), ""},
      {Variant(), ""},
      {Variant(std::vector<Variant>{Variant("a")}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPropCellValue(c.value), c.text) << c.value.DebugText();
}

// Rows added directly: ordinary and named, the types that add none, and the names looked up.
TEST(PriviewFileds, RowsAddedOneByOne) {
  CDlgPriviewFiledsLogic tab;
  tab.AddPropertyRow(Variant("Hello"), 0x37, 0x001F);
  tab.AddPropertyRow(Variant("id 0"), 0, 0x001F);            // no id: no row
  tab.AddPropertyRow(Variant(int32_t{1}), 0x6602, 0x1003);   // PT_MV_LONG: no row
  // The name is looked up from the number 0x8503, not from the mapped id 0x8010, and that number
  // appears in the sixth column while the id column stays empty.
  tab.AddNamedPropertyRow(Variant(true), 0x8503, "{00062008-0000-0000-C000-000000000046}", "", 0x8010, 0x000B);
  tab.AddNamedPropertyRow(Variant("x"), 0, "{00020329-0000-0000-C000-000000000046}", "Projekt", 0x8011, 0x001F);
  // Type 0x0048 is not a shown type, so this adds no row although its number and set are the same
  // as those of the reminder row above.
  tab.AddNamedPropertyRow(Variant("x"), 0x8503, "{00062008-0000-0000-C000-000000000046}", "", 0x8012, 0x0048);
  // Six calls leave three rows. The columns are id, name, type, value, hex bytes, named-property
  // key and property set.
  const std::vector<std::vector<std::string>> expected = {
      {"0x0037", "PR_SUBJECT", "PT_UNICODE", "Hello", "", "", ""},
      {"", "PidLidReminderSet", "PT_BOOLEAN", "TRUE", "", "id: 0x8503", "{00062008-0000-0000-C000-000000000046}"},
      // A property named by a string has no number: the id its store mapped it to names nothing
      // (asked as a number, 0x8011 would read PR_EMS_AB_TARGET_ADDRESS).
      {"", "", "PT_UNICODE", "x", "", "sz: \"Projekt\"",
       "{00020329-0000-0000-C000-000000000046}"},
  };
  // The loop below indexes the tab by the expected rows, so a differing count has to end the test
  // here.
  ASSERT_EQ(tab.Rows().size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (int c = 0; c < kPropColumnCount; ++c) EXPECT_EQ(tab.CellText(r, c), expected[r][c]) << r << "," << c;
  }
  // Plain values stay values in their cell, so the grid sorts them as what they are.
  EXPECT_EQ(tab.Rows()[0][kPropColumnValue].vt(), VT_BSTR);
  CDlgPriviewFiledsLogic numbers;
  numbers.AddPropertyRow(Variant(int32_t{-7}), 0x17, 0x0003);
  EXPECT_EQ(numbers.Rows().at(0)[kPropColumnValue], Variant(int32_t{-7}));
  // A flag that is not held as a flag reads as false.
  numbers.AddPropertyRow(Variant(int32_t{1}), 0x29, 0x000B);
  EXPECT_EQ(numbers.CellText(1, kPropColumnValue), "FALSE");
}

// Unix seconds plus the 11644473600 seconds from 1601 to 1970, times ten million for
// 100-nanosecond units. The sum, 13353775500 seconds, still fits in 64 bits after the
// multiplication.
constexpr uint64_t kFiletime20240301 = (1709301900ull + 11644473600ull) * 10000000ull;  // 2024-03-01 14:05 UTC

// One item with a property of every shown kind, a few hidden ones, and named properties known by
// a string and by a number.
void WriteItem(const std::string& path) {
  // A failed ASSERT only returns from this function, so the caller has to check for fatal failures
  // itself before it opens the file.
  std::string error;
  auto store = pst::PstStore::Create(path, "Props", error);
  ASSERT_TRUE(store) << error;
  pst::NID folder = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Mail", "IPF.Note", folder, error)) << error;
  // The store picks the ids for named properties and returns them here. They must be registered
  // before the message is built, since the tags of the two named values are made from these ids.
  uint16_t keywords = 0, reminder = 0;
  ASSERT_TRUE(store->AddNamedProperty(mapi::PropertyName::String(mapi::PS_PUBLIC_STRINGS, "Keywords"), keywords, error));
  ASSERT_TRUE(store->AddNamedProperty(mapi::PropertyName::Id(mapi::PSETID_Common, 0x8503), reminder, error));

  mapi::MessageData m;
  // A tag holds the property id in its high 16 bits and the type in its low 16 bits: 0x0037001F is
  // id 0x0037 with type 0x001F, PT_UNICODE. The ids from 0x6600 on have no published name in the
  // expected rows, so their name column stays empty.
  m.props[0x001A001F] = mapi::PropValue::Unicode("IPM.Note");
  m.props[0x0037001F] = mapi::PropValue::Unicode("Quarterly figures");
  m.props[0x0070001E] = mapi::PropValue::String8("Topic");
  m.props[0x0029000B] = mapi::PropValue::Boolean(true);
  m.props[0x0023000B] = mapi::PropValue::Boolean(false);
  m.props[0x00710102] = mapi::PropValue::Binary({0x48, 0x00, 0x69});
  m.props[0x00390040] = mapi::PropValue::SysTime(kFiletime20240301);
  m.props[0x66000005] = mapi::PropValue::Double(2.5);
  m.props[0x66010003] = mapi::PropValue::Long(-7);
  m.props[0x66020014] = mapi::PropValue::I8(1234567890123);
  m.props[0x66030002] = mapi::PropValue::Short(-3);
  m.props[0x66040006] = mapi::PropValue::Currency(125000);
  m.props[0x6605101F] = mapi::PropValue::MvUnicode({"solo"});
  m.props[0x66061003] = mapi::PropValue::MvLong({1, 2});           // hidden
  m.props[0x66071102] = mapi::PropValue::MvBinary({{1}, {2}});     // hidden
  m.props[0x66080048] = mapi::PropValue::ClsidValue(mapi::Clsid{});  // hidden
  // The empty middle element must leave no trace: the tab shows "a , b".
  m.props[mapi::MakeTag(keywords, 0x101F)] = mapi::PropValue::MvUnicode({"a", "", "b"});
  m.props[mapi::MakeTag(reminder, 0x000B)] = mapi::PropValue::Boolean(true);
  m.props[0x8FF0001F] = mapi::PropValue::Unicode("no name");  // an id the name map does not know
  pst::NID nid = 0;
  ASSERT_TRUE(store->AddMessage(folder, m, nid, error)) << error;
  // The store is closed before the fixture opens the same path through the session.
  ASSERT_TRUE(store->Close(error)) << error;
}

// Writes a fresh store for each test and opens its one message through the object layer, so a test
// may change or delete the item without touching the others.
class StoredItemTab : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WriteItem(Path("props.pst")));
    session_ = rdo_test::Create(rdo::kSessionProgId);
    COleDispatchDriver store =
        rdo_test::Call(session_, rdo::Session::OpenPSTFile, {Path("props.pst"), int32_t{1}, "", "", int32_t{0}});
    COleDispatchDriver mail = rdo_test::Call(
        rdo_test::Get(rdo_test::Get(store, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Item, {"Mail"});
    // Collection positions start at 1, so this is the only message WriteItem stored.
    item_ = rdo_test::Call(rdo_test::Get(mail, rdo::Folder::Items), rdo::Items::Item, {int32_t{1}});
  }

  // The row whose column holds the text; null when none does.
  const CDlgPriviewFiledsLogic::Row* Find(const CDlgPriviewFiledsLogic& tab, int column, const std::string& text,
                                          std::size_t* at = nullptr) {
    // The first match wins, and the position is written only when there is one.
    for (std::size_t r = 0; r < tab.Rows().size(); ++r) {
      if (tab.CellText(r, column) == text) {
        if (at) *at = r;
        return &tab.Rows()[r];
      }
    }
    return nullptr;
  }

  // Declared before the item so that it is destroyed after it: members go in reverse order, and
  // the item's reference is released first.
  COleDispatchDriver session_;
  COleDispatchDriver item_;
};

TEST_F(StoredItemTab, RowsOfAStoredItem) {
  rdo_test::EnvScope locale("LC_ALL", "C");
  // Dates are stored in UTC and shown in local time: local time is UTC for this test only (the
  // zone is read again once TZ is back).
  struct ZoneReread {
    ~ZoneReread() { ::tzset(); }
  } reread;
  // Must be declared after reread: locals are destroyed in reverse order, so TZ is restored first
  // and the zone is then read again from the restored value.
  rdo_test::EnvScope tz("TZ", "UTC");
  ::tzset();
  CDlgPriviewFiledsLogic tab;
  tab.SetDisplayMode(0);
  tab.FillFromRDOItem(item_);
  EXPECT_TRUE(tab.IsGridShown());

  const std::string common = "{00062008-0000-0000-C000-000000000046}";
  const std::string publicStrings = "{00020329-0000-0000-C000-000000000046}";
  // Ordinary rows are found by their id in column 0. Named rows leave that column empty and are
  // found by the key text in column 5.
  const struct {
    int keyColumn;
    const char* key;
    std::vector<std::string> cells;  // all seven columns
  } cases[] = {
      {0, "0x0037", {"0x0037", "PR_SUBJECT", "PT_UNICODE", "Quarterly figures", "", "", ""}},
      {0, "0x0070", {"0x0070", "PR_CONVERSATION_TOPIC_A", "PT_STRING8", "Topic", "", "", ""}},
      {0, "0x0029", {"0x0029", "PR_READ_RECEIPT_REQUESTED", "PT_BOOLEAN", "TRUE", "", "", ""}},
      {0, "0x0023", {"0x0023", "PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED", "PT_BOOLEAN", "FALSE", "", "", ""}},
      {0, "0x0071", {"0x0071", "PR_CONVERSATION_INDEX", "PT_BINARY", "Hi", "48 00 69 ", "", ""}},
      {0, "0x0039", {"0x0039", "PR_CLIENT_SUBMIT_TIME", "PT_SYSTIME", "03/01/24 14:05:00", "", "", ""}},
      {0, "0x6600", {"0x6600", "", "PT_DOUBLE", "2.50", "", "", ""}},
      {0, "0x6601", {"0x6601", "", "PT_LONG", "-7", "", "", ""}},
      {0, "0x6602", {"0x6602", "", "PT_LONGLONG", "1234567890123", "", "", ""}},
      {0, "0x6603", {"0x6603", "", "PT_SHORT", "-3", "", "", ""}},
      {0, "0x6604", {"0x6604", "", "PT_CURRENCY", "12.5", "", "", ""}},
      {0, "0x6605", {"0x6605", "", "PT_MV_UNICODE", "solo", "", "", ""}},
      {5, "sz: \"Keywords\"", {"", "", "PT_MV_UNICODE", "a , b", "", "sz: \"Keywords\"", publicStrings}},
      {5, "id: 0x8503", {"", "PidLidReminderSet", "PT_BOOLEAN", "TRUE", "", "id: 0x8503", common}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::size_t at = 0;
    // Stops here when the row is missing, because the position would otherwise stay 0 and the
    // cells of an unrelated row would be compared.
    ASSERT_NE(Find(tab, c.keyColumn, c.key, &at), nullptr);
    for (int col = 0; col < kPropColumnCount; ++col) EXPECT_EQ(tab.CellText(at, col), c.cells[col]) << "column " << col;
  }
  for (const char* hidden : {"0x6606", "0x6607", "0x6608"}) EXPECT_EQ(Find(tab, 0, hidden), nullptr) << hidden;
  // Searched by value, since a property without a name would have no key text to look for.
  EXPECT_EQ(Find(tab, 3, "no name"), nullptr);

  // The rows follow the item's own property list: every tag of a shown type, in its order, but
  // for named ids that have no name.
  COleDispatchDriver list = rdo_test::Call(item_, rdo::Item::PropertyList, {int32_t{0}, int32_t{0}});
  // Asks the item for the name behind a tag; an empty property set means the id has none.
  auto guidOf = [&](uint32_t tag) {
    return rdo_test::Text(rdo_test::Call(item_, rdo::Item::NamedPropertyInfo, {Variant(), Variant(static_cast<int32_t>(tag))}),
                          rdo::NamedProperty::Guid);
  };
  std::vector<std::string> listed, shown;
  bool sawUnnamed = false;
  for (int32_t i = 1, n = rdo_test::Int(list, rdo::PropertyList::Count); i <= n; ++i) {
    // The tag arrives as a signed number, and named tags such as 0x8FF0001F are negative in that
    // form. Without the cast to unsigned, the shift below would not give the plain 16-bit id.
    const uint32_t tag = static_cast<uint32_t>(rdo_test::Int(list, rdo::PropertyList::TagAt, {i}));
    const uint16_t type = tag & 0xFFFF;
    const uint32_t id = tag >> 16;
    // Noted before the filter, to prove that the item really lists the unnamed tag; otherwise its
    // absence from the rows would show nothing.
    sawUnnamed |= tag == 0x8FF0001F;
    if (!IsShownPropType(type) || (id >= 0x8000 && guidOf(tag).empty())) continue;
    // A row of a named property does not show its mapped id, so both sides reduce it to its type,
    // as in "PT_BOOLEAN named", while others read like "PT_UNICODE 0x0037".
    listed.push_back(GetPropTypeName(type) + (id >= 0x8000 ? " named" : " " + FormatPropId(id)));
  }
  for (std::size_t r = 0; r < tab.Rows().size(); ++r) {
    const std::string id = tab.CellText(r, 0);
    shown.push_back(tab.CellText(r, 2) + (id.empty() ? " named" : " " + id));
  }
  EXPECT_TRUE(sawUnnamed);
  // Comparing the whole lists catches a missing row, an extra row and a changed order alike.
  EXPECT_EQ(shown, listed);
}

TEST_F(StoredItemTab, EmptyingKeepsTheDisplayMode) {
  CDlgPriviewFiledsLogic tab;
  tab.FillFromRDOItem(item_);
  // Without rows to begin with, the emptiness checked below would prove nothing.
  ASSERT_FALSE(tab.Rows().empty());
  tab.SetDisplayMode(0);
  tab.FillFromPSTItem(nullptr);
  EXPECT_TRUE(tab.Rows().empty());
  EXPECT_EQ(tab.GetDisplayMode(), 0);

  tab.FillFromRDOItem(item_);
  // Set again after the fill, so that only the emptying call stands between it and the check.
  tab.SetDisplayMode(0);
  // A driver that holds no object must empty the tab just as the null PST item did.
  COleDispatchDriver none;
  tab.FillFromRDOItem(none);
  EXPECT_TRUE(tab.Rows().empty());
  EXPECT_EQ(tab.GetDisplayMode(), 0);
  // A cell outside the rows reads as an empty text instead of failing.
  EXPECT_EQ(tab.CellText(0, 0), "");
}

// An item whose message is gone cannot give its property list: the tab shows an empty grid.
TEST_F(StoredItemTab, UnreadableListGivesAnEmptyGrid) {
  // The test keeps its reference to the item, so the fill below gets a live object whose property
  // list call fails. An exception leaving the fill would fail the test.
  rdo_test::Do(item_, rdo::Item::Delete);
  CDlgPriviewFiledsLogic tab;
  tab.SetDisplayMode(0);
  tab.FillFromRDOItem(item_);
  EXPECT_TRUE(tab.Rows().empty());
  EXPECT_TRUE(tab.IsGridShown());
}

}  // namespace
