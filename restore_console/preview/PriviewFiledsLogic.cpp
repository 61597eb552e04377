/*
 * Reads an item's MAPI properties into rows and gives their cells as text. FillFromRDOItem walks
 * the item's tag list, splits each tag into id and type, and sends it to AddPropertyRow or, for a
 * named property, to AddNamedPropertyRow; both end in AddRow, which stores the row. Most values
 * are stored as variants and become text only when CellText is called, while booleans and arrays
 * are turned into text on storing. A property that cannot be read is left out and the walk goes
 * on.
 */
#include "restore_console/preview/PriviewFiledsLogic.h"

#include <locale.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "common/session/CallAndCatch.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"
#include "restore_console/preview/PropTagNames.h"

namespace {

// MAPI property types, the low 16 bits of a property tag. The multi-valued ones add 0x1000 to the
// single type: 0x001E becomes 0x101E.
constexpr uint16_t PT_SHORT = 0x0002;
constexpr uint16_t PT_LONG = 0x0003;
constexpr uint16_t PT_FLOAT = 0x0004;
constexpr uint16_t PT_DOUBLE = 0x0005;
constexpr uint16_t PT_CURRENCY = 0x0006;
constexpr uint16_t PT_BOOLEAN = 0x000B;
constexpr uint16_t PT_LONGLONG = 0x0014;
constexpr uint16_t PT_STRING8 = 0x001E;
constexpr uint16_t PT_UNICODE = 0x001F;
constexpr uint16_t PT_SYSTIME = 0x0040;
constexpr uint16_t PT_BINARY = 0x0102;
constexpr uint16_t PT_MV_STRING8 = 0x101E;
constexpr uint16_t PT_MV_UNICODE = 0x101F;

// Ids from here up are handed out by each store to named properties, so the number alone does not
// say which property it is.
constexpr uint32_t kFirstNamedId = 0x8000;

// The format must hold one conversion that fits the value's type. snprintf ends the text within
// the buffer, so at most 63 characters come back.
std::string Printf(const char* format, auto value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The date as the user's locale writes a date and a time; the OLE date already is local time.
std::string FormatLocaleDateTime(const COleDateTime& date) {
  // A date without a valid value gives an empty cell.
  if (date.GetStatus() != COleDateTime::valid || date.GetYear() == COleDateTime::kError) return std::string();
  std::tm tm{};
  // std::tm counts years from 1900 and months, weekdays and days of the year from 0, while the
  // date object counts the last three from 1. Tuesday, 5 March 2024 becomes year 124, month 2,
  // weekday 2 and day 64.
  tm.tm_year = date.GetYear() - 1900;
  tm.tm_mon = date.GetMonth() - 1;
  tm.tm_mday = date.GetDay();
  tm.tm_hour = date.GetHour();
  tm.tm_min = date.GetMinute();
  tm.tm_sec = date.GetSecond();
  tm.tm_wday = date.GetDayOfWeek() - 1;
  tm.tm_yday = date.GetDayOfYear() - 1;
  tm.tm_isdst = -1;
  // The environment names the user's locale; read it at each call, as the user may change it.
  locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  // The "C" locale is made only when the user's cannot be loaded. Both are passed to strftime_l as
  // objects, so the process-wide locale is left alone.
  locale_t c = user ? static_cast<locale_t>(nullptr) : ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  char buffer[128];
  // strftime_l returns 0 when the text does not fit, and the result is then an empty string.
  const std::size_t n = ::strftime_l(buffer, sizeof buffer, "%x %X", &tm, user ? user : c);
  if (user) ::freelocale(user);
  if (c) ::freelocale(c);
  return std::string(buffer, n);
}

}  // namespace

// The order has to match the kPropColumn constants: rows are filled by those indexes, while the
// grid takes its captions from this table.
const std::array<ST_PROP_GRID_COLUMN, kPropColumnCount> kPropGridColumns = {{
    {"Prop Tag", 80},
    {"Prop Tag Name", 150},
    {"Prop Type", 80},
    {"Prop Value", 150},
    {"Prop Value In Hex", 150},
    {"Named Prop Name", 100},
    {"Named Prop Guid", 150},
}};

const char* const kPropTabInformationText =
    "In case of Office 365 or Hosted Exchange retrieve Item Property is slow \n\r"
    "If your Internet speed is good then please right click on the tree to enable \"Show or Hide the Item "
    "property\" option.\n\r"
    " This option is not applicable for added EDB.";

// The gate for what gets a row. Types outside the list, such as PT_OBJECT or PT_MV_LONG, are
// dropped before their value is read. A type added here also needs a text form in AddRow or
// FormatPropCellValue, or its value cell stays blank.
bool IsShownPropType(uint16_t type) {
  switch (type) {
    case PT_SHORT:
    case PT_LONG:
    case PT_FLOAT:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_BOOLEAN:
    case PT_LONGLONG:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_SYSTIME:
    case PT_BINARY:
    case PT_MV_STRING8:
    case PT_MV_UNICODE: return true;
    default: return false;
  }
}

// Knows more types than IsShownPropType lets through; an unknown code gives an empty name.
std::string GetPropTypeName(uint16_t type) {
  switch (type) {
    case 0x0000: return "PT_UNKNOWN";
    case 0x0001: return "PT_NULL";
    case 0x0002: return "PT_SHORT";
    case 0x0003: return "PT_LONG";
    case 0x0004: return "PT_FLOAT";
    case 0x0005: return "PT_DOUBLE";
    case 0x0006: return "PT_CURRENCY";
    case 0x0007: return "PT_APPTIME";
    case 0x000A: return "PT_ERROR";
    case 0x000B: return "PT_BOOLEAN";
    case 0x000D: return "PT_OBJECT";
    case 0x0014: return "PT_LONGLONG";
    case 0x001E: return "PT_STRING8";
    case 0x001F: return "PT_UNICODE";
    case 0x0040: return "PT_SYSTIME";
    case 0x0048: return "PT_CLSID";
    case 0x00FB: return "PT_SVREID";
    case 0x00FD: return "PT_SRESTRICT";
    case 0x00FE: return "PT_ACTIONS";
    case 0x0102: return "PT_BINARY";
    case 0x1000: return "PT_MV_FLAG";
    case 0x1002: return "PT_MV_SHORT";
    case 0x1003: return "PT_MV_LONG";
    case 0x1004: return "PT_MV_FLOAT";
    case 0x1005: return "PT_MV_DOUBLE";
    case 0x1006: return "PT_MV_CURRENCY";
    case 0x1007: return "PT_MV_APPTIME";
    case 0x1014: return "PT_MV_LONGLONG";
    case 0x101E: return "PT_MV_STRING8";
    case 0x101F: return "PT_MV_UNICODE";
    case 0x1040: return "PT_MV_SYSTEM";  // so the tab has always spelled it
    case 0x1102: return "PT_MV_BINARY";
    case 0x2000: return "PT_MI_FLAG";
    default: return std::string();
  }
}

std::string FormatPropId(uint32_t id) {
  // Id 0 gives an empty text, which AddPropertyRow takes as a sign to add no row. Other ids are
  // padded to four digits: 0x37 becomes "0x0037".
  if (id == 0) return std::string();
  return Printf("0x%04x", static_cast<unsigned>(id & 0xFFFF));
}

// Bytes go to both texts. For 41 00 42 the hex text is "41 00 42 " with its trailing space, and
// the value text is "AB", because zero bytes appear only in the hex.
void FormatArrayValue(const com::Variant& value, std::string& valueText, std::string& hexText) {
  valueText.clear();
  hexText.clear();
  auto addByte = [&](uint8_t byte) {
    hexText += Printf("%02x ", static_cast<unsigned>(byte));
    if (byte != 0) valueText += win::Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  };
  // Binary comes as a byte array from the object layer; an array of variants may hold bytes and
  // texts (multi-valued strings).
  if (value.vt() == (VT_ARRAY | VT_UI1)) {
    for (uint8_t byte : value.ToBinary()) addByte(byte);
    return;
  }
  // A value that is no array of either kind leaves both texts empty.
  if (value.vt() != (VT_ARRAY | VT_VARIANT)) return;
  for (const com::Variant& element : value.Items()) {
    if (element.vt() == VT_UI1) {
      addByte(static_cast<uint8_t>(element.ToInt()));
    } else if (element.vt() == VT_BSTR) {
      const std::string text = element.ToText();
      if (text.empty()) continue;
      // The separator goes only between texts that are not empty: "red", "" and "blue" give "red ,
      // blue". Texts add nothing to the hex column.
      if (!valueText.empty()) valueText += " , ";
      valueText += text;
    }
  }
}

// Chosen by the variant's own type, not by the property type in the tag.
std::string FormatPropCellValue(const com::Variant& value) {
  switch (value.vt()) {
    case VT_I1:
    case VT_I2: return Printf("%d", value.ToInt());
    case VT_I4: return Printf("%ld", static_cast<long>(value.ToInt()));
    case VT_UI1:
    case VT_UI2:
    // Read as 64 bits, so an unsigned value above 2147483647 keeps its size before the cast.
    case VT_UI4: return Printf("%u", static_cast<unsigned>(value.ToInt64()));
    case VT_R4: return Printf("%.2f", value.ToDouble());
    case VT_R8: return Printf("%.2lf", value.ToDouble());
    case VT_I8: return Printf("%" PRId64, value.ToInt64());
    case VT_BSTR: return value.ToText();
    case VT_DATE: return FormatLocaleDateTime(value.ToDate());
    case VT_CY: return value.ToText();
    // Booleans and arrays end up here and would show blank, which is why AddRow turns them into
    // text beforehand.
    default: return std::string();
  }
}

void CDlgPriviewFiledsLogic::AddRow(Row row, const com::Variant& value, uint16_t type) {
  row[kPropColumnType] = GetPropTypeName(type);
  if (type == PT_BOOLEAN) {
    // A value that did not arrive as a boolean is shown as "FALSE".
    row[kPropColumnValue] = std::string(value.vt() == VT_BOOL && value.ToBool() ? "TRUE" : "FALSE");
  } else if (type == PT_BINARY || type == PT_MV_STRING8 || type == PT_MV_UNICODE) {
    std::string valueText, hexText;
    FormatArrayValue(value, valueText, hexText);
    row[kPropColumnValue] = valueText;
    row[kPropColumnValueHex] = hexText;
  } else {
    // Kept as a variant, so a date is written in the locale in force when the cell is read, not
    // when the row was added.
    row[kPropColumnValue] = value;
  }
  rows_.push_back(std::move(row));
}

void CDlgPriviewFiledsLogic::AddPropertyRow(const com::Variant& value, uint32_t propId, uint16_t type) {
  const std::string idText = FormatPropId(propId);
  if (!IsShownPropType(type) || idText.empty()) return;
  Row row;
  row[kPropColumnTag] = idText;
  // Puts the full tag together again: id 0x0037 with type 0x001F gives 0x0037001F.
  row[kPropColumnTagName] = GetPropTagName(propId << 16 | type);
  AddRow(std::move(row), value, type);
}

void CDlgPriviewFiledsLogic::AddNamedPropertyRow(const com::Variant& value, uint32_t numericId,
                                                 const std::string& guidText, const std::string& stringName,
                                                 uint32_t propId, uint16_t type) {
  if (!IsShownPropType(type)) return;
  Row row;
  // The tag column stays blank for a named property; a numeric name is shown in the named column
  // instead, as in "id: 0x8205".
  row[kPropColumnTag] = std::string();
  // A property named by a string has no number of its own; the id its store mapped it to differs
  // from store to store, so no published name belongs to it.
  const bool byString = numericId == 0 && !stringName.empty();
  // The property's own number goes before the store's id: number 0x8205 with type 0x0003 is looked
  // up as 0x82050003, whatever id the store gave it.
  row[kPropColumnTagName] = byString ? std::string() : GetNamedPropTagName((numericId != 0 ? numericId : propId) << 16 | type);
  row[kPropColumnNamedName] =
      stringName.empty() ? "id: " + FormatPropId(numericId) : "sz: \"" + stringName + "\"";
  row[kPropColumnNamedGuid] = guidText;
  AddRow(std::move(row), value, type);
}

void CDlgPriviewFiledsLogic::FillFromPSTItem(const void* bag) {
  RemoveAll();
  // The other item libraries' property bags never reach this program; with a bag there is nothing
  // more to show than without one.
  (void)bag;
}

void CDlgPriviewFiledsLogic::FillFromRDOItem(COleDispatchDriver& item) {
  // Runs before the item is tested, so an empty item leaves no rows from the one before.
  RemoveAll();
  if (item.m_lpDispatch == nullptr) return;
  SetDisplayMode(1);

  COleDispatchDriver list;
  int32_t count = 0;
  LPDISPATCH listObject = nullptr;
  if (CallAndCatch([&] {
        item.InvokeHelper(rdo::Item::PropertyList, DISPATCH_METHOD, VT_DISPATCH, &listObject,
                          {com::Variant(int32_t{0}), com::Variant(int32_t{0})});
      }) &&
      listObject != nullptr) {
    // From here list holds the returned object, which is let go after the loop.
    list.AttachDispatch(listObject);
    if (!CallAndCatch([&] { list.InvokeHelper(rdo::PropertyList::Count, DISPATCH_PROPERTYGET, VT_I4, &count, {}); })) {
      // Without a count the loop below does not run, and the tab stays empty.
      count = 0;
    }
  }

  auto readValue = [&](uint32_t tag, com::Variant& value) {
    return static_cast<bool>(CallAndCatch([&] {
      // The tag is passed as a signed 32-bit number with the same bits, so a named property's tag
      // goes out negative: 0x8000001F becomes -2147483617.
      item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYGET, VT_VARIANT, &value,
                        {com::Variant(static_cast<int32_t>(tag))});
    }));
  };

