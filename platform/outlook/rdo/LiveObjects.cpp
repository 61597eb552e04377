// Stores, folders, folder and item collections, items and attachments of a live mailbox, on the
// back end of platform/outlook/imap. A live item is a MAPI message like a PST item: its fields,
// recipients and item files follow the same rules; what differs is where it comes from (a UID of
// a folder, read over the network) and how it is saved (appended to its folder).
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/ItemFiles.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Values.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace rdo::detail {

// Doubles as the test that the store is still open: after Close() it throws, so members call it
// even when they discard the result, lest a closed store go on answering from data already read.
// The lock covers the test only, not what the caller then does with the reference.
imap::Mailbox& LiveStoreContext::Mailbox() const {
  std::lock_guard guard(lock_);
  if (closed_) ThrowMapi(MAPI_E_INVALID_OBJECT, "The store is no longer open in this session");
  return *mailbox_;
}

bool LiveStoreContext::IsOpen() const {
  std::lock_guard guard(lock_);
  return !closed_;
}

// Sets a flag and lets nothing go: a call that already holds the mailbox reference runs on, and
// the next call of Mailbox() throws.
void LiveStoreContext::Close() {
  std::lock_guard guard(lock_);
  closed_ = true;
}

std::vector<imap::FolderInfo> LiveStoreContext::Folders() {
  // Taken before the lock below, since Mailbox() locks for itself; it also makes a closed store
  // fail here even when the list is cached.
  imap::Mailbox& mailbox = Mailbox();
  {
    std::lock_guard guard(lock_);
    if (foldersRead_) return folders_;
  }
  std::vector<imap::FolderInfo> folders;
  std::string error;
  // The listing runs without the lock, so a slow server does not hold up IsOpen() or Mailbox() on
  // other threads. Two threads may therefore both list the folders; the later one simply stores
  // its result over the first.
  if (!mailbox.ListFolders(info_.kind, folders, error)) ThrowImap("The folders of the store cannot be read", error);
  std::lock_guard guard(lock_);
  folders_ = folders;
  foldersRead_ = true;
  // The caller gets a copy of its own, which it may move from, as Children() does, without
  // touching the cached list.
  return folders;
}

void LiveStoreContext::FoldersChanged() {
  std::lock_guard guard(lock_);
  // Only the mark is cleared; the old list stays in place until the next Folders() call replaces
  // it.
  foldersRead_ = false;
}

namespace {

using com::Args;
using com::Variant;
using MessagePtr = std::shared_ptr<const pst::MessageData>;
using Names = std::map<uint16_t, pst::PropertyName>;

// Each live object guards its own state; none takes the family lock (see Live.h).
template <class T>
class LiveObject : public com::DispatchObject<T> {
 protected:
  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const com::Variant> args, com::Variant& result) override {
    // Held for the whole member call, network reads included: calls on one object run one after
    // another, while other objects go on.
    std::lock_guard guard(lock_);
    com::DispatchObject<T>::InvokeMember(dispid, kind, args, result);
  }
  // Recursive because members call methods that lock again: Import runs under this lock and ends
  // in Replace(), which takes it once more.
  std::recursive_mutex lock_;
};

std::string Text(const pst::PropertyMap& props, pst::PropTag tag) { return pst::GetText(props, pst::TagId(tag)); }

// Folder entry ids of a store; the empty folder name stands for the store's root.
std::string FolderEntryId(const imap::StoreInfo& store, const std::string& mailbox, const std::string& folder) {
  imap::EntryId id;
  id.type = imap::EntryType::Folder;
  id.store = store.kind;
  // Lower-cased so that the same mailbox written in another case gives the same entry id; the
  // folder name keeps its case.
  id.mailbox = win::ToLower(mailbox);
  id.folder = folder;
  return imap::EncodeEntryId(id);
}

// The prefix may be given with or without its closing delimiter: with delimiter "." the folder
// INBOX matches both the prefix "INBOX" and the prefix "INBOX.". With an empty prefix no folder
// stands for the root.
bool IsStoreRootName(const imap::FolderInfo& folder, const imap::StoreInfo& store) {
  return !store.prefix.empty() && (folder.name == store.prefix || folder.name + folder.delimiter == store.prefix);
}

// Top level means having no parent or having the store's prefix folder as parent. With prefix
// "INBOX." and delimiter ".", INBOX itself is left out, while a folder whose parent is INBOX
// counts, and so does one with no parent at all.
bool IsTopLevel(const imap::FolderInfo& folder, const imap::StoreInfo& store) {
  if (IsStoreRootName(folder, store)) return false;
  return folder.parent.empty() || folder.parent == store.prefix || folder.parent + folder.delimiter == store.prefix;
}

// The folder of a store that plays a default role, by special use or by its usual name.
std::optional<imap::FolderInfo> DefaultFolderOf(LiveStoreContext& store, int32_t kind) {
  // A rule whose use is None can be met by name alone.
  struct Rule {
    int32_t kind;
    imap::SpecialUse use;
    const char* name;
  };
  static const Rule kRules[] = {
      {kFolderDeletedItems, imap::SpecialUse::Trash, "Deleted Items"}, {kFolderOutbox, imap::SpecialUse::None, "Outbox"},
      {kFolderSentItems, imap::SpecialUse::Sent, "Sent Items"},       {kFolderInbox, imap::SpecialUse::Inbox, "INBOX"},
      {kFolderCalendar, imap::SpecialUse::None, "Calendar"},         {kFolderContacts, imap::SpecialUse::None, "Contacts"},
      {kFolderJournal, imap::SpecialUse::None, "Journal"},           {kFolderNotes, imap::SpecialUse::None, "Notes"},
      {kFolderTasks, imap::SpecialUse::None, "Tasks"},               {kFolderDrafts, imap::SpecialUse::Drafts, "Drafts"}};
  const Rule* rule = nullptr;
  for (const Rule& r : kRules) {
    if (r.kind == kind) rule = &r;
  }
  // A kind outside the table is the caller's mistake and throws; a known kind that the mailbox
  // lacks comes back as nullopt instead.
  if (rule == nullptr) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a default-folder kind");
  const std::vector<imap::FolderInfo> folders = store.Folders();
  // Special use goes before the name because it does not depend on language: a folder marked Sent
  // is found even when it is displayed as "Gesendet".
  if (rule->use != imap::SpecialUse::None) {
    for (const imap::FolderInfo& folder : folders) {
      if (folder.specialUse == rule->use) return folder;
    }
  }
  for (const imap::FolderInfo& folder : folders) {
    // Only top-level folders count here, so a "Calendar" nested inside some archive folder is not
    // taken for the default one.
    if (IsTopLevel(folder, store.Info()) && win::EqualsNoCase(folder.displayName, rule->name)) return folder;
  }
  return std::nullopt;
}

// ---- items ----------------------------------------------------------------------------------

class LiveItemObject : public LiveObject<LiveItemObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOMail";
  static std::span<const com::Member<LiveItemObject>> Members();

  // For an item already converted, whether opened by entry id or read ahead. uidValidity_ stays 0,
  // as it is needed only to convert a raw item.
  LiveItemObject(LiveStorePtr store, imap::Item item)
      : store_(std::move(store)), folder_(item.folder), entryId_(std::move(item.entryId)) {
    data_ = std::make_shared<const pst::MessageData>(std::move(item.message.data));
    names_ = std::make_shared<const Names>(std::move(item.message.names));
  }
  // An item read ahead as the server sent it: converted when first used, on the thread that uses
  // it, so that the item threads of a backup convert side by side.
  LiveItemObject(LiveStorePtr store, const std::string& folder, uint32_t uidValidity, imap::RawItem raw)
      : store_(std::move(store)), folder_(folder), uidValidity_(uidValidity) {
    // The entry id is worked out at once from folder, validity and UID, so it is known before the
    // content is converted. data_ and names_ stay null until Convert() runs.
    entryId_ = store_->Mailbox().ItemEntryId(folder, uidValidity, raw.summary.uid);
    raw_ = std::make_unique<imap::RawItem>(std::move(raw));
  }
  // A new item starts dirty and without an entry id, which is the state in which Save() appends.
  LiveItemObject(LiveStorePtr store, std::string folder, const std::string& messageClass)
      : store_(std::move(store)), folder_(std::move(folder)), dirty_(true) {
    auto data = std::make_shared<pst::MessageData>();
    data->props[pst::PidTagMessageClass] = pst::PropValue::Unicode(messageClass);
    data_ = std::move(data);
    names_ = std::make_shared<const Names>();
  }

  // Reached directly rather than through InvokeMember, so it locks and converts for itself. The
  // result is a full copy, which the caller can use after the lock is gone.
  items::ItemMessage Message() {
    std::lock_guard guard(lock_);
    Convert();
    store_->Mailbox();
    items::ItemMessage message;
    message.data = *data_;
    message.names = *names_;
    return message;
  }

  // Takes over the content of another message (a copy or an import): everything but identity.
  void Replace(items::ItemMessage message) {
    std::lock_guard guard(lock_);
    raw_.reset();  // replaced whole: what was read ahead is not wanted
    store_->Mailbox();
    pst::MessageData& data = message.data;
    UnicodeTexts(data);
    // Identity properties of the source are dropped, so that the target does not claim to be the
    // message it was copied from. erase() returns the next iterator, so the loop must not advance
    // again after it.
    for (auto it = data.props.begin(); it != data.props.end();) {
      it = IsIdentityProperty(it->first) ? data.props.erase(it) : std::next(it);
    }
    // A source without a message class takes on the class the target had, so a new item keeps the
    // class it was created with.
    if (Text(data.props, pst::PidTagMessageClass).empty()) {
      const std::string current = Text(data_->props, pst::PidTagMessageClass);
      if (!current.empty()) data.props[pst::PidTagMessageClass] = pst::PropValue::Unicode(current);
    }
    data_ = std::make_shared<const pst::MessageData>(std::move(data));
    names_ = std::make_shared<const Names>(std::move(message.names));
    // No refusal here even for an item that is stored on the server: its content changes in
    // memory, and Save() is what then refuses.
    dirty_ = true;
  }

 protected:
  ~LiveItemObject() override = default;

  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const com::Variant> args, com::Variant& result) override {
    // Converting ahead of the dispatch is what lets the members below use data_ and names_ without
    // a null check. The first call on an item read ahead pays for it, on the calling thread; the
    // base class then takes the same lock again.
    std::lock_guard guard(lock_);
    Convert();
    LiveObject<LiveItemObject>::InvokeMember(dispid, kind, args, result);
  }

 private:
  // The conversion of an item read ahead; nothing once converted. Called with the lock held.
  void Convert() {
    // A non-null raw_ is the mark of an unconverted item; once it is reset, later calls return
    // here.
    if (!raw_) return;
    imap::Item item;
    store_->Mailbox().ConvertRawItem(folder_, uidValidity_, std::move(*raw_), item);
    raw_.reset();
    data_ = std::make_shared<const pst::MessageData>(std::move(item.message.data));
    names_ = std::make_shared<const Names>(std::move(item.message.names));
  }

  // Copy on write: when something else still shares data_, the item moves to a copy of its own and
  // the other holder keeps the content it was given. Take the reference anew for each change, as a
  // later call may replace data_.
  pst::MessageData& Mutable() {
    store_->Mailbox();
    if (data_.use_count() > 1) data_ = std::make_shared<const pst::MessageData>(*data_);
    dirty_ = true;
    return const_cast<pst::MessageData&>(*data_);
  }
  // Shares and copies like Mutable(), since the attachments collection holds on to the names. It
  // does not set dirty_: registering a name alone leaves Save() with nothing to do.
  Names& MutableNames() {
    if (names_.use_count() > 1) names_ = std::make_shared<const Names>(*names_);
    return const_cast<Names&>(*names_);
  }

  // The id of a named property in this message, added when `adding` (0 when absent).
  uint16_t NamedId(const pst::PropertyName& name, bool adding) {
    // Starts one below the named range, so that a message without names hands out
    // kFirstNamedPropId first. Otherwise the new id is one above the highest in use; gaps are not
    // filled, and ids already given out stay as they are.
    uint16_t highest = pst::kFirstNamedPropId - 1;
    for (const auto& [id, known] : *names_) {
      highest = std::max(highest, id);
      if (known == name) return id;
    }
    if (!adding) return 0;
    // With 0xFFFE taken, the next id would be 0xFFFF, which is not handed out.
    if (highest == 0xFFFE) ThrowMapi(MAPI_E_CALL_FAILED, "The item holds too many named properties");
    MutableNames()[static_cast<uint16_t>(highest + 1)] = name;
    return static_cast<uint16_t>(highest + 1);
  }

  Variant Value(uint32_t tag) {
    store_->Mailbox();
    const uint16_t id = pst::TagId(tag);
    const uint16_t type = pst::TagType(tag);
    // The entry id is answered from entryId_ before the properties are searched, so a stored value
    // cannot stand in for it. Type 0 means that the caller named no type. An item not yet appended
    // gives an empty value.
    if (id == pst::TagId(pst::PidTagEntryId) && (type == pst::PT_BINARY || type == 0)) {
      if (entryId_.empty()) return Variant();
      return Variant(pst::Bytes(entryId_.begin(), entryId_.end()));
    }
    if (const pst::PropValue* value = LookupProperty(data_->props, tag)) return ToVariant(*value);
    // Reached only when the message carries no such property itself; the answer then comes from
    // the attachments it really has.
    if (id == pst::TagId(pst::PidTagHasAttachments) && (type == pst::PT_BOOLEAN || type == 0)) {
      return Variant(!data_->attachments.empty());
    }
    return Variant();
  }
  Variant DateOf(pst::PropTag tag) {
    Variant value = Value(tag);
    // A missing date, or a value of another type, becomes date 0.0, which in OLE automation is 30
    // December 1899. Callers of the date properties thus get a date each time and test for that
    // value instead of for an empty one.
    return value.vt() == VT_DATE ? value : Variant::Date(0.0);
  }
  std::string TextOf(pst::PropTag tag) {
    store_->Mailbox();
    return Text(data_->props, tag);
  }
  std::string EntryIdText() const { return entryId_.empty() ? std::string() : imap::EntryIdToHex(entryId_); }

  // Turns a key of Fields into a property tag: a number is the tag itself, text is parsed as a
  // DASL name. `adding` decides what happens to a named property the message does not know yet:
  // registered for a write, answered with 0 for a read.
  uint32_t TagOfKey(const Variant& key, bool adding) {
    if (key.vt() != VT_BSTR) return static_cast<uint32_t>(key.ToInt());
    DaslName name;
    std::string error;
    if (!ParseDasl(key.ToText(), name, error)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property name: " + error);
    switch (name.kind) {
      case DaslName::Kind::Tag: return name.tag;
      case DaslName::Kind::Named: {
        const uint16_t id = NamedId(name.name, adding);
        // 0 stands for "no such property" and is kept apart from a real tag; GetField() turns it
        // into an empty value.
        return id == 0 ? 0 : pst::MakeTag(id, name.type);
      }
      // The computed names end here. GetField() has to answer them before it calls this method, or
      // reading them would throw as well.
      default: ThrowMapi(MAPI_E_NO_ACCESS, "That property is computed and cannot be set");
    }
  }

  void GetField(const Args& args, Variant& result) {
    if (args[0].vt() == VT_BSTR) {
      DaslName name;
      std::string error;
      if (!ParseDasl(args.Text(0), name, error)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property name: " + error);
      // By name the entry id comes back as hex text, while a numeric tag goes to Value() and gives
      // the binary form.
      if (name.kind == DaslName::Kind::EntryId) {
        store_->Mailbox();
        result = EntryIdText();
        return;
      }
      if (name.kind == DaslName::Kind::HasSubfolders) {
        result = Variant();
        return;
      }
      // Passing false keeps a read from adding names to the item.
      const uint32_t tag = TagOfKey(args[0], false);
      result = tag == 0 ? Variant() : Value(tag);
      return;
    }
    result = Value(static_cast<uint32_t>(args.Int(0)));
  }

  void PutField(const Args& args, Variant&) {
    const Variant& value = args[1];
    uint32_t tag = TagOfKey(args[0], true);
    uint16_t type = pst::TagType(tag);
    // A tag without a type, such as one from GetIDsFromNames, takes the type of the value: text
    // becomes PT_UNICODE, a byte array PT_BINARY, and whatever is not listed PT_LONG.
    if (type == 0) {
      switch (value.vt()) {
        case VT_BSTR: type = pst::PT_UNICODE; break;
        case VT_BOOL: type = pst::PT_BOOLEAN; break;
        case VT_DATE: type = pst::PT_SYSTIME; break;
        case VT_R8: type = pst::PT_DOUBLE; break;
        case VT_I8: type = pst::PT_I8; break;
        case VT_ARRAY | VT_UI1: type = pst::PT_BINARY; break;
        default: type = pst::PT_LONG;
      }
    }
    // Tested once the type is settled, as the check wants a full tag. Entry ids and the like come
    // from where the item is stored, not from the caller.
    if (IsIdentityProperty(pst::MakeTag(pst::TagId(tag), type))) {
      ThrowMapi(MAPI_E_NO_ACCESS, "That property is computed and cannot be set");
    }
    // Converted before Mutable() is called, so a value that cannot be converted leaves the item
    // unchanged and not dirty.
    pst::PropValue converted = FromVariant(value, type);
    pst::MessageData& data = Mutable();
    const uint16_t id = pst::TagId(tag);
    // Removes the property in whatever type it was held, so that one id never ends up with two
    // values: writing 0x0037001F also drops a stored 0x0037001E. This works because the id is the
    // high half of the tag, which puts all types of one id side by side in the map.
    for (auto it = data.props.lower_bound(pst::MakeTag(id, 0)); it != data.props.end() && pst::TagId(it->first) == id;) {
      it = data.props.erase(it);
    }
    // The key takes the type of the converted value rather than the one asked for, so tag and
    // value agree.
    data.props[pst::MakeTag(id, converted.type())] = std::move(converted);
  }

  void NamedPropertyTag(const Args& args, Variant& result) {
    win::Guid set{};
    if (!win::ParseGuidText(args.Text(0), set)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property-set GUID");
    // Text as the second argument names a string property, anything else a numeric one; the same
    // property set can hold both kinds.
    const pst::PropertyName name = args[1].vt() == VT_BSTR ? pst::PropertyName::String(set, args.Text(1))
                                                           : pst::PropertyName::Id(set, static_cast<uint32_t>(args.Int(1)));
    // Registers the name when it is new, so the tag can be used for a write at once. Its type half
    // is 0: id 0x8001 gives 0x80010000, which is negative as an int32 and is cast back to unsigned
    // in TagOfKey().
    result = static_cast<int32_t>(pst::MakeTag(NamedId(name, true), 0));
  }

  void NamedPropertyInfo(const Args& args, Variant& result) {
    // Expects a whole tag, of which only the id half counts. An id without a name is no error:
    // GUID and value come back empty.
    const uint16_t id = pst::TagId(static_cast<uint32_t>(args.Int(1)));
    auto it = names_->find(id);
    std::string guid;
    Variant value;
    if (it != names_->end()) {
      guid = win::GuidToText(it->second.guid);
      value = it->second.isString ? Variant(it->second.name) : Variant(static_cast<int32_t>(it->second.lid));
    }
    result = MakeNamedPropertyInfo(std::move(guid), std::move(value));
  }

  void CopyTo(const Args& args, Variant&) {
    com::Ref<com::Dispatch> target = args.Object(0);
    // Copying an item onto itself would change nothing except to mark it dirty, and a message from
    // the server could then no longer be saved without an error.
    if (target.get() == this) return;
    items::ItemMessage message;
    message.data = *data_;
    message.names = *names_;
    store_->Mailbox();
    if (CopyIntoStoredItem(target.get(), std::move(message))) return;
    if (auto* live = dynamic_cast<LiveItemObject*>(target.get())) {
      // Replace() takes the target's lock while this item's own lock is still held.
      live->Replace(std::move(message));
      return;
    }
    ThrowMapi(MAPI_E_INVALID_PARAMETER, "An item copies only onto another item");
  }

  // A new item is appended to its folder. IMAP cannot change a stored message, so an item read
  // from the server is saved only when nothing of it was changed.
  void Save(const Args&, Variant&) {
    imap::Mailbox& mailbox = store_->Mailbox();
    // Saving an unchanged item succeeds without touching the server, also for a stored message;
    // the store must still be open, because Mailbox() comes first.
    if (!dirty_) return;
    if (!entryId_.empty()) {
      ThrowMapi(MAPI_E_NO_SUPPORT, "A message stored on the mail server cannot be changed; add a new item instead");
    }
    const int32_t flags = pst::GetLong(data_->props, pst::PidTagMessageFlags, 0);
    imap::AppendOptions options;
    // A message without a flags property is appended as read. Once the property is there its bits
    // decide: MSGFLAG_UNSENT alone gives an unread draft.
    options.read = (flags & pst::MSGFLAG_READ) != 0 || !pst::FindProp(data_->props, pst::PidTagMessageFlags);
    options.draft = (flags & pst::MSGFLAG_UNSENT) != 0;
    // 2 is the MAPI flag status for "marked for follow-up"; other values, or none, leave the
    // message unflagged.
    options.flagged = pst::GetLong(data_->props, pst::PidTagFlagStatus, 0) == 2;
    items::ItemMessage message;
    message.data = *data_;
    message.names = *names_;
    imap::Item appended;
    std::string error;
    if (!mailbox.AppendItem(folder_, message, options, &appended, error)) ThrowImap("The item cannot be saved", error);
    // From here on the item counts as stored: a later change sets dirty_ again, and the next
    // Save() refuses it.
    entryId_ = appended.entryId;
    // When the append hands back the message as stored, that version replaces the local one, so
    // later reads match the server. Without it the local content stays.
    if (!appended.message.data.props.empty()) {
      data_ = std::make_shared<const pst::MessageData>(std::move(appended.message.data));
      names_ = std::make_shared<const Names>(std::move(appended.message.names));
    }
    dirty_ = false;
  }

  // Sets or clears the unsent bit and leaves the others alone. Without a flags property it starts
  // from 0 when sent and from MSGFLAG_UNSENT when not. The property exists afterwards, so Save()
  // takes the read state from it and no longer from the rule for missing flags.
  void SetSent(const Args& args, Variant&) {
    const bool sent = args.Bool(0);
    pst::MessageData& data = Mutable();
    int32_t flags = pst::GetLong(data.props, pst::PidTagMessageFlags, sent ? 0 : pst::MSGFLAG_UNSENT);
    flags = sent ? (flags & ~pst::MSGFLAG_UNSENT) : (flags | pst::MSGFLAG_UNSENT);
    data.props[pst::PidTagMessageFlags] = pst::PropValue::Long(flags);
  }

  void ImportFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Has(1) ? args.Int(1) : kFormatMsgUnicode;
    // The format is checked before the file is touched, so an unsupported one is reported as such
    // and not as a damaged file.
    if (!items::IsImportFormat(format)) ThrowMapi(MAPI_E_NO_SUPPORT, "Importing that kind of file is not available yet");
    items::ItemMessage message;
    std::string error;
    if (!items::ImportItem(path, format, message, error)) ThrowMapi(MAPI_E_CORRUPT_DATA, "The item file cannot be read: " + error);
    // Through Replace() the import keeps the item's own identity and marks it dirty; it reaches
    // the server only with Save().
    Replace(std::move(message));
  }

  // Writes the content as it stands in memory, so changes not saved yet, and items never appended,
  // can be exported too. The item itself is not altered, nor is dirty_.
  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Has(1) ? args.Int(1) : kFormatMsgUnicode;
    if (!items::IsSaveFormat(format)) ThrowMapi(MAPI_E_NO_SUPPORT, "Saving items in that format is not available yet");
    store_->Mailbox();
    items::ItemMessage message;
    message.data = *data_;
    message.names = *names_;
    std::string error;
    if (!items::SaveItem(message, format, path, error)) ThrowMapi(MAPI_E_CALL_FAILED, "The item cannot be saved as a file: " + error);
  }

  // Uses the display text stored with the message when there is one, else joins the names of the
  // To recipients with "; ": To recipients A and B plus a Cc recipient C give "A; B". A recipient
  // without a type counts as To.
  std::string ToText() {
    std::string to = TextOf(pst::PidTagDisplayTo);
    if (!to.empty()) return to;
    for (const pst::PropertyMap& recipient : data_->recipients) {
      if (pst::GetLong(recipient, pst::PidTagRecipientType, pst::MAPI_TO) != pst::MAPI_TO) continue;
      if (!to.empty()) to += "; ";
      to += Text(recipient, pst::PidTagDisplayName);
    }
    return to;
  }

  LiveStorePtr store_;
  std::string folder_;
  std::string entryId_;  // binary; empty until appended
  // Treated as a snapshot that others may share: change it through Mutable() or swap the pointer
  // whole. Null as long as raw_ is set.
  MessagePtr data_;
  std::shared_ptr<const Names> names_;
  // Set by a change to the properties or by Replace(), cleared by a successful append. New items
  // start with it set.
  bool dirty_ = false;
  // Needed with raw_ only, to say which numbering of the folder the UID belongs to.
  uint32_t uidValidity_ = 0;
  std::unique_ptr<imap::RawItem> raw_;  // read ahead and not converted yet
};

