/*
 * Holds the ground the object families stand on: the shared lock, the session's view of an open
 * store, and the handling of property sets as messages move between stores and item files.
 * StoreContext guards the file pointer; engine calls go through File(), which raises once Close()
 * has dropped it. A message leaves a store through ToItemMessage, enters one through
 * FromItemMessage, and goes straight across through Renumber. These three differ only in the id
 * mapping they hand to RenumberNamed, which walks the nested property sets through
 * ForEachPropertySet.
 */
#include "platform/outlook/rdo/Internal.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/win/Codec.h"

namespace rdo::detail {

namespace {

bool IsText(uint16_t type) { return type == mapi::PT_UNICODE || type == mapi::PT_STRING8; }
bool IsTextList(uint16_t type) { return type == mapi::PT_MV_UNICODE || type == mapi::PT_MV_STRING8; }

// Applies `change` to every property set of a message: its own, its recipients', its attachments'
// and, recursively, those of embedded messages.
void ForEachPropertySet(mapi::MessageData& data, const std::function<void(mapi::PropertyMap&)>& change) {
  change(data.props);
  for (mapi::PropertyMap& recipient : data.recipients) change(recipient);
  for (mapi::AttachmentData& attachment : data.attachments) {
    change(attachment.props);
    if (attachment.embedded) {
      // Embedded messages may be shared with the data they were copied from: change a copy.
      attachment.embedded = std::make_shared<mapi::MessageData>(*attachment.embedded);
      // The copy made above still shares the messages nested deeper in it; the recursion copies
      // each of those in turn when it reaches them.
      ForEachPropertySet(*attachment.embedded, change);
    }
  }
}

// Re-numbers the named properties of every set through `map` (source id -> target id, 0 = drop).
// The map's nodes are moved, not copied: only a property whose id changes is taken out and put back
// under its new tag (a value moved onto a tag the set holds already replaces it).
void RenumberNamed(mapi::MessageData& data, const std::function<uint16_t(uint16_t)>& map) {
  ForEachPropertySet(data, [&](mapi::PropertyMap& props) {
    // Changed nodes wait here until the walk ends. Put back at once, a property going from 0x8001
    // to 0x8002 would be met again and mapped a second time as if 0x8002 were a source id.
    std::vector<mapi::PropertyMap::node_type> moved;
    // A tag holds the id in its high half and the type in its low half, so type 0 gives the lowest
    // tag of the first named id and the walk skips the standard properties.
    for (auto it = props.lower_bound(mapi::MakeTag(mapi::kFirstNamedPropId, 0)); it != props.end();) {
      const uint16_t id = mapi::TagId(it->first);
      const uint16_t newId = map(id);
      if (newId == id) {
        ++it;
        continue;
      }
      // Taken before extract, which makes `it` unusable.
      auto next = std::next(it);
      auto node = props.extract(it);
      // With a new id of 0 the node is not kept, and the property ends with it at the close of
      // this round.
      if (newId != 0) {
        node.key() = mapi::MakeTag(newId, mapi::TagType(node.key()));
        moved.push_back(std::move(node));
      }
      it = next;
    }
    for (auto& node : moved) {
      // When the tag is taken, insert hands the node back in result.node. If two source ids map to
      // one tag, the one with the higher source tag wins, since nodes were gathered in ascending
      // order.
      auto result = props.insert(std::move(node));
      if (!result.inserted) result.position->second = std::move(result.node.mapped());
    }
  });
}

// Raises on failure instead of returning 0, because RenumberNamed would read 0 as an order to drop
// the property.
uint16_t AddName(pst::PstStore& target, const mapi::PropertyName& name) {
  uint16_t id = 0;
  std::string error;
  if (!target.AddNamedProperty(name, id, error)) ThrowEngineFailure(MAPI_E_CALL_FAILED, "A named property cannot be added", error, target.ChangeFailure());
  return id;
}

}  // namespace

win::CAdaptiveRecursiveMutex& FamilyLock() {
  static auto* lock = new win::CAdaptiveRecursiveMutex;  // never destroyed: objects may end after static teardown
  return *lock;
}

// canonical_ and recordKey_ are read from file_, since the parameter has been moved from by then;
// this relies on file_ being declared first. Held here, they still serve after Close(), so
// EntryIdText works on a closed store. `file` must not be null.
StoreContext::StoreContext(std::shared_ptr<PstFile> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)), canonical_(file_->CanonicalPath()), recordKey_(file_->RecordKey()) {}

