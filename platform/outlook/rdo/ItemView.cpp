// The item's members, once for stored and live items, over the item-data seam of ItemView.h.
#include "platform/outlook/rdo/ItemView.h"

#include <vector>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/ItemFiles.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Values.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;

std::string Text(const mapi::PropertyMap& props, mapi::PropTag tag) { return mapi::GetText(props, mapi::TagId(tag)); }

// The type a value put under a tag of type 0 is stored as.
uint16_t TypeOfValue(const Variant& value) {
  switch (value.vt()) {
    case VT_BSTR: return mapi::PT_UNICODE;
    case VT_BOOL: return mapi::PT_BOOLEAN;
    case VT_DATE: return mapi::PT_SYSTIME;
    case VT_R4:
    case VT_R8: return mapi::PT_DOUBLE;
    case VT_I8: return mapi::PT_I8;
    case VT_CY: return mapi::PT_CURRENCY;
    case VT_ARRAY | VT_UI1: return mapi::PT_BINARY;
    default: return mapi::PT_LONG;
  }
}

class ItemView : public com::DispatchObject<ItemView> {
 public:
  static constexpr std::string_view kTypeName = "RDOMail";
  static std::span<const com::Member<ItemView>> Members();

  ItemView(std::unique_ptr<ItemData> data, ItemStart start, const std::string& messageClass)
      : data_(std::move(data)) {
    if (start == ItemStart::kNew) {
      auto message = std::make_shared<mapi::MessageData>();
      message->props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(messageClass);
      message_ = std::move(message);
      dirty_ = true;
    } else if (start == ItemStart::kReadNow) {
      std::lock_guard guard(data_->CallLock());
      Message();
    }
  }

  // Takes a copy of another item's message (a CopyTo onto this item). Called with the source's
  // lock held.
  void TakeCopy(ItemData& from, const MessagePtr& message) {
    std::lock_guard guard(data_->CallLock());
    Take([&] { return data_->TakeIn(from, *message); });
  }
  // The same for a message the source gives whole: `message` is its only holder, and its back end
  // made it as an object of its own (ItemData::ReadsAgain).
  void TakeGiven(ItemData& from, MessagePtr message) {
    std::lock_guard guard(data_->CallLock());
    auto& given = const_cast<mapi::MessageData&>(*message);
    Take([&] { return data_->TakeInGiven(from, std::move(given)); });
  }