std::span<const com::Member<LiveItemObject>> LiveItemObject::Members() {
  using M = com::Member<LiveItemObject>;
  // Each row gives the member id, the kind of call, the name and the least and greatest number of
  // arguments. Handlers that answer from memory still call Mailbox(), directly or through Value()
  // and TextOf(), so that an item of a closed store fails and does not serve old data.
  static const M table[] = {
      {Item::NamedPropertyInfo, DISPATCH_METHOD, "GetNamedPropInfo", 2, 2, &LiveItemObject::NamedPropertyInfo},
      {Item::NamedPropertyTag, DISPATCH_METHOD, "GetIDsFromNames", 2, 2, &LiveItemObject::NamedPropertyTag},
      {Item::Field, DISPATCH_PROPERTYGET, "Fields", 1, 1, &LiveItemObject::GetField},
      {Item::Field, DISPATCH_PROPERTYPUT, "Fields", 2, 2, &LiveItemObject::PutField},
      {Item::PropertyList, DISPATCH_METHOD, "GetPropList", 0, 2,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         std::vector<uint32_t> tags;
         for (const auto& entry : self.data_->props) tags.push_back(entry.first);
         result = MakePropertyList(std::move(tags));
       }},
      {Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, &LiveItemObject::CopyTo},
      {Item::Save, DISPATCH_METHOD, "Save", 0, 0, &LiveItemObject::Save},
      {Item::CreationTime, DISPATCH_PROPERTYGET, "CreationTime", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagCreationTime); }},
      {Item::Delete, DISPATCH_METHOD, "Delete", 0, 0,
       [](LiveItemObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Items of a mail server are not deleted through this layer");
       }},
      {Item::Importance, DISPATCH_PROPERTYGET, "Importance", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // A message that states no importance counts as 1, which is normal in MAPI.
         result = pst::GetLong(self.data_->props, pst::PidTagImportance, 1);
       }},
      {Item::LastModificationTime, DISPATCH_PROPERTYGET, "LastModificationTime", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagLastModificationTime); }},
      {Item::MessageClass, DISPATCH_PROPERTYGET, "MessageClass", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagMessageClass); }},
      {Item::ReceivedTime, DISPATCH_PROPERTYGET, "ReceivedTime", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagMessageDeliveryTime); }},
      {Item::SentOnBehalfOfAddress, DISPATCH_PROPERTYGET, "SentOnBehalfOfEmailAddress", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         std::string address = self.TextOf(pst::PidTagSentRepresentingEmailAddress);
         result = address.empty() ? self.TextOf(pst::PidTagSentRepresentingSmtpAddress) : address;
       }},
      {Item::SenderName, DISPATCH_PROPERTYGET, "SenderName", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         std::string name = self.TextOf(pst::PidTagSenderName);
         result = name.empty() ? self.TextOf(pst::PidTagSentRepresentingName) : name;
       }},
      {Item::Subject, DISPATCH_PROPERTYGET, "Subject", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagSubject); }},
      {Item::Sent, DISPATCH_PROPERTYPUT, "Sent", 1, 1, &LiveItemObject::SetSent},
      {Item::SentTime, DISPATCH_PROPERTYGET, "SentOn", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagClientSubmitTime); }},
      {Item::SenderAddress, DISPATCH_PROPERTYGET, "SenderEmailAddress", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagSenderEmailAddress); }},
      {Item::SenderSmtpAddress, DISPATCH_PROPERTYGET, "SenderSmtpAddress", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         std::string smtp = self.TextOf(pst::PidTagSenderSmtpAddress);
         // The plain address serves as the SMTP address only when its type says SMTP. For other
         // types, such as Exchange's EX, it is no mail address, and the result stays empty.
         if (smtp.empty() && win::EqualsNoCase(self.TextOf(pst::PidTagSenderAddressType), "SMTP")) {
           smtp = self.TextOf(pst::PidTagSenderEmailAddress);
         }
         result = smtp;
       }},
      {Item::ToText, DISPATCH_PROPERTYGET, "To", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) { result = self.ToText(); }},
      {Item::Unread, DISPATCH_PROPERTYGET, "UnRead", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // Missing flags count as 0, which reads as unread.
         result = (pst::GetLong(self.data_->props, pst::PidTagMessageFlags, 0) & pst::MSGFLAG_READ) == 0;
       }},
      {Item::ImportFile, DISPATCH_METHOD, "Import", 1, 2, &LiveItemObject::ImportFile},
      {Item::SaveToFile, DISPATCH_METHOD, "SaveAs", 1, 2, &LiveItemObject::SaveToFile},
      {Item::Attachments, DISPATCH_PROPERTYGET, "Attachments", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // Embedded messages take their property names from the outer item. The closure holds its
         // own share of the map, so it works after the item is gone, and names added later go into
         // a copy it does not see.
         result = MakeAttachments(self.data_, [names = self.names_](const pst::MessageData& embedded) {
           items::ItemMessage message;
           message.data = embedded;
           message.names = *names;
           return message;
         });
       }},
      {Item::Recipients, DISPATCH_PROPERTYGET, "Recipients", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = MakeRecipients(self.data_);
       }},
      {Item::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](LiveItemObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = self.EntryIdText();
       }},
  };
  return table;
}

