/*
 * Converts property values to variants and back, and 64-bit file times to OLE dates and back.
 * ToVariant follows the type the value itself carries and turns multi-valued properties into
 * arrays, element by element; FromVariant builds a value of the type its caller names and takes
 * single-valued types only. Dates pass through whole Unix seconds in both directions, so fractions
 * of a second are dropped, and zero stands for "no date" on either side.
 */
#include "platform/outlook/rdo/Values.h"

#include <cmath>
#include <ctime>

#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/win/Guid.h"

namespace rdo {

namespace {

// File times count in steps of 100 nanoseconds.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// T is the stored element type; convert makes one variant of each element, and the order is kept.
template <class T, class F>
com::Variant Array(const std::vector<T>& values, F convert) {
  std::vector<com::Variant> items;
  items.reserve(values.size());
  for (const T& v : values) items.push_back(convert(v));
  return com::Variant(std::move(items));
}

com::Variant Date(uint64_t fileTime) { return com::Variant::Date(FileTimeToOleDate(fileTime)); }

std::string ClsidText(const mapi::Clsid& clsid) { return win::GuidToText(clsid.bytes); }

}  // namespace

double FileTimeToOleDate(uint64_t fileTime) {
  // Without this, an unset time would be computed as a date in 1601.
  if (fileTime == 0) return 0.0;
  // The division comes first, so even the largest file time fits a signed 64-bit number.
  // 116444736000000000 gives 11644473600 seconds and so Unix second 0; earlier times come out
  // negative.
  const int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds;
  const COleDateTime date(static_cast<std::time_t>(seconds));
  // A time that COleDateTime cannot hold becomes 0.0, the same as an unset one; the caller gets no
  // error.
  return date.GetStatus() == COleDateTime::valid ? date.m_dt : 0.0;
}

uint64_t OleDateToFileTime(double oleDate) {
  // Mirrors the zero of FileTimeToOleDate, so an unset date survives the way there and back.
  if (oleDate == 0.0) return 0;
  const COleDateTime date(oleDate);
  std::time_t t = 0;
  if (date.GetStatus() != COleDateTime::valid || !date.GetAsTime(t)) return 0;
  const int64_t seconds = static_cast<int64_t>(t) + kUnixEpochSeconds;
  // A date before 1601 would turn into a huge number when cast to unsigned, so it becomes 0.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * kTicksPerSecond;
}

// std::get throws when the value holds another alternative than the one asked for, so each case
// must name the C++ type in which PropValue stores that property type. Types may share storage:
// PT_CURRENCY and PT_I8 both hold int64_t, and only the case label tells them apart.
com::Variant ToVariant(const mapi::PropValue& value) {
  using mapi::Bytes;
  const auto& d = value.data();
  switch (value.type()) {
    case mapi::PT_SHORT: return com::Variant(std::get<int16_t>(d));
    case mapi::PT_LONG: return com::Variant(std::get<int32_t>(d));
    // Codes are stored unsigned, while SCODE is signed; the cast keeps the bits, so 0x8004010F
    // becomes a negative number.
    case mapi::PT_ERROR: return com::Variant::Error(static_cast<SCODE>(std::get<uint32_t>(d)));
    case mapi::PT_FLOAT: return com::Variant(static_cast<double>(std::get<float>(d)));
    case mapi::PT_DOUBLE:
    case mapi::PT_APPTIME: return com::Variant(std::get<double>(d));
    case mapi::PT_CURRENCY: return com::Variant::Currency(std::get<int64_t>(d));
    case mapi::PT_I8: return com::Variant(std::get<int64_t>(d));
    case mapi::PT_SYSTIME: return Date(std::get<uint64_t>(d));
    case mapi::PT_BOOLEAN: return com::Variant(std::get<bool>(d));
    case mapi::PT_STRING8:
    case mapi::PT_UNICODE: return com::Variant(std::get<std::string>(d));
    case mapi::PT_CLSID: return com::Variant(ClsidText(std::get<mapi::Clsid>(d)));
    // These four types are all stored as plain bytes and come out as the same kind of variant.
    case mapi::PT_BINARY:
    case mapi::PT_SVREID:
    case mapi::PT_SRESTRICT:
    case mapi::PT_ACTIONS: return com::Variant(std::get<Bytes>(d));
    case mapi::PT_MV_SHORT: return Array(std::get<std::vector<int16_t>>(d), [](int16_t v) { return com::Variant(v); });
    case mapi::PT_MV_LONG: return Array(std::get<std::vector<int32_t>>(d), [](int32_t v) { return com::Variant(v); });
    case mapi::PT_MV_FLOAT:
      return Array(std::get<std::vector<float>>(d), [](float v) { return com::Variant(static_cast<double>(v)); });
    case mapi::PT_MV_DOUBLE:
    case mapi::PT_MV_APPTIME: return Array(std::get<std::vector<double>>(d), [](double v) { return com::Variant(v); });
    case mapi::PT_MV_CURRENCY:
      return Array(std::get<std::vector<int64_t>>(d), [](int64_t v) { return com::Variant::Currency(v); });
    case mapi::PT_MV_I8: return Array(std::get<std::vector<int64_t>>(d), [](int64_t v) { return com::Variant(v); });
    case mapi::PT_MV_SYSTIME: return Array(std::get<std::vector<uint64_t>>(d), [](uint64_t v) { return Date(v); });
    case mapi::PT_MV_STRING8:
    case mapi::PT_MV_UNICODE:
      return Array(std::get<std::vector<std::string>>(d), [](const std::string& v) { return com::Variant(v); });
    case mapi::PT_MV_CLSID:
      return Array(std::get<std::vector<mapi::Clsid>>(d), [](const mapi::Clsid& v) { return com::Variant(ClsidText(v)); });
    case mapi::PT_MV_BINARY: return Array(std::get<std::vector<Bytes>>(d), [](const Bytes& v) { return com::Variant(v); });
    // A type not listed gives an empty variant rather than an error, so one unknown property does
    // not stop the reading of others.
    default: return com::Variant();
  }
}

// The type asked for decides the conversion, not the kind of the variant.
mapi::PropValue FromVariant(const com::Variant& value, uint16_t type) {
  // Conversion failures of the value itself raise the value layer's own "Type mismatch" texts.
  switch (type) {
    // Both text types are built as Unicode values.
    case mapi::PT_STRING8:
    case mapi::PT_UNICODE: return mapi::PropValue::Unicode(value.ToText());
    case mapi::PT_LONG: return mapi::PropValue::Long(value.ToInt());
    case mapi::PT_SHORT: {
      const int32_t v = value.ToInt();
      // Checked before the cast, which would silently turn 40000 into -25536.
      if (v < INT16_MIN || v > INT16_MAX) ThrowMapi(MAPI_E_INVALID_PARAMETER, "The value does not fit a 16-bit property");
      return mapi::PropValue::Short(static_cast<int16_t>(v));
    }
    case mapi::PT_BOOLEAN: return mapi::PropValue::Boolean(value.ToBool());
    case mapi::PT_I8: return mapi::PropValue::I8(value.ToInt64());
    case mapi::PT_DOUBLE: return mapi::PropValue::Double(value.ToDouble());
    case mapi::PT_FLOAT: return mapi::PropValue::Float(static_cast<float>(value.ToDouble()));
    case mapi::PT_APPTIME: return mapi::PropValue::AppTime(value.ToDouble());
    case mapi::PT_CURRENCY: return mapi::PropValue::Currency(value.ToCurrency());
    // A date that OleDateToFileTime cannot convert is stored as time 0, not refused.
    case mapi::PT_SYSTIME: return mapi::PropValue::SysTime(OleDateToFileTime(value.ToDate().m_dt));
    case mapi::PT_BINARY: return mapi::PropValue::Binary(value.ToBinary());
    default:
      // Multi-valued types, PT_CLSID and PT_ERROR end here too, although ToVariant can read them.
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "Properties of type 0x" + com::HexCode(type).substr(6) + " cannot be set");
  }
}

}  // namespace rdo
