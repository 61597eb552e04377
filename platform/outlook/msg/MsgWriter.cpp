// Writes a message as an MSG compound file (MS-OXMSG) into memory.
#include <array>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/msg/MsgCodec.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/outlook/msg/MsgFormat.h"
#include "platform/win/Text.h"

namespace msgfile::detail {
namespace {

using namespace format;
using mapi::Bytes;
using mapi::MakeTag;
using mapi::PropertyMap;
using mapi::PropTag;
using mapi::PropValue;
using mapi::TagId;

using Entry = std::array<uint8_t, kEntrySize>;

// Bytes 0 to 3 hold the tag, 4 to 7 the flags, and the last eight either the value itself or, for
// a value kept in streams, a byte count. The offsets are fixed, so every entry has the same size
// and a property stream can be built by plain concatenation.
Entry MakeEntry(PropTag tag, uint64_t valueOrSize) {
  Entry e{};
  Put32(&e[0], tag);
  Put32(&e[4], PROPATTR_READABLE | PROPATTR_WRITABLE);
  Put64(&e[8], valueOrSize);
  return e;
}

// Gives two bytes per UTF-16 code unit and no terminator, so "AB" becomes four bytes and a
// character outside the BMP also takes four. A caller that needs the terminator appends it.
Bytes Utf16Bytes(const std::string& utf8) {
  const std::u16string units = win::Utf8ToUtf16(utf8);
  Bytes out(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) Put16(&out[2 * i], units[i]);
  return out;
}

// A child of a storage being written. libgsf wants every child closed before its parent, which
// the order of destruction gives.
class Child {
 public:
  // Creation can fail and leave out_ null. Check ok() before calling anything else here, because
  // the other methods use the pointer without testing it.
  Child(GsfOutfile* parent, const std::string& name, bool storage)
      : out_(gsf_outfile_new_child(parent, name.c_str(), storage ? TRUE : FALSE)), name_(name) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Covers the early returns, where nobody called Close. A close error is lost here, so the
  // success paths call Close themselves to have it reported.
  ~Child() {
    if (out_ && !gsf_output_is_closed(out_.get())) gsf_output_close(out_.get());
  }
  bool ok() const { return static_cast<bool>(out_); }
  GsfOutput* output() const { return out_.get(); }
  GsfOutfile* storage() const { return GSF_OUTFILE(out_.get()); }
  // An empty span may carry a null data pointer, so nothing is passed to libgsf for it. The stream
  // exists all the same, with length zero.
  bool Write(std::span<const uint8_t> bytes, std::string& error) {
    if (!bytes.empty() && !gsf_output_write(out_.get(), bytes.size(), bytes.data())) return Failed(error);
    return true;
  }
  bool Close(std::string& error) {
    if (!gsf_output_close(out_.get())) return Failed(error);
    return true;
  }

 private:
  bool Failed(std::string& error) {
    // libgsf can report a failure without having set an error object, hence the fallback text.
    const GError* e = gsf_output_error(out_.get());
    error = "cannot write \"" + name_ + "\": " + (e && e->message ? e->message : "write failed");
    return false;
  }
  GPtr<GsfOutput> out_;
  std::string name_;
};

// If the write fails, Close is skipped, the error text from Write stays as it is, and the
// destructor closes the stream.
bool WriteStream(GsfOutfile* parent, const std::string& name, std::span<const uint8_t> bytes, std::string& error) {
  Child child(parent, name, false);
  if (!child.ok()) {
    error = "cannot create the stream \"" + name + "\"";
    return false;
  }
  return child.Write(bytes, error) && child.Close(error);
}

class Writer {
 public:
  // The message is held by reference and must outlive the writer.
  Writer(const mapi::ItemMessage& message, bool unicode) : message_(message), unicode_(unicode) {}