// ---- folders --------------------------------------------------------------------------------

// The threads that read items ahead, kept for the next windows instead of a thread per window: a
// backup reads thousands of windows, and each new thread may take another of the allocator's
// heaps, each keeping its own high-water mark of message buffers, so that the runner's memory grew
// with the mailbox. A thread is added only when no kept one is idle; the process keeps them to its
// end (idle, they hold nothing).
class ReadAheadThreads {
 public:
  static ReadAheadThreads& Instance() {
    static auto* threads = new ReadAheadThreads;  // never destroyed: its threads wait to the end
    return *threads;
  }

  // Runs the task on a kept thread; false when no thread can be had.
  bool Post(std::function<void()> task) {
    std::lock_guard lock(lock_);
    tasks_.push_back(std::move(task));
    // Compared with the queue length and not with 0, because a thread just notified still counts
    // as idle until it wakes. With one idle thread and two quick posts, the first finds 1 >= 1 and
    // wakes it; the second finds 1 < 2 and starts another thread.
    if (idle_ >= tasks_.size()) {
      wake_.notify_one();
      return true;
    }
    try {
      // The new thread needs the lock that Post() holds, so it begins once the task is safely
      // queued. It finds the queue filled and does not sleep first.
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
      // The lock has been held since the push, so the last entry is still this task; it must go,
      // as the caller is told that it will not run.
      tasks_.pop_back();
      return false;
    }
    return true;
  }

