#pragma once
// Source PSTs for the merge tests, written with our engine from a short description, and what a
// merged PST holds (folders with their classes and the subjects of their items), read back with
// our engine, pstcheck, readpst and pffexport.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "tests/support/ExternalTools.h"
#include "tools/pstcheck/PstCheck.h"

namespace merge_test {

namespace fs = std::filesystem;

struct Item {
  std::string subject;
  std::string messageId;  // "" for none
  std::string messageClass = "IPM.Note";
  std::size_t attachmentBytes = 0;  // an attachment of that many random bytes (none for 0)
};

struct Folder {
  std::string path;  // levels joined by "/" below the top of the personal folders
  std::string containerClass = "IPF.Note";
  std::vector<Item> items;
};

// Writes a new PST at `path` whose store is `displayName`, with the folders (parents first) and items.
inline void WritePst(const std::string& path, const std::string& displayName, const std::vector<Folder>& folders) {
  std::string error;
  auto store = pst::PstStore::Create(path, displayName, error);
  ASSERT_TRUE(store) << path << ": " << error;
  std::map<std::string, pst::NID> made{{"", store->IpmSubtree()}};
  for (const Folder& folder : folders) {
    const std::size_t slash = folder.path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : folder.path.substr(0, slash);
    const std::string name = slash == std::string::npos ? folder.path : folder.path.substr(slash + 1);
    ASSERT_TRUE(made.count(parent)) << "parent of " << folder.path << " first";
    pst::NID nid = 0;
    if (!store->FindSubfolder(made[parent], name, nid, error) || nid == 0) {
      ASSERT_TRUE(store->CreateFolder(made[parent], name, folder.containerClass, nid, error)) << error;
    }
    made[folder.path] = nid;
    for (const Item& item : folder.items) {
      mapi::MessageData message;
      message.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(item.subject);
      message.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(item.messageClass);
      message.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body of " + item.subject);
      message.props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(mapi::MSGFLAG_READ);
      if (!item.messageId.empty()) message.props[mapi::PidTagInternetMessageId] = mapi::PropValue::Unicode(item.messageId);
      if (item.attachmentBytes > 0) {
        mapi::Bytes data(item.attachmentBytes);
        uint32_t random = 2463534242u + static_cast<uint32_t>(std::hash<std::string>{}(item.subject));
        for (uint8_t& byte : data) byte = static_cast<uint8_t>((random = random * 1664525u + 1013904223u) >> 24);
        message.attachments.push_back(mapi::MakeFileAttachment("teil.bin", data));
      }
      pst::NID added = 0;
      ASSERT_TRUE(store->AddMessage(nid, message, added, error)) << error;
    }
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

// One folder of a merged PST: its container class and the subjects of its items, sorted.
struct Content {
  std::string containerClass;
  std::vector<std::string> subjects;
  bool operator==(const Content&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Content& content) {
  out << "{" << content.containerClass << ":";
  for (const std::string& subject : content.subjects) out << " " << subject;
  return out << "}";
}
using Tree = std::map<std::string, Content>;

// Every folder below the top of the personal folders, by its path of names joined with "/".
inline Tree ReadTree(const std::string& path) {
  Tree tree;
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << path << ": " << error;
  if (!store) return tree;
  std::map<pst::NID, std::string> paths{{store->IpmSubtree(), ""}};
  auto readFolder = [&](pst::NID nid, const std::string& name, const std::string& containerClass) {
    std::vector<pst::TableRow> rows;
    std::string listError;
    EXPECT_TRUE(store->ListContents(nid, rows, listError)) << listError;
    if (name.empty() && rows.empty()) return;  // the top is listed only when it holds items
    Content& content = tree[name];
    content.containerClass = containerClass;
    for (const pst::TableRow& row : rows) {
      mapi::MessageData message;
      EXPECT_TRUE(store->ReadMessage(row.rowId, message, listError)) << listError;
      const mapi::PropValue* subject = mapi::FindProp(message.props, mapi::PidTagSubject);
      const std::string* text = subject ? subject->Get<std::string>() : nullptr;
      content.subjects.push_back(text ? *text : std::string());
    }
    std::sort(content.subjects.begin(), content.subjects.end());
  };
  // The top of the personal folders is "", its folders "Inbox", "Inbox/Projects", ...
  readFolder(store->IpmSubtree(), "", "");
  EXPECT_TRUE(store->WalkFolders(
      store->IpmSubtree(),
      [&](const pst::FolderInfo& folder, int) {
        const std::string& parent = paths[folder.parent];
        const std::string name = parent.empty() ? folder.displayName : parent + "/" + folder.displayName;
        paths[folder.nid] = name;
        readFolder(folder.nid, name, folder.containerClass);
        return true;
      },
      error))
      << error;
  return tree;
}

inline std::size_t ItemCount(const Tree& tree) {
  std::size_t n = 0;
  for (const auto& [path, content] : tree) n += content.subjects.size();
  return n;
}

// The items of a PST that are no contacts.
inline std::size_t MailItemCount(const std::string& path) {
  std::size_t n = 0;
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << path << ": " << error;
  if (!store) return 0;
  std::vector<pst::NID> folders{store->IpmSubtree()};
  store->WalkFolders(store->IpmSubtree(), [&](const pst::FolderInfo& folder, int) { return folders.push_back(folder.nid), true; },
                     error);
  for (pst::NID folder : folders) {
    std::vector<pst::TableRow> rows;
    store->ListContents(folder, rows, error);
    for (const pst::TableRow& row : rows) {
      mapi::MessageData message;
      if (!store->ReadMessage(row.rowId, message, error)) continue;
      const mapi::PropValue* value = mapi::FindProp(message.props, mapi::PidTagMessageClass);
      const std::string* text = value ? value->Get<std::string>() : nullptr;
      if (!text || text->rfind("IPM.Contact", 0) != 0) ++n;
    }
  }
  return n;
}

// pstcheck finds the file valid without a warning; pffexport reads `items` items, and readpst
// every one of them that is no contact (it writes contact items of a separate-files run nowhere).
inline void ExpectReadersAgree(const std::string& pstPath, std::size_t items, const std::string& workFolder) {
  const pstcheck::CheckResult result = pstcheck::CheckPstFile(pstPath);
  EXPECT_EQ(result.verdict, pstcheck::Verdict::kValid) << pstPath << ": " << result.message;
  for (const std::string& warning : result.warnings) ADD_FAILURE() << pstPath << ": warning: " << warning;

  using testing_support::RunTool;
  std::string log;
  const std::string readpstOut = workFolder + "/readpst";
  fs::create_directories(readpstOut);
  ASSERT_EQ(RunTool({"readpst", "-j", "0", "-S", "-D", "-b", "-8", "-o", readpstOut, pstPath}, log), 0) << log;
  std::size_t readpstItems = 0;
  for (const auto& entry : fs::recursive_directory_iterator(readpstOut)) {
    if (entry.is_regular_file() && entry.path().filename().string().find('-') == std::string::npos) ++readpstItems;
  }
  const std::size_t mailItems = MailItemCount(pstPath);
  if (readpstItems != mailItems) {
    std::string listing;
    for (const auto& entry : fs::recursive_directory_iterator(readpstOut)) listing += entry.path().string() + "\n";
    ADD_FAILURE() << "readpst of " << pstPath << ": " << readpstItems << " items, not " << mailItems << "\n" << listing;
  }

  if (!testing_support::HaveTool("pffexport")) return;
  const std::string pffOut = workFolder + "/pff";
  ASSERT_EQ(RunTool({"pffexport", "-q", "-m", "items", "-t", pffOut, pstPath}, log), 0) << log;
  std::size_t pffItems = 0;
  // One folder per item ("Message00001", "Contact00002", ...).
  const std::regex itemFolder("[A-Z][a-z]+[0-9]{5}");
  for (const auto& entry : fs::recursive_directory_iterator(pffOut + ".export")) {
    if (entry.is_directory() && std::regex_match(entry.path().filename().string(), itemFolder)) ++pffItems;
  }
  EXPECT_EQ(pffItems, items) << "pffexport of " << pstPath;
}

}  // namespace merge_test
