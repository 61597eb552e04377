#include "platform/outlook/pst/ltp/PropValue.h"

#include <unicode/ucnv.h>

#include <bit>
#include <cstring>
#include <memory>

#include "platform/outlook/pst/ltp/LtpBytes.h"
#include "platform/win/Text.h"

namespace pst {
namespace {

using ltp_detail::Append16;
using ltp_detail::Append32;
using ltp_detail::Append64;
using ltp_detail::Get16;
using ltp_detail::Get32;
using ltp_detail::Get64;
using ltp_detail::Hex;

std::string TypeText(uint16_t type) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", type);
  return text;
}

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

// ICU converter names for the Windows code pages that are not plain "windows-<n>".
const char* IcuNameOf(uint32_t codePage) {
  switch (codePage) {
    case 20127: return "US-ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28605: return "ISO-8859-15";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 932: return "windows-31j";
    default: return nullptr;
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenConverter(uint32_t codePage) {
  std::vector<std::string> names;
  if (const char* name = IcuNameOf(codePage)) names.emplace_back(name);
  names.push_back("windows-" + std::to_string(codePage));
  names.push_back("cp" + std::to_string(codePage));
  names.push_back("ibm-" + std::to_string(codePage));
  for (const auto& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && c) {
      // Windows replaces what a code page cannot hold by "?"; keep that, not ICU's SUB control.
      UErrorCode substStatus = U_ZERO_ERROR;
      ucnv_setSubstChars(c, "?", 1, &substStatus);
      return Converter(c);
    }
    if (c) ucnv_close(c);
  }
  return nullptr;
}

void AppendUtf16(Bytes& out, std::string_view utf8) {
  const std::u16string units = win::Utf8ToUtf16(utf8);
  std::size_t at = out.size();
  out.resize(at + 2 * units.size());
  for (char16_t unit : units) {
    ltp_detail::Put16(&out[at], unit);
    at += 2;
  }
}

bool DecodeUtf16(std::span<const uint8_t> bytes, std::string& out, std::string& error) {
  if (bytes.size() % 2 != 0) {
    error = "Unicode text of odd size " + std::to_string(bytes.size());
    return false;
  }
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(Get16(&bytes[2 * i]));
  out = win::Utf16ToUtf8(units);
  return true;
}

float FloatFromBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint32_t ToBits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t ToBits(double v) { return std::bit_cast<uint64_t>(v); }

uint64_t ReadFixed(const uint8_t* p, std::size_t size) {
  uint64_t bits = 0;
  for (std::size_t i = 0; i < size; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return bits;
}

// ulCount, rgulDataOffsets, then the items (MS-PST 2.3.3.4.2).
void AppendVariableList(Bytes& out, const std::vector<Bytes>& items) {
  Append32(out, static_cast<uint32_t>(items.size()));
  uint32_t offset = static_cast<uint32_t>(4 + 4 * items.size());
  for (const auto& item : items) {
    Append32(out, offset);
    offset += static_cast<uint32_t>(item.size());
  }
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
}

bool SplitVariableList(std::span<const uint8_t> bytes, std::vector<std::span<const uint8_t>>& items,
                       std::string& error) {
  items.clear();
  if (bytes.empty()) return true;  // an empty list may be stored as no bytes at all
  if (bytes.size() < 4) {
    error = "multi-valued data of " + std::to_string(bytes.size()) + " bytes has no count";
    return false;
  }
  const uint32_t count = Get32(bytes.data());
  if (count > (bytes.size() - 4) / 4) {
    error = "multi-valued count " + std::to_string(count) + " does not fit in " + std::to_string(bytes.size()) +
            " bytes";
    return false;
  }
  const std::size_t dataStart = 4 + 4 * static_cast<std::size_t>(count);
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t begin = Get32(&bytes[4 + 4 * i]);
    const std::size_t end = i + 1 < count ? Get32(&bytes[4 + 4 * (i + 1)]) : bytes.size();
    if (begin < dataStart || begin > end || end > bytes.size()) {
      error = "multi-valued item " + std::to_string(i) + " has offsets " + std::to_string(begin) + ".." +
              std::to_string(end) + " outside its " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    items.push_back(bytes.subspan(begin, end - begin));
  }
  return true;
}

template <typename T>
bool DecodeFixedList(std::span<const uint8_t> bytes, std::size_t size, std::vector<T>& out, std::string& error,
                     T (*convert)(uint64_t)) {
  if (bytes.size() % size != 0) {
    error = "multi-valued data of " + std::to_string(bytes.size()) + " bytes is not a whole number of " +
            std::to_string(size) + "-byte values";
    return false;
  }
  out.clear();
  out.reserve(bytes.size() / size);
  for (std::size_t i = 0; i < bytes.size(); i += size) out.push_back(convert(ReadFixed(&bytes[i], size)));
  return true;
}

}  // namespace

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
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", tag);
  return text;
}

bool PropValue::Make(uint16_t type, Data data, PropValue& out, std::string& error) {
  if (!IsKnownPropType(type)) {
    error = "property type " + TypeText(type) + " is not supported";
    return false;
  }
  if (!DataMatchesType(type, data)) {
    error = "value does not hold the C++ form of property type " + TypeText(type);
    return false;
  }
  out.type_ = type;
  out.data_ = std::move(data);
  return true;
}

bool IsTextCodePage(uint32_t codePage) {
  switch (codePage) {
    case 1252:
    case 65001:
      return true;
    case 0:
    case 1200:   // UTF-16LE
    case 1201:   // UTF-16BE
    case 12000:  // UTF-32LE
    case 12001:  // UTF-32BE
      return false;
    default:
      return OpenConverter(codePage) != nullptr;
  }
}

bool String8ToUtf8(std::string_view bytes, uint32_t codePage, std::string& utf8, std::string& error) {
  if (codePage == 1252) {
    utf8 = win::Windows1252ToUtf8(bytes);
    return true;
  }
  if (codePage == 65001) {
    utf8 = win::Utf16ToUtf8(win::Utf8ToUtf16(bytes));  // malformed sequences become U+FFFD
    return true;
  }
  Converter c = OpenConverter(codePage);
  if (!c) {
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  int32_t n = ucnv_toUChars(c.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    error = "text cannot be read in code page " + std::to_string(codePage);
    return false;
  }
  units.resize(static_cast<std::size_t>(n));
  utf8 = win::Utf16ToUtf8(units);
  return true;
}

bool Utf8ToString8(std::string_view utf8, uint32_t codePage, std::string& bytes, std::string& error) {
  if (codePage == 1252) {
    bytes = win::Utf8ToWindows1252(utf8);
    return true;
  }
  if (codePage == 65001) {
    bytes = win::Utf16ToUtf8(win::Utf8ToUtf16(utf8));
    return true;
  }
  Converter c = OpenConverter(codePage);
  if (!c) {
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
  }
  const std::u16string units = win::Utf8ToUtf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  bytes.assign(units.size() * 4 + 8, '\0');
  int32_t n = ucnv_fromUChars(c.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) {
    error = "text cannot be written in code page " + std::to_string(codePage);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(n));
  return true;
}

bool EncodeValue(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error) {
  out.clear();
  const uint16_t type = value.type();
  const auto& d = value.data();
  if (!DataMatchesType(type, d)) {
    error = "value does not hold the C++ form of property type " + TypeText(type);
    return false;
  }
  switch (type) {
    case PT_SHORT: Append16(out, static_cast<uint16_t>(std::get<int16_t>(d))); return true;
    case PT_LONG: Append32(out, static_cast<uint32_t>(std::get<int32_t>(d))); return true;
    case PT_ERROR: Append32(out, std::get<uint32_t>(d)); return true;
    case PT_FLOAT: Append32(out, ToBits(std::get<float>(d))); return true;
    case PT_DOUBLE:
    case PT_APPTIME: Append64(out, ToBits(std::get<double>(d))); return true;
    case PT_CURRENCY:
    case PT_I8: Append64(out, static_cast<uint64_t>(std::get<int64_t>(d))); return true;
    case PT_SYSTIME: Append64(out, std::get<uint64_t>(d)); return true;
    case PT_BOOLEAN: out.push_back(std::get<bool>(d) ? 1 : 0); return true;
    case PT_CLSID: {
      const auto& g = std::get<Clsid>(d).bytes;
      out.assign(g.begin(), g.end());
      return true;
    }
    case PT_OBJECT: {
      const auto& o = std::get<ObjectRef>(d);
      Append32(out, o.nid);
      Append32(out, o.size);
      return true;
    }
    case PT_UNICODE: AppendUtf16(out, std::get<std::string>(d)); return true;
    case PT_STRING8: {
      std::string bytes;
      if (!Utf8ToString8(std::get<std::string>(d), codePage, bytes, error)) return false;
      out.assign(bytes.begin(), bytes.end());
      return true;
    }
    case PT_BINARY:
    case PT_SVREID:
    case PT_SRESTRICT:
    case PT_ACTIONS: out = std::get<Bytes>(d); return true;
    case PT_MV_SHORT:
      for (int16_t v : std::get<std::vector<int16_t>>(d)) Append16(out, static_cast<uint16_t>(v));
      return true;
    case PT_MV_LONG:
      for (int32_t v : std::get<std::vector<int32_t>>(d)) Append32(out, static_cast<uint32_t>(v));
      return true;
    case PT_MV_FLOAT:
      for (float v : std::get<std::vector<float>>(d)) Append32(out, ToBits(v));
      return true;
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME:
      for (double v : std::get<std::vector<double>>(d)) Append64(out, ToBits(v));
      return true;
    case PT_MV_CURRENCY:
    case PT_MV_I8:
      for (int64_t v : std::get<std::vector<int64_t>>(d)) Append64(out, static_cast<uint64_t>(v));
      return true;
    case PT_MV_SYSTIME:
      for (uint64_t v : std::get<std::vector<uint64_t>>(d)) Append64(out, v);
      return true;
    case PT_MV_CLSID:
      for (const Clsid& g : std::get<std::vector<Clsid>>(d)) out.insert(out.end(), g.bytes.begin(), g.bytes.end());
      return true;
    case PT_MV_UNICODE:
    case PT_MV_STRING8: {
      std::vector<Bytes> items;
      for (const auto& text : std::get<std::vector<std::string>>(d)) {
        Bytes item;
        if (type == PT_MV_UNICODE) {
          AppendUtf16(item, text);
        } else {
          std::string bytes;
          if (!Utf8ToString8(text, codePage, bytes, error)) return false;
          item.assign(bytes.begin(), bytes.end());
        }
        items.push_back(std::move(item));
      }
      AppendVariableList(out, items);
      return true;
    }
    case PT_MV_BINARY: AppendVariableList(out, std::get<std::vector<Bytes>>(d)); return true;
    default:
      error = "property type " + TypeText(type) + " is not supported";
      return false;
  }
}

bool FixedValueBits(const PropValue& value, uint64_t& bits) {
  const auto& d = value.data();
  if (!DataMatchesType(value.type(), d)) return false;
  switch (value.type()) {
    case PT_SHORT: bits = static_cast<uint16_t>(std::get<int16_t>(d)); return true;
    case PT_LONG: bits = static_cast<uint32_t>(std::get<int32_t>(d)); return true;
    case PT_ERROR: bits = std::get<uint32_t>(d); return true;
    case PT_FLOAT: bits = ToBits(std::get<float>(d)); return true;
    case PT_DOUBLE:
    case PT_APPTIME: bits = ToBits(std::get<double>(d)); return true;
    case PT_CURRENCY:
    case PT_I8: bits = static_cast<uint64_t>(std::get<int64_t>(d)); return true;
    case PT_SYSTIME: bits = std::get<uint64_t>(d); return true;
    case PT_BOOLEAN: bits = std::get<bool>(d) ? 1 : 0; return true;
    default: return false;
  }
}

bool DecodeValue(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                 std::string& error) {
  if (!IsKnownPropType(type)) {
    error = "property type " + TypeText(type) + " is not supported";
    return false;
  }
  const std::size_t fixed = FixedSize(type);
  if (fixed != 0 && bytes.size() != fixed) {
    error = "value of type " + TypeText(type) + " has " + std::to_string(bytes.size()) + " bytes, not " +
            std::to_string(fixed);
    return false;
  }
  PropValue::Data d;
  switch (type) {
    case PT_SHORT: d = static_cast<int16_t>(Get16(bytes.data())); break;
    case PT_LONG: d = static_cast<int32_t>(Get32(bytes.data())); break;
    case PT_ERROR: d = Get32(bytes.data()); break;
    case PT_FLOAT: d = FloatFromBits(Get32(bytes.data())); break;
    case PT_DOUBLE:
    case PT_APPTIME: d = DoubleFromBits(Get64(bytes.data())); break;
    case PT_CURRENCY:
    case PT_I8: d = static_cast<int64_t>(Get64(bytes.data())); break;
    case PT_SYSTIME: d = Get64(bytes.data()); break;
    case PT_BOOLEAN: d = bytes[0] != 0; break;
    case PT_CLSID: {
      Clsid g;
      std::memcpy(g.bytes.data(), bytes.data(), 16);
      d = g;
      break;
    }
    case PT_OBJECT:
      if (bytes.size() != 8) {
        error = "object reference of " + std::to_string(bytes.size()) + " bytes, not 8";
        return false;
      }
      d = ObjectRef{Get32(bytes.data()), Get32(bytes.data() + 4)};
      break;
    case PT_UNICODE: {
      std::string text;
      if (!DecodeUtf16(bytes, text, error)) return false;
      d = std::move(text);
      break;
    }
    case PT_STRING8: {
      std::string text;
      if (!String8ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), codePage,
                         text, error))
        return false;
      d = std::move(text);
      break;
    }
    case PT_BINARY:
    case PT_SVREID:
    case PT_SRESTRICT:
    case PT_ACTIONS: d = Bytes(bytes.begin(), bytes.end()); break;
    case PT_MV_SHORT: {
      std::vector<int16_t> v;
      if (!DecodeFixedList<int16_t>(bytes, 2, v, error, [](uint64_t b) { return static_cast<int16_t>(b); }))
        return false;
      d = std::move(v);
      break;
    }
    case PT_MV_LONG: {
      std::vector<int32_t> v;
      if (!DecodeFixedList<int32_t>(bytes, 4, v, error, [](uint64_t b) { return static_cast<int32_t>(b); }))
        return false;
      d = std::move(v);
      break;
    }
    case PT_MV_FLOAT: {
      std::vector<float> v;
      if (!DecodeFixedList<float>(bytes, 4, v, error,
                                  FloatFromBits))
        return false;
      d = std::move(v);
      break;
    }
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME: {
      std::vector<double> v;
      if (!DecodeFixedList<double>(bytes, 8, v, error, DoubleFromBits)) return false;
      d = std::move(v);
      break;
    }
    case PT_MV_CURRENCY:
    case PT_MV_I8: {
      std::vector<int64_t> v;
      if (!DecodeFixedList<int64_t>(bytes, 8, v, error, [](uint64_t b) { return static_cast<int64_t>(b); }))
        return false;
      d = std::move(v);
      break;
    }
    case PT_MV_SYSTIME: {
      std::vector<uint64_t> v;
      if (!DecodeFixedList<uint64_t>(bytes, 8, v, error, [](uint64_t b) { return b; })) return false;
      d = std::move(v);
      break;
    }
    case PT_MV_CLSID: {
      if (bytes.size() % 16 != 0) {
        error = "multi-valued CLSID data of " + std::to_string(bytes.size()) + " bytes";
        return false;
      }
      std::vector<Clsid> v(bytes.size() / 16);
      for (std::size_t i = 0; i < v.size(); ++i) std::memcpy(v[i].bytes.data(), &bytes[16 * i], 16);
      d = std::move(v);
      break;
    }
    case PT_MV_UNICODE:
    case PT_MV_STRING8: {
      std::vector<std::span<const uint8_t>> items;
      if (!SplitVariableList(bytes, items, error)) return false;
      std::vector<std::string> v;
      v.reserve(items.size());
      for (const auto& item : items) {
        std::string text;
        bool ok = type == PT_MV_UNICODE
                      ? DecodeUtf16(item, text, error)
                      : String8ToUtf8(std::string_view(reinterpret_cast<const char*>(item.data()), item.size()),
                                      codePage, text, error);
        if (!ok) return false;
        v.push_back(std::move(text));
      }
      d = std::move(v);
      break;
    }
    case PT_MV_BINARY: {
      std::vector<std::span<const uint8_t>> items;
      if (!SplitVariableList(bytes, items, error)) return false;
      std::vector<Bytes> v;
      v.reserve(items.size());
      for (const auto& item : items) v.emplace_back(item.begin(), item.end());
      d = std::move(v);
      break;
    }
    default:
      error = "property type " + TypeText(type) + " is not supported";
      return false;
  }
  return PropValue::Make(type, std::move(d), out, error);
}

}  // namespace pst