 private:
  void Serve() {
    std::unique_lock lock(lock_);
    for (;;) {
      ++idle_;
      // The predicate covers both a spurious wake-up and a task queued before the thread came to
      // wait.
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      --idle_;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      // Runs without the lock, so other tasks can be posted and taken meanwhile. A task must not
      // let an exception out, as that would end the process; the ones posted here are packaged
      // tasks, which put it into their future.
      task();
      task = nullptr;  // what the task held goes before the thread waits again
      lock.lock();
    }
  }

  // Guards both the queue and the idle count, which Post() has to see in step with each other.
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // threads waiting for a task
};

// The items of one folder, reached by position from 1. List() fixes the order, ItemAt() serves one
// position, and ReadAheadFrom() starts the fetches that later ItemAt() calls collect through
// TakeAhead(). The worker threads touch none of these members, so the object's own lock is enough.
class LiveItemsObject : public LiveObject<LiveItemsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOItems";
  static std::span<const com::Member<LiveItemsObject>> Members();

  LiveItemsObject(LiveStorePtr store, std::optional<imap::FolderInfo> folder)
      : store_(std::move(store)), folder_(std::move(folder)) {}

 protected:
  // A window still being read holds the store: it is waited for, as the store may be let go next.
  ~LiveItemsObject() override {
    for (auto& window : pending_) {
      // Needed explicitly: unlike a future from std::async, one from a packaged_task does not wait
      // when it is destroyed.
      if (window.valid()) window.wait();
    }
  }

 private:
  // The items in UID order as the folder held them when first asked; the positions stay stable.
  const imap::FolderItems& List() {
    // Asked for even when the list is already there, so that a closed store fails.
    imap::Mailbox& mailbox = store_->Mailbox();
    if (!listed_) {
      // The store's root, or a folder that cannot be selected, gives an empty list and no error,
      // so its Count is 0.
      if (folder_ && folder_->selectable) {
        std::string error;
        if (!mailbox.ListItems(folder_->name, items_, error)) ThrowImap("The items of the folder cannot be listed", error);
      }
      // Set after the listing has succeeded; a failed one throws before this and is tried again at
      // the next call.
      listed_ = true;
    }
    return items_;
  }

  void ItemAt(const Args& args, Variant& result) {
    const imap::FolderItems& list = List();
    const int32_t position = args.Int(0);
    if (position < 1 || static_cast<std::size_t>(position) > list.items.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no item at position " + std::to_string(position));
    }
    const std::size_t index = static_cast<std::size_t>(position - 1);
    const uint32_t uid = list.items[index].uid;
    // May wait: when the item lies in a window still being fetched, this blocks until that window
    // is in.
    std::optional<AheadItem> raw = TakeAhead(uid);
    if (!raw) {
      // Not read ahead (the first call, a jump, or a read ahead that failed): read from here on.
      std::vector<uint32_t> window = WindowFrom(index);
      std::vector<imap::RawItem> fetched;
      std::string error;
      if (!store_->Mailbox().FetchRawItems(list.folder, list.uidValidity, window, fetched, error)) {
        ThrowImap("The item cannot be read", error);
      }
      Keep(std::move(fetched));
      // Moves the read ahead past what was just fetched, so it is not fetched twice: a first call
      // at index 0 with a window of 32 leaves it at 32. Taking the maximum keeps a jump backwards
      // from pulling it back.
      nextFetch_ = std::max(nextFetch_, index + window.size());
      raw = TakeAhead(uid);
      // The fetch itself went well but did not bring this UID: the message has left the folder
      // since it was listed.
      if (!raw) {
        ThrowMapi(MAPI_E_NOT_FOUND,
                  "The item cannot be read: the item " + std::to_string(uid) + " is no longer in folder " + list.folder);
      }
    }
    // Called after the item was taken out, since the room left in ahead_ decides whether further
    // windows are started.
    ReadAheadFrom(index + 1);
    // Items from the worker threads arrive converted; those fetched just above are still raw and
    // are converted by their first user.
    if (auto* item = std::get_if<imap::Item>(&*raw)) {
      result = com::MakeObject<LiveItemObject>(store_, std::move(*item));
    } else {
      result = com::MakeObject<LiveItemObject>(store_, list.folder, list.uidValidity,
                                               std::move(std::get<imap::RawItem>(*raw)));
    }
  }

  // Read ahead: a walk asks for the items of a folder one by one, in order, and hands each to a
  // thread of its own. Windows of them are fetched over several pooled connections while the
  // earlier ones are used, and converted by the thread that fetched them; what is held is bounded
  // by the window counts and sizes. Items fetched when asked for are converted when first used.
  static constexpr std::size_t kAheadItems = 32;
  // 4 MiB per window, by the sizes the listing gave.
  static constexpr uint64_t kAheadBytes = uint64_t(4) << 20;
  // How many windows may be on their way at once; those already collected count against
  // kAheadItems instead.
  static constexpr std::size_t kAheadWindows = 3;

  using AheadItem = std::variant<imap::RawItem, imap::Item>;
  struct Ahead {
    std::vector<imap::Item> items;
    // False when the fetch failed or threw; TakeAhead() then drops the window, and ItemAt() reads
    // the item itself.
    bool ok = false;
  };

  std::vector<uint32_t> WindowFrom(std::size_t index) const {
    std::vector<uint32_t> uids;
    uint64_t bytes = 0;
    for (std::size_t i = index; i < items_.items.size() && uids.size() < kAheadItems; ++i) {
      // The first item goes in whatever its size: a single message above 4 MiB would otherwise
      // give an empty window and never be read. With sizes of 3, 0.5 and 1 MiB the window ends
      // after the second, as the third would make 4.5.
      if (!uids.empty() && bytes + items_.items[i].size > kAheadBytes) break;
      bytes += items_.items[i].size;
      uids.push_back(items_.items[i].uid);
    }
    return uids;
  }

  void Keep(std::vector<imap::RawItem> fetched) {
    for (imap::RawItem& raw : fetched) {
      // Read before the item is moved from. A UID fetched twice replaces the older entry.
      const uint32_t uid = raw.summary.uid;
      ahead_.insert_or_assign(uid, std::move(raw));
    }
  }
  void Keep(std::vector<imap::Item> converted) {
    for (imap::Item& item : converted) {
      const uint32_t uid = item.uid;
      ahead_.insert_or_assign(uid, std::move(item));
    }
  }

  std::optional<AheadItem> TakeAhead(uint32_t uid) {
    auto found = ahead_.find(uid);
    // Collects the windows in the order they were started and stops at the one that holds the UID,
    // so later ones go on undisturbed. A UID that is in none of them empties the queue, and the
    // caller reads it directly.
    while (found == ahead_.end() && !pending_.empty()) {
      std::unique_ptr<Ahead> done = pending_.front().get();
      pending_.pop_front();
      if (done->ok) Keep(std::move(done->items));
      found = ahead_.find(uid);
    }
    if (found == ahead_.end()) return std::nullopt;
    // Moved out first, because the erase below removes this entry along with the ones before it.
    // The map is ordered by UID like the listing, so "before" means the same in both.
    AheadItem raw = std::move(found->second);
    // What lies before this item was passed over: a walk does not ask for it again.
    ahead_.erase(ahead_.begin(), std::next(found));
    return raw;
  }

  // Starts fetching the windows after what is held or asked for, up to the bounds.
  void ReadAheadFrom(std::size_t index) {
    nextFetch_ = std::max(nextFetch_, index);
    // After the first item of a large folder of small messages, 31 items are held and nextFetch_
    // is 32, so three windows start: indexes 32 to 63, 64 to 95 and 96 to 127. While more than 32
    // items lie unused no further window is started, which keeps memory bounded when the reader is
    // slow.
    while (pending_.size() < kAheadWindows && ahead_.size() <= kAheadItems && nextFetch_ < items_.items.size()) {
      std::vector<uint32_t> uids = WindowFrom(nextFetch_);
      // Taken before the list of UIDs is moved into the closure.
      const std::size_t count = uids.size();
      LiveStorePtr store = store_;
      // The closure carries copies of all it needs and does not capture this object, whose members
      // are guarded by a lock the worker does not hold. Its share of the store keeps the context
      // alive while it runs.
      auto fetch = [store, folder = items_.folder, validity = items_.uidValidity, uids = std::move(uids)] {
        auto ahead = std::make_unique<Ahead>();
        try {
          std::string error;
          std::vector<imap::RawItem> fetched;
          imap::Mailbox& mailbox = store->Mailbox();
          ahead->ok = mailbox.FetchRawItems(folder, validity, uids, fetched, error);
          ahead->items.resize(fetched.size());
          for (std::size_t i = 0; i < fetched.size(); ++i) {
            mailbox.ConvertRawItem(folder, validity, std::move(fetched[i]), ahead->items[i]);
          }
        } catch (...) {  // the store was let go meanwhile: the item is read when asked for, and fails there
          ahead->ok = false;
        }
        return ahead;
      };
      // Shared because std::function must be copyable and a packaged_task can only be moved.
      auto task = std::make_shared<std::packaged_task<std::unique_ptr<Ahead>()>>(std::move(fetch));
      std::future<std::unique_ptr<Ahead>> window = task->get_future();
      // nextFetch_ has not moved yet at this point, so the same window can be tried again at the
      // next item.
      if (!ReadAheadThreads::Instance().Post([task] { (*task)(); })) return;  // no thread: read when asked for
      pending_.push_back(std::move(window));
      nextFetch_ += count;
    }
  }

  void Add(const Args& args, Variant& result) {
    store_->Mailbox();
    // Refused here rather than at Save(), before the caller has filled an item that has nowhere to
    // go.
    if (!folder_ || !folder_->selectable) ThrowMapi(MAPI_E_NO_SUPPORT, "This folder holds no items");
    std::string messageClass = args.Has(0) ? win::Trim(args.Text(0)) : std::string();
    if (messageClass.empty()) messageClass = "IPM.Note";
    listed_ = false;  // the new item shows at the next listing
    // Nothing is sent yet: the item exists in memory until its Save() appends it to the folder.
    result = com::MakeObject<LiveItemObject>(store_, folder_->name, messageClass);
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> folder_;  // none: the store's root, which holds no items
  bool listed_ = false;
  // Also carries the folder name and UID validity that the fetches pass along with the UIDs.
  imap::FolderItems items_;
  std::map<uint32_t, AheadItem> ahead_;                     // read ahead, by UID
  std::deque<std::future<std::unique_ptr<Ahead>>> pending_;  // windows being fetched, in order
  std::size_t nextFetch_ = 0;                               // the first position not asked for yet
};

