#pragma once
// A message as item files carry it (MSG, EML, the full-transfer file, …): the message model's
// data, plus the names of its named properties. Named properties use property ids from
// 0x8000 whose meaning is only known through their names, so a file that carries a message
// carries the names too, and a store that takes the message in maps the names to its own ids.
#include <cstdint>
#include <map>
#include <string>

#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropertyName.h"

namespace mapi {

struct ItemMessage {
  MessageData data;
  // Property id (0x8000 and up) of each named property used anywhere in `data` (also in its
  // recipients, attachments and embedded messages) → its name.
  std::map<uint16_t, PropertyName> names;
};

}  // namespace mapi