 protected:
  ~ItemView() override = default;

  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const Variant> args, Variant& result) override {
    std::lock_guard guard(data_->CallLock());
    com::DispatchObject<ItemView>::InvokeMember(dispid, kind, args, result);
  }

 private:
  // The message, read when first used.
  const MessagePtr& Shared() {
    data_->CheckAlive();
    if (!message_) {
      message_ = data_->Read();
      readAsGiven_ = true;
    }
    return message_;
  }
  const mapi::MessageData& Message() { return *Shared(); }

  // The message to change: a copy when attachment or recipient objects still look at this one.
  mapi::MessageData& Mutable() {
    Shared();
    if (message_.use_count() > 1) message_ = std::make_shared<const mapi::MessageData>(*message_);
    readAsGiven_ = false;
    dirty_ = true;
    return const_cast<mapi::MessageData&>(*message_);
  }

  // Takes over the content of another message (a copy or an import): everything but identity.
  // The current message is read first, for its class, and so that a back end that numbers named
  // properties per item reads its own before the new ones replace them.
  void Take(const std::function<mapi::MessageData()>& takeIn) {
    const std::string current = Text(Message().props, mapi::PidTagMessageClass);
    mapi::MessageData taken = takeIn();
    data_->CheckAlive();
    UnicodeTexts(taken);
    for (auto it = taken.props.begin(); it != taken.props.end();) {
      it = IsIdentityProperty(it->first) ? taken.props.erase(it) : std::next(it);
    }
    if (Text(taken.props, mapi::PidTagMessageClass).empty() && !current.empty()) {
      taken.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(current);
    }
    message_ = std::make_shared<const mapi::MessageData>(std::move(taken));
    readAsGiven_ = false;
    dirty_ = true;
  }

  Variant Value(uint32_t tag) {
    return MessageValue(Message(), tag, [this] { return data_->EntryIdBytes(); });
  }
  Variant DateOf(mapi::PropTag tag) {
    Variant value = Value(tag);
    return value.vt() == VT_DATE ? value : Variant::Date(0.0);
  }
  std::string TextOf(mapi::PropTag tag) { return Text(Message().props, tag); }

  // The tag a Field key names: a tag, or a DASL name (a named property is added when `adding`;
  // 0 when the item has no such named property).
  uint32_t TagOfKey(const Variant& key, bool adding) {
    if (key.vt() != VT_BSTR) return static_cast<uint32_t>(key.ToInt());
    DaslName name;
    std::string error;
    if (!ParseDasl(key.ToText(), name, error)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property name: " + error);
    switch (name.kind) {
      case DaslName::Kind::Tag: return name.tag;
      case DaslName::Kind::Named: {
        Shared();  // a live item learns its names when it reads its message
        const uint16_t id = data_->NamedId(name.name, adding);
        return id == 0 ? 0 : mapi::MakeTag(id, name.type);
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
        data_->CheckAlive();
        result = data_->EntryIdText();
        return;
      }
      if (name.kind == DaslName::Kind::HasSubfolders) {
        result = Variant();
        return;
      }
      const uint32_t tag = TagOfKey(args[0], false);
      result = tag == 0 ? Variant() : Value(tag);
      return;
    }
    result = Value(static_cast<uint32_t>(args.Int(0)));
  }

  void PutField(const Args& args, Variant&) {
    const Variant& value = args[1];
    const uint32_t tag = TagOfKey(args[0], true);
    uint16_t type = mapi::TagType(tag);
    if (type == 0) type = TypeOfValue(value);
    if (IsIdentityProperty(mapi::MakeTag(mapi::TagId(tag), type))) {
      ThrowMapi(MAPI_E_NO_ACCESS, "That property is computed and cannot be set");
    }
    mapi::PropValue converted = FromVariant(value, type);
    mapi::MessageData& message = Mutable();
    const uint16_t id = mapi::TagId(tag);
    for (auto it = message.props.lower_bound(mapi::MakeTag(id, 0)); it != message.props.end() && mapi::TagId(it->first) == id;) {
      it = message.props.erase(it);
    }
    message.props[mapi::MakeTag(id, converted.type())] = std::move(converted);
  }

  void NamedPropertyTag(const Args& args, Variant& result) {
    win::Guid set{};
    if (!win::ParseGuidText(args.Text(0), set)) ThrowMapi(MAPI_E_INVALID_PARAMETER, "Not a property-set GUID");
    const mapi::PropertyName name = args[1].vt() == VT_BSTR ? mapi::PropertyName::String(set, args.Text(1))
                                                           : mapi::PropertyName::Id(set, static_cast<uint32_t>(args.Int(1)));
    Shared();  // the ids of the message's own names first
    result = static_cast<int32_t>(mapi::MakeTag(data_->NamedId(name, true), 0));
  }

  void NamedPropertyInfo(const Args& args, Variant& result) {
    const uint16_t id = mapi::TagId(static_cast<uint32_t>(args.Int(1)));
    Shared();
    mapi::PropertyName name;
    if (id >= mapi::kFirstNamedPropId && data_->NameOf(id, name)) {
      Variant number = name.isString ? Variant(name.name) : Variant(static_cast<int32_t>(name.lid));
      result = MakeNamedPropertyInfo(win::GuidToText(name.guid), std::move(number));
    } else {
      result = MakeNamedPropertyInfo(std::string(), Variant());
    }
  }

  void PropertyList(const Args&, Variant& result) {
    std::vector<uint32_t> tags;
    for (const auto& entry : Message().props) tags.push_back(entry.first);
    result = MakePropertyList(std::move(tags));
  }

  void CopyTo(const Args& args, Variant&) {
    com::Ref<com::Dispatch> object = args.Object(0);
    if (object.get() == this) return;
    MessagePtr message = Shared();
    auto* target = dynamic_cast<ItemView*>(object.get());
    if (target == nullptr) ThrowMapi(MAPI_E_INVALID_PARAMETER, "An item copies only onto another item");
    // A message as its back end gave it, unchanged and held by nothing else, goes to the copy whole
    // when the back end can give it again: this item reads it again if it is used afterwards (a
    // copy tried again). A backup copies each item of a mailbox once, and the copy of its
    // properties, and their freeing twice, took a twentieth of the runner's CPU on small mail.
    if (readAsGiven_ && !dirty_ && message.use_count() == 2 && data_->ReadsAgain()) {
      message_.reset();
      readAsGiven_ = false;
      target->TakeGiven(*data_, std::move(message));
      return;
    }
    target->TakeCopy(*data_, message);
  }

  void Save(const Args&, Variant&) {
    data_->CheckAlive();
    if (!dirty_) return;
    const MessagePtr saving = Shared();
    MessagePtr after = data_->Save(saving);
    // Changes another caller made while the back end let the lock go are saved by the next Save.
    if (message_ != saving) return;
    dirty_ = false;
    readAsGiven_ = false;
    message_ = std::move(after);  // none: read back what the store made of it (times, sizes, flags)
  }

  void SetSent(const Args& args, Variant&) {
    const bool sent = args.Bool(0);
    mapi::MessageData& message = Mutable();
    int32_t flags = mapi::GetLong(message.props, mapi::PidTagMessageFlags, sent ? 0 : mapi::MSGFLAG_UNSENT);
    flags = sent ? (flags & ~mapi::MSGFLAG_UNSENT) : (flags | mapi::MSGFLAG_UNSENT);
    message.props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(flags);
  }

  void ImportFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Has(1) ? args.Int(1) : kFormatMsgUnicode;
    mapi::ItemMessage message = ReadItemFile(path, format);
    Take([&] { return data_->TakeIn(std::move(message)); });
  }

  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const int32_t format = args.Has(1) ? args.Int(1) : kFormatMsgUnicode;
    CheckSaveFormat(format);
    WriteItemFile(data_->ToItemMessage(Message()), path, format);
  }

  std::string ToText() {
    std::string to = TextOf(mapi::PidTagDisplayTo);
    if (!to.empty()) return to;
    for (const mapi::PropertyMap& recipient : Message().recipients) {
      if (mapi::GetLong(recipient, mapi::PidTagRecipientType, mapi::MAPI_TO) != mapi::MAPI_TO) continue;
      if (!to.empty()) to += "; ";
      to += Text(recipient, mapi::PidTagDisplayName);
    }
    return to;
  }

  std::unique_ptr<ItemData> data_;
  MessagePtr message_;  // none until read
  bool readAsGiven_ = false;  // message_ is what data_->Read() gave, not changed since
  bool dirty_ = false;
};