std::span<const com::Member<LiveItemsObject>> LiveItemsObject::Members() {
  using M = com::Member<LiveItemsObject>;
  static const M table[] = {
      {Items::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](LiveItemsObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.List().items.size()); }},
      {Items::Add, DISPATCH_METHOD, "Add", 0, 1, &LiveItemsObject::Add},
      {Items::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &LiveItemsObject::ItemAt},
      {Items::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](LiveItemsObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Table queries over the items of a mail server are not available yet");
       }},
  };
  return table;
}

// Declared ahead because folder collections create folder objects, and those create collections in
// turn.
com::Ref<com::Dispatch> MakeLiveFolder(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder, bool top);

// The subfolders of one folder, or the top of the store. Children() filters the store's flat
// folder list once and keeps the result; Count, Item and the GetFirst/GetNext walk work on that,
// and Add drops it.
class LiveFoldersObject : public LiveObject<LiveFoldersObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolders";
  static std::span<const com::Member<LiveFoldersObject>> Members();

  LiveFoldersObject(LiveStorePtr store, std::optional<imap::FolderInfo> parent)
      : store_(std::move(store)), parent_(std::move(parent)) {}

 protected:
  ~LiveFoldersObject() override = default;

 private:
  const std::vector<imap::FolderInfo>& Children() {
    if (!read_) {
      children_.clear();
      for (imap::FolderInfo& folder : store_->Folders()) {
        // The list is flat, so children are found by their parent's name; at the top, IsTopLevel()
        // also allows for the store's prefix.
        const bool child = parent_ ? folder.parent == parent_->name : IsTopLevel(folder, store_->Info());
        if (child) children_.push_back(std::move(folder));
      }
      read_ = true;
    }
    return children_;
  }

  void ItemOf(const Args& args, Variant& result) {
    const std::vector<imap::FolderInfo>& children = Children();
    if (args[0].vt() == VT_BSTR) {
      const std::string name = args.Text(0);
      for (const imap::FolderInfo& folder : children) {
        if (win::EqualsNoCase(folder.displayName, name)) {
          result = MakeLiveFolder(store_, folder, false);
          return;
        }
      }
      // An unknown name gives a null object, which lets a caller test for a folder, while a
      // position out of range below throws. Names are compared without case, and the first match
      // wins.
      result = static_cast<com::Dispatch*>(nullptr);
      return;
    }
    const int32_t position = args.Int(0);
    if (position < 1 || static_cast<std::size_t>(position) > children.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no folder at position " + std::to_string(position));
    }
    result = MakeLiveFolder(store_, children[static_cast<std::size_t>(position - 1)], false);
  }

  void Next(Variant& result) {
    const std::vector<imap::FolderInfo>& children = Children();
    // The end of the walk is a null object, and further calls keep returning it. Without a
    // GetFirst before it, GetNext starts at the first folder.
    if (cursor_ >= children.size()) {
      result = static_cast<com::Dispatch*>(nullptr);
      return;
    }
    result = MakeLiveFolder(store_, children[cursor_++], false);
  }

  void Add(const Args& args, Variant& result) {
    const std::string name = args.Text(0);
    if (name.empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A folder needs a name");
    // A missing or empty second argument makes a mail folder.
    const std::string containerClass = args.Has(1) && !args.Text(1).empty() ? args.Text(1) : std::string(imap::kClassNote);
    imap::FolderInfo created;
    std::string error;
    if (!store_->Mailbox().CreateFolder(store_->Info().kind, parent_ ? parent_->name : std::string(), name, containerClass,
                                        created, error)) {
      ThrowImap("The folder cannot be created", error);
    }
    // Two lists are out of date now: the store's, cleared here, and this collection's, cleared
    // next. Clearing only the second would fill it again from the old listing.
    store_->FoldersChanged();
    read_ = false;
    result = MakeLiveFolder(store_, created, false);
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> parent_;  // none: the top of the store
  // Clearing it makes Children() filter again from the store's list, which asks the server only
  // after FoldersChanged().
  bool read_ = false;
  std::vector<imap::FolderInfo> children_;
  // A position in children_, not a folder; GetFirst sets it back to 0.
  std::size_t cursor_ = 0;
};

std::span<const com::Member<LiveFoldersObject>> LiveFoldersObject::Members() {
  using M = com::Member<LiveFoldersObject>;
  static const M table[] = {
      {Folders::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.Children().size()); }},
      {Folders::Add, DISPATCH_METHOD, "Add", 1, 2, &LiveFoldersObject::Add},
      {Folders::GetFirst, DISPATCH_METHOD, "GetFirst", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) {
         self.read_ = false;  // a new walk sees the folders as they are now
         self.cursor_ = 0;
         self.Next(result);
       }},
      {Folders::GetNext, DISPATCH_METHOD, "GetNext", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) { self.Next(result); }},
      {Folders::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &LiveFoldersObject::ItemOf},
      {Folders::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](LiveFoldersObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Table queries over the folders of a mail server are not available yet");
       }},
  };
  return table;
}

