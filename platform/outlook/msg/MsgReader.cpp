// Reads a message from an MSG compound file (MS-OXMSG). Nothing read from the file is trusted: every
// size is checked against the stream that holds it, every count against what the file holds, and
// all streams together may not give more bytes than the file has (a hostile directory can make
// many streams share the same sectors).
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/msg/MsgCodec.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/outlook/msg/MsgFormat.h"
#include "platform/win/Codec.h"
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
using mapi::TagType;

// Takes whole two-byte units; an odd last byte is dropped, so a caller that wants to refuse odd
// sizes has to check first.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = win::Get16(&bytes[2 * i]);
  return win::Utf16ToUtf8(units);
}

// A text stream without the terminators some writers store in it.
std::span<const uint8_t> WithoutTerminators(std::span<const uint8_t> bytes, bool unicode) {
  if (unicode) {
    // Rounds down to whole units, then cuts units whose two bytes are both zero. The bytes 41 00
    // 00 00 become 41 00: the zero high byte of "A" stays because its low byte is not zero.
    std::size_t n = bytes.size() & ~std::size_t{1};
    while (n >= 2 && bytes[n - 1] == 0 && bytes[n - 2] == 0) n -= 2;
    return bytes.first(n);
  }
  std::size_t n = bytes.size();
  while (n >= 1 && bytes[n - 1] == 0) --n;
  return bytes.first(n);
}

// PT_STRING8 bytes in a code page; one that is not known is read as Windows-1252 rather than not
// at all.
std::string Text8(std::span<const uint8_t> bytes, uint32_t codePage) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string text, ignored;
  if (mapi::String8ToUtf8(view, codePage, text, ignored)) return text;
  return win::Windows1252ToUtf8(view);
}

// One entry of a property stream. `value` points into the bytes ReadProps holds, so it is good
// only while that buffer lives and keeps its size.
struct RawEntry {
  PropTag tag;
  const uint8_t* value;  // the entry's 8 value bytes
};

// Reads one file, once: Run sets the byte budget, loads the names, then reads the messages
// recursively. The budget, names and used ids are shared by all levels of embedded messages. The
// source is borrowed and must outlive the reader.
class Reader {
 public:
  explicit Reader(GsfInput* source) : source_(source) {}

  bool Run(mapi::ItemMessage& out, std::string& error) {
    const gsf_off_t size = gsf_input_size(source_);
    // A negative size from libgsf becomes a budget of 0, with which any stream that is not empty
    // is refused.
    budget_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    GError* gerror = nullptr;
    GPtr<GsfInfile> root(gsf_infile_msole_new(source_, &gerror));
    if (!root) {
      error = "not an MSG file (no compound file): " + TakeErrorText(gerror, "unreadable");
      return false;
    }
    // The names have to come first: ReadProps drops a property from 0x8000 on whose id is not in
    // names_, so in the other order all named properties would be lost.
    if (!ReadNames(root.get(), error)) return false;
    if (!ReadMessage(root.get(), 0, kWindows1252, out.data, "message", error)) return false;
    // Hands over the names of ids some property really uses, not the whole mapping. at() finds
    // each one, since ReadProps adds an id to used_ only after finding it in names_.
    for (uint16_t id : used_) out.names[id] = names_.at(id);
    return true;
  }

 private:
  // A child of a storage by name; null when there is none.
  static GPtr<GsfInput> Child(GsfInfile* storage, const std::string& name) {
    return GPtr<GsfInput>(gsf_infile_child_by_name(storage, name.c_str()));
  }
  static bool IsStorage(GsfInput* input) {
    // The type check is not enough: libgsf also gives streams of a compound file as GsfInfile
    // objects, and reports -1 children for what cannot have any. An empty storage has 0 and
    // passes.
    return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
  }