  // Works in two passes. The first walks the whole message tree, checks the limits and gathers the
  // named ids. The second writes, relying on the finished id map. The caller's bytes are assigned
  // at the very end, so a failure leaves them untouched.
  bool Run(Bytes& bytes, std::string& error) {
    std::set<uint16_t> used;
    if (!CollectNamedIds(message_.data, 0, used, error)) return false;
    uint16_t next = kFirstNamedId;
    // The set is sorted, so ids are packed without gaps in ascending order: if kFirstNamedId+5 and
    // kFirstNamedId+16 are used, they become kFirstNamedId and kFirstNamedId+1. A new id is at
    // most equal to its old one, so it cannot overflow 16 bits. WriteNameIds depends on both the
    // order and the lack of gaps.
    for (uint16_t id : used) namedIds_[id] = next++;

    InitGsf();
    // Declared before root so that it is released after it; the compound file writes into this
    // sink until it is closed.
    GPtr<GsfOutput> sink(gsf_output_memory_new());
    GPtr<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (!sink || !root) {
      error = "cannot start a compound file";
      return false;
    }
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root.get()), kMessageClsid.data());
    bool ok = WriteMessage(root.get(), message_.data, 0, error) && WriteNameIds(root.get(), error);
    // Closing the compound file writes its directory and allocation tables into the sink (and
    // closes the sink); it runs on failure too, so that libgsf lets go of everything.
    const bool closed = gsf_output_close(GSF_OUTPUT(root.get()));
    // Tested after the close but before its result, so that the first error, already in the
    // string, is the one reported.
    if (!ok) return false;
    if (!closed) {
      const GError* e = gsf_output_error(GSF_OUTPUT(root.get()));
      error = std::string("cannot finish the compound file: ") + (e && e->message ? e->message : "write failed");
      return false;
    }
    // Size and data are read after the close, since the tables written there are part of the file.
    const gsf_off_t size = gsf_output_size(sink.get());
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    if (size < 0 || (size > 0 && !data)) {
      error = "the compound file was not kept in memory";
      return false;
    }
    // The memory belongs to the sink, which goes away on return, so the contents are copied out.
    bytes.assign(data, data + size);
    return true;
  }

 private:
  // The named property ids in use (in the message, its recipients, attachments and embedded
  // messages) that have a name: only those can be written.
  bool CollectNamedIds(const mapi::MessageData& m, int depth, std::set<uint16_t>& used, std::string& error) {
    // The top message has depth 0, so kMaxEmbeddingDepth levels of embedded messages are accepted
    // below it. WriteMessage recurses without a check of its own and relies on this one having
    // passed.
    if (depth > kMaxEmbeddingDepth) {
      error = "embedded messages nest deeper than " + std::to_string(kMaxEmbeddingDepth) + " levels";
      return false;
    }
    if (m.recipients.size() > kMaxRecipients || m.attachments.size() > kMaxAttachments) {
      error = "a message of an MSG file holds at most " + std::to_string(kMaxRecipients) + " recipients and " +
              std::to_string(kMaxAttachments) + " attachments (this one has " + std::to_string(m.recipients.size()) +
              " and " + std::to_string(m.attachments.size()) + ")";
      return false;
    }
    auto collect = [&](const PropertyMap& props) {
      for (const auto& [tag, value] : props) {
        const uint16_t id = TagId(tag);
        // Embedded messages are looked up in the same name table as the top message, so one id
        // stands for one name throughout the tree. An id without a name stays out of the set, and
        // FileProps then drops the property.
        if (id >= kFirstNamedId && message_.names.count(id)) used.insert(id);
      }
    };
    collect(m.props);
    for (const auto& r : m.recipients) collect(r);
    for (const auto& a : m.attachments) {
      collect(a.props);
      if (a.embedded && !CollectNamedIds(*a.embedded, depth + 1, used, error)) return false;
    }
    return true;
  }

  // The properties as this file stores them: named ids renumbered, texts in the file's form,
  // values that only make sense in their store left out.
  bool FileProps(const PropertyMap& in, bool attachment, PropertyMap& out, std::string& error) const {
    out.clear();
    for (const auto& [tag, value] : in) {
      uint16_t id = TagId(tag);
      uint16_t type = value.type();
      if (!mapi::IsKnownPropType(type)) {
        error = "property " + mapi::TagText(tag) + " has a type that cannot be written";
        return false;
      }
      // The entry for an embedded message is made by WriteMessage, together with its storage.
      if (type == mapi::PT_OBJECT) continue;
      if (attachment && id == kAttachDataId) continue;  // written from the attachment's data
      if (id >= kFirstNamedId) {
        auto it = namedIds_.find(id);
        // Ids missing from the map have no name, and a reader could not tell what they mean.
        if (it == namedIds_.end()) continue;
        id = it->second;
      }
      PropValue v = value;
      // These four lines change the type but not the text, which remains UTF-8 until WriteProp
      // encodes it. In a Unicode file, for instance, 0x0037001E turns into 0x0037001F.
      if (unicode_ && type == mapi::PT_STRING8) v = PropValue::Unicode(*value.Get<std::string>());
      if (!unicode_ && type == mapi::PT_UNICODE) v = PropValue::String8(*value.Get<std::string>());
      if (unicode_ && type == mapi::PT_MV_STRING8) v = PropValue::MvUnicode(*value.Get<std::vector<std::string>>());
      if (!unicode_ && type == mapi::PT_MV_UNICODE) v = PropValue::MvString8(*value.Get<std::vector<std::string>>());
      // If the input holds both the 8-bit and the Unicode form of one id, both arrive at the same
      // tag and the one visited later replaces the other.
      out[MakeTag(id, v.type())] = std::move(v);
    }
    return true;
  }