// A folder of the store or, without folder data, the store's root. The root appears in two forms
// told apart by top_, which affects only the name: items, subfolders and entry id are the same for
// both.
class LiveFolderObject : public LiveObject<LiveFolderObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolder";
  static std::span<const com::Member<LiveFolderObject>> Members();

  LiveFolderObject(LiveStorePtr store, std::optional<imap::FolderInfo> folder, bool top)
      : store_(std::move(store)), folder_(std::move(folder)), top_(top) {}

 protected:
  ~LiveFolderObject() override = default;

 private:
  std::string Name() {
    store_->Mailbox();
    // The root has no name on the server, so one is supplied by the kind of store and by which of
    // the two forms was asked for.
    if (folder_) return folder_->displayName;
    const bool isPublic = store_->Info().kind == imap::StoreKind::PublicFolders;
    if (top_) return isPublic ? "All Public Folders" : "Top of Information Store";
    return isPublic ? "Public Root" : "Root Container";
  }

  std::string EntryIdText() {
    store_->Mailbox();
    if (folder_) return imap::EntryIdToHex(folder_->entryId);
    // The root's id is built from the mailbox in the store's own entry id plus an empty folder
    // name, which GetFolderByEntryId() recognises.
    const imap::StoreInfo& info = store_->Info();
    imap::EntryId id;
    std::string error;
    imap::DecodeEntryId(info.entryId, id, error);
    return imap::EntryIdToHex(FolderEntryId(info, id.mailbox, std::string()));
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> folder_;  // none: the store's root
  bool top_;
};

