// The parts of an item, stored or live: property lists, named-property information, attachments and
// recipients; and the values a stored item shows in table rows.
#include <memory>
#include <vector>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/ItemFiles.h"
#include "platform/outlook/rdo/ItemView.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;
using MessagePtr = std::shared_ptr<const mapi::MessageData>;

// Only the id of `tag` is used; its type is dropped. The callers below take an empty result as
// "not there" and go on to their next choice.
std::string Text(const mapi::PropertyMap& props, mapi::PropTag tag) { return mapi::GetText(props, mapi::TagId(tag)); }

// A fixed list of property tags, counted from 1. It owns its tags and has no tie to a store, so it
// stays usable after the store is closed.
class PropertyListObject : public Object<PropertyListObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOPropertyList";
  static std::span<const com::Member<PropertyListObject>> Members() {
    using M = com::Member<PropertyListObject>;
    // Built on the first call and shared by all objects of the class, so the entries hold no state
    // and get their object as `self`. They run under FamilyLock, which Object takes around
    // InvokeMember.
    static const M table[] = {
        {PropertyList::TagAt, DISPATCH_PROPERTYGET | DISPATCH_METHOD, "Item", 1, 1,
         [](PropertyListObject& self, const Args& args, Variant& result) {
           const int32_t position = args.Int(0);
           // With three tags, positions 1 to 3 are valid while 0 and 4 raise. The lower bound
           // needs its own test: 0 would pass the size test and then index before the start.
           if (position < 1 || static_cast<std::size_t>(position) > self.tags_.size()) {
             ThrowMapi(MAPI_E_NOT_FOUND, "There is no property at position " + std::to_string(position));
           }
           // The tag goes out as a signed number with its bits unchanged, so tags of named
           // properties come out negative: 0x8001001F reads as -2147418081. Cast back to uint32_t,
           // it is the same tag.
           result = static_cast<int32_t>(self.tags_[static_cast<std::size_t>(position - 1)]);
         }},
        {PropertyList::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](PropertyListObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.tags_.size()); }},
    };
    return table;
  }
  explicit PropertyListObject(std::vector<uint32_t> tags) : tags_(std::move(tags)) {}

 protected:
  // Being protected, the destructor keeps these objects off the stack and out of reach of a plain
  // delete; the factories below hand them out as com::Ref.
  ~PropertyListObject() override = default;

 private:
  std::vector<uint32_t> tags_;
};

// Carries the two halves of a property's name, the GUID of its set and its id within that set,
// exactly as given to MakeNamedPropertyInfo.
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
  // A Variant because MAPI names a property within its set either by a number or by a string.
  Variant id_;
};

