#pragma once
// The preview's property rows ("Priview Fileds" is the class name's own spelling of "preview
// fields").
//
// The "Item Property" tab of the preview pane without its window: every MAPI property of the
// selected item as one row of seven cells (id, published name, type, value, value in hexadecimal,
// named-property name or id, property-set GUID), in the order of the item's property list, and
// which of grid and information text the tab shows. The window binds a report grid to the rows and
// renders each cell with CellText; nothing here touches a widget, so tests drive it directly.
//
// The rows are read from the item's message object late-bound, one guarded call at a time: a
// property whose tag, name or value cannot be read is left out and the fill goes on, since the tab
// shows what it can and reports nothing to the user.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"
#include "platform/com/Variant.h"

// The grid's columns, in order.
enum PriviewFiledsColumn : int {
  kPropColumnTag = 0,        // "Prop Tag"
  kPropColumnTagName = 1,    // "Prop Tag Name"
  kPropColumnType = 2,       // "Prop Type"
  kPropColumnValue = 3,      // "Prop Value"
  kPropColumnValueHex = 4,   // "Prop Value In Hex"
  kPropColumnNamedName = 5,  // "Named Prop Name"
  kPropColumnNamedGuid = 6,  // "Named Prop Guid"
  kPropColumnCount = 7,
};

struct ST_PROP_GRID_COLUMN {
  const char* caption;
  int width;  // pixels
};
// Captions and widths of the seven columns, in column order.
extern const std::array<ST_PROP_GRID_COLUMN, kPropColumnCount> kPropGridColumns;

// The information text shown in place of the grid (display mode other than 1): three lines
// separated by line feed and carriage return, in that order.
extern const char* const kPropTabInformationText;

// Whether properties of this type get a row: the plain scalar types, strings, dates, binary and
// the two multi-valued string types.
bool IsShownPropType(uint16_t type);
// "PT_LONG", "PT_MV_UNICODE", ...; an empty text for a type without a name here.
std::string GetPropTypeName(uint16_t type);
// "0x" and the low 16 bits as four lower-case hex digits; 0 gives an empty text.
std::string FormatPropId(uint32_t id);
// The value and hexadecimal texts of an array value: unsigned bytes add "xx " to the hex text and
// their ANSI character (zero bytes none) to the value text; texts are joined with " , ", empty
// ones skipped. A value that is not an array gives two empty texts.
void FormatArrayValue(const com::Variant& value, std::string& valueText, std::string& hexText);
// How the grid shows a cell: integers in decimal, floating values with two decimals, dates as the
// local date and time in the user's locale format, currency through the standard conversion,
// texts as they are; other kinds show nothing.
std::string FormatPropCellValue(const com::Variant& value);

class CDlgPriviewFiledsLogic {
 public:
  using Row = std::array<com::Variant, kPropColumnCount>;

  // Fills the rows from the item's message object; an empty holder only empties the rows. A fill
  // from an item shows the grid (display mode 1).
  void FillFromRDOItem(COleDispatchDriver& item);
  // The pane empties the tab this way when it shows no item: the rows go, the display mode stays.
  void FillFromPSTItem(const void* bag);

  // Mode 1 shows the grid and hides the information text; any other mode the reverse.
  void SetDisplayMode(int32_t mode) { displayMode_ = mode; }
  int32_t GetDisplayMode() const { return displayMode_; }
  bool IsGridShown() const { return displayMode_ == 1; }

  // Append one row each; a type outside the shown set, or an ordinary property with id 0, adds none.
  void AddPropertyRow(const com::Variant& value, uint32_t propId, uint16_t type);
  void AddNamedPropertyRow(const com::Variant& value, uint32_t numericId, const std::string& guidText,
                           const std::string& stringName, uint32_t propId, uint16_t type);

  void RemoveAll() { rows_.clear(); }
  const std::vector<Row>& Rows() const { return rows_; }
  // The text the grid shows in a cell.
  std::string CellText(std::size_t row, int column) const;

 private:
  void AddRow(Row row, const com::Variant& value, uint16_t type);

  int32_t displayMode_ = 1;
  std::vector<Row> rows_;
};