std::span<const com::Member<ItemView>> ItemView::Members() {
  using M = com::Member<ItemView>;
  static const M table[] = {
      {Item::NamedPropertyInfo, DISPATCH_METHOD, "GetNamedPropInfo", 2, 2, &ItemView::NamedPropertyInfo},
      {Item::NamedPropertyTag, DISPATCH_METHOD, "GetIDsFromNames", 2, 2, &ItemView::NamedPropertyTag},
      {Item::Field, DISPATCH_PROPERTYGET, "Fields", 1, 1, &ItemView::GetField},
      {Item::Field, DISPATCH_PROPERTYPUT, "Fields", 2, 2, &ItemView::PutField},
      {Item::PropertyList, DISPATCH_METHOD, "GetPropList", 0, 2, &ItemView::PropertyList},
      {Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, &ItemView::CopyTo},
      {Item::Save, DISPATCH_METHOD, "Save", 0, 0, &ItemView::Save},
      {Item::CreationTime, DISPATCH_PROPERTYGET, "CreationTime", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.DateOf(mapi::PidTagCreationTime); }},
      {Item::Delete, DISPATCH_METHOD, "Delete", 0, 0,
       [](ItemView& self, const Args&, Variant&) {
         self.data_->CheckAlive();
         self.data_->Delete();
       }},
      {Item::Move, DISPATCH_METHOD, "Move", 1, 1,
       [](ItemView& self, const Args& args, Variant&) {
         self.data_->CheckAlive();
         self.data_->Move(args.Object(0).get());
       }},
      {Item::Importance, DISPATCH_PROPERTYGET, "Importance", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         result = mapi::GetLong(self.Message().props, mapi::PidTagImportance, 1);
       }},
      {Item::LastModificationTime, DISPATCH_PROPERTYGET, "LastModificationTime", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.DateOf(mapi::PidTagLastModificationTime); }},
      {Item::MessageClass, DISPATCH_PROPERTYGET, "MessageClass", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.TextOf(mapi::PidTagMessageClass); }},
      {Item::ReceivedTime, DISPATCH_PROPERTYGET, "ReceivedTime", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.DateOf(mapi::PidTagMessageDeliveryTime); }},
      {Item::SentOnBehalfOfAddress, DISPATCH_PROPERTYGET, "SentOnBehalfOfEmailAddress", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         std::string address = self.TextOf(mapi::PidTagSentRepresentingEmailAddress);
         result = address.empty() ? self.TextOf(mapi::PidTagSentRepresentingSmtpAddress) : address;
       }},
      {Item::SenderName, DISPATCH_PROPERTYGET, "SenderName", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         std::string name = self.TextOf(mapi::PidTagSenderName);
         result = name.empty() ? self.TextOf(mapi::PidTagSentRepresentingName) : name;
       }},
      {Item::Subject, DISPATCH_PROPERTYGET, "Subject", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.TextOf(mapi::PidTagSubject); }},
      {Item::Sent, DISPATCH_PROPERTYPUT, "Sent", 1, 1, &ItemView::SetSent},
      {Item::SentTime, DISPATCH_PROPERTYGET, "SentOn", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.DateOf(mapi::PidTagClientSubmitTime); }},
      {Item::SenderAddress, DISPATCH_PROPERTYGET, "SenderEmailAddress", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.TextOf(mapi::PidTagSenderEmailAddress); }},
      {Item::SenderSmtpAddress, DISPATCH_PROPERTYGET, "SenderSmtpAddress", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         std::string smtp = self.TextOf(mapi::PidTagSenderSmtpAddress);
         if (smtp.empty() && win::EqualsNoCase(self.TextOf(mapi::PidTagSenderAddressType), "SMTP")) {
           smtp = self.TextOf(mapi::PidTagSenderEmailAddress);
         }
         result = smtp;
       }},
      {Item::ToText, DISPATCH_PROPERTYGET, "To", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = self.ToText(); }},
      {Item::Unread, DISPATCH_PROPERTYGET, "UnRead", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         result = (mapi::GetLong(self.Message().props, mapi::PidTagMessageFlags, 0) & mapi::MSGFLAG_READ) == 0;
       }},
      {Item::ImportFile, DISPATCH_METHOD, "Import", 1, 2, &ItemView::ImportFile},
      {Item::SaveToFile, DISPATCH_METHOD, "SaveAs", 1, 2, &ItemView::SaveToFile},
      {Item::Attachments, DISPATCH_PROPERTYGET, "Attachments", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         MessagePtr message = self.Shared();  // first: a live item learns its names when it reads its message
         result = MakeAttachments(std::move(message), self.data_->EmbeddedConverter());
       }},
      {Item::Recipients, DISPATCH_PROPERTYGET, "Recipients", 0, 0,
       [](ItemView& self, const Args&, Variant& result) { result = MakeRecipients(self.Shared()); }},
      {Item::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](ItemView& self, const Args&, Variant& result) {
         self.data_->CheckAlive();
         result = self.data_->EntryIdText();
       }},
  };
  return table;
}

}  // namespace

com::Ref<com::Dispatch> MakeItemView(std::unique_ptr<ItemData> data, ItemStart start, const std::string& messageClass) {
  return com::MakeObject<ItemView>(std::move(data), start, messageClass);
}

Variant MessageValue(const mapi::MessageData& data, uint32_t tag, const std::function<mapi::Bytes()>& entryId) {
  const uint16_t id = mapi::TagId(tag);
  const uint16_t type = mapi::TagType(tag);
  if (id == mapi::TagId(mapi::PidTagEntryId) && (type == mapi::PT_BINARY || type == 0)) {
    mapi::Bytes bytes = entryId();
    return bytes.empty() ? Variant() : Variant(std::move(bytes));
  }
  if (const mapi::PropValue* value = LookupProperty(data.props, tag)) return ToVariant(*value);
  if (id == mapi::TagId(mapi::PidTagHasAttachments) && (type == mapi::PT_BOOLEAN || type == 0)) {
    return Variant(!data.attachments.empty());
  }
  return Variant();
}

}  // namespace rdo::detail
