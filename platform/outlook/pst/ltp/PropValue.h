#pragma once
// Property values as the LTP layer stores them (the MS-OXCDATA 2.11.1 types that occur in PSTs),
// with their byte encodings. In memory every text is UTF-8; PT_UNICODE is UTF-16LE on disk and
// PT_STRING8 is bytes of a code page (Windows-1252 unless the caller names another).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/outlook/pst/PstTypes.h"

namespace pst {

using PropTag = uint32_t;  // property id << 16 | property type

// Property types (MS-OXCDATA 2.11.1).
constexpr uint16_t PT_SHORT = 0x0002;
constexpr uint16_t PT_LONG = 0x0003;
constexpr uint16_t PT_FLOAT = 0x0004;
constexpr uint16_t PT_DOUBLE = 0x0005;
constexpr uint16_t PT_CURRENCY = 0x0006;
constexpr uint16_t PT_APPTIME = 0x0007;
constexpr uint16_t PT_ERROR = 0x000A;
constexpr uint16_t PT_BOOLEAN = 0x000B;
constexpr uint16_t PT_OBJECT = 0x000D;
constexpr uint16_t PT_I8 = 0x0014;
constexpr uint16_t PT_STRING8 = 0x001E;
constexpr uint16_t PT_UNICODE = 0x001F;
constexpr uint16_t PT_SYSTIME = 0x0040;
constexpr uint16_t PT_CLSID = 0x0048;
constexpr uint16_t PT_SVREID = 0x00FB;
constexpr uint16_t PT_SRESTRICT = 0x00FD;
constexpr uint16_t PT_ACTIONS = 0x00FE;
constexpr uint16_t PT_BINARY = 0x0102;
constexpr uint16_t MV_FLAG = 0x1000;
constexpr uint16_t PT_MV_SHORT = MV_FLAG | PT_SHORT;
constexpr uint16_t PT_MV_LONG = MV_FLAG | PT_LONG;
constexpr uint16_t PT_MV_FLOAT = MV_FLAG | PT_FLOAT;
constexpr uint16_t PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
constexpr uint16_t PT_MV_CURRENCY = MV_FLAG | PT_CURRENCY;
constexpr uint16_t PT_MV_APPTIME = MV_FLAG | PT_APPTIME;
constexpr uint16_t PT_MV_I8 = MV_FLAG | PT_I8;
constexpr uint16_t PT_MV_STRING8 = MV_FLAG | PT_STRING8;
constexpr uint16_t PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
constexpr uint16_t PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
constexpr uint16_t PT_MV_CLSID = MV_FLAG | PT_CLSID;
constexpr uint16_t PT_MV_BINARY = MV_FLAG | PT_BINARY;

constexpr PropTag MakeTag(uint16_t id, uint16_t type) { return static_cast<PropTag>(id) << 16 | type; }
constexpr uint16_t TagId(PropTag tag) { return static_cast<uint16_t>(tag >> 16); }
constexpr uint16_t TagType(PropTag tag) { return static_cast<uint16_t>(tag & 0xFFFF); }

// The types above (single- and multi-valued); anything else is refused by writers and readers.
bool IsKnownPropType(uint16_t type);
// Bytes of one value of a fixed-size type (1, 2, 4, 8 or 16); 0 for the variable-size types
// (texts, binaries, PT_OBJECT and every multi-valued type).
std::size_t FixedSize(uint16_t type);

// A PT_CLSID value: the 16 bytes as stored (Data1..Data3 little-endian, then Data4).
struct Clsid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Clsid&, const Clsid&) = default;
};

// A PT_OBJECT value: the sub-node of the owning node that holds the object (an attachment's data
// or embedded message) and the object's size; the 8-byte form MS-PST 2.3.3.5 stores in the heap.
struct ObjectRef {
  NID nid = 0;
  uint32_t size = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// One property value with its type. The C++ form follows the type: PT_SHORT int16_t; PT_LONG
// int32_t; PT_ERROR uint32_t; PT_FLOAT float; PT_DOUBLE and PT_APPTIME double; PT_CURRENCY and
// PT_I8 int64_t; PT_SYSTIME uint64_t (FILETIME ticks); PT_BOOLEAN bool; PT_STRING8 and PT_UNICODE
// std::string (UTF-8); PT_BINARY, PT_SVREID, PT_SRESTRICT and PT_ACTIONS Bytes (the serialised form
// as stored); PT_CLSID Clsid; PT_OBJECT ObjectRef; multi-valued types a std::vector of the same.
class PropValue {
 public:
  using Data = std::variant<int16_t, int32_t, uint32_t, float, double, int64_t, uint64_t, bool, std::string,
                            Bytes, Clsid, ObjectRef, std::vector<int16_t>, std::vector<int32_t>,
                            std::vector<float>, std::vector<double>, std::vector<int64_t>,
                            std::vector<uint64_t>, std::vector<std::string>, std::vector<Bytes>,
                            std::vector<Clsid>>;

  PropValue() : type_(PT_LONG), data_(int32_t{0}) {}

