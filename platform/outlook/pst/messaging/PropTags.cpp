/*
 * Turns a node's type number into fixed English text for dumps through a single switch, keeping no
 * state.
 */
#include "platform/outlook/pst/messaging/PropTags.h"

namespace pst {

// Expects the type alone, the low five bits of a NID: 0x122 & 0x1F is 0x02, "normal folder". The
// result is a string literal, never null and not to be freed.
const char* NidTypeName(unsigned nidType) {
  switch (nidType) {
    case 0x00: return "HID";
    case 0x01: return "internal";
    case 0x02: return "normal folder";
    case 0x03: return "search folder";
    case 0x04: return "normal message";
    case 0x05: return "attachment";
    case 0x06: return "search update queue";
    case 0x07: return "search criteria object";
    case 0x08: return "associated message";
    case 0x0A: return "contents table index";
    case 0x0B: return "receive folder table";
    case 0x0C: return "outgoing queue table";
    case 0x0D: return "hierarchy table";
    case 0x0E: return "contents table";
    case 0x0F: return "associated contents table";
    case 0x10: return "search contents table";
    case 0x11: return "attachment table";
    case 0x12: return "recipient table";
    case 0x13: return "search table index";
    case 0x1F: return "LTP";
    // Catches gaps such as 0x09 and unmasked NIDs.
    default: return "unknown";
  }
}

}  // namespace pst
