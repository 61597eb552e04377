#pragma once
// The item property bag of one item of a PST/OST or Exchange database source, as the restore
// console hands it to the outside item libraries: the item's properties with its recipients and
// attachments, and the names of its named properties (the ids from 0x8000 mean nothing without
// them). The caller constructs it empty and frees it; the bindings only pass it on.
#include "platform/outlook/mapi/ItemMessage.h"

struct ST_ITEM_INFORMATION {
  mapi::ItemMessage item;
};

// One attachment of such an item, as the item libraries hand attachments out one at a time.
struct ST_ATTACHMENT_INFORMATION {
  mapi::AttachmentData attachment;
};
