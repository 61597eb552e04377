#pragma once
// What the search tests share: a backup PST written by our engine whose items vary in subject,
// sender, recipients, attachments and date; the Backup List's tree over it with its folders
// loaded through the console's own fetch; a main frame whose selection decides the session; a
// plain scan of the file through the engine alone; and a headless run of the search dialog.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/fetch/LoadStoreFolders.h"
#include "restore_console/search/SearchDialog.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"

namespace search_test {

// The folders of the fixture: name, parent ("" for the top folder) and item count.
struct FolderPlan {
  std::string name;
  std::string parent;
  int items;
};
inline const std::vector<FolderPlan>& Folders() {
  static const std::vector<FolderPlan> folders = {
      {"Inbox", "", 40}, {"Invoices", "Inbox", 25}, {"Sent Items", "", 20}};
  return folders;
}

inline const char* const kSenders[] = {"Ana Field", "Ben Stone", "Cleo Marsh", "Dirk Vale"};

// The item of a folder at an index: its subject, sender, recipients, attachment and date follow
// the index, so every criterion meets some items and misses others.
inline mapi::MessageData Item(const std::string& folder, int i) {
  mapi::MessageData m;
  std::string subject = folder + " note " + std::to_string(i);
  if (i % 5 == 0) subject = "Invoice " + std::to_string(i) + " for " + folder;
  if (i % 7 == 0) subject = "Monthly REPORT " + std::to_string(i);
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(i % 9 == 0 ? "IPM.Contact" : "IPM.Note");
  const std::string sender = kSenders[i % 4];
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode(sender);
  std::string address = win::ToLower(sender.substr(0, sender.find(' '))) + "@example.org";
  m.props[mapi::PidTagSenderEmailAddress] = mapi::PropValue::Unicode(address);
  m.props[mapi::PidTagSenderAddressType] = mapi::PropValue::Unicode("SMTP");
  m.recipients.push_back(mapi::MakeSmtpRecipient("Team " + std::to_string(i % 3), "team" + std::to_string(i % 3) +
                                                 "@example.org", mapi::MAPI_TO));
  if (i % 2 == 0) m.recipients.push_back(mapi::MakeSmtpRecipient("Boss", "boss@example.org", mapi::MAPI_CC));
  if (i % 4 == 1) {
    m.attachments.push_back(mapi::MakeFileAttachment("scan" + std::to_string(i) + (i % 8 == 1 ? ".pdf" : ".docx"),
                                                     mapi::Bytes{'x', 'y'}));
  }
  // Days from 1 March 2024 on; every eleventh item has no date at all.
  if (i % 11 != 10) {
    const COleDateTime when = COleDateTime(2024, 3, 1, 9, 30, 0) + COleDateTimeSpan(static_cast<long>(i), 0, 0, 0);
    m.props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(restore_list_test::FileTime(when.m_dt));
  }
  return m;
}

inline void WriteBackup(const std::string& path) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Backup", error);
  ASSERT_TRUE(store) << error;
  std::vector<std::pair<std::string, pst::NID>> made;
  for (const FolderPlan& plan : Folders()) {
    pst::NID parent = store->IpmSubtree();
    for (const auto& [name, nid] : made)
      if (name == plan.parent) parent = nid;
    pst::NID folder = 0;
    ASSERT_TRUE(store->CreateFolder(parent, plan.name, "IPF.Note", folder, error)) << error;
    made.emplace_back(plan.name, folder);
    for (int i = 0; i < plan.items; ++i) {
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(folder, Item(plan.name, i), nid, error)) << error;
    }
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

// One item as the plain scan reads it: its folder's name and the message as the engine holds it.
struct ScannedItem {
  std::string folder;
  mapi::MessageData message;
};

// Every message of the file's folders, read through the engine without the console.
inline std::vector<ScannedItem> PlainScan(const std::string& path) {
  std::vector<ScannedItem> items;
  std::string error;
  auto store = pst::PstStore::Open(path, false, error);
  EXPECT_TRUE(store) << error;
  if (!store) return items;
  store->WalkFolders(
      store->RootFolder(),
      [&](const pst::FolderInfo& info, int) {
        std::vector<pst::TableRow> rows;
        if (info.searchFolder || !store->ListContents(info.nid, rows, error)) return true;
        for (const pst::TableRow& row : rows) {
          ScannedItem item{info.displayName, {}};
          EXPECT_TRUE(store->ReadMessage(row.rowId, item.message, error)) << error;
          items.push_back(std::move(item));
        }
        return true;
      },
      error);
  return items;
}

inline std::string TextOf(const mapi::MessageData& m, mapi::PropTag tag) {
  auto it = m.props.find(tag);
  if (it == m.props.end()) return {};
  const std::string* text = it->second.Get<std::string>();
  return text ? *text : std::string();
}

// "folder | subject" of each item, as a set.
using Hits = std::multiset<std::string>;

// The frame of the search: the node 0 lookups follow the tree's selection.
using SearchFrame = restore_list_test::SelectionFrame;

// A backup PST with its session, its tree loaded and a folder selected.
class SearchWorld {
 public:
  explicit SearchWorld(const std::string& pst) : path(pst), world(pst), frame(world.tree, &session) {}

  void Open() {
    std::string error;
    ASSERT_TRUE(session.AddBackupStore(path, error)) << error;
    CHeadlessFetchRunner dialogs;
    LoadBackupStoreFolders(frame, world.tree, dialogs, world.file, path, false);
    ASSERT_NE(world.Folder("Inbox"), 0u);
  }

  std::string path;
  CBackupStoreSession session;
  restore_list_test::BackupTree world;
  SearchFrame frame;
};

// The rows of the result grid as "folder | subject".
inline Hits RowsOf(CQZSearchItemList& list) {
  Hits hits;
  ui::GridModel& grid = list.Model();
  for (ui::RowId row : grid.GetRows()) {
    std::string folder = grid.GetText(row, kColFolderName);
    folder = folder.substr(folder.rfind('\\') + 1);
    hits.insert(folder + " | " + grid.GetText(row, kColSubject));
  }
  return hits;
}

inline Hits ScanHits(const std::vector<ScannedItem>& items, const std::function<bool(const ScannedItem&)>& keep) {
  Hits hits;
  for (const ScannedItem& item : items)
    if (keep(item)) hits.insert(item.folder + " | " + TextOf(item.message, mapi::PidTagSubject));
  return hits;
}

}  // namespace search_test
