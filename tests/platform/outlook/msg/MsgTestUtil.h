#pragma once
// Helpers shared by the MSG file tests: a sample message with every part the format carries, the
// form a message takes after a trip through a Unicode or 8-bit file, and compound files built and
// looked into with libgsf directly (never through the code under test).
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/msg/MsgFile.h"
#include "platform/win/Text.h"

namespace mapi {
// Readable values in test failures.
inline void PrintTo(const PropValue& value, std::ostream* os) {
  *os << "type 0x" << std::hex << value.type() << std::dec << " ";
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *os << '"' << v << '"';
        } else if constexpr (std::is_arithmetic_v<T>) {
          *os << v;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          *os << v.size() << " bytes";
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          for (const auto& s : v) *os << '"' << s << "\" ";
        } else {
          *os << "(value)";
        }
      },
      value.data());
}
}  // namespace mapi

namespace msgfile_test {

using namespace mapi;

// Property sets of the sample's named properties (GUID structure byte order).
inline constexpr std::array<uint8_t, 16> kPsetidCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr std::array<uint8_t, 16> kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr std::array<uint8_t, 16> kPsInternetHeaders = {0x86, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bytes that differ with the seed and the position.
inline Bytes PatternBytes(std::size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x);
  }
  return out;
}

inline mapi::PropertyName NumericName(const std::array<uint8_t, 16>& guid, uint32_t id) {
  mapi::PropertyName n;
  n.guid = guid;
  n.lid = id;
  return n;
}
inline mapi::PropertyName StringName(const std::array<uint8_t, 16>& guid, const std::string& name) {
  mapi::PropertyName n;
  n.guid = guid;
  n.isString = true;
  n.name = name;
  return n;
}

constexpr uint16_t kReminderSetId = 0x8000;  // PSETID_Common LID 0x8503, by number
constexpr uint16_t kKeywordsId = 0x8001;     // PS_PUBLIC_STRINGS "Keywords", by string
constexpr uint16_t kHeaderId = 0x8002;       // PS_INTERNET_HEADERS "X-Qv-Ünïcode", by string

inline MessageData EmbeddedSample() {
  MessageData e;
  e.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  e.props[PidTagSubject] = PropValue::Unicode("Inner – café");
  e.props[PidTagBody] = PropValue::Unicode("The embedded message's own body.");
  e.props[PidTagMessageDeliveryTime] = PropValue::SysTime(133400000000000000ULL);
  e.props[MakeTag(kReminderSetId, PT_BOOLEAN)] = PropValue::Boolean(false);
  e.recipients.push_back(MakeSmtpRecipient("Inner Reader", "inner@example.org", MAPI_TO));
  e.attachments.push_back(MakeFileAttachment("inner note.txt", PatternBytes(300, 7), "text/plain"));
  return e;
}

