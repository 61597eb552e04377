#pragma once
// Property values of the message model (the MS-OXCDATA 2.11.1 types that occur in stores and item
// files): tags, types, one value with its type, and a set of them. In memory every text is UTF-8,
// whatever form (UTF-16LE, bytes of a code page) a store or a file gives it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace mapi {

using Bytes = std::vector<uint8_t>;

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

// A PT_OBJECT value: where the owner's store keeps the object (an attachment's data or embedded
// message; in a PST the sub-node id of the owning node) and the object's size. Item files carry
// the object itself and leave such values out.
struct ObjectRef {
  uint32_t nid = 0;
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
  static PropValue Object(uint32_t nid, uint32_t size) { return {PT_OBJECT, ObjectRef{nid, size}}; }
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

// A set of properties: a message's, a recipient's or an attachment's, a store's property context or a
// table row. A value's type must equal its tag's type.
using PropertyMap = std::map<PropTag, PropValue>;

// The tag of a property id holding this value.
inline PropTag TagOf(uint16_t id, const PropValue& value) { return MakeTag(id, value.type()); }

// Whether data is the C++ form of a type (what Make checks).
bool DataMatchesType(uint16_t type, const PropValue::Data& data);

// "0x3001001F"-style text of a tag, and "0x001F"-style text of a type, for error texts.
std::string TagText(PropTag tag);
std::string TypeText(uint16_t type);

}  // namespace mapi