std::span<const com::Member<LiveFolderObject>> LiveFolderObject::Members() {
  using M = com::Member<LiveFolderObject>;
  static const M table[] = {
      {Folder::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) { result = self.Name(); }},
      {Folder::Name, DISPATCH_PROPERTYPUT, "Name", 1, 1,
       [](LiveFolderObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Folders of a mail server are not renamed through this layer");
       }},
      {Folder::Save, DISPATCH_METHOD, "Save", 0, 0, [](LiveFolderObject& self, const Args&, Variant&) { self.store_->Mailbox(); }},
      {Folder::FolderClass, DISPATCH_PROPERTYGET, "FolderClass", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = self.folder_ ? self.folder_->containerClass : std::string();
       }},
      {Folder::Text9, DISPATCH_PROPERTYGET, "Description", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = std::string();
       }},
      {Folder::Items, DISPATCH_PROPERTYGET, "Items", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // The root passes on an empty folder_, which yields a collection that counts 0 items and
         // refuses Add.
         result = com::MakeObject<LiveItemsObject>(self.store_, self.folder_);
       }},
      {Folder::Folders, DISPATCH_PROPERTYGET, "Folders", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = com::MakeObject<LiveFoldersObject>(self.store_, self.folder_);
       }},
      {Folder::Delete, DISPATCH_METHOD, "Delete", 0, 0,
       [](LiveFolderObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Folders of a mail server are not deleted through this layer");
       }},
      {Folder::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) { result = self.EntryIdText(); }},
  };
  return table;
}