// A message with every part an MSG file carries: texts with non-ASCII characters, an HTML body,
// sender and dates, values of every fixed and multi-valued type, To/Cc/Bcc recipients, attachments
// of 0 bytes, 1 KB and `largeSize` bytes, an embedded message with an attachment of its own, and
// named properties by number and by string.
inline mapi::ItemMessage SampleMessage(std::size_t largeSize = 2 * 1024 * 1024) {
  mapi::ItemMessage item;
  MessageData& m = item.data;
  m.props[PidTagMessageClass] = PropValue::Unicode("IPM.Note");
  m.props[PidTagSubject] = PropValue::Unicode("Grüße aus Köln – € 5 ✓ 日本");
  m.props[PidTagConversationTopic] = PropValue::Unicode("Grüße aus Köln – € 5 ✓ 日本");
  m.props[PidTagBody] = PropValue::Unicode("Hallo Zoë,\r\nder Bericht liegt bei.\r\n");
  m.props[PidTagHtml] =
      PropValue::Binary(Bytes{'<', 'p', '>', 'H', 'a', 'l', 'l', 'o', 0xC3, 0xA4, '<', '/', 'p', '>'});
  m.props[PidTagSenderName] = PropValue::Unicode("Zoë Łukasiewicz");
  m.props[PidTagSenderEmailAddress] = PropValue::Unicode("zoe@example.org");
  m.props[PidTagSenderAddressType] = PropValue::Unicode("SMTP");
  m.props[PidTagSentRepresentingName] = PropValue::Unicode("Zoë Łukasiewicz");
  m.props[PidTagSentRepresentingEmailAddress] = PropValue::Unicode("zoe@example.org");
  m.props[PidTagMessageDeliveryTime] = PropValue::SysTime(133500000000000000ULL);
  m.props[PidTagClientSubmitTime] = PropValue::SysTime(133499999990000000ULL);
  m.props[PidTagCreationTime] = PropValue::SysTime(133499999980000000ULL);
  m.props[PidTagMessageFlags] = PropValue::Long(MSGFLAG_READ | MSGFLAG_HASATTACH);
  m.props[PidTagImportance] = PropValue::Long(2);
  m.props[PidTagReadReceiptRequested] = PropValue::Boolean(true);
  m.props[PidTagInternetCodepage] = PropValue::Long(65001);
  m.props[PidTagSearchKey] = PropValue::Binary(Bytes{});
  // One of each remaining type, on ids no one else uses.
  m.props[MakeTag(0x6601, PT_SHORT)] = PropValue::Short(-2);
  m.props[MakeTag(0x6602, PT_FLOAT)] = PropValue::Float(1.5f);
  m.props[MakeTag(0x6603, PT_DOUBLE)] = PropValue::Double(-2.25);
  m.props[MakeTag(0x6604, PT_CURRENCY)] = PropValue::Currency(123456789);
  m.props[MakeTag(0x6605, PT_APPTIME)] = PropValue::AppTime(45000.5);
  m.props[MakeTag(0x6606, PT_ERROR)] = PropValue::Error(0x8004010F);
  m.props[MakeTag(0x6607, PT_I8)] = PropValue::I8(-1234567890123LL);
  m.props[MakeTag(0x6608, PT_CLSID)] =
      PropValue::ClsidValue(Clsid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}});
  m.props[MakeTag(0x6609, PT_MV_LONG)] = PropValue::MvLong({1, -2, 3});
  m.props[MakeTag(0x660A, PT_MV_BINARY)] = PropValue::MvBinary({Bytes{1, 2, 3}, Bytes{}, Bytes{0, 0}});
  m.props[MakeTag(0x660B, PT_MV_SYSTIME)] = PropValue::MvSysTime({1, 2});
  m.props[MakeTag(0x660C, PT_MV_UNICODE)] = PropValue::MvUnicode({"eins", "", "drëi"});
  m.props[MakeTag(kReminderSetId, PT_BOOLEAN)] = PropValue::Boolean(true);
  m.props[MakeTag(kKeywordsId, PT_MV_UNICODE)] = PropValue::MvUnicode({"Rot", "Grün"});
  m.props[MakeTag(kHeaderId, PT_UNICODE)] = PropValue::Unicode("wert-ä");
  item.names[kReminderSetId] = NumericName(kPsetidCommon, 0x8503);
  item.names[kKeywordsId] = StringName(kPsPublicStrings, "Keywords");
  item.names[kHeaderId] = StringName(kPsInternetHeaders, "X-Qv-Ünïcode");

  m.recipients.push_back(MakeSmtpRecipient("Ана Иванова", "ana@example.org", MAPI_TO));
  m.recipients.push_back(MakeSmtpRecipient("Bob Müller", "bob@example.org", MAPI_CC));
  m.recipients.push_back(MakeSmtpRecipient("Carol", "carol@example.org", MAPI_BCC));

  m.attachments.push_back(MakeFileAttachment("empty.txt", Bytes{}, "text/plain"));
  m.attachments.push_back(MakeFileAttachment("small.bin", PatternBytes(1024, 1), "application/octet-stream"));
  m.attachments.push_back(MakeFileAttachment("large.bin", PatternBytes(largeSize, 2), "application/octet-stream"));
  m.attachments.push_back(MakeEmbeddedAttachment(EmbeddedSample()));
  return item;
}

// A text as it comes back from an 8-bit (Windows-1252) file.
inline std::string Through1252(const std::string& text) { return win::Windows1252ToUtf8(win::Utf8ToWindows1252(text)); }

