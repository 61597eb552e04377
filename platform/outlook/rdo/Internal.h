#pragma once
// What the object families of this folder share: the family lock, the store a session holds open,
// property look-up rules, and the factories through which one family hands out another's objects.
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/outlook/rdo/PstFiles.h"
#include "platform/win/SpinLock.h"

namespace rdo::detail {

// Objects are called from several threads (item threads, copy workers) and share back ends and
// cursors; every call of the families here runs under this one lock. The PST engine serialises its
// own calls; a call that waits for it and needs no object meanwhile lets this lock go for that time
// (FamilyLockReleased), so that no thread waits for the file while holding everyone's objects.
// Calls hold it for microseconds; a waiter spins that long before it sleeps.
win::CAdaptiveRecursiveMutex& FamilyLock();

// Lets the family lock go for the scope (a thread that holds it more than once keeps holding it)
// and takes it again at the end, for engine work that needs no object of the families.
class FamilyLockReleased {
 public:
  FamilyLockReleased() { FamilyLock().unlock(); }
  ~FamilyLockReleased() { FamilyLock().lock(); }
  FamilyLockReleased(const FamilyLockReleased&) = delete;
  FamilyLockReleased& operator=(const FamilyLockReleased&) = delete;
};

template <class T>
class Object : public com::DispatchObject<T> {
 protected:
  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const com::Variant> args, com::Variant& result) override {
    std::lock_guard guard(FamilyLock());
    com::DispatchObject<T>::InvokeMember(dispid, kind, args, result);
  }
};

// A PST store as one session holds it. Folders, items and tables of the store keep this; when the
// session lets the store go (RemoveFromSession, Logoff, the end of the session) every later call on
// them fails with a dispatch exception instead of reaching a file that may be closed.
class StoreContext {
 public:
  StoreContext(std::shared_ptr<PstFile> file, std::string path);

  bool IsOpen() const { return file_ != nullptr; }
  // The open file; raises MAPI_E_INVALID_OBJECT once the session has let it go.
  PstFile& File() const;
  std::shared_ptr<PstFile> SharedFile() const;
  pst::PstStore& Engine() const { return File().Engine(); }
  const std::string& Path() const { return path_; }
  const std::string& CanonicalPath() const { return canonical_; }
  void Close();

  // Entry ids: MS-PST's EntryID of the object (flags 0, the store's record key, the NID), as
  // upper-case hexadecimal text. ParseEntryId is 0 for a text that is not one of this store's.
  std::string EntryIdText(pst::NID nid) const;
  pst::NID ParseEntryId(std::string_view text) const;
  std::string StoreEntryIdText() const;

  // Raises MAPI_E_STORE_FULL when adding `bytes` would pass the size limit.
  void CheckRoom(uint64_t bytes) const;
  // Raises the failure of an engine call: MAPI_E_STORE_FULL when the disk is full, else `code`.
  [[noreturn]] void Fail(SCODE code, std::string_view what, const std::string& engineError) const;

 private:
  std::shared_ptr<PstFile> file_;
  std::string path_;
  std::string canonical_;
  mapi::Bytes recordKey_;
};
using StorePtr = std::shared_ptr<StoreContext>;

// Raises MAPI_E_STORE_FULL when adding `bytes` to the file would pass the size limit.
void CheckRoom(PstFile& file, uint64_t bytes);
// Raises the failure of an engine call: by the kind of the store's failure (EngineFailureCode),
// else `code`.
[[noreturn]] void ThrowEngineFailure(SCODE code, std::string_view what, const std::string& engineError,
                                     const win::Status& failure);

// The failure of a member that needs the live-mailbox back end.
[[noreturn]] void ThrowLiveUnavailable(std::string_view what);

// A property by tag in a property set: the same tag, or for a text tag the text of the other width,
// or for type 0 (PT_UNSPECIFIED) whatever the property holds. Null when absent.
const mapi::PropValue* LookupProperty(const mapi::PropertyMap& props, uint32_t tag);

std::string HexText(std::span<const uint8_t> bytes);
bool ParseHexText(std::string_view text, mapi::Bytes& bytes);

// Named properties: a message of one store as an item file carries it (ids with their names), and
// back; and a message of one store re-numbered for another. Named properties the source store has
// no name for are left out (nobody could tell what they mean).
mapi::ItemMessage ToItemMessage(pst::PstStore& store, const mapi::MessageData& data);
mapi::MessageData FromItemMessage(pst::PstStore& target, mapi::ItemMessage message);
mapi::MessageData Renumber(pst::PstStore& from, const mapi::MessageData& data, const StoreContext& target);

// 8-bit texts as Unicode ones (the stores keep every text in Unicode, and a property id holds
// one value): item files of the 8-bit kind carry PT_STRING8 properties.
void UnicodeTexts(mapi::MessageData& data);

// The properties that name an object in its store; a copy or an import never takes them over.
bool IsIdentityProperty(uint32_t tag);

// The tag a DASL property name stands for in this store (named properties through the store's
// map, type 0 = whatever the property holds); false for a name the store does not know.
bool ResolveDaslTag(const StoreContext& store, const rdo::DaslName& name, uint32_t& tag);

// The value a stored item shows for a tag (table rows; MessageValue of ItemView.h with the
// store's entry id).
com::Variant ItemValue(const StoreContext& store, pst::NID nid, const mapi::MessageData& data, uint32_t tag);

// Factories of the families (each defined beside its class).
com::Ref<com::Dispatch> MakeFolder(const StorePtr& store, pst::NID folder);
com::Ref<com::Dispatch> MakeFolders(const StorePtr& store, pst::NID parent);
com::Ref<com::Dispatch> MakeItems(const StorePtr& store, pst::NID folder);
com::Ref<com::Dispatch> MakeTable(const StorePtr& store, pst::NID folder, bool contents);
// Stored items (StoredItem.cpp): a message of the store, read now; a new item of a folder.
com::Ref<com::Dispatch> MakeStoredItem(const StorePtr& store, pst::NID message);
com::Ref<com::Dispatch> MakeNewItem(const StorePtr& store, pst::NID folder, const std::string& messageClass);
// The parts of an item, stored or live (ItemObjects.cpp): recipients, property lists, named-property
// information.
com::Ref<com::Dispatch> MakeRecipients(std::shared_ptr<const mapi::MessageData> message);
// The attachments of a message held in memory, of a stored or a live item alike; `convert` turns an
// attached message into an item message with its store's named properties (for saving it as a
// message file).
using AttachedMessageConverter = std::function<mapi::ItemMessage(const mapi::MessageData& embedded)>;
com::Ref<com::Dispatch> MakeAttachments(std::shared_ptr<const mapi::MessageData> message,
                                        AttachedMessageConverter convert);
com::Ref<com::Dispatch> MakePropertyList(std::vector<uint32_t> tags);
com::Ref<com::Dispatch> MakeNamedPropertyInfo(std::string guid, com::Variant id);
// The store and NID of a folder object of this layer; false for any other object.
bool FolderOfObject(com::Dispatch* object, StorePtr& store, pst::NID& folder);

}  // namespace rdo::detail
