#pragma once
// What the fetch and item-list tests share: a backup PST written by our engine (folders with
// messages), the Backup List's tree over it (root, directory, PST file node), a real backup store
// session with that file added, and a main frame that records what the panes ask of it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/fetch/FolderTreeWalks.h"
#include "restore_console/itemlist/ItemView.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/store/BackupStoreSession.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/restore_console/fetch/RecordingFrame.h"

namespace restore_list_test {

inline uint64_t FileTime(double ole) { return static_cast<uint64_t>((ole + 109205.0) * 864000000000.0); }

inline mapi::MessageData Message(const std::string& folder, int index) {
  mapi::MessageData m;
  m.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(folder + " " + std::to_string(index));
  m.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  m.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Sender " + std::to_string(index));
  m.props[mapi::PidTagImportance] = mapi::PropValue::Long(index % 3);
  m.props[mapi::PidTagMessageDeliveryTime] =
      mapi::PropValue::SysTime(FileTime(COleDateTime(2024, 3, 1 + index % 28, 9, 30, 0).m_dt));
  return m;
}

// A backup PST whose top folder holds the given folders, each with that many messages.
inline void WritePst(const std::string& path, const std::vector<std::pair<std::string, int>>& folders) {
  std::string error;
  auto store = pst::PstStore::Create(path, "Backup", error);
  ASSERT_TRUE(store) << error;
  for (const auto& [name, count] : folders) {
    pst::NID folder = 0;
    ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), name, "IPF.Note", folder, error)) << error;
    for (int i = 0; i < count; ++i) {
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(folder, Message(name, i), nid, error)) << error;
    }
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

// The Backup List's tree down to one backup PST file node (with its placeholder child).
struct BackupTree {
  ui::TreeModel tree;
  ui::TreeItem root = 0, directory = 0, file = 0;
  explicit BackupTree(const std::string& pstPath) {
    root = tree.InsertItem("Backup Directory", 16, 16);
    tree.SetItemData(root, 16);
    directory = tree.InsertItem("Backups - (/backups)", 17, 17, root);
    tree.SetItemData(directory, 17);
    file = tree.InsertItem(pstPath, 25, 25, directory);
    tree.SetItemData(file, 25);
    tree.InsertItem("", 13, 13, file);
  }
  // The folder node of that name below the store root folder (0 when not loaded).
  ui::TreeItem Folder(const std::string& name) const {
    const ui::TreeItem storeRoot = tree.GetChildItem(file);
    for (ui::TreeItem child : tree.GetChildren(storeRoot))
      if (tree.GetItemText(child) == name) return child;
    return 0;
  }
};

}  // namespace restore_list_test