// Properties as a file of that form gives them back: texts in the file's type, and (8-bit)
// characters outside Windows-1252 replaced.
inline PropertyMap AsStored(const PropertyMap& in, bool unicode) {
  PropertyMap out;
  for (const auto& [tag, v] : in) {
    PropValue value = v;
    if (v.type() == PT_UNICODE || v.type() == PT_STRING8) {
      const std::string& text = *v.Get<std::string>();
      value = unicode ? PropValue::Unicode(text) : PropValue::String8(Through1252(text));
    } else if (v.type() == PT_MV_UNICODE || v.type() == PT_MV_STRING8) {
      std::vector<std::string> texts = *v.Get<std::vector<std::string>>();
      if (!unicode) {
        for (auto& t : texts) t = Through1252(t);
      }
      value = unicode ? PropValue::MvUnicode(texts) : PropValue::MvString8(texts);
    } else if (v.type() == PT_OBJECT) {
      continue;
    }
    out[TagOf(TagId(tag), value)] = value;
  }
  return out;
}

// The message a file of that form gives back: texts as above, the 8-bit file's code page on every
// message, and the Unicode flag of the top message's store support mask.
inline MessageData AsStored(const MessageData& in, bool unicode, bool top = true) {
  MessageData out;
  out.props = AsStored(in.props, unicode);
  if (!unicode) out.props[MakeTag(0x3FFD, PT_LONG)] = PropValue::Long(1252);
  if (top && unicode) out.props[MakeTag(0x340D, PT_LONG)] = PropValue::Long(0x00040000);
  for (const auto& r : in.recipients) out.recipients.push_back(AsStored(r, unicode));
  for (const auto& a : in.attachments) {
    AttachmentData b;
    b.props = AsStored(a.props, unicode);
    b.data = a.data;
    if (a.embedded) b.embedded = std::make_shared<MessageData>(AsStored(*a.embedded, unicode, false));
    out.attachments.push_back(std::move(b));
  }
  return out;
}

inline void ExpectSameMessage(const MessageData& expected, const MessageData& actual, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(expected.props, actual.props);
  ASSERT_EQ(expected.recipients.size(), actual.recipients.size());
  for (std::size_t i = 0; i < expected.recipients.size(); ++i) {
    EXPECT_EQ(expected.recipients[i], actual.recipients[i]) << "recipient " << i;
  }
  ASSERT_EQ(expected.attachments.size(), actual.attachments.size());
  for (std::size_t i = 0; i < expected.attachments.size(); ++i) {
    const AttachmentData& e = expected.attachments[i];
    const AttachmentData& a = actual.attachments[i];
    EXPECT_EQ(e.props, a.props) << "attachment " << i;
    EXPECT_EQ(e.data.size(), a.data.size()) << "attachment " << i;
    EXPECT_TRUE(e.data == a.data) << "attachment " << i << ": the bytes differ";
    ASSERT_EQ(static_cast<bool>(e.embedded), static_cast<bool>(a.embedded)) << "attachment " << i;
    if (e.embedded) ExpectSameMessage(*e.embedded, *a.embedded, where + "/attachment " + std::to_string(i));
  }
}

// A compound file built with libgsf from streams given by path ("a/b/stream"); storages on the way
// are made as needed, and a path ending in "/" is an empty storage.
inline Bytes BuildCompoundFile(const std::vector<std::pair<std::string, Bytes>>& streams) {
  struct Node {
    std::map<std::string, Node> children;
    std::optional<Bytes> bytes;  // a stream; else a storage
  };
  Node root;
  for (const auto& [path, bytes] : streams) {
    Node* at = &root;
    std::stringstream parts(path);
    std::string part;
    std::vector<std::string> names;
    while (std::getline(parts, part, '/')) names.push_back(part);
    for (std::size_t i = 0; i < names.size(); ++i) {
      at = &at->children[names[i]];
      if (i + 1 == names.size() && path.back() != '/') at->bytes = bytes;
    }
  }
  gsf_init();
  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new(sink);
  auto write = [](auto& self, GsfOutfile* dir, const Node& node) -> void {
    for (const auto& [name, child] : node.children) {
      GsfOutput* out = gsf_outfile_new_child(dir, name.c_str(), child.bytes ? FALSE : TRUE);
      if (child.bytes && !child.bytes->empty()) gsf_output_write(out, child.bytes->size(), child.bytes->data());
      if (!child.bytes) self(self, GSF_OUTFILE(out), child);
      gsf_output_close(out);
      g_object_unref(out);
    }
  };
  write(write, file, root);
  gsf_output_close(GSF_OUTPUT(file));
  const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
  Bytes out(data, data + gsf_output_size(sink));
  g_object_unref(file);
  g_object_unref(sink);
  return out;
}