// One attachment, seen as an index into a message that it shares instead of copying. It keeps the
// whole message alive, so it may outlast the collection it came from.
class AttachmentObject : public Object<AttachmentObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAttachment";
  static std::span<const com::Member<AttachmentObject>> Members();

  AttachmentObject(AttachedMessageConverter convert, MessagePtr message, std::size_t index)
      : convert_(std::move(convert)), message_(std::move(message)), index_(index) {}

 protected:
  ~AttachmentObject() override = default;

 private:
  // Does no range check: AttachmentsObject tested the position before making this object. The
  // reference is good while message_ is held.
  const mapi::AttachmentData& Data() const { return message_->attachments[index_]; }

  // A message attachment is saved as a message file, so its file name says so: its stored name,
  // else its display name or the message's subject, with ".msg".
  std::string FileName() const {
    std::string name = Text(Data().props, mapi::PidTagAttachLongFilename);
    if (name.empty()) name = Text(Data().props, mapi::PidTagAttachFilename);
    // A plain attachment gets its stored name only, which may be empty; the further choices and
    // the extension are for attached messages.
    if (!Data().embedded) return name;
    if (name.empty()) name = Text(Data().props, mapi::PidTagDisplayName);
    if (name.empty()) name = mapi::SubjectText(Text(Data().embedded->props, mapi::PidTagSubject));
    if (name.empty()) name = "Untitled";
    // The length test comes first because size() - 4 would wrap round for a shorter name. "Plan"
    // becomes "Plan.msg", while "Plan.MSG" is left alone as case does not count.
    if (name.size() < 4 || !win::EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".msg")) name += ".msg";
    return name;
  }

  // Saves by one of two ways: an attached message is converted and written as a message file,
  // other attachments have their bytes written as they are. In both, the content is complete in
  // memory before the file is touched, so a failed conversion leaves an existing file at `path` as
  // it was.
  void SaveToFile(const Args& args, Variant&) {
    const std::string path = args.Text(0);
    const mapi::AttachmentData& attachment = Data();
    if (attachment.embedded) {
      // A message attachment is written as a Unicode message file.
      const mapi::ItemMessage message = convert_(*attachment.embedded);
      std::string error;
      mapi::Bytes bytes;
      // The names convert_ put beside the ids matter here: ids of named properties have meaning
      // only within their own store, and the file must stand without it.
      if (!msgfile::WriteMsgBytes(message, true, bytes, error)) {
        ThrowMapi(MAPI_E_CALL_FAILED, "The attached message cannot be saved: " + error);
      }
      WriteFileAtomically(path, bytes);
      return;
    }
    // An attachment without a stored method counts as one held by value.
    const int32_t method = mapi::GetLong(attachment.props, mapi::PidTagAttachMethod, mapi::ATTACH_BY_VALUE);
    // An empty attachment held by value is valid and gives a file of length zero. With any other
    // method, empty data means the content lies elsewhere, so an error is raised instead of
    // leaving an empty file. If such an attachment does carry data, it is saved.
    if (method != mapi::ATTACH_BY_VALUE && attachment.data.empty()) {
      ThrowMapi(MAPI_E_NO_SUPPORT, "The attachment holds no data of its own to save");
    }
    WriteFileAtomically(path, attachment.data);
  }

  // Needed only for attached messages; calling it while empty would throw std::bad_function_call.
  AttachedMessageConverter convert_;
  MessagePtr message_;
  // Counted from 0, one less than the position callers use.
  std::size_t index_;
};

std::span<const com::Member<AttachmentObject>> AttachmentObject::Members() {
  using M = com::Member<AttachmentObject>;
  static const M table[] = {
      {Attachment::SaveToFile, DISPATCH_METHOD, "SaveAsFile", 1, 1, &AttachmentObject::SaveToFile},
      {Attachment::Size, DISPATCH_PROPERTYGET, "Size", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) {
         const mapi::PropValue* size = mapi::FindProp(self.Data().props, mapi::PidTagAttachSize);
         // The stored size is preferred, and in MAPI it covers the attachment's properties too, so
         // it can exceed the length of the saved file. Without a 32-bit value there, the length of
         // the data is given.
         result = size && size->Get<int32_t>() ? *size->Get<int32_t>() : static_cast<int32_t>(self.Data().data.size());
       }},
      {Attachment::FileName, DISPATCH_PROPERTYGET, "FileName", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) { result = self.FileName(); }},
      {Attachment::DisplayName, DISPATCH_PROPERTYGET, "DisplayName", 0, 0,
       [](AttachmentObject& self, const Args&, Variant& result) {
         const std::string name = Text(self.Data().props, mapi::PidTagDisplayName);
         // A stored display name is given as it is, without an added extension: an attached
         // message with only the display name "Plan" shows "Plan" here and "Plan.msg" as its
         // FileName.
         result = name.empty() ? self.FileName() : name;
       }},
  };
  return table;
}

// The attachments of one message, counted from 1. The message and the converter are passed on to
// each AttachmentObject it makes.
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
           // Each call makes a new object, so asking twice for one position gives two objects over
           // the same shared message.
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

