// Items, their property lists and named-property information, attachments and recipients.
#include <memory>
#include <vector>

#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/ItemFiles.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Values.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;
using MessagePtr = std::shared_ptr<const pst::MessageData>;

std::string Text(const pst::PropertyMap& props, pst::PropTag tag) { return pst::GetText(props, pst::TagId(tag)); }

uint64_t EstimateSize(const pst::MessageData& data) {
  uint64_t size = 1024;
  auto props = [&](const pst::PropertyMap& map) {
    for (const auto& [tag, value] : map) size += 16 + pst::ValueSize(value);
  };
  props(data.props);
  for (const pst::PropertyMap& recipient : data.recipients) props(recipient);
  for (const pst::AttachmentData& attachment : data.attachments) {
    props(attachment.props);
    size += attachment.data.size();
    if (attachment.embedded) size += EstimateSize(*attachment.embedded);
  }
  return size;
}

// The type a value put under a tag of type 0 is stored as.
uint16_t TypeOfValue(const Variant& value) {
  switch (value.vt()) {
    case VT_BSTR: return pst::PT_UNICODE;
    case VT_BOOL: return pst::PT_BOOLEAN;
    case VT_DATE: return pst::PT_SYSTIME;
    case VT_R4:
    case VT_R8: return pst::PT_DOUBLE;
    case VT_I8: return pst::PT_I8;
    case VT_CY: return pst::PT_CURRENCY;
    case VT_ARRAY | VT_UI1: return pst::PT_BINARY;
    default: return pst::PT_LONG;
  }
}

class PropertyListObject : public Object<PropertyListObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOPropertyList";
  static std::span<const com::Member<PropertyListObject>> Members() {
    using M = com::Member<PropertyListObject>;
    static const M table[] = {
        {PropertyList::TagAt, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
         [](PropertyListObject& self, const Args& args, Variant& result) {
           const int32_t position = args.Int(0);
           if (position < 1 || static_cast<std::size_t>(position) > self.tags_.size()) {
             ThrowMapi(MAPI_E_NOT_FOUND, "There is no property at position " + std::to_string(position));
           }
           result = static_cast<int32_t>(self.tags_[static_cast<std::size_t>(position - 1)]);
         }},
        {PropertyList::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](PropertyListObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.tags_.size()); }},
    };
    return table;
  }
  explicit PropertyListObject(std::vector<uint32_t> tags) : tags_(std::move(tags)) {}

 protected:
  ~PropertyListObject() override = default;

 private:
  std::vector<uint32_t> tags_;
};

class NamedPropertyObject : public Object<NamedPropertyObject> {
 public:
  static constexpr std::string_view kTypeName = "RDONamedProperty";
  static std::span<const com::Member<NamedPropertyObject>> Members() {
    using M = com::Member<NamedPropertyObject>;
    static const M table[] = {
        {NamedProperty::Guid, DISPATCH_PROPERTYGET, "GUID", 0, 0,
         [](NamedPropertyObject& self, const Args&, Variant& result) { result = self.guid_; }},
        {NamedProperty::Id, DISPATCH_PROPERTYGET, "ID", 0, 0,
         [](NamedPropertyObject& self, const Args&, Variant& result) { result = self.id_; }},
    };
    return table;
  }
  NamedPropertyObject(std::string guid, Variant id) : guid_(std::move(guid)), id_(std::move(id)) {}

 protected:
  ~NamedPropertyObject() override = default;

 private:
  std::string guid_;
  Variant id_;
};