// A look into a compound file through libgsf's reader.
class CompoundView {
 public:
  explicit CompoundView(const Bytes& bytes) : bytes_(bytes) {
    gsf_init();
    input_ = gsf_input_memory_new(bytes_.data(), static_cast<gsf_off_t>(bytes_.size()), FALSE);
    GError* error = nullptr;
    root_ = gsf_infile_msole_new(input_, &error);
    if (error) g_error_free(error);
  }
  ~CompoundView() {
    if (root_) g_object_unref(root_);
    if (input_) g_object_unref(input_);
  }
  CompoundView(const CompoundView&) = delete;
  CompoundView& operator=(const CompoundView&) = delete;

  bool ok() const { return root_ != nullptr; }
  // The size of the stream at the path; -1 for a storage; nullopt when nothing is there.
  std::optional<int64_t> Size(const std::string& path) const {
    GsfInput* in = Open(path);
    if (!in) return std::nullopt;
    const int64_t size = gsf_infile_num_children(GSF_INFILE(in)) >= 0 ? -1 : gsf_input_size(in);
    g_object_unref(in);
    return size;
  }
  Bytes Read(const std::string& path) const {
    GsfInput* in = Open(path);
    Bytes out;
    if (!in) return out;
    out.resize(static_cast<std::size_t>(gsf_input_size(in)));
    if (!out.empty()) gsf_input_read(in, out.size(), out.data());
    g_object_unref(in);
    return out;
  }
  // The names in a storage ("" for the root).
  std::vector<std::string> Names(const std::string& path) const {
    std::vector<std::string> names;
    GsfInput* in = path.empty() ? GSF_INPUT(g_object_ref(root_)) : Open(path);
    if (!in) return names;
    const int n = gsf_infile_num_children(GSF_INFILE(in));
    for (int i = 0; i < n; ++i) names.emplace_back(gsf_infile_name_by_index(GSF_INFILE(in), i));
    g_object_unref(in);
    return names;
  }

 private:
  GsfInput* Open(const std::string& path) const {
    if (!root_) return nullptr;
    GsfInput* at = GSF_INPUT(g_object_ref(root_));
    std::stringstream parts(path);
    std::string part;
    while (at && std::getline(parts, part, '/')) {
      GsfInput* next = gsf_infile_num_children(GSF_INFILE(at)) >= 0
                           ? gsf_infile_child_by_name(GSF_INFILE(at), part.c_str())
                           : nullptr;
      g_object_unref(at);
      at = next;
    }
    return at;
  }

  Bytes bytes_;
  GsfInput* input_ = nullptr;
  GsfInfile* root_ = nullptr;
};

inline uint32_t Le32(const Bytes& b, std::size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
inline void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A property stream: a header of `headerSize` bytes with the given counts (messages) and entries
// of tag and 8 value bytes (the value, or a size).
inline Bytes PropertyStream(std::size_t headerSize, uint32_t recipients, uint32_t attachments,
                            const std::vector<std::pair<PropTag, uint64_t>>& entries) {
  Bytes b(8, 0);
  if (headerSize >= 24) {
    PutLe32(b, recipients);
    PutLe32(b, attachments);
    PutLe32(b, recipients);
    PutLe32(b, attachments);
  }
  b.resize(headerSize, 0);
  for (const auto& [tag, value] : entries) {
    PutLe32(b, tag);
    PutLe32(b, 6);
    PutLe32(b, static_cast<uint32_t>(value));
    PutLe32(b, static_cast<uint32_t>(value >> 32));
  }
  return b;
}

inline Bytes TextBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Utf16Le(const std::string& utf8) {
  Bytes out;
  for (char16_t u : win::Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

}  // namespace msgfile_test
