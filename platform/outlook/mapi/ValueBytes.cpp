/*
 * Converts property values to and from their little-endian byte form. ValueToBytes picks the
 * layout by type and appends through small helpers; ValueFromBytes checks type and length first,
 * decodes into a PropValue::Data and lets PropValue::Make join it to its type. FixedValueBits
 * gives the scalars as one 64-bit number instead. Texts are UTF-8 in memory, so PT_UNICODE passes
 * through UTF-16LE and PT_STRING8 through the caller's code page. Objects and lists of
 * variable-size values are refused, because their layout depends on the container.
 */
#include "platform/outlook/mapi/ValueBytes.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace mapi {
namespace {

void Append16(Bytes& out, uint16_t v) {
  // Growing first gives Put16 room to write; the position is taken after the resize, which may
  // move the buffer.
  out.resize(out.size() + 2);
  win::Put16(&out[out.size() - 2], v);
}
void Append32(Bytes& out, uint32_t v) {
  out.resize(out.size() + 4);
  win::Put32(&out[out.size() - 4], v);
}
void Append64(Bytes& out, uint64_t v) {
  out.resize(out.size() + 8);
  win::Put64(&out[out.size() - 8], v);
}

// Keeps the low 32 bits and reinterprets them without numeric conversion: 0x3F800000 becomes 1.0f.
// The uint64_t parameter lets it serve as the convert function of DecodeFixedList.
float FloatFromBits(uint64_t bits) { return std::bit_cast<float>(static_cast<uint32_t>(bits)); }
double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint32_t ToBits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t ToBits(double v) { return std::bit_cast<uint64_t>(v); }

uint64_t ReadFixed(const uint8_t* p, std::size_t size) {
  uint64_t bits = 0;
  // Byte i lands at bit 8 * i, so 34 12 gives 0x1234. The widening comes before the shift, as a
  // shift by 32 or more would overflow an int. Size may be 8 at most.
  for (std::size_t i = 0; i < size; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
  return bits;
}

void AppendUtf16(Bytes& out, std::string_view utf8) {
  // A text has no more UTF-16 units than UTF-8 bytes: the room is made once (a body of tens of
  // kilobytes grew unit by unit) and the units written straight into it.
  const std::size_t start = out.size();
  // The second resize cuts the unused room, so the converter's result counts bytes, not units. "é"
  // is 2 bytes in UTF-8: 4 bytes are reserved and 2 kept. No terminator is added.
  out.resize(start + 2 * utf8.size());
  out.resize(start + win::Utf8ToUtf16Le(utf8, out.data() + start));
}

bool DecodeUtf16(std::span<const uint8_t> bytes, std::string& out, std::string& error) {
  // Half a unit cannot be decoded, so 5 bytes fail and leave out unchanged. Empty input is even
  // and goes on as an empty text.
  if (bytes.size() % 2 != 0) {
    error = "Unicode text of odd size " + std::to_string(bytes.size());
    return false;
  }
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(win::Get16(&bytes[2 * i]));
  out = win::Utf16ToUtf8(units);
  return true;
}

// Callers name T explicitly because a lambda converts to the convert pointer only when T need not
// be deduced from it. Empty input gives an empty list; 6 bytes of 4-byte values are refused before
// out is touched.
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

std::string NoFormText(uint16_t type) {
  return "property type " + TypeText(type) + " has no byte form of its own (its container lays it out)";
}

}  // namespace

// These four are known types without a byte form here. ValueToBytes refuses the same four in its
// own switch, so the two must be changed together.
bool HasValueBytes(uint16_t type) {
  return IsKnownPropType(type) && type != PT_OBJECT && type != PT_MV_STRING8 && type != PT_MV_UNICODE &&
         type != PT_MV_BINARY;
}

bool ValueToBytes(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error) {
  // Cleared before any check, so a failed call leaves out empty rather than holding an earlier
  // value.
  out.clear();
  const uint16_t type = value.type();
  const auto& d = value.data();
  // Each std::get below would throw on a wrong alternative; this turns a mismatch into an error
  // text.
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
    // An empty text gives no bytes at all, since the length is left to the container.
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
    case PT_OBJECT:
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
    case PT_MV_BINARY: error = NoFormText(type); return false;
    default:
      error = "property type " + TypeText(type) + " is not supported";
      return false;
  }
}

// Bits are zero-extended through the unsigned type of the same width: a PT_SHORT of -1 gives
// 0xFFFF, not 64 one bits. PT_CLSID has a fixed size too, but its 16 bytes do not fit, so it
// returns false like the variable-size types, with bits unchanged.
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

bool ValueFromBytes(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                    std::string& error) {
  if (!IsKnownPropType(type)) {
    error = "property type " + TypeText(type) + " is not supported";
    return false;
  }
  if (!HasValueBytes(type)) {
    error = NoFormText(type);
    return false;
  }
  const std::size_t fixed = FixedSize(type);
  // The scalar reads below take their bytes without looking at the length, so it must be exact
  // here: a PT_LONG of 3 or 5 bytes is refused. A fixed size of 0 means the length is free and is
  // checked, where needed, by the type's own case.
  if (fixed != 0 && bytes.size() != fixed) {
    error = "value of type " + TypeText(type) + " has " + std::to_string(bytes.size()) + " bytes, not " +
            std::to_string(fixed);
    return false;
  }
  PropValue::Data d;
  switch (type) {
    case PT_SHORT: d = static_cast<int16_t>(win::Get16(bytes.data())); break;
    // The cast also chooses the variant alternative: int32_t is the form of PT_LONG, while a plain
    // uint32_t would be stored as that of PT_ERROR.
    case PT_LONG: d = static_cast<int32_t>(win::Get32(bytes.data())); break;
    case PT_ERROR: d = win::Get32(bytes.data()); break;
    case PT_FLOAT: d = FloatFromBits(win::Get32(bytes.data())); break;
    case PT_DOUBLE:
    case PT_APPTIME: d = DoubleFromBits(win::Get64(bytes.data())); break;
    case PT_CURRENCY:
    case PT_I8: d = static_cast<int64_t>(win::Get64(bytes.data())); break;
    case PT_SYSTIME: d = win::Get64(bytes.data()); break;
    // Any non-zero byte reads as true, and ValueToBytes writes true as 1, so a stored 0x02 does
    // not come back unchanged.
    case PT_BOOLEAN: d = bytes[0] != 0; break;
    case PT_CLSID: {
      Clsid g;
      std::memcpy(g.bytes.data(), bytes.data(), 16);
      d = g;
      break;
    }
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
      // The narrowing cast brings the sign back: FE FF is read as 0xFFFE and becomes -2.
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
      if (!DecodeFixedList<float>(bytes, 4, v, error, FloatFromBits)) return false;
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
      // CLSIDs are copied whole instead of going through DecodeFixedList, whose 64-bit
      // intermediate cannot hold 16 bytes. 32 bytes give two values, 20 are refused.
      if (bytes.size() % 16 != 0) {
        error = "multi-valued CLSID data of " + std::to_string(bytes.size()) + " bytes";
        return false;
      }
      std::vector<Clsid> v(bytes.size() / 16);
      for (std::size_t i = 0; i < v.size(); ++i) std::memcpy(v[i].bytes.data(), &bytes[16 * i], 16);
      d = std::move(v);
      break;
    }
    default:
      error = NoFormText(type);
      return false;
  }
  // Make checks the pair again, so a case above that stored the wrong alternative would fail here.
  // It is also the only place that writes out, which keeps its old value on each earlier failure.
  return PropValue::Make(type, std::move(d), out, error);
}

}  // namespace mapi