class AttachmentObject : public Object<AttachmentObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAttachment";
  static std::span<const com::Member<AttachmentObject>> Members();

  AttachmentObject(AttachedMessageConverter convert, MessagePtr message, std::size_t index)
      : convert_(std::move(convert)), message_(std::move(message)), index_(index) {}

 protected:
  ~AttachmentObject() override = default;

 private:
  const pst::AttachmentData& Data() const { return message_->attachments[index_]; }

  std::string FileName() const {
    std::string name = Text(Data().props, pst::PidTagAttachLongFilename);
    return name.empty() ? Text(Data().props, pst::PidTagAttachFilename) : name;
  }

  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const pst::AttachmentData& attachment = Data();
    if (attachment.embedded) {
      // A message attachment is written as a Unicode message file.
      const items::ItemMessage message = convert_(*attachment.embedded);
      std::string error;
      if (!msgfile::WriteMsgFile(message, path, true, error)) {
        ThrowMapi(MAPI_E_CALL_FAILED, "The attached message cannot be saved: " + error);
      }
      return;
    }
    const int32_t method = pst::GetLong(attachment.props, pst::PidTagAttachMethod, pst::ATTACH_BY_VALUE);
    if (method != pst::ATTACH_BY_VALUE && attachment.data.empty()) {
      ThrowMapi(MAPI_E_NO_SUPPORT, "The attachment holds no data of its own to save");
    }
    WriteFileAtomically(path, attachment.data);
  }

  AttachedMessageConverter convert_;
  MessagePtr message_;
  std::size_t index_;
};

std::span<const com::Member<AttachmentObject>> AttachmentObject::Members() {
  using M = com::Member<AttachmentObject>;
  static const M table[] = {
      {Attachment::SaveToFile, DISPATCH_METHOD, "SaveAsFile", 1, 1, &AttachmentObject::SaveToFile},
      {Attachment::Size, DISPATCH_PROPERTYGET, "Size", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) {
         const pst::PropValue* size = pst::FindProp(self.Data().props, pst::PidTagAttachSize);
         result = size && size->Get<int32_t>() ? *size->Get<int32_t>() : static_cast<int32_t>(self.Data().data.size());
       }},
      {Attachment::FileName, DISPATCH_PROPERTYGET, "FileName", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) { result = self.FileName(); }},
      {Attachment::DisplayName, DISPATCH_PROPERTYGET, "DisplayName", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) {
         const std::string name = Text(self.Data().props, pst::PidTagDisplayName);
         result = name.empty() ? self.FileName() : name;
       }},
  };
  return table;
}

class AttachmentsObject : public Object<AttachmentsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAttachments";
  static std::span<const com::Member<AttachmentsObject>> Members() {
    using M = com::Member<AttachmentsObject>;
    static const M table[] = {
        {Attachments::Item, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
         [](AttachmentsObject& self, const Args& args, Variant& result) {
           const int32_t position = args.Int(0);
           if (position < 1 || static_cast<std::size_t>(position) > self.message_->attachments.size()) {
             ThrowMapi(MAPI_E_NOT_FOUND, "There is no attachment at position " + std::to_string(position));
           }
           result = com::MakeObject<AttachmentObject>(self.convert_, self.message_, static_cast<std::size_t>(position - 1));
         }},
        {Attachments::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](AttachmentsObject& self, const Args&, Variant& result) {
           result = static_cast<int32_t>(self.message_->attachments.size());
         }},
    };
    return table;
  }
  AttachmentsObject(AttachedMessageConverter convert, MessagePtr message)
      : convert_(std::move(convert)), message_(std::move(message)) {}

 protected:
  ~AttachmentsObject() override = default;

 private:
  AttachedMessageConverter convert_;
  MessagePtr message_;
};