  bool ReadStream(GsfInput* input, const std::string& where, Bytes& out, std::string& error) {
    if (IsStorage(input)) {
      error = where + " is a storage, not a stream";
      return false;
    }
    const gsf_off_t size = gsf_input_size(input);
    // The size is checked before the buffer is allocated, so a false size cannot ask for more
    // memory than the file has bytes. In a file of 10,000 bytes, a stream of 6,000 leaves 4,000,
    // and a second one of 6,000 is refused.
    if (size < 0 || static_cast<uint64_t>(size) > budget_) {
      error = where + " claims " + std::to_string(size) + " bytes, more than the file holds";
      return false;
    }
    budget_ -= static_cast<uint64_t>(size);
    out.resize(static_cast<std::size_t>(size));
    // An empty stream succeeds without a read; the null result of a read would otherwise count as
    // damage.
    if (size > 0 && !gsf_input_read(input, out.size(), out.data())) {
      error = where + " cannot be read (damaged compound file)";
      return false;
    }
    return true;
  }

  // Reads a named stream of a storage; `found` false (and no error) when there is none.
  bool ReadChildStream(GsfInfile* storage, const std::string& name, const std::string& where, Bytes& out, bool& found,
                       std::string& error) {
    GPtr<GsfInput> child = Child(storage, name);
    // A missing stream is not an error at this level; each caller decides what it means. `out` is
    // then left as it was.
    found = static_cast<bool>(child);
    if (!child) return true;
    return ReadStream(child.get(), where + "/" + name, out, error);
  }

  // MS-OXMSG 2.2.3: the names of the file's named properties, by property id.
  bool ReadNames(GsfInfile* root, std::string& error) {
    GPtr<GsfInput> storage = Child(root, std::string(kNameIdStorage));
    if (!storage) return true;  // a file without named properties may leave the storage out
    if (!IsStorage(storage.get())) {
      error = std::string(kNameIdStorage) + " is a stream, not a storage";
      return false;
    }
    GsfInfile* dir = GSF_INFILE(storage.get());
    const std::string where(kNameIdStorage);
    Bytes guids, entries, strings;
    bool found = false;
    // `found` is not looked at: a missing stream leaves its buffer empty, and the checks below
    // cover that. Without an entry stream there are no names; an entry that needs a missing GUID
    // or string stream is refused.
    if (!ReadChildStream(dir, SubstgName(kGuidStreamTag), where, guids, found, error) ||
        !ReadChildStream(dir, SubstgName(kEntryStreamTag), where, entries, found, error) ||
        !ReadChildStream(dir, SubstgName(kStringStreamTag), where, strings, found, error))
      return false;
    if (guids.size() % 16 != 0 || entries.size() % 8 != 0) {
      error = "named property mapping: GUID stream of " + std::to_string(guids.size()) + " bytes or entry stream of " +
              std::to_string(entries.size()) + " bytes is not made of whole entries";
      return false;
    }
    const std::size_t guidCount = guids.size() / 16;
    for (std::size_t at = 0; at < entries.size(); at += 8) {
      const uint32_t nameOrOffset = Get32(&entries[at]);
      // For 0x00050007 the low bit says string name, the next 15 bits give GUID index 3 and the
      // upper half property index 5, which is the id 0x8005.
      const uint32_t indexAndKind = Get32(&entries[at + 4]);
      const bool isString = (indexAndKind & 1) != 0;
      const uint16_t guidIndex = static_cast<uint16_t>((indexAndKind >> 1) & 0x7FFF);
      const uint32_t propertyIndex = indexAndKind >> 16;
      const std::string entryText = "named property entry " + std::to_string(at / 8);
      // The highest index allowed is 0x7FFF, which gives the id 0xFFFF. A larger one would wrap in
      // the 16-bit id below and land on a property outside the named range.
      if (propertyIndex > 0xFFFFu - kFirstNamedId) {
        error = entryText + " has the property index " + std::to_string(propertyIndex) + ", beyond the id range";
        return false;
      }
      mapi::PropertyName name;
      if (guidIndex == kPsMapiIndex) {
        name.guid = kPsMapi;
      } else if (guidIndex == kPsPublicStringsIndex) {
        name.guid = kPsPublicStrings;
      } else if (guidIndex >= kFirstStreamGuidIndex && std::size_t{guidIndex} - kFirstStreamGuidIndex < guidCount) {
        std::copy_n(&guids[16 * (guidIndex - kFirstStreamGuidIndex)], 16, name.guid.begin());
      } else {
        error = entryText + " names GUID " + std::to_string(guidIndex) + ", but the GUID stream holds " +
                std::to_string(guidCount);
        return false;
      }
      name.isString = isString;
      if (isString) {
        // Widened to 64 bits so that adding 4 cannot wrap: in 32 bits the offset 0xFFFFFFFE would
        // become 2 and pass the check.
        const uint64_t offset = nameOrOffset;
        if (offset + 4 > strings.size()) {
          error = entryText + " points beyond the string stream";
          return false;
        }
        const uint32_t length = Get32(&strings[offset]);
        // The subtraction cannot go below zero, because the check above made sure that offset + 4
        // fits the stream. An odd length cannot be UTF-16.
        if (length > strings.size() - offset - 4 || length % 2 != 0) {
          error = entryText + " has a name of " + std::to_string(length) + " bytes that does not fit the string stream";
          return false;
        }
        name.name = Utf16ToUtf8(std::span<const uint8_t>(strings).subspan(offset + 4, length));
      } else {
        name.lid = nameOrOffset;
      }
      const auto id = static_cast<uint16_t>(kFirstNamedId + propertyIndex);
      // Two names for one id would leave it open which one a property means, so the file is
      // refused rather than one of them picked.
      if (!names_.emplace(id, std::move(name)).second) {
        error = entryText + " maps the property id " + mapi::TagText(id) + " a second time";
        return false;
      }
    }
    return true;
  }