com::Ref<com::Dispatch> MakeLiveFolder(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder, bool top) {
  return com::MakeObject<LiveFolderObject>(store, std::move(folder), top);
}

// ---- stores ---------------------------------------------------------------------------------

class LiveStoreObject : public LiveObject<LiveStoreObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOStore";
  static std::span<const com::Member<LiveStoreObject>> Members();

  explicit LiveStoreObject(LiveStorePtr store) : store_(std::move(store)) {}
  const LiveStorePtr& Context() const { return store_; }

 protected:
  ~LiveStoreObject() override = default;

 private:
  void GetItemByEntryId(const Args& args, Variant& result) {
    std::string id;
    // Text that is not a valid hex id is reported as "not found"; what goes wrong while the
    // message is opened is reported as a mail server error.
    if (!imap::EntryIdFromHex(args.Text(0), id)) ThrowMapi(MAPI_E_NOT_FOUND, "No item of this store has that entry id");
    imap::Item item;
    std::string error;
    if (!store_->Mailbox().OpenItemByEntryId(id, item, error)) ThrowImap("The item cannot be opened", error);
    result = com::MakeObject<LiveItemObject>(store_, std::move(item));
  }

  void GetFolderByEntryId(const Args& args, Variant& result) {
    std::string bytes;
    imap::EntryId id;
    std::string error;
    // The order matters: the bytes are decoded only if the hex text was valid, and the fields of
    // id are looked at only if decoding worked. An id of the other kind of store, say a public
    // folder asked of a mailbox, is turned down without asking the server.
    if (!imap::EntryIdFromHex(args.Text(0), bytes) || !imap::DecodeEntryId(bytes, id, error) ||
        id.type != imap::EntryType::Folder || id.store != store_->Info().kind) {
      ThrowMapi(MAPI_E_NOT_FOUND, "No folder of this store has that entry id");
    }
    // An empty name is the root, which the server cannot be asked to open. Both forms of the root
    // share this id, so it comes back as the top folder.
    if (id.folder.empty()) {
      result = MakeLiveFolder(store_, std::nullopt, true);
      return;
    }
    imap::FolderInfo folder;
    if (!store_->Mailbox().OpenFolderByEntryId(bytes, folder, error)) ThrowImap("The folder cannot be opened", error);
    result = MakeLiveFolder(store_, folder, false);
  }

  void GetDefaultFolder(const Args& args, Variant& result) {
    std::optional<imap::FolderInfo> folder = DefaultFolderOf(*store_, args.Int(0));
    // The absence of a default folder, which DefaultFolderOf() reports as nullopt, becomes an
    // error for the caller here.
    if (!folder) ThrowMapi(MAPI_E_NOT_FOUND, "The mailbox has no folder of that kind");
    result = MakeLiveFolder(store_, std::move(folder), false);
  }

  // Shared with the folders, collections and items made from this store, so Remove, which closes
  // it, makes their later calls fail too.
  LiveStorePtr store_;
};

std::span<const com::Member<LiveStoreObject>> LiveStoreObject::Members() {
  using M = com::Member<LiveStoreObject>;
  static const M table[] = {
      {Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 1, 2, &LiveStoreObject::GetItemByEntryId},
      {Store::GetFolderByEntryId, DISPATCH_METHOD, "GetFolderFromID", 1, 2, &LiveStoreObject::GetFolderByEntryId},
      {Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = self.store_->Info().displayName;
       }},
      {Store::RemoveFromSession, DISPATCH_METHOD, "Remove", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant&) { self.store_->Close(); }},
      {Store::Kind, DISPATCH_PROPERTYGET, "StoreKind", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = static_cast<int32_t>(self.store_->Info().kind == imap::StoreKind::PublicFolders ? kStorePublicFolders
                                                                                                 : kStoreMailbox);
       }},
      {Store::RootFolder, DISPATCH_PROPERTYGET, "RootFolder", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // Differs from the top folder below only in the last argument, and so only in the name it
         // shows.
         result = MakeLiveFolder(self.store_, std::nullopt, false);
       }},
      {Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = MakeLiveFolder(self.store_, std::nullopt, true);
       }},
      {Store::GetDefaultFolder, DISPATCH_METHOD, "GetDefaultFolder", 1, 1, &LiveStoreObject::GetDefaultFolder},
      {Store::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = imap::EntryIdToHex(self.store_->Info().entryId);
       }},
      {Store::FilePath, DISPATCH_PROPERTYGET, "PstPath", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = std::string();
       }},
      {Store::Prepare, DISPATCH_METHOD, "Prepare", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant&) { self.store_->Mailbox(); }},
      {Store::Directory, DISPATCH_PROPERTYGET, "Directory", 0, 0,
       [](LiveStoreObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "The store directory of a mail server is not available yet");
       }},
      {Store::ServerName, DISPATCH_PROPERTYGET, "ServerName", 0, 0,
       [](LiveStoreObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = self.store_->Server();
       }},
  };
  return table;
}

}  // namespace

com::Ref<com::Dispatch> MakeLiveStore(const LiveStorePtr& store) { return com::MakeObject<LiveStoreObject>(store); }

// Null for an object that is no live store, and for a null pointer. The result points into the
// object, so it must not be kept longer than the object itself.
const LiveStorePtr* LiveStoreOfObject(const com::Dispatch* object) {
  const auto* store = dynamic_cast<const LiveStoreObject*>(object);
  return store ? &store->Context() : nullptr;
}

bool CopyIntoLiveItem(com::Dispatch* target, const items::ItemMessage& message) {
  auto* item = dynamic_cast<LiveItemObject*>(target);
  // False means "not a live item" and not a failure, so the caller can try another kind of target;
  // a real failure throws.
  if (item == nullptr) return false;
  // Replace() takes its message by value, so the caller's stays whole. The target is changed in
  // memory only and still needs its Save().
  item->Replace(message);
  return true;
}

}  // namespace rdo::detail
