#pragma once
// Helpers shared by the messaging tests: reference files, deterministic content, message
// fixtures, and a folder tree as the reader sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <type_traits>
#include <variant>
#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/win/Protect.h"
#include "tests/platform/outlook/pst/support/FileFormats.h"
#include "tests/support/TestSupport.h"
#include "tools/pstcheck/PstCheck.h"

namespace pst {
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
        } else {
          *os << "(value)";
        }
      },
      value.data());
}
}  // namespace pst

namespace msg_test {

using namespace pst;

inline std::string ReferenceFile(const std::string& name) { return testing_support::ReferenceFile("pst/" + name); }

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

inline std::string Sha(const Bytes& bytes) {
  const auto digest = win::Sha256(bytes.data(), bytes.size());
  return win::ToHex(digest);
}

// A message with Unicode subject, body and sender, and recipients of each type.
inline MessageData UnicodeMessage(const std::string& subject, const std::string& body) {
  MessageData m;
  m.props[PidTagSubject] = PropValue::Unicode(subject);
  m.props[PidTagConversationTopic] = PropValue::Unicode(subject);
  m.props[PidTagBody] = PropValue::Unicode(body);
  m.props[PidTagSenderName] = PropValue::Unicode("Zoë Łukasiewicz");
  m.props[PidTagSenderEmailAddress] = PropValue::Unicode("zoe@example.org");
  m.props[PidTagSenderAddressType] = PropValue::Unicode("SMTP");
  m.props[PidTagSentRepresentingName] = PropValue::Unicode("Zoë Łukasiewicz");
  m.props[PidTagSentRepresentingEmailAddress] = PropValue::Unicode("zoe@example.org");
  m.props[PidTagSentRepresentingAddressType] = PropValue::Unicode("SMTP");
  m.props[PidTagMessageDeliveryTime] = PropValue::SysTime(133500000000000000ULL);
  m.props[PidTagClientSubmitTime] = PropValue::SysTime(133499999990000000ULL);
  m.props[PidTagMessageFlags] = PropValue::Long(MSGFLAG_READ);
  m.recipients.push_back(MakeSmtpRecipient("Ана Иванова", "ana@example.org", MAPI_TO));
  m.recipients.push_back(MakeSmtpRecipient("Bob 山田", "bob@example.org", MAPI_CC));
  m.recipients.push_back(MakeSmtpRecipient("Carol", "carol@example.org", MAPI_BCC));
  return m;
}

// The two formats the engine writes, for tests that run for each.
inline const std::vector<FileFormat>& BothFormats() {
  static const std::vector<FileFormat> formats{FileFormat::kUnicode, FileFormat::kAnsi};
  return formats;
}
inline std::string FormatName(FileFormat format) { return format == FileFormat::kAnsi ? "Ansi" : "Unicode"; }
using pst_test::AnsiFileLimit;
using pst_test::FileFormatOf;
struct FormatTestName {
  std::string operator()(const ::testing::TestParamInfo<FileFormat>& info) const { return FormatName(info.param); }
};

// The strict validator's verdict on a file a test wrote and closed: valid, and without the
// warnings that Outlook's own files may earn (the engine leaves no orphan, no stale figure).
inline void ExpectValidPst(const std::string& path) {
  const auto result = pstcheck::CheckPstFile(path);
  EXPECT_EQ(result.verdict, pstcheck::Verdict::kValid) << path << ": " << result.message;
  for (const std::string& warning : result.warnings) ADD_FAILURE() << path << ": warning: " << warning;
}

struct FolderNode {
  std::string name;
  std::string containerClass;
  std::vector<std::string> subjects;  // of the contents-table rows, sorted
};

// Every folder below `top` by path ("a/b"), with the subjects of its contents table.
inline std::map<std::string, FolderNode> FolderTree(PstStore& store, NID top) {
  std::map<std::string, FolderNode> tree;
  std::vector<std::string> path;
  std::string error;
  const bool ok = store.WalkFolders(
      top,
      [&](const FolderInfo& info, int depth) {
        path.resize(static_cast<std::size_t>(depth));
        path.push_back(info.displayName);
        std::string joined;
        for (const auto& p : path) joined += (joined.empty() ? "" : "/") + p;
        FolderNode node{info.displayName, info.containerClass, {}};
        std::vector<TableRow> rows;
        if (!info.searchFolder && store.ListContents(info.nid, rows, error)) {
          for (const auto& row : rows) node.subjects.push_back(SubjectText(GetText(row.values, TagId(PidTagSubject))));
        }
        std::sort(node.subjects.begin(), node.subjects.end());
        tree[joined] = node;
        return true;
      },
      error);
  EXPECT_TRUE(ok) << error;
  return tree;
}

}  // namespace msg_test