  for (int32_t position = 1; position <= count; ++position) {
    int32_t tagValue = 0;
    if (!CallAndCatch([&] {
          list.InvokeHelper(rdo::PropertyList::TagAt, DISPATCH_PROPERTYGET, VT_I4, &tagValue, {com::Variant(position)});
        })) {
      // Tag 0 has type 0, which is not a shown type, so an unreadable entry is skipped by the type
      // test below.
      tagValue = 0;
    }
    // Made unsigned before the shift; a signed tag from 0x80000000 up would carry its sign into
    // the id and give 0xFFFF8000 instead of 0x8000.
    const uint32_t tag = static_cast<uint32_t>(tagValue);
    const uint32_t propId = tag >> 16;
    const uint16_t type = static_cast<uint16_t>(tag & 0xFFFF);
    if (!IsShownPropType(type)) continue;

    if (propId < kFirstNamedId) {
      com::Variant value;
      if (readValue(tag, value)) AddPropertyRow(value, propId, type);
      continue;
    }

    // The id of a named property means nothing outside its store, so its GUID and its number or
    // string name are fetched first.
    LPDISPATCH infoObject = nullptr;
    if (!CallAndCatch([&] {
          item.InvokeHelper(rdo::Item::NamedPropertyInfo, DISPATCH_METHOD, VT_DISPATCH, &infoObject,
                            {com::Variant::Unknown(nullptr), com::Variant(static_cast<int32_t>(tag))});
        }) ||
        infoObject == nullptr) {
      continue;
    }
    COleDispatchDriver info(infoObject);
    std::string guidText;
    com::Variant id;
    const bool read = CallAndCatch([&] {
                        info.InvokeHelper(rdo::NamedProperty::Guid, DISPATCH_PROPERTYGET, VT_BSTR, &guidText, {});
                      }) &&
                      CallAndCatch([&] {
                        info.InvokeHelper(rdo::NamedProperty::Id, DISPATCH_PROPERTYGET, VT_VARIANT, &id, {});
                      });
    // Placed before the test of `read`, so the object is released when a read failed too.
    CallAndCatch([&] { info.ReleaseDispatch(); });
    if (!read) continue;
    uint32_t numericId = 0;
    std::string stringName;
    // The name is either a number or a string. A variant of another type leaves both empty, and
    // the next test drops the property.
    if (id.vt() == VT_I4) numericId = static_cast<uint32_t>(id.ToInt());
    else if (id.vt() == VT_BSTR) stringName = id.ToText();
    if ((numericId == 0 && stringName.empty()) || guidText.empty()) continue;
    com::Variant value;
    // The value is read last, so a property without a usable name costs no value read.
    if (readValue(tag, value)) AddNamedPropertyRow(value, numericId, guidText, stringName, propId, type);
  }

  CallAndCatch([&] { list.ReleaseDispatch(); });
}

std::string CDlgPriviewFiledsLogic::CellText(std::size_t row, int column) const {
  // An index out of range gives an empty text, so a caller holding an old row number after a
  // refill gets a blank or another row's text, not an invalid access.
  if (row >= rows_.size() || column < 0 || column >= kPropColumnCount) return std::string();
  return FormatPropCellValue(rows_[row][column]);
}