  // One property: its entry, and the streams of a value kept outside the property stream.
  bool WriteProp(GsfOutfile* storage, PropTag tag, const PropValue& value, std::vector<Entry>& entries,
                 std::string& error) const {
    const uint16_t type = value.type();
    if (IsInlineType(type)) {
      uint64_t bits = 0;
      if (!mapi::FixedValueBits(value, bits)) {
        error = "property " + mapi::TagText(tag) + " holds a value of another type";
        return false;
      }
      entries.push_back(MakeEntry(tag, bits));
      return true;
    }
    if (IsVariableMultiType(type)) {
      // MS-OXMSG 2.1.4.2: a stream of lengths, then one stream per value. Texts keep their
      // terminator here, and the lengths count it.
      std::vector<Bytes> values;
      if (type == mapi::PT_MV_BINARY) {
        const auto* list = value.Get<std::vector<Bytes>>();
        if (!list) return WrongType(tag, error);
        values = *list;
      } else {
        const auto* list = value.Get<std::vector<std::string>>();
        if (!list) return WrongType(tag, error);
        for (const std::string& text : *list) {
          Bytes item;
          if (type == mapi::PT_MV_UNICODE) {
            item = Utf16Bytes(text);
            // One UTF-16 terminator, two bytes; the 8-bit branch adds a single zero byte.
            item.insert(item.end(), {0, 0});
          } else {
            std::string bytes;
            if (!mapi::Utf8ToString8(text, kWindows1252, bytes, error)) return false;
            item.assign(bytes.begin(), bytes.end());
            item.push_back(0);
          }
          values.push_back(std::move(item));
        }
      }
      Bytes lengths;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].size() > std::numeric_limits<uint32_t>::max()) return TooLarge(tag, error);
        Append32(lengths, static_cast<uint32_t>(values[i].size()));
        // Binary values take eight bytes each in the lengths stream, the length and then a zero,
        // while texts take four. Three binaries therefore give 24 bytes and three texts 12.
        if (type == mapi::PT_MV_BINARY) Append32(lengths, 0);
        if (!WriteStream(storage, SubstgValueName(tag, static_cast<uint32_t>(i)), values[i], error)) return false;
      }
      if (!WriteStream(storage, SubstgName(tag), lengths, error)) return false;
      // The entry counts the bytes of the lengths stream, not of the values. For the Unicode texts
      // "a" and "bc" the lengths are 4 and 6, and the entry says 8. An empty list gives an empty
      // lengths stream and a size of 0.
      entries.push_back(MakeEntry(tag, lengths.size()));
      return true;
    }
    Bytes bytes;
    if (!mapi::ValueToBytes(value, kWindows1252, bytes, error)) return false;
    // MS-OXMSG 2.4.2.2: the size of a text counts the terminator its stream leaves out.
    uint64_t size = bytes.size();
    // For "Hi" the Unicode stream has 4 bytes and the entry says 6; in 8-bit form it is 2 and 3.
    // The limit below is tested on the larger number, because that is the one stored.
    if (type == mapi::PT_UNICODE) size += 2;
    if (type == mapi::PT_STRING8) size += 1;
    if (size > std::numeric_limits<uint32_t>::max()) return TooLarge(tag, error);
    if (!WriteStream(storage, SubstgName(tag), bytes, error)) return false;
    entries.push_back(MakeEntry(tag, size));
    return true;
  }

  // Each value's streams are written into the storage as its entry is collected, and the property
  // stream follows last, as the header and then the entries. The extra entries are for values the
  // caller has written itself.
  bool WriteProps(GsfOutfile* storage, const PropertyMap& props, Bytes header, const std::vector<Entry>& extra,
                  std::string& error) const {
    std::vector<Entry> entries;
    for (const auto& [tag, value] : props) {
      if (!WriteProp(storage, tag, value, entries, error)) return false;
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    Bytes stream = std::move(header);
    stream.reserve(stream.size() + entries.size() * kEntrySize);
    for (const Entry& e : entries) stream.insert(stream.end(), e.begin(), e.end());
    return WriteStream(storage, std::string(kPropertiesStream), stream, error);
  }

  // Writes the message's own properties, then its recipients, then its attachments, calling itself
  // for an embedded message. The storage belongs to the caller, who also closes it.
  bool WriteMessage(GsfOutfile* storage, const mapi::MessageData& m, int depth, std::string& error) const {
    PropertyMap props;
    if (!FileProps(m.props, false, props, error)) return false;
    if (!unicode_) {
      // The texts of an 8-bit file are Windows-1252 whatever code page the message came in.
      props[mapi::PidTagMessageCodepage] = PropValue::Long(static_cast<int32_t>(kWindows1252));
    }
    if (depth == 0) {
      // Readers tell a Unicode file by this bit of the top message.
      int32_t mask = mapi::GetLong(props, mapi::PidTagStoreSupportMask, 0);
      mask = unicode_ ? (mask | STORE_UNICODE_OK) : (mask & ~STORE_UNICODE_OK);
      // An 8-bit file whose message has no mask gets none, since a missing mask already lacks the
      // bit. Embedded messages keep the mask they came with.
      if (unicode_ || props.count(mapi::PidTagStoreSupportMask))
        props[mapi::PidTagStoreSupportMask] = PropValue::Long(mask);
    }
    const auto recipients = static_cast<uint32_t>(m.recipients.size());
    const auto attachments = static_cast<uint32_t>(m.attachments.size());
    Bytes header(depth == 0 ? kTopHeaderSize : kEmbeddedHeaderSize, 0);
    // Sub-storages are numbered from 0 without gaps, so the next free id equals the count: three
    // recipients use 0, 1 and 2, and both fields hold 3.
    Put32(&header[kNextRecipientIdAt], recipients);
    Put32(&header[kNextAttachmentIdAt], attachments);
    Put32(&header[kRecipientCountAt], recipients);
    Put32(&header[kAttachmentCountAt], attachments);
    if (!WriteProps(storage, props, std::move(header), {}, error)) return false;

    for (uint32_t i = 0; i < recipients; ++i) {
      Child child(storage, NumberedName(kRecipientPrefix, i), true);
      PropertyMap rp;
      if (!child.ok()) return CannotCreate(NumberedName(kRecipientPrefix, i), error);
      if (!FileProps(m.recipients[i], false, rp, error) ||
          !WriteProps(child.storage(), rp, Bytes(kSubObjectHeaderSize, 0), {}, error) || !child.Close(error))
        return false;
    }
    for (uint32_t i = 0; i < attachments; ++i) {
      const mapi::AttachmentData& a = m.attachments[i];
      Child child(storage, NumberedName(kAttachmentPrefix, i), true);
      if (!child.ok()) return CannotCreate(NumberedName(kAttachmentPrefix, i), error);
      PropertyMap ap;
      if (!FileProps(a.props, true, ap, error)) return false;
      // FileProps has left out the attachment's data property, so the entry for the data is
      // supplied here and cannot appear twice.
      std::vector<Entry> extra;
      if (a.embedded) {
        // MS-OXMSG 2.2.2.1: the embedded message is a storage of its own under the attachment.
        extra.push_back(MakeEntry(mapi::PidTagAttachDataObject, kObjectEntrySize));
        // Declared after child, so on an early return it is destroyed, and thereby closed, before
        // the attachment that contains it.
        Child sub(child.storage(), SubstgName(mapi::PidTagAttachDataObject), true);
        if (!sub.ok()) return CannotCreate(SubstgName(mapi::PidTagAttachDataObject), error);
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(sub.output()), kMessageClsid.data());
        if (!WriteMessage(sub.storage(), *a.embedded, depth + 1, error) || !sub.Close(error)) return false;
      } else {
        if (a.data.size() > std::numeric_limits<uint32_t>::max()) return TooLarge(mapi::PidTagAttachDataBinary, error);
        // The size is the plain byte count; binary data has no terminator to add.
        extra.push_back(MakeEntry(mapi::PidTagAttachDataBinary, a.data.size()));
        if (!WriteStream(child.storage(), SubstgName(mapi::PidTagAttachDataBinary), a.data, error)) return false;
      }
      // Comes after the data, as the extra entry describes what was just written.
      if (!WriteProps(child.storage(), ap, Bytes(kSubObjectHeaderSize, 0), extra, error) || !child.Close(error))
        return false;
    }
    return true;
  }

  // MS-OXMSG 2.2.3: the GUID, entry and string streams, and the hash streams that let a reader
  // find a name without reading every entry.
  bool WriteNameIds(GsfOutfile* root, std::string& error) const {
    Bytes guids, entries, strings;
    std::vector<std::array<uint8_t, 16>> guidList;
    std::map<uint16_t, Bytes> hashStreams;
    // The map runs by old id, which is also the order of the new ids, so the record at position n
    // of the entry stream belongs to property index n. Sorting or skipping here would attach names
    // to the wrong properties.
    for (const auto& [oldId, newId] : namedIds_) {
      const mapi::PropertyName& name = message_.names.at(oldId);
      uint16_t guidIndex;
      // The two predefined sets have fixed indexes and are not stored in the GUID stream.
      if (name.guid == kPsMapi) {
        guidIndex = kPsMapiIndex;
      } else if (name.guid == kPsPublicStrings) {
        guidIndex = kPsPublicStringsIndex;
      } else {
        // A linear search keeps each other set once in the stream, in order of first use. Its
        // position there plus kFirstStreamGuidIndex is the index that entries refer to.
        std::size_t at = 0;
        while (at < guidList.size() && guidList[at] != name.guid) ++at;
        if (at == guidList.size()) {
          if (kFirstStreamGuidIndex + at > 0x7FFF) {  // the GUID index has 15 bits
            error = "the named properties use more property sets than an MSG file can name";
            return false;
          }
          guidList.push_back(name.guid);
          guids.insert(guids.end(), name.guid.begin(), name.guid.end());
        }
        guidIndex = static_cast<uint16_t>(kFirstStreamGuidIndex + at);
      }
      // Cannot be negative, because Run numbers the ids from kFirstNamedId upwards.
      const uint16_t propertyIndex = static_cast<uint16_t>(newId - kFirstNamedId);
      const uint32_t indexAndKind = IndexAndKind(propertyIndex, guidIndex, name.isString);
      uint32_t key;
      if (name.isString) {
        const Bytes utf16 = Utf16Bytes(name.name);
        // Taken before anything is appended, so it is the offset at which this name's length field
        // will start.
        Append32(entries, static_cast<uint32_t>(strings.size()));
        // The length covers the text without the padding that follows. A first name "Abc" is at
        // offset 0 with length 6; 4 + 6 = 10 bytes are padded to 12, and the next name starts at
        // 12.
        Append32(strings, static_cast<uint32_t>(utf16.size()));
        strings.insert(strings.end(), utf16.begin(), utf16.end());
        while (strings.size() % 4 != 0) strings.push_back(0);
        // Computed over the UTF-16 bytes alone, without length field or padding.
        key = NameCrc32(utf16);
      } else {
        Append32(entries, name.lid);
        key = name.lid;
      }
      Append32(entries, indexAndKind);
      // Several names can fall into one stream, so their eight-byte records are appended one after
      // another. For a string name the record starts with the checksum, where the entry stream has
      // the string's offset.
      Bytes& hash = hashStreams[HashStreamId(key, guidIndex, name.isString)];
      Append32(hash, key);
      Append32(hash, indexAndKind);
    }
    // Written even when no named property is in use; the three streams are then empty and there
    // are no hash streams.
    Child storage(root, std::string(kNameIdStorage), true);
    if (!storage.ok()) return CannotCreate(std::string(kNameIdStorage), error);
    if (!WriteStream(storage.storage(), SubstgName(kGuidStreamTag), guids, error) ||
        !WriteStream(storage.storage(), SubstgName(kEntryStreamTag), entries, error) ||
        !WriteStream(storage.storage(), SubstgName(kStringStreamTag), strings, error))
      return false;
    for (const auto& [streamId, bytes] : hashStreams) {
      if (!WriteStream(storage.storage(), SubstgName(MakeTag(streamId, mapi::PT_BINARY)), bytes, error)) return false;
    }
    return storage.Close(error);
  }

  static bool WrongType(PropTag tag, std::string& error) {
    error = "property " + mapi::TagText(tag) + " holds a value of another type";
    return false;
  }
  static bool TooLarge(PropTag tag, std::string& error) {
    error = "property " + mapi::TagText(tag) + " is larger than an MSG file can hold (4 GB)";
    return false;
  }
  static bool CannotCreate(const std::string& name, std::string& error) {
    error = "cannot create the storage \"" + name + "\"";
    return false;
  }

  const mapi::ItemMessage& message_;
  const bool unicode_;
  // Filled by Run before any writing starts and not changed afterwards; both FileProps and
  // WriteNameIds read it, which keeps the ids in the properties and in the name table in step.
  std::map<uint16_t, uint16_t> namedIds_;  // id in the message → id in the file
};

}  // namespace

// Clears the output first, so after a failure the caller has empty bytes and the reason in error,
// not the remains of an earlier call.
bool EncodeMsg(const mapi::ItemMessage& message, bool unicode, Bytes& bytes, std::string& error) {
  bytes.clear();
  return Writer(message, unicode).Run(bytes, error);
}

}  // namespace msgfile::detail
