#pragma once
// One item for stored and live items: the members an item answers (fields, dates, senders,
// recipients, attachments, item files, copies, save) written once over the item-data seam below.
// A message of a PST file and a message of a mail server differ only in their back end: where the
// message is read from, how its named properties are numbered, and what save, delete and move do.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/pst/messaging/Message.h"
#include "platform/win/SpinLock.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"
#include "platform/outlook/rdo/Internal.h"

namespace rdo::detail {

using MessagePtr = std::shared_ptr<const mapi::MessageData>;

// What an item needs of its store. Every call but CallLock runs with CallLock held.
class ItemData {
 public:
  virtual ~ItemData() = default;

  // The lock each call of the item runs under: the family lock for PST items, whose engine and
  // cursors are shared; a lock of the item's own for live items, whose calls wait on the network.
  virtual win::CAdaptiveRecursiveMutex& CallLock() = 0;
  // Raises when the item can no longer be used: its store was let go, or it was deleted.
  virtual void CheckAlive() = 0;
  // The message as the store holds it; called when first used and after a save that gave none.
  virtual MessagePtr Read() = 0;
  // Whether Read() gives the message again once the item has let go of the one it gave (it reads
  // it again from where it is kept), each message it gives being an object of its own that only
  // the item holds: a copy onto another item may then take that message whole.
  virtual bool ReadsAgain() const { return false; }

  // The entry id, as upper-case hexadecimal and as bytes; empty until the item is saved.
  virtual std::string EntryIdText() = 0;
  virtual mapi::Bytes EntryIdBytes() = 0;

  // The id a named property has for this item (0 when it has none and `adding` is false), and the
  // name of an id (false when the id has none).
  virtual uint16_t NamedId(const mapi::PropertyName& name, bool adding) = 0;
  virtual bool NameOf(uint16_t id, mapi::PropertyName& name) = 0;

  // The message with the names of its named properties, as item files and other stores take it;
  // and the same for a message attached to it (saved as a message file).
  virtual mapi::ItemMessage ToItemMessage(const mapi::MessageData& data) = 0;
  // The same for a message given whole (its properties are moved, not copied).
  virtual mapi::ItemMessage ToItemMessageGiven(mapi::MessageData&& data) { return ToItemMessage(data); }
  virtual AttachedMessageConverter EmbeddedConverter() = 0;
  // A message from elsewhere with its named properties numbered for this item: one of an item
  // file, and one of another item (a back end may take its own kind without the detour).
  virtual mapi::MessageData TakeIn(mapi::ItemMessage message) = 0;
  virtual mapi::MessageData TakeIn(ItemData& from, const mapi::MessageData& data) { return TakeIn(from.ToItemMessage(data)); }
  // Another item's message, given whole by an item whose back end reads it again (ReadsAgain).
  virtual mapi::MessageData TakeInGiven(ItemData& from, mapi::MessageData&& data) {
    return TakeIn(from.ToItemMessageGiven(std::move(data)));
  }

  // Saves the changed message into the store. Returns what the item shows afterwards, or none to
  // read it again. A back end may let CallLock go meanwhile.
  virtual MessagePtr Save(const MessagePtr& message) = 0;
  virtual void Delete() = 0;
  // Moves the item into a folder object of this layer.
  virtual void Move(com::Dispatch* folder) = 0;
};

enum class ItemStart {
  kReadWhenUsed,  // a stored message, read on first use
  kReadNow,       // a stored message, read now (so that a wrong entry id fails at the open)
  kNew,           // a new item of `messageClass`, added to its folder by Save
};

// Raises when kReadNow cannot read the message.
com::Ref<com::Dispatch> MakeItemView(std::unique_ptr<ItemData> data, ItemStart start,
                                     const std::string& messageClass = std::string());

// The value an item shows for a tag: its own property, or one computed from the item (its entry
// id, whether it has attachments); empty when it has none. `entryId` is asked only for the entry id.
com::Variant MessageValue(const mapi::MessageData& data, uint32_t tag, const std::function<mapi::Bytes()>& entryId);

}  // namespace rdo::detail