class RecipientObject : public Object<RecipientObject> {
 public:
  static constexpr std::string_view kTypeName = "RDORecipient";
  static std::span<const com::Member<RecipientObject>> Members() {
    using M = com::Member<RecipientObject>;
    static const M table[] = {
        {Recipient::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) { result = Text(self.props_, pst::PidTagDisplayName); }},
        {Recipient::Address, DISPATCH_PROPERTYGET, "Address", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) { result = Text(self.props_, pst::PidTagEmailAddress); }},
        {Recipient::Type, DISPATCH_PROPERTYGET, "Type", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) {
           result = pst::GetLong(self.props_, pst::PidTagRecipientType, pst::MAPI_TO);
         }},
        {Recipient::SmtpAddress, DISPATCH_PROPERTYGET, "SMTPAddress", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) {
           std::string smtp = Text(self.props_, pst::PidTagSmtpAddress);
           if (smtp.empty() && win::EqualsNoCase(Text(self.props_, pst::PidTagAddressType), "SMTP")) {
             smtp = Text(self.props_, pst::PidTagEmailAddress);
           }
           result = smtp;
         }},
    };
    return table;
  }
  explicit RecipientObject(pst::PropertyMap props) : props_(std::move(props)) {}

 protected:
  ~RecipientObject() override = default;

 private:
  pst::PropertyMap props_;
};

class RecipientsObject : public Object<RecipientsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDORecipients";
  static std::span<const com::Member<RecipientsObject>> Members() {
    using M = com::Member<RecipientsObject>;
    static const M table[] = {
        {Recipients::Item, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
         [](RecipientsObject& self, const Args& args, Variant& result) {
           const int32_t position = args.Int(0);
           if (position < 1 || static_cast<std::size_t>(position) > self.message_->recipients.size()) {
             ThrowMapi(MAPI_E_NOT_FOUND, "There is no recipient at position " + std::to_string(position));
           }
           result = com::MakeObject<RecipientObject>(self.message_->recipients[static_cast<std::size_t>(position - 1)]);
         }},
        {Recipients::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](RecipientsObject& self, const Args&, Variant& result) {
           result = static_cast<int32_t>(self.message_->recipients.size());
         }},
    };
    return table;
  }
  explicit RecipientsObject(MessagePtr message) : message_(std::move(message)) {}

 protected:
  ~RecipientsObject() override = default;

 private:
  MessagePtr message_;
};