  // The property stream of a message, recipient or attachment and the values it points to.
  // `header` receives the header bytes; `codePage` is the code page of PT_STRING8 values, and for
  // a message it is updated from the message's own code page properties first.
  bool ReadProps(GsfInfile* storage, std::size_t headerSize, bool isMessage, bool isAttachment,
                 const std::string& where, uint32_t& codePage, PropertyMap& props, Bytes& header, std::string& error) {
    Bytes stream;
    bool found = false;
    if (!ReadChildStream(storage, std::string(kPropertiesStream), where, stream, found, error)) return false;
    if (!found) {
      error = where + " has no property stream (" + std::string(kPropertiesStream) + ")";
      return false;
    }
    // The first test guards the second, whose unsigned subtraction would wrap for a stream shorter
    // than its header. A top message with three properties has 32 + 3 * 16 = 80 bytes.
    if (stream.size() < headerSize || (stream.size() - headerSize) % kEntrySize != 0) {
      error = where + ": the property stream of " + std::to_string(stream.size()) + " bytes is not a " +
              std::to_string(headerSize) + "-byte header and whole 16-byte entries";
      return false;
    }
    // The copy has exactly headerSize bytes. ReadMessage relies on it: the attachment count ends
    // at byte 24, which is just the size of the smaller message header.
    header.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(headerSize));
    std::vector<RawEntry> entries;
    std::set<PropTag> seen;
    for (std::size_t at = headerSize; at < stream.size(); at += kEntrySize) {
      const PropTag tag = Get32(&stream[at]);
      // Compares whole tags, so one id may appear with two different types; the same id and type
      // twice is refused.
      if (!seen.insert(tag).second) {
        error = where + ": property " + mapi::TagText(tag) + " is listed twice";
        return false;
      }
      // The value starts at byte 8, behind the tag and the flags, which are not read. `stream`
      // must not be resized from here on, as the entries point into it.
      entries.push_back({tag, &stream[at + 8]});
    }
    // A pass of its own before any value is decoded, because a text may be listed ahead of the
    // property that tells its code page. The caller's variable is updated, which is how the code
    // page reaches recipients, attachments and embedded messages.
    if (isMessage) {
      for (PropTag tag : {mapi::PidTagInternetCodepage, mapi::PidTagMessageCodepage}) {  // the latter wins
        for (const RawEntry& e : entries) {
          if (e.tag == tag) codePage = Get32(e.value);
        }
      }
    }
    for (const RawEntry& e : entries) {
      const uint16_t type = TagType(e.tag);
      const uint16_t id = TagId(e.tag);
      // Types the message model cannot hold, and objects (embedded messages are read from their
      // storage) are passed over; so is a named property whose name the file does not give.
      if (!mapi::IsKnownPropType(type) || type == mapi::PT_OBJECT) continue;
      // ReadMessage fetches the attachment's data itself. Reading it here as well would charge its
      // bytes to the budget twice and could refuse a sound file. The id covers both the binary and
      // the object form.
      if (isAttachment && id == kAttachDataId) continue;
      // Tested before ReadValue, so the stream of a property without a name is neither read nor
      // charged to the budget.
      if (id >= kFirstNamedId && !names_.count(id)) continue;
      PropValue value;
      if (!ReadValue(storage, e, where, codePage, value, error)) return false;
      if (id >= kFirstNamedId) used_.insert(id);
      props[e.tag] = std::move(value);
    }
    return true;
  }

  // Gets a value from one of three places: the entry's own 8 bytes, one stream named after the
  // tag, or a stream of lengths with further streams behind it. A value that cannot be read fails
  // the whole file, with the property named in the error.
  bool ReadValue(GsfInfile* storage, const RawEntry& e, const std::string& where, uint32_t codePage, PropValue& value,
                 std::string& error) {
    const uint16_t type = TagType(e.tag);
    const std::string prop = where + ": property " + mapi::TagText(e.tag);
    if (IsInlineType(type)) {
      // Only the bytes the type needs are passed on; the rest of the 8 are ignored.
      if (!mapi::ValueFromBytes(type, std::span<const uint8_t>(e.value, mapi::FixedSize(type)), codePage, value, error)) {
        error = prop + ": " + error;
        return false;
      }
      return true;
    }
    const std::string name = SubstgName(e.tag);
    Bytes bytes;
    bool found = false;
    if (!ReadChildStream(storage, name, where, bytes, found, error)) return false;
    if (!found) {
      error = prop + " has no stream " + name;
      return false;
    }
    if (IsVariableMultiType(type)) return ReadMultiValue(storage, e.tag, bytes, where, codePage, value, error);
    if (type == mapi::PT_UNICODE || type == mapi::PT_STRING8) {
      // A view into `bytes`, used up before that buffer goes away. The odd-size check looks at the
      // whole stream, since the view has already been rounded down to even.
      const auto text = WithoutTerminators(bytes, type == mapi::PT_UNICODE);
      if (type == mapi::PT_UNICODE && bytes.size() % 2 != 0) {
        error = prop + ": a Unicode text of odd size " + std::to_string(bytes.size());
        return false;
      }
      value =
          type == mapi::PT_UNICODE ? PropValue::Unicode(Utf16ToUtf8(text)) : PropValue::String8(Text8(text, codePage));
      return true;
    }
    if (!mapi::ValueFromBytes(type, bytes, codePage, value, error)) {
      error = prop + ": " + error;
      return false;
    }
    return true;
  }

  // MS-OXMSG 2.1.4.2: a stream of lengths, one per value, and a stream for each value.
  bool ReadMultiValue(GsfInfile* storage, PropTag tag, const Bytes& lengths, const std::string& where,
                      uint32_t codePage, PropValue& value, std::string& error) {
    const uint16_t type = TagType(tag);
    // The length stream serves only to count the values: 12 bytes for a multi-valued text are
    // three values, read from the streams ending in -00000000 to -00000002. The recorded lengths
    // are not compared; each value stream's own size holds.
    const std::size_t step = type == mapi::PT_MV_BINARY ? 8 : 4;
    if (lengths.size() % step != 0) {
      error = where + ": property " + mapi::TagText(tag) + " has a length stream of " + std::to_string(lengths.size()) +
              " bytes, not whole " + std::to_string(step) + "-byte entries";
      return false;
    }
    const std::size_t count = lengths.size() / step;
    std::vector<Bytes> binaries;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = SubstgValueName(tag, static_cast<uint32_t>(i));
      Bytes bytes;
      bool found = false;
      if (!ReadChildStream(storage, name, where, bytes, found, error)) return false;
      // A gap in the numbering is refused, because leaving the value out would shift the positions
      // of those after it.
      if (!found) {
        error = where + ": property " + mapi::TagText(tag) + " counts " + std::to_string(count) + " values, but value " +
                std::to_string(i) + " has no stream";
        return false;
      }
      if (type == mapi::PT_MV_BINARY) {
        binaries.push_back(std::move(bytes));
      } else if (type == mapi::PT_MV_UNICODE) {
        texts.push_back(Utf16ToUtf8(WithoutTerminators(bytes, true)));
      } else {
        texts.push_back(Text8(WithoutTerminators(bytes, false), codePage));
      }
    }
    if (type == mapi::PT_MV_BINARY) {
      value = PropValue::MvBinary(std::move(binaries));
    } else {
      value =
          type == mapi::PT_MV_UNICODE ? PropValue::MvUnicode(std::move(texts)) : PropValue::MvString8(std::move(texts));
    }
    return true;
  }

  // The numbered recipient or attachment storages of a message, in order of their numbers.
  static bool NumberedChildren(GsfInfile* storage, std::string_view prefix, uint32_t limit, const std::string& where,
                               std::vector<std::pair<uint32_t, int>>& found, std::string& error) {
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
      const char* name = gsf_infile_name_by_index(storage, i);
      uint32_t number = 0;
      // Children with other names are passed over. The index is kept beside the number because the
      // storage is opened by index later.
      if (name && ParseNumberedName(name, prefix, number)) found.emplace_back(number, i);
    }
    if (found.size() > limit) {
      error = where + " holds " + std::to_string(found.size()) + " storages " + std::string(prefix) +
              "…; an MSG file holds at most " + std::to_string(limit);
      return false;
    }
    // The directory's order need not follow the numbers; sorting restores the order of recipients
    // and attachments, and puts equal numbers side by side for the check below.
    std::sort(found.begin(), found.end());
    for (std::size_t i = 1; i < found.size(); ++i) {
      // Two different names can carry one number, as the digits may be in either case: 0000000A
      // and 0000000a are both 10.
      if (found[i].first == found[i - 1].first) {
        error = where + " holds the storage " + NumberedName(prefix, found[i].first) + " twice";
        return false;
      }
    }
    return true;
  }

  bool OpenChildStorage(GsfInfile* storage, int index, const std::string& where, GPtr<GsfInput>& child,
                        std::string& error) {
    // Opening by index gets the very child that was listed, whatever the case of the digits in its
    // name.
    child = GPtr<GsfInput>(gsf_infile_child_by_index(storage, index));
    if (!child || !IsStorage(child.get())) {
      error = where + " is not a readable storage";
      return false;
    }
    return true;
  }

  // Fills `m` from one message storage and calls itself for embedded messages. `codePage` comes in
  // as the enclosing message's and is a copy, so what one embedded message sets does not reach its
  // siblings or its parent.
  bool ReadMessage(GsfInfile* storage, int depth, uint32_t codePage, mapi::MessageData& m, const std::string& where,
                   std::string& error) {
    Bytes header;
    if (!ReadProps(storage, depth == 0 ? kTopHeaderSize : kEmbeddedHeaderSize, true, false, where, codePage, m.props,
                   header, error))
      return false;
    std::vector<std::pair<uint32_t, int>> recipients, attachments;
    if (!NumberedChildren(storage, kRecipientPrefix, kMaxRecipients, where, recipients, error) ||
        !NumberedChildren(storage, kAttachmentPrefix, kMaxAttachments, where, attachments, error))
      return false;
    const uint32_t recipientCount = Get32(&header[kRecipientCountAt]);
    const uint32_t attachmentCount = Get32(&header[kAttachmentCountAt]);
    // A header that counts more than was found means lost storages, and the file is refused. One
    // that counts fewer is accepted, and all storages found are read.
    if (recipientCount > recipients.size() || attachmentCount > attachments.size()) {
      error = where + ": the header counts " + std::to_string(recipientCount) + " recipients and " +
              std::to_string(attachmentCount) + " attachments, but the file holds " +
              std::to_string(recipients.size()) + " and " + std::to_string(attachments.size());
      return false;
    }
    for (const auto& [number, index] : recipients) {
      const std::string at = where + "/" + NumberedName(kRecipientPrefix, number);
      GPtr<GsfInput> child;
      if (!OpenChildStorage(storage, index, at, child, error)) return false;
      PropertyMap props;
      Bytes ignored;
      // ReadProps takes the code page by reference but changes it for messages alone, so this copy
      // goes in and comes back the same.
      uint32_t cp = codePage;
      if (!ReadProps(GSF_INFILE(child.get()), kSubObjectHeaderSize, false, false, at, cp, props, ignored, error))
        return false;
      m.recipients.push_back(std::move(props));
    }
    for (const auto& [number, index] : attachments) {
      const std::string at = where + "/" + NumberedName(kAttachmentPrefix, number);
      GPtr<GsfInput> child;
      if (!OpenChildStorage(storage, index, at, child, error)) return false;
      GsfInfile* dir = GSF_INFILE(child.get());
      mapi::AttachmentData a;
      Bytes ignored;
      uint32_t cp = codePage;
      if (!ReadProps(dir, kSubObjectHeaderSize, false, true, at, cp, a.props, ignored, error)) return false;
      GPtr<GsfInput> object = Child(dir, SubstgName(mapi::PidTagAttachDataObject));
      // An OLE attachment also keeps a storage under the object's name, but no message in it;
      // reading it as one would fail for want of a property stream.
      const bool oleObject = mapi::GetLong(a.props, mapi::PidTagAttachMethod, 0) == ATTACH_OLE;
      if (object && IsStorage(object.get()) && !oleObject) {
        // The top message is level 0, so level 32 is still read and level 33 refused. This also
        // bounds the recursion, whatever the file claims.
        if (depth + 1 > kMaxEmbeddingDepth) {
          error = at + ": embedded messages nest deeper than " + std::to_string(kMaxEmbeddingDepth) + " levels";
          return false;
        }
        a.embedded = std::make_shared<mapi::MessageData>();
        if (!ReadMessage(GSF_INFILE(object.get()), depth + 1, codePage, *a.embedded,
                         at + "/" + SubstgName(mapi::PidTagAttachDataObject), error))
          return false;
      } else {
        bool found = false;
        // `found` is left unchecked: an attachment without a data stream is kept with its
        // properties and no bytes. An OLE attachment comes here too, and its object storage is
        // passed over.
        if (!ReadChildStream(dir, SubstgName(mapi::PidTagAttachDataBinary), at, a.data.Mutable(), found, error)) return false;
      }
      m.attachments.push_back(std::move(a));
    }
    return true;
  }

  GsfInput* source_;
  uint64_t budget_ = 0;                            // bytes the streams may still give
  std::map<uint16_t, mapi::PropertyName> names_;  // the file's named property mapping
  std::set<uint16_t> used_;                        // named ids the message uses
};

}  // namespace

bool DecodeMsg(GsfInput* source, mapi::ItemMessage& message, std::string& error) {
  InitGsf();
  message = mapi::ItemMessage{};
  if (!Reader(source).Run(message, error)) {
    // Run fills the message as it goes, so a failure halfway would otherwise leave the caller with
    // part of one.
    message = mapi::ItemMessage{};
    return false;
  }
  return true;
}

}  // namespace msgfile::detail