PstFile& StoreContext::File() const {
  if (!file_) ThrowMapi(MAPI_E_INVALID_OBJECT, "The store is no longer open in this session");
  return *file_;
}

// File() is called only for its check. The pointer returned keeps the PstFile alive even if the
// session closes this context meanwhile.
std::shared_ptr<PstFile> StoreContext::SharedFile() const {
  File();
  return file_;
}

void StoreContext::Close() { file_.reset(); }

std::string StoreContext::EntryIdText(pst::NID nid) const { return HexText(pst::StoreEntryId(recordKey_, nid)); }

pst::NID StoreContext::ParseEntryId(std::string_view text) const {
  mapi::Bytes bytes;
  if (!ParseHexText(text, bytes)) return 0;
  // The length test must come first, as the four flag bytes are indexed directly. A text starting
  // with 00000001 therefore yields 0 before the record key is looked at.
  if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0) return 0;
  return pst::NidOfEntryId(recordKey_, bytes);
}

std::string StoreContext::StoreEntryIdText() const { return EntryIdText(pst::NID_MESSAGE_STORE); }

// The qualified name is needed: inside the class, the member CheckRoom hides the free function.
void StoreContext::CheckRoom(uint64_t bytes) const { rdo::detail::CheckRoom(File(), bytes); }

void CheckRoom(PstFile& file, uint64_t bytes) {
  const uint64_t largest = file.Engine().LargestFileSize();
  // Reaching the limit exactly is allowed: with a limit of 1000 and a file of 900, adding 100
  // passes and 101 raises. The lower of the two limits counts, and the message tells which one it
  // was.
  if (file.Engine().FileSize() + bytes > std::min(PstSizeLimit(), largest)) {
    ThrowMapi(MAPI_E_STORE_FULL,
              largest <= PstSizeLimit() ? pst::PstStore::LargestFileSizeText() : "The PST file has reached its largest size");
  }
}

void StoreContext::Fail(SCODE code, std::string_view what, const std::string& engineError) const {
  // Tests file_ itself rather than calling File(), so that on a closed store the caller's own
  // error is reported and not the one about the closed store.
  ThrowEngineFailure(code, what, engineError, file_ ? file_->Engine().ChangeFailure() : win::Status());
}

void ThrowEngineFailure(SCODE code, std::string_view what, const std::string& engineError,
                        const win::Status& failure) {
  const SCODE actual = EngineFailureCode(failure, code);
  ThrowMapi(actual, std::string(what) + ": " + engineError);
}

void ThrowLiveUnavailable(std::string_view what) {
  ThrowMapi(MAPI_E_NO_SUPPORT, std::string(what) + " needs the live-mailbox back end, which is not available");
}

// The exact tag wins; otherwise the stored types of the same id are tried in ascending order.
// Asking for 0x0037001E finds a subject stored as 0x0037001F. A single text never answers for a
// list of texts. The pointer leads into `props` and lasts only as long as that entry.
const mapi::PropValue* LookupProperty(const mapi::PropertyMap& props, uint32_t tag) {
  if (auto it = props.find(tag); it != props.end()) return &it->second;
  const uint16_t id = mapi::TagId(tag);
  const uint16_t type = mapi::TagType(tag);
  auto it = props.lower_bound(mapi::MakeTag(id, 0));
  for (; it != props.end() && mapi::TagId(it->first) == id; ++it) {
    const uint16_t stored = mapi::TagType(it->first);
    if (type == 0 || (IsText(type) && IsText(stored)) || (IsTextList(type) && IsTextList(stored))) return &it->second;
  }
  return nullptr;
}

std::string HexText(std::span<const uint8_t> bytes) { return win::ToHex(bytes, true); }

