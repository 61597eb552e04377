/*
 * Builds one fixed folder tree in a ui::TreeModel and stands in for the console frame around it.
 * BuildFixtureTree hands back the handle of each node, so a test can pick one without searching
 * for it. A test points walks at its CFoldersTreeLogic, runs the pane code against the frame, and
 * compares the strings in calls, which keep the order of the requests. The frame answers lookups
 * and records requests but leaves the tree as it is.
 */
#pragma once
// The one folder tree of the restore console's tests, and a frame that records what the panes ask:
//
//   Backup Directory (16)
//     Alpha - (/backups/alpha) (17)
//       /backups/alpha/one.pst (25)
//         Root (12)
//           Inbox (3)
//             Projects (10)
//           Calendar (1)
//       /backups/alpha/two.pst (25)
//         "" (placeholder: image 13, data 0)
//     Beta - (/backups/beta) (17)
//       /x/data.edb (24)              codes this console never makes, for the range tests
//         Root (12)
//       /x/mail.ost (26)
//         Root (12)
//     Gamma - (/backups/gamma) (17)
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/logic/TreeModel.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace tree_test {

struct FixtureNodes {
  ui::TreeItem root, alpha, one, storeRoot, inbox, projects, calendar, two, placeholder;
  ui::TreeItem beta, edb, edbRoot, ost, ostRoot, gamma;
};

// The code serves as both image arguments and, while data is negative, as the item data too. Only
// the placeholder needs them apart: code 13 with data 0 keeps the 0, because 0 is not negative.
inline ui::TreeItem Add(ui::TreeModel& tree, ui::TreeItem parent, const std::string& text, int code, int data = -1) {
  const ui::TreeItem item = tree.InsertItem(text, code, code, parent);
  tree.SetItemData(item, data < 0 ? code : data);
  return item;
}

// Each parent goes in before its children, because Add needs the parent's handle; 0 as the parent
// puts the root at the top level.
inline FixtureNodes BuildFixtureTree(ui::TreeModel& tree) {
  FixtureNodes n{};
  n.root = Add(tree, 0, "Backup Directory", 16);
  n.alpha = Add(tree, n.root, "Alpha - (/backups/alpha)", 17);
  n.one = Add(tree, n.alpha, "/backups/alpha/one.pst", 25);
  n.storeRoot = Add(tree, n.one, "Root", 12);
  n.inbox = Add(tree, n.storeRoot, "Inbox", 3);
  n.projects = Add(tree, n.inbox, "Projects", 10);
  n.calendar = Add(tree, n.storeRoot, "Calendar", 1);
  n.two = Add(tree, n.alpha, "/backups/alpha/two.pst", 25);
  n.placeholder = Add(tree, n.two, "", 13, 0);
  n.beta = Add(tree, n.root, "Beta - (/backups/beta)", 17);
  n.edb = Add(tree, n.beta, "/x/data.edb", 24);
  n.edbRoot = Add(tree, n.edb, "Root", 12);
  n.ost = Add(tree, n.beta, "/x/mail.ost", 26);
  n.ostRoot = Add(tree, n.ost, "Root", 12);
  n.gamma = Add(tree, n.root, "Gamma - (/backups/gamma)", 17);
  return n;
}

// Records the panes' requests; lookups answer from the fields a test sets.
class FakeFrame : public restore::IRestoreFrame {
 public:
  int GetFocusedPane() const override { return focused; }
  void SetFocusedPane(int pane) override { focused = pane; }
  int GetSourceNodeType(ui::TreeItem) override { return 0; }
  // With sessionPaths off the answer is null before walks is used. A test that turns it on must
  // set walks first, because the path lookup goes through it.
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override {
    return sessionPaths && !walks->GetBackupFilePathOfItem(item).empty() ? session : nullptr;
  }
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem&, ui::TreeItem&, ui::TreeItem&, int&) override {
    return nullptr;
  }
  int GetSelectedStoreNode(ui::TreeItem& storeNode) override { return walks ? walks->GetSelectedStoreNode(storeNode) : 0; }
  std::string GetSelectedFolderPath() override { return {}; }
  void ResetPreview() override { calls.push_back("ResetPreview"); }
  void ResetItemList() override { calls.push_back("ResetItemList"); }
  void SetCaptionBarText(const std::string&) override {}
  restore::ListRowRef GetSelectedListRow() override { return {}; }
  void RefreshBackupList() override { calls.push_back("RefreshBackupList"); }
  void RefreshBackupDirectory() override { calls.push_back("RefreshBackupDirectory"); }
  // The flag ends the entry as 1 or 0: item 9, text "Inbox" and reportErrors true give
  // "LoadSubFolders 9 Inbox 1". No folders are loaded, so a placeholder stays in place.
  void LoadSubFolders(ui::TreeItem item, std::string text, bool reportErrors) override {
    calls.push_back("LoadSubFolders " + std::to_string(item) + " " + text + (reportErrors ? " 1" : " 0"));
  }
  void FillItemList(ui::TreeItem item) override { calls.push_back("FillItemList " + std::to_string(item)); }
  void PreviewItem(restore::ListRowRef) override {}
  void OpenListItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenAttachment(const std::string&, int) override {}
  // The hook runs before the entry is stored, so requests it causes come earlier in calls; the
  // text it returns ends this entry.
  void ShowNotAvailable(const std::string& what) override {
    calls.push_back("NotAvailable " + what + (onNotAvailable ? onNotAvailable() : ""));
  }
  void OpenMergeWizard() override { calls.push_back("MergeWizard"); }

  int focused = -1;
  std::vector<std::string> calls;
  const restore::CFoldersTreeLogic* walks = nullptr;
  bool sessionPaths = false;  // a session for every node inside a backup PST file
  // A marker that is merely not null, for comparing pointers; there is no object behind it, so it
  // must not be dereferenced.
  CBackupStoreSession* session = reinterpret_cast<CBackupStoreSession*>(0x1);
  std::function<std::string()> onNotAvailable;
};

}  // namespace tree_test