class ItemObject : public Object<ItemObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOMail";
  static std::span<const com::Member<ItemObject>> Members();

  // A message of the store (read now, so that a wrong entry id fails here).
  ItemObject(StorePtr store, pst::NID nid) : store_(std::move(store)), nid_(nid) { Data(); }
  // A new item of a folder, saved into it by Save.
  ItemObject(StorePtr store, pst::NID folder, const std::string& messageClass)
      : store_(std::move(store)), folder_(folder), loaded_(true), dirty_(true) {
    auto data = std::make_shared<pst::MessageData>();
    data->props[pst::PidTagMessageClass] = pst::PropValue::Unicode(messageClass);
    data_ = std::move(data);
  }

  const StorePtr& Store() const { return store_; }
  // Takes over the content of another message (a copy or an import): everything but identity.
  void Replace(pst::MessageData data) {
    CheckAlive();
    UnicodeTexts(data);
    for (auto it = data.props.begin(); it != data.props.end();) {
      it = IsIdentityProperty(it->first) ? data.props.erase(it) : std::next(it);
    }
    if (pst::GetText(data.props, pst::TagId(pst::PidTagMessageClass)).empty()) {
      const std::string current = pst::GetText(Data().props, pst::TagId(pst::PidTagMessageClass));
      if (!current.empty()) data.props[pst::PidTagMessageClass] = pst::PropValue::Unicode(current);
    }
    data_ = std::make_shared<const pst::MessageData>(std::move(data));
    loaded_ = true;
    dirty_ = true;
  }
  const pst::MessageData& Data() {
    CheckAlive();
    if (!loaded_) {
      auto data = std::make_shared<pst::MessageData>();
      std::string error;
      if (!store_->Engine().ReadMessage(nid_, *data, error)) store_->Fail(MAPI_E_NOT_FOUND, "The item cannot be read", error);
      data_ = std::move(data);
      loaded_ = true;
    }
    return *data_;
  }

 protected:
  ~ItemObject() override = default;

 private:
  void CheckAlive() const {
    store_->File();
    if (deleted_) ThrowMapi(MAPI_E_NOT_FOUND, "The item has been deleted");
  }

  // The message to change: a copy when attachment or recipient objects still look at this one.
  pst::MessageData& Mutable() {
    Data();
    if (data_.use_count() > 1) data_ = std::make_shared<const pst::MessageData>(*data_);
    dirty_ = true;
    return const_cast<pst::MessageData&>(*data_);
  }

  Variant Value(uint32_t tag) { return ItemValue(*store_, nid_, Data(), tag); }
  Variant DateOf(pst::PropTag tag) {
    Variant value = Value(tag);
    return value.vt() == VT_DATE ? value : Variant::Date(0.0);
  }
  std::string TextOf(pst::PropTag tag) { return Text(Data().props, tag); }

  uint32_t TagOfKey(const Variant& key, bool adding, uint16_t typeForNamed) {
    if (key.vt() != VT_BSTR) return static_cast<uint32_t>(key.ToInt());
    DaslName name;
    std::string error;
    if (!ParseDasl(key.ToText(), name, error)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property name: " + error);
    switch (name.kind) {
      case DaslName::Kind::Tag: return name.tag;
      case DaslName::Kind::Named: {
        uint32_t tag = 0;
        if (ResolveDaslTag(*store_, name, tag)) return tag;
        if (!adding) return 0;
        uint16_t id = 0;
        if (!store_->Engine().AddNamedProperty(name.name, id, error)) {
          store_->Fail(MAPI_E_CALL_FAILED, "The named property cannot be added", error);
        }
        return pst::MakeTag(id, name.type != 0 ? name.type : typeForNamed);
      }
      default: ThrowMapi(MAPI_E_NO_ACCESS, "That property is computed and cannot be set");
    }
  }

  void GetField(const Args& args, Variant& result) {
    if (args[0].vt() == VT_BSTR) {
      DaslName name;
      std::string error;
      if (!ParseDasl(args.Text(0), name, error)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property name: " + error);
      if (name.kind == DaslName::Kind::EntryId) {
        result = nid_ != 0 ? Variant(store_->EntryIdText(nid_)) : Variant(std::string());
        return;
      }
      if (name.kind == DaslName::Kind::HasSubfolders) {
        result = Variant();
        return;
      }
      const uint32_t tag = TagOfKey(args[0], false, 0);
      result = tag == 0 ? Variant() : Value(tag);
      return;
    }
    result = Value(static_cast<uint32_t>(args.Int(0)));
  }

  void PutField(const Args& args, Variant&) {
    const Variant& value = args[1];
    uint32_t tag = TagOfKey(args[0], true, TypeOfValue(value));
    uint16_t type = pst::TagType(tag);
    if (type == 0) type = TypeOfValue(value);
    if (IsIdentityProperty(pst::MakeTag(pst::TagId(tag), type))) {
      ThrowMapi(MAPI_E_NO_ACCESS, "That property is computed and cannot be set");
    }
    pst::PropValue converted = FromVariant(value, type);
    pst::MessageData& data = Mutable();
    const uint16_t id = pst::TagId(tag);
    for (auto it = data.props.lower_bound(pst::MakeTag(id, 0)); it != data.props.end() && pst::TagId(it->first) == id;) {
      it = data.props.erase(it);
    }
    data.props[pst::MakeTag(id, converted.type())] = std::move(converted);
  }

  void NamedPropertyTag(const Args& args, Variant& result) {
    win::Guid set{};
    if (!win::ParseGuidText(args.Text(0), set)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property-set GUID");
    const pst::PropertyName name = args[1].vt() == VT_BSTR ? pst::PropertyName::String(set, args.Text(1))
                                                           : pst::PropertyName::Id(set, static_cast<uint32_t>(args.Int(1)));
    uint16_t id = 0;
    std::string error;
    pst::PstStore& engine = store_->Engine();
    if (!engine.FindNamedProperty(name, id) && !engine.AddNamedProperty(name, id, error)) {
      store_->Fail(MAPI_E_CALL_FAILED, "The named property cannot be added", error);
    }
    result = static_cast<int32_t>(pst::MakeTag(id, 0));
  }

  void NamedPropertyInfo(const Args& args, Variant& result) {
    const uint32_t tag = static_cast<uint32_t>(args.Int(1));
    pst::PropertyName name;
    if (pst::TagId(tag) >= pst::kFirstNamedPropId && store_->Engine().NameOfProperty(pst::TagId(tag), name)) {
      Variant id = name.isString ? Variant(name.name) : Variant(static_cast<int32_t>(name.lid));
      result = com::MakeObject<NamedPropertyObject>(win::GuidToText(name.guid), std::move(id));
    } else {
      result = com::MakeObject<NamedPropertyObject>(std::string(), Variant());
    }
  }

  void PropertyList(const Args&, Variant& result) {
    std::vector<uint32_t> tags;
    for (const auto& entry : Data().props) tags.push_back(entry.first);
    result = com::MakeObject<PropertyListObject>(std::move(tags));
  }

  void CopyTo(const Args& args, Variant&) {
    com::Ref<com::Dispatch> object = args.Object(0);
    auto* target = dynamic_cast<ItemObject*>(object.get());
    if (target == nullptr && CopyIntoLiveItem(object.get(), ToItemMessage(store_->Engine(), Data()))) return;
    if (target == nullptr) ThrowMapi(MAPI_E_INVALID_PARAMETER, "An item copies only onto another item");
    if (target == this) return;
    target->Replace(Renumber(store_->Engine(), Data(), *target->Store()));
  }

  void Save(const Args&, Variant&) {
    CheckAlive();
    if (!dirty_) return;
    std::string error;
    const MessagePtr saving = data_;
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
    // Changes another caller made while the message was being added are saved by the next Save.
    if (data_ != saving) return;
    dirty_ = false;
    loaded_ = false;  // read back what the store made of it (times, sizes, flags)
  }

  static void CheckWritable(pst::PstStore& engine) {
    if (!engine.Writable()) ThrowMapi(MAPI_E_NO_ACCESS, "The PST file is open for reading only");
  }

  void Delete(const Args&, Variant&) {
    CheckAlive();
    if (nid_ != 0) {
      std::string error;
      if (!store_->Engine().DeleteMessage(nid_, error)) store_->Fail(MAPI_E_CALL_FAILED, "The item cannot be deleted", error);
      store_->File().Changed();
    }
    deleted_ = true;
  }

  void Move(const Args& args, Variant&) {
    CheckAlive();
    StorePtr targetStore;
    pst::NID folder = 0;
    if (!FolderOfObject(args.Object(0).get(), targetStore, folder) || targetStore->CanonicalPath() != store_->CanonicalPath()) {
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
    Replace(LoadItemFile(*store_, path, format));
  }

  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Has(1) ? args.Int(1) : kFormatMsgUnicode;
    SaveItemFile(*store_, Data(), path, format);
  }

  std::string ToText() {
    std::string to = TextOf(pst::PidTagDisplayTo);
    if (!to.empty()) return to;
    for (const pst::PropertyMap& recipient : Data().recipients) {
      if (pst::GetLong(recipient, pst::PidTagRecipientType, pst::MAPI_TO) != pst::MAPI_TO) continue;
      if (!to.empty()) to += "; ";
      to += Text(recipient, pst::PidTagDisplayName);
    }
    return to;
  }

  StorePtr store_;
  pst::NID folder_ = 0;  // new items: the folder Save puts them in
  bool adding_ = false;  // a Save is adding the new item (with the family lock let go)
  pst::NID nid_ = 0;     // 0 until saved
  MessagePtr data_;
  bool loaded_ = false;
  bool dirty_ = false;
  bool deleted_ = false;
};

std::span<const com::Member<ItemObject>> ItemObject::Members() {
  using M = com::Member<ItemObject>;
  static const M table[] = {
      {Item::NamedPropertyInfo, DISPATCH_METHOD, "GetNamedPropInfo", 2, 2, &ItemObject::NamedPropertyInfo},
      {Item::NamedPropertyTag, DISPATCH_METHOD, "GetIDsFromNames", 2, 2, &ItemObject::NamedPropertyTag},
      {Item::Field, DISPATCH_PROPERTYGET, "Fields", 1, 1, &ItemObject::GetField},
      {Item::Field, DISPATCH_PROPERTYPUT, "Fields", 2, 2, &ItemObject::PutField},
      {Item::PropertyList, DISPATCH_METHOD, "GetPropList", 0, 2, &ItemObject::PropertyList},
      {Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, &ItemObject::CopyTo},
      {Item::Save, DISPATCH_METHOD, "Save", 0, 0, &ItemObject::Save},
      {Item::CreationTime, DISPATCH_PROPERTYGET, "CreationTime", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagCreationTime); }},
      {Item::Delete, DISPATCH_METHOD, "Delete", 0, 0, &ItemObject::Delete},
      {Item::Move, DISPATCH_METHOD, "Move", 1, 1, &ItemObject::Move},
      {Item::Importance, DISPATCH_PROPERTYGET, "Importance", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         result = pst::GetLong(self.Data().props, pst::PidTagImportance, 1);
       }},
      {Item::LastModificationTime, DISPATCH_PROPERTYGET, "LastModificationTime", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagLastModificationTime); }},
      {Item::MessageClass, DISPATCH_PROPERTYGET, "MessageClass", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagMessageClass); }},
      {Item::ReceivedTime, DISPATCH_PROPERTYGET, "ReceivedTime", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagMessageDeliveryTime); }},
      {Item::SentOnBehalfOfAddress, DISPATCH_PROPERTYGET, "SentOnBehalfOfEmailAddress", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         std::string address = self.TextOf(pst::PidTagSentRepresentingEmailAddress);
         result = address.empty() ? self.TextOf(pst::PidTagSentRepresentingSmtpAddress) : address;
       }},
      {Item::SenderName, DISPATCH_PROPERTYGET, "SenderName", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         std::string name = self.TextOf(pst::PidTagSenderName);
         result = name.empty() ? self.TextOf(pst::PidTagSentRepresentingName) : name;
       }},
      {Item::Subject, DISPATCH_PROPERTYGET, "Subject", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagSubject); }},
      {Item::Sent, DISPATCH_PROPERTYPUT, "Sent", 1, 1, &ItemObject::SetSent},
      {Item::SentTime, DISPATCH_PROPERTYGET, "SentOn", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.DateOf(pst::PidTagClientSubmitTime); }},
      {Item::SenderAddress, DISPATCH_PROPERTYGET, "SenderEmailAddress", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.TextOf(pst::PidTagSenderEmailAddress); }},
      {Item::SenderSmtpAddress, DISPATCH_PROPERTYGET, "SenderSmtpAddress", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         std::string smtp = self.TextOf(pst::PidTagSenderSmtpAddress);
         if (smtp.empty() && win::EqualsNoCase(self.TextOf(pst::PidTagSenderAddressType), "SMTP")) {
           smtp = self.TextOf(pst::PidTagSenderEmailAddress);
         }
         result = smtp;
       }},
      {Item::ToText, DISPATCH_PROPERTYGET, "To", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) { result = self.ToText(); }},
      {Item::Unread, DISPATCH_PROPERTYGET, "UnRead", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         result = (pst::GetLong(self.Data().props, pst::PidTagMessageFlags, 0) & pst::MSGFLAG_READ) == 0;
       }},
      {Item::ImportFile, DISPATCH_METHOD, "Import", 1, 2, &ItemObject::ImportFile},
      {Item::SaveToFile, DISPATCH_METHOD, "SaveAs", 1, 2, &ItemObject::SaveToFile},
      {Item::Attachments, DISPATCH_PROPERTYGET, "Attachments", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         self.Data();
         result = MakeAttachments(self.data_, [store = self.store_](const pst::MessageData& embedded) {
           return ToItemMessage(store->Engine(), embedded);
         });
       }},
      {Item::Recipients, DISPATCH_PROPERTYGET, "Recipients", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         self.Data();
         result = com::MakeObject<RecipientsObject>(self.data_);
       }},
      {Item::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](ItemObject& self, const Args&, Variant& result) {
         self.CheckAlive();
         result = self.nid_ != 0 ? self.store_->EntryIdText(self.nid_) : std::string();
       }},
  };
  return table;
}

}  // namespace