// One recipient with its own copy of the properties, unlike an attachment object, which refers
// back to the message.
class RecipientObject : public Object<RecipientObject> {
 public:
  static constexpr std::string_view kTypeName = "RDORecipient";
  static std::span<const com::Member<RecipientObject>> Members() {
    using M = com::Member<RecipientObject>;
    static const M table[] = {
        {Recipient::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) { result = Text(self.props_, mapi::PidTagDisplayName); }},
        {Recipient::Address, DISPATCH_PROPERTYGET, "Address", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) { result = Text(self.props_, mapi::PidTagEmailAddress); }},
        {Recipient::Type, DISPATCH_PROPERTYGET, "Type", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) {
           // A recipient without a stored type is reported as a "To" recipient.
           result = mapi::GetLong(self.props_, mapi::PidTagRecipientType, mapi::MAPI_TO);
         }},
        {Recipient::SmtpAddress, DISPATCH_PROPERTYGET, "SMTPAddress", 0, 0,
         [](RecipientObject& self, const Args&, Variant& result) {
           std::string smtp = Text(self.props_, mapi::PidTagSmtpAddress);
           // The plain address may stand in only when its type says SMTP. For an Exchange
           // recipient (type "EX") it is a directory name and no Internet address, so without a
           // stored SMTP address the result is empty.
           if (smtp.empty() && win::EqualsNoCase(Text(self.props_, mapi::PidTagAddressType), "SMTP")) {
             smtp = Text(self.props_, mapi::PidTagEmailAddress);
           }
           result = smtp;
         }},
    };
    return table;
  }
  explicit RecipientObject(mapi::PropertyMap props) : props_(std::move(props)) {}

 protected:
  ~RecipientObject() override = default;

 private:
  mapi::PropertyMap props_;
};

// The recipients of one message, counted from 1, with the same position rule as the attachments.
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
           // The recipient's properties are copied into the new object, so it does not keep the
           // message alive.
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

}  // namespace

// A name that already is a tag passes through without touching the store. A named one needs the
// open store, and raises rather than returning false when that is closed. On false, `tag` is left
// unchanged.
bool ResolveDaslTag(const StoreContext& store, const DaslName& name, uint32_t& tag) {
  if (name.kind == DaslName::Kind::Tag) {
    tag = name.tag;
    return true;
  }
  if (name.kind != DaslName::Kind::Named) return false;
  uint16_t id = 0;
  // Looks the name up without adding it, so resolving a query does not make the store's name map
  // grow.
  if (!store.Engine().FindNamedProperty(name.name, id)) return false;
  // The id comes from the store but the type from the DASL name; with type 0, LookupProperty then
  // accepts whichever type is stored.
  tag = mapi::MakeTag(id, name.type);
  return true;
}

Variant ItemValue(const StoreContext& store, pst::NID nid, const mapi::MessageData& data, uint32_t tag) {
  // The entry id is handed over as a function, so it is built only if asked for. The function
  // captures this call's parameters by reference and must not be kept beyond it.
  return MessageValue(data, tag, [&] {
    mapi::Bytes bytes;
    // EntryIdText gives hexadecimal text, which is turned back into bytes here. An item with NID 0
    // has no entry id and yields empty bytes.
    if (nid != 0) ParseHexText(store.EntryIdText(nid), bytes);
    return bytes;
  });
}

// `message` must not be null, since Count and Item use it unchecked. `convert` is called only when
// an attached message is saved.
com::Ref<com::Dispatch> MakeAttachments(std::shared_ptr<const mapi::MessageData> message,
                                        AttachedMessageConverter convert) {
  return com::MakeObject<AttachmentsObject>(std::move(convert), std::move(message));
}

// As with the attachments, `message` must not be null; the collection shares it and reads it anew
// at each call.
com::Ref<com::Dispatch> MakeRecipients(std::shared_ptr<const mapi::MessageData> message) {
  return com::MakeObject<RecipientsObject>(std::move(message));
}

com::Ref<com::Dispatch> MakePropertyList(std::vector<uint32_t> tags) {
  return com::MakeObject<PropertyListObject>(std::move(tags));
}

com::Ref<com::Dispatch> MakeNamedPropertyInfo(std::string guid, Variant id) {
  return com::MakeObject<NamedPropertyObject>(std::move(guid), std::move(id));
}

}  // namespace rdo::detail