  static PropValue Short(int16_t v) { return {PT_SHORT, v}; }
  static PropValue Long(int32_t v) { return {PT_LONG, v}; }
  static PropValue Float(float v) { return {PT_FLOAT, v}; }
  static PropValue Double(double v) { return {PT_DOUBLE, v}; }
  static PropValue Currency(int64_t v) { return {PT_CURRENCY, v}; }
  static PropValue AppTime(double v) { return {PT_APPTIME, v}; }
  static PropValue Error(uint32_t v) { return {PT_ERROR, v}; }
  static PropValue Boolean(bool v) { return {PT_BOOLEAN, v}; }
  static PropValue Object(NID nid, uint32_t size) { return {PT_OBJECT, ObjectRef{nid, size}}; }
  static PropValue I8(int64_t v) { return {PT_I8, v}; }
  static PropValue String8(std::string utf8) { return {PT_STRING8, std::move(utf8)}; }
  static PropValue Unicode(std::string utf8) { return {PT_UNICODE, std::move(utf8)}; }
  static PropValue SysTime(uint64_t filetime) { return {PT_SYSTIME, filetime}; }
  static PropValue ClsidValue(const Clsid& v) { return {PT_CLSID, v}; }
  static PropValue SvrEid(Bytes v) { return {PT_SVREID, std::move(v)}; }
  static PropValue Restriction(Bytes v) { return {PT_SRESTRICT, std::move(v)}; }
  static PropValue Actions(Bytes v) { return {PT_ACTIONS, std::move(v)}; }
  static PropValue Binary(Bytes v) { return {PT_BINARY, std::move(v)}; }
  static PropValue MvShort(std::vector<int16_t> v) { return {PT_MV_SHORT, std::move(v)}; }
  static PropValue MvLong(std::vector<int32_t> v) { return {PT_MV_LONG, std::move(v)}; }
  static PropValue MvFloat(std::vector<float> v) { return {PT_MV_FLOAT, std::move(v)}; }
  static PropValue MvDouble(std::vector<double> v) { return {PT_MV_DOUBLE, std::move(v)}; }
  static PropValue MvCurrency(std::vector<int64_t> v) { return {PT_MV_CURRENCY, std::move(v)}; }
  static PropValue MvAppTime(std::vector<double> v) { return {PT_MV_APPTIME, std::move(v)}; }
  static PropValue MvI8(std::vector<int64_t> v) { return {PT_MV_I8, std::move(v)}; }
  static PropValue MvString8(std::vector<std::string> v) { return {PT_MV_STRING8, std::move(v)}; }
  static PropValue MvUnicode(std::vector<std::string> v) { return {PT_MV_UNICODE, std::move(v)}; }
  static PropValue MvSysTime(std::vector<uint64_t> v) { return {PT_MV_SYSTIME, std::move(v)}; }
  static PropValue MvClsid(std::vector<Clsid> v) { return {PT_MV_CLSID, std::move(v)}; }
  static PropValue MvBinary(std::vector<Bytes> v) { return {PT_MV_BINARY, std::move(v)}; }

  // A value from a type and data; false (with error) when the data is not the C++ form of the type.
  static bool Make(uint16_t type, Data data, PropValue& out, std::string& error);

  uint16_t type() const { return type_; }
  const Data& data() const { return data_; }
  // The value as T, or null when T is not its C++ form.
  template <typename T>
  const T* Get() const {
    return std::get_if<T>(&data_);
  }

  friend bool operator==(const PropValue&, const PropValue&) = default;

 private:
  template <typename T>
  PropValue(uint16_t type, T value) : type_(type), data_(std::move(value)) {}

  uint16_t type_;
  Data data_;
};

// A property context's content, or one table row's cells. A value's type must equal its tag's type.
using PropertyMap = std::map<PropTag, PropValue>;

// The tag of a property id holding this value.
inline PropTag TagOf(uint16_t id, const PropValue& value) { return MakeTag(id, value.type()); }

// Conversions of PT_STRING8 bytes. 1252 (the default) is Windows-1252; 65001 is UTF-8; other code
// pages go through ICU's converter of that Windows code page. Characters a code page cannot hold
// become "?"; false only for a code page that is not known.
bool String8ToUtf8(std::string_view bytes, uint32_t codePage, std::string& utf8, std::string& error);
// Whether 8-bit texts can be read in this code page: Windows-1252, UTF-8 and the single- and
// multi-byte code pages ICU knows; not 0 (no code page), UTF-16 or UTF-32 (no 8-bit texts).
bool IsTextCodePage(uint32_t codePage);
bool Utf8ToString8(std::string_view utf8, uint32_t codePage, std::string& bytes, std::string& error);

// The stored bytes of a value (what the heap item, sub-node or row cell holds): fixed-size types
// little-endian in their size (PT_BOOLEAN one byte); texts without terminator; PT_OBJECT its
// 8-byte reference; multi-valued fixed-size types their values one after another; multi-valued
// texts and binaries as ulCount, rgulDataOffsets and the data (MS-PST 2.3.3.4.2).
bool EncodeValue(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error);
// The stored bits of a value of a fixed-size type of at most 8 bytes, as a little-endian number
// (what a table cell or an inline dwValueHnid holds); false for the other types.
bool FixedValueBits(const PropValue& value, uint64_t& bits);
// The value of a type from its stored bytes; false (with error) when the bytes cannot be that type.
bool DecodeValue(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                 std::string& error);

// "0x3001001F"-style text of a tag, for error texts.
std::string TagText(PropTag tag);

}  // namespace pst