bool ParseHexText(std::string_view text, mapi::Bytes& bytes) {
  // Entry ids are short; a text far longer is no entry id of ours.
  if (text.size() > 4096) return false;
  return win::FromHex(text, bytes);
}

void UnicodeTexts(mapi::MessageData& data) {
  ForEachPropertySet(data, [](mapi::PropertyMap& props) {
    // Most sets hold no text of a code page: they are left as they are.
    for (auto it = props.begin(); it != props.end();) {
      const uint16_t type = it->second.type();
      if (type != mapi::PT_STRING8 && type != mapi::PT_MV_STRING8) {
        ++it;
        continue;
      }
      const uint16_t id = mapi::TagId(it->first);
      const mapi::PropTag unicode = mapi::MakeTag(id, type == mapi::PT_STRING8 ? mapi::PT_UNICODE : mapi::PT_MV_UNICODE);
      // If the set already holds the Unicode form, that one is kept and the 8-bit one is just
      // removed.
      if (props.count(unicode) == 0) {
        props[unicode] = type == mapi::PT_STRING8 ? mapi::PropValue::Unicode(*it->second.Get<std::string>())
                                                  : mapi::PropValue::MvUnicode(*it->second.Get<std::vector<std::string>>());
      }
      // Erased only after its value has been read. The new entry sorts after the old one, so the
      // walk may meet it, but passes over it by its type.
      it = props.erase(it);
    }
  });
}

bool IsIdentityProperty(uint32_t tag) {
  switch (tag) {
    case mapi::PidTagEntryId:
    case mapi::PidTagRecordKey:
    case mapi::PidTagParentEntryId:
    case mapi::PidTagStoreEntryId:
    case mapi::PidTagStoreRecordKey:
    case mapi::PidTagInstanceKey:
    case mapi::PidTagMessageSize:
    case mapi::PidTagMessageSizeExtended:
    case mapi::PidTagLtpParentNid:
      return true;
    default:
      // Whatever its id, a property of object type counts too: it stands for a sub-object and not
      // for a plain value.
      return mapi::TagType(tag) == mapi::PT_OBJECT;
  }
}

mapi::ItemMessage ToItemMessage(pst::PstStore& store, const mapi::MessageData& data) {
  mapi::ItemMessage message;
  message.data = data;
  // The mapping returns each known id unchanged, so nothing is re-numbered: the walk serves to
  // collect the names and to drop properties the store cannot name.
  RenumberNamed(message.data, [&](uint16_t id) -> uint16_t {
    mapi::PropertyName name;
    if (!store.NameOfProperty(id, name)) return 0;
    message.names[id] = std::move(name);
    return id;
  });
  return message;
}

mapi::MessageData FromItemMessage(pst::PstStore& target, mapi::ItemMessage message) {
  mapi::MessageData data = std::move(message.data);
  // Remembers the outcome for each source id, 0 included, so the target is asked once per id
  // however many recipients and attachments use it.
  std::map<uint16_t, uint16_t> ids;
  RenumberNamed(data, [&](uint16_t id) -> uint16_t {
    if (auto it = ids.find(id); it != ids.end()) return it->second;
    auto name = message.names.find(id);
    uint16_t newId = 0;
    if (name != message.names.end()) {
      newId = AddName(target, name->second);
    }
    ids[id] = newId;
    return newId;
  });
  return data;
}

mapi::MessageData Renumber(pst::PstStore& from, const mapi::MessageData& data, const StoreContext& target) {
  mapi::MessageData out = data;
  // Within one store the ids already fit, so the copy goes back as it is, and even properties
  // without a name stay. On a closed target, Engine() raises here.
  if (&from == &target.Engine()) return out;
  std::map<uint16_t, uint16_t> ids;
  RenumberNamed(out, [&](uint16_t id) -> uint16_t {
    if (auto it = ids.find(id); it != ids.end()) return it->second;
    mapi::PropertyName name;
    // Names are added to the target during this call, before the caller has stored the message.
    const uint16_t newId = from.NameOfProperty(id, name) ? AddName(target.Engine(), name) : 0;
    ids[id] = newId;
    return newId;
  });
  return out;
}

}  // namespace rdo::detail
