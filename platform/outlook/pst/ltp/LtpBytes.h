#pragma once
// Little-endian field access for the LTP structures. Every multi-byte field of a PST is little-endian
// whatever the host; these helpers never read past the span they are given (callers check sizes first).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/outlook/pst/PstTypes.h"

namespace pst::ltp_detail {

using pst::Get16;
using pst::Get32;
using pst::Get64;
using pst::Put16;
using pst::Put32;
using pst::Put64;

inline void Append16(Bytes& b, uint16_t v) {
  b.resize(b.size() + 2);
  Put16(&b[b.size() - 2], v);
}
inline void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  Put32(&b[b.size() - 4], v);
}
inline void Append64(Bytes& b, uint64_t v) {
  b.resize(b.size() + 8);
  Put64(&b[b.size() - 8], v);
}

// "0x1A2B" style, as identifiers and tags appear in error texts.
inline std::string Hex(uint64_t v) { return "0x" + win::ToHexNumber(v, true); }

}  // namespace pst::ltp_detail