bool ResolveDaslTag(const StoreContext& store, const DaslName& name, uint32_t& tag) {
  if (name.kind == DaslName::Kind::Tag) {
    tag = name.tag;
    return true;
  }
  if (name.kind != DaslName::Kind::Named) return false;
  uint16_t id = 0;
  if (!store.Engine().FindNamedProperty(name.name, id)) return false;
  tag = pst::MakeTag(id, name.type);
  return true;
}

Variant ItemValue(const StoreContext& store, pst::NID nid, const pst::MessageData& data, uint32_t tag) {
  const uint16_t id = pst::TagId(tag);
  const uint16_t type = pst::TagType(tag);
  if (id == pst::TagId(pst::PidTagEntryId) && (type == pst::PT_BINARY || type == 0)) {
    if (nid == 0) return Variant();
    pst::Bytes bytes;
    ParseHexText(store.EntryIdText(nid), bytes);
    return Variant(std::move(bytes));
  }
  if (const pst::PropValue* value = LookupProperty(data.props, tag)) return ToVariant(*value);
  if (id == pst::TagId(pst::PidTagHasAttachments) && (type == pst::PT_BOOLEAN || type == 0)) {
    return Variant(!data.attachments.empty());
  }
  return Variant();
}

com::Ref<com::Dispatch> MakeAttachments(std::shared_ptr<const pst::MessageData> message,
                                        AttachedMessageConverter convert) {
  return com::MakeObject<AttachmentsObject>(std::move(convert), std::move(message));
}

