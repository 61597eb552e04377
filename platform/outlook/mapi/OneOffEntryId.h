#pragma once
// The one-off entry id (MS-OXCDATA 2.2.5.1): the entry id of an address that is in no address
// book, carrying the display name, address type and address themselves. Recipients and senders of
// SMTP addresses get one; a flat entry list of reply-to addresses holds them.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/PropValue.h"

namespace mapi {

struct OneOffAddress {
  std::string displayName;
  std::string addressType;  // "SMTP"
  std::string address;
};

// The id as Outlook writes it: Unicode texts (UTF-16LE, each with its terminator), MIME format,
// no rich information.
Bytes MakeOneOffEntryId(const OneOffAddress& address);

// The address an id names. False when the bytes are not a one-off entry id: shorter than its
// fixed part, another provider, or a text without its terminator (a Unicode text is read in whole
// UTF-16 units; an 8-bit one is Windows-1252).
bool ReadOneOffEntryId(std::span<const uint8_t> id, OneOffAddress& out);

}  // namespace mapi
