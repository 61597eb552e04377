// The back end of stored items: a message of a PST file, read and saved through the engine.
#include <memory>

#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/ItemView.h"

namespace rdo::detail {

namespace {

uint64_t EstimateSize(const mapi::MessageData& data) {
  uint64_t size = 1024;
  auto props = [&](const mapi::PropertyMap& map) {
    for (const auto& [tag, value] : map) size += 16 + pst::ValueSize(value);
  };
  props(data.props);
  for (const mapi::PropertyMap& recipient : data.recipients) props(recipient);
  for (const mapi::AttachmentData& attachment : data.attachments) {
    props(attachment.props);
    size += attachment.data.size();
    if (attachment.embedded) size += EstimateSize(*attachment.embedded);
  }
  return size;
}

void CheckWritable(pst::PstStore& engine) {
  if (!engine.Writable()) ThrowMapi(MAPI_E_NO_ACCESS, "The PST file is open for reading only");
}

class StoredItemData : public ItemData {
 public:
  // A message of the store (nid), or a new item of a folder (nid 0), added to it by Save.
  StoredItemData(StorePtr store, pst::NID nid, pst::NID folder) : store_(std::move(store)), nid_(nid), folder_(folder) {}

  const StorePtr& Store() const { return store_; }

  win::CAdaptiveRecursiveMutex& CallLock() override { return FamilyLock(); }

  void CheckAlive() override {
    store_->File();
    if (deleted_) ThrowMapi(MAPI_E_NOT_FOUND, "The item has been deleted");
  }

  MessagePtr Read() override {
    auto data = std::make_shared<mapi::MessageData>();
    std::string error;
    if (!store_->Engine().ReadMessage(nid_, *data, error)) store_->Fail(MAPI_E_NOT_FOUND, "The item cannot be read", error);
    return data;
  }

  std::string EntryIdText() override { return nid_ != 0 ? store_->EntryIdText(nid_) : std::string(); }
  mapi::Bytes EntryIdBytes() override {
    mapi::Bytes bytes;
    if (nid_ != 0) ParseHexText(store_->EntryIdText(nid_), bytes);
    return bytes;
  }

  uint16_t NamedId(const mapi::PropertyName& name, bool adding) override {
    pst::PstStore& engine = store_->Engine();
    uint16_t id = 0;
    if (engine.FindNamedProperty(name, id)) return id;
    if (!adding) return 0;
    std::string error;
    if (!engine.AddNamedProperty(name, id, error)) store_->Fail(MAPI_E_CALL_FAILED, "The named property cannot be added", error);
    return id;
  }
  bool NameOf(uint16_t id, mapi::PropertyName& name) override { return store_->Engine().NameOfProperty(id, name); }

  mapi::ItemMessage ToItemMessage(const mapi::MessageData& data) override {
    return rdo::detail::ToItemMessage(store_->Engine(), data);
  }
  AttachedMessageConverter EmbeddedConverter() override {
    return [store = store_](const mapi::MessageData& embedded) { return rdo::detail::ToItemMessage(store->Engine(), embedded); };
  }

  mapi::MessageData TakeIn(mapi::ItemMessage message) override {
    // The named properties go into the file's map with the family lock let go (the engine locks
    // itself): no thread waits for the file while holding the others' objects.
    const std::shared_ptr<PstFile> file = store_->SharedFile();
    FamilyLockReleased released;
    return FromItemMessage(file->Engine(), std::move(message));
  }
  mapi::MessageData TakeIn(ItemData& from, const mapi::MessageData& data) override {
    if (auto* stored = dynamic_cast<StoredItemData*>(&from)) return Renumber(stored->Store()->Engine(), data, *store_);
    return TakeIn(from.ToItemMessage(data));
  }

  MessagePtr Save(const MessagePtr& saving) override {
    std::string error;
    if (nid_ == 0) {
      if (adding_) ThrowMapi(MAPI_E_CALL_FAILED, "The item is being saved already");
      // A new message is added with the family lock let go: the engine locks itself, and builds
      // and encodes the message before it locks the file, so threads saving items at once overlap
      // in that work and none waits for the file while holding the others' objects. The file and
      // the content stay held here, whatever other callers do with the store or the item.
      const std::shared_ptr<PstFile> file = store_->SharedFile();
      const pst::NID folder = folder_;
      pst::NID nid = 0;
      bool added = false;
      struct Adding {
        bool& flag;
        explicit Adding(bool& f) : flag(f) { flag = true; }
        ~Adding() { flag = false; }
      } adding(adding_);
      {
        FamilyLockReleased released;
        CheckWritable(file->Engine());
        CheckRoom(*file, EstimateSize(*saving));
        added = file->Engine().AddMessage(folder, *saving, nid, error);
      }
      if (!added) store_->Fail(MAPI_E_CALL_FAILED, "The item cannot be saved", error);
      nid_ = nid;
      file->Changed();
    } else {
      pst::PstStore& engine = store_->Engine();
      CheckWritable(engine);
      store_->CheckRoom(EstimateSize(*saving));
      if (!engine.UpdateMessage(nid_, *saving, error)) store_->Fail(MAPI_E_CALL_FAILED, "The item cannot be saved", error);
      store_->File().Changed();
    }
    return nullptr;  // read back what the store made of it
  }

  void Delete() override {
    if (nid_ != 0) {
      std::string error;
      if (!store_->Engine().DeleteMessage(nid_, error)) store_->Fail(MAPI_E_CALL_FAILED, "The item cannot be deleted", error);
      store_->File().Changed();
    }
    deleted_ = true;
  }

  void Move(com::Dispatch* target) override {
    StorePtr targetStore;
    pst::NID folder = 0;
    if (!FolderOfObject(target, targetStore, folder) || targetStore->CanonicalPath() != store_->CanonicalPath()) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "An item moves only into a folder of its own store");
    }
    if (nid_ == 0) {
      folder_ = folder;
      return;
    }
    std::string error;
    if (!store_->Engine().MoveMessage(nid_, folder, error)) store_->Fail(MAPI_E_CALL_FAILED, "The item cannot be moved", error);
    store_->File().Changed();
  }

 private:
  StorePtr store_;
  pst::NID nid_;         // 0 until saved
  pst::NID folder_;      // new items: the folder Save puts them in
  bool adding_ = false;  // a Save is adding the new item (with the family lock let go)
  bool deleted_ = false;
};

}  // namespace

com::Ref<com::Dispatch> MakeStoredItem(const StorePtr& store, pst::NID message) {
  return MakeItemView(std::make_unique<StoredItemData>(store, message, 0), ItemStart::kReadNow);
}

com::Ref<com::Dispatch> MakeNewItem(const StorePtr& store, pst::NID folder, const std::string& messageClass) {
  return MakeItemView(std::make_unique<StoredItemData>(store, 0, folder), ItemStart::kNew, messageClass);
}

}  // namespace rdo::detail