com::Ref<com::Dispatch> MakeRecipients(std::shared_ptr<const pst::MessageData> message) {
  return com::MakeObject<RecipientsObject>(std::move(message));
}

com::Ref<com::Dispatch> MakePropertyList(std::vector<uint32_t> tags) {
  return com::MakeObject<PropertyListObject>(std::move(tags));
}

com::Ref<com::Dispatch> MakeNamedPropertyInfo(std::string guid, Variant id) {
  return com::MakeObject<NamedPropertyObject>(std::move(guid), std::move(id));
}

bool CopyIntoStoredItem(com::Dispatch* target, items::ItemMessage&& message) {
  auto* item = dynamic_cast<ItemObject*>(target);
  if (item == nullptr) return false;
  std::lock_guard guard(FamilyLock());
  const std::shared_ptr<PstFile> file = item->Store()->SharedFile();
  pst::MessageData data;
  {
    // The named properties go into the file's map with the family lock let go (the engine locks
    // itself): no thread waits for the file while holding the others' objects.
    FamilyLockReleased released;
    data = FromItemMessage(file->Engine(), std::move(message));
  }
  item->Replace(std::move(data));
  return true;
}

com::Ref<com::Dispatch> MakeStoredItem(const StorePtr& store, pst::NID message) {
  return com::MakeObject<ItemObject>(store, message);
}

com::Ref<com::Dispatch> MakeNewItem(const StorePtr& store, pst::NID folder, const std::string& messageClass) {
  return com::MakeObject<ItemObject>(store, folder, messageClass);
}

}  // namespace rdo::detail
