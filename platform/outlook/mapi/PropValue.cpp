/*
 * Ties each property type number to one C++ alternative of PropValue::Data and, for fixed-size
 * types, to a byte count. DataMatchesType is the central table: Make relies on it before it stores
 * a type and its data together, and the byte conversions check against it too. A new type has to
 * be added to each switch here that concerns it, or it is refused.
 */
#include "platform/outlook/mapi/PropValue.h"

#include <cstdio>

namespace mapi {

// A match does not identify the type, since several share a form: an int64_t fits both PT_CURRENCY
// and PT_I8. An unknown type matches nothing.
bool DataMatchesType(uint16_t type, const PropValue::Data& d) {
  switch (type) {
    case PT_SHORT: return std::holds_alternative<int16_t>(d);
    case PT_LONG: return std::holds_alternative<int32_t>(d);
    case PT_ERROR: return std::holds_alternative<uint32_t>(d);
    case PT_FLOAT: return std::holds_alternative<float>(d);
    case PT_DOUBLE:
    case PT_APPTIME: return std::holds_alternative<double>(d);
    case PT_CURRENCY:
    case PT_I8: return std::holds_alternative<int64_t>(d);
    case PT_SYSTIME: return std::holds_alternative<uint64_t>(d);
    case PT_BOOLEAN: return std::holds_alternative<bool>(d);
    case PT_STRING8:
    case PT_UNICODE: return std::holds_alternative<std::string>(d);
    case PT_BINARY:
    case PT_SVREID:
    case PT_SRESTRICT:
    case PT_ACTIONS: return std::holds_alternative<Bytes>(d);
    case PT_CLSID: return std::holds_alternative<Clsid>(d);
    case PT_OBJECT: return std::holds_alternative<ObjectRef>(d);
    case PT_MV_SHORT: return std::holds_alternative<std::vector<int16_t>>(d);
    case PT_MV_LONG: return std::holds_alternative<std::vector<int32_t>>(d);
    case PT_MV_FLOAT: return std::holds_alternative<std::vector<float>>(d);
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME: return std::holds_alternative<std::vector<double>>(d);
    case PT_MV_CURRENCY:
    case PT_MV_I8: return std::holds_alternative<std::vector<int64_t>>(d);
    case PT_MV_SYSTIME: return std::holds_alternative<std::vector<uint64_t>>(d);
    case PT_MV_STRING8:
    case PT_MV_UNICODE: return std::holds_alternative<std::vector<std::string>>(d);
    case PT_MV_CLSID: return std::holds_alternative<std::vector<Clsid>>(d);
    case PT_MV_BINARY: return std::holds_alternative<std::vector<Bytes>>(d);
    default: return false;
  }
}

bool IsKnownPropType(uint16_t type) {
  switch (type) {
    case PT_SHORT: case PT_LONG: case PT_FLOAT: case PT_DOUBLE: case PT_CURRENCY: case PT_APPTIME:
    case PT_ERROR: case PT_BOOLEAN: case PT_OBJECT: case PT_I8: case PT_STRING8: case PT_UNICODE:
    case PT_SYSTIME: case PT_CLSID: case PT_SVREID: case PT_SRESTRICT: case PT_ACTIONS: case PT_BINARY:
    case PT_MV_SHORT: case PT_MV_LONG: case PT_MV_FLOAT: case PT_MV_DOUBLE: case PT_MV_CURRENCY:
    case PT_MV_APPTIME: case PT_MV_I8: case PT_MV_STRING8: case PT_MV_UNICODE: case PT_MV_SYSTIME:
    case PT_MV_CLSID: case PT_MV_BINARY:
      return true;
    default:
      return false;
  }
}

// An unknown type also gives 0, so 0 alone does not prove a variable-size type; IsKnownPropType
// tells them apart.
std::size_t FixedSize(uint16_t type) {
  switch (type) {
    case PT_BOOLEAN: return 1;
    case PT_SHORT: return 2;
    case PT_LONG: case PT_FLOAT: case PT_ERROR: return 4;
    case PT_DOUBLE: case PT_CURRENCY: case PT_APPTIME: case PT_I8: case PT_SYSTIME: return 8;
    case PT_CLSID: return 16;
    default: return 0;
  }
}

std::string TagText(PropTag tag) {
  // The text takes 11 bytes: "0x", eight digits and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", tag);
  return text;
}

std::string TypeText(uint16_t type) {
  // "0x", four digits and the terminator take 7 of the 8 bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", type);
  return text;
}

bool PropValue::Make(uint16_t type, Data data, PropValue& out, std::string& error) {
  // Tested before the data, because DataMatchesType is false for an unknown type as well and the
  // error would then blame the value.
  if (!IsKnownPropType(type)) {
    error = "property type " + TypeText(type) + " is not supported";
    return false;
  }
  if (!DataMatchesType(type, data)) {
    error = "value does not hold the C++ form of property type " + TypeText(type);
    return false;
  }
  // Reached only after both checks, so a failed call leaves out as it was.
  out.type_ = type;
  out.data_ = std::move(data);
  return true;
}

}  // namespace mapi
