#pragma once
// A backup PST written by our engine with items in nested and typed folders, added to a backup
// store session as the console adds it and loaded into a folder tree; the items are found again by
// their entry ids, as the item list's rows hold them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "restore_console/itemlist/ItemList.h"
#include "restore_console/listactions/ExportListedToPst.h"
#include "tests/restore_console/BackupPstTreeWorld.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "restore_console/store/BackupStoreSession.h"
#include "restore_console/tree/FoldersTreeLogic.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace itemexport_test {

using namespace restore;

// Subjects that a careless writer would turn into paths, markup or statements.
inline const std::vector<std::string>& HostileSubjects() {
  static const std::vector<std::string> subjects = {
      "../../etc/passwd", "a/b\\c:d*e?f|g", "CON", "<script>alert(1)</script>", "it's \"quoted\"; DROP TABLE x",
      ".", std::string(300, 'L'),
  };
  return subjects;
}

class ItemExportWorld : public restore_test::BackupPstTreeWorld {
 public:
  // Inbox (the hostile subjects), Projects/Inbox (two items), Contacts (one contact).
  void Open(const std::string& path) {
    pstPath = path;
    std::string error;
    {
      auto store = pst::PstStore::Create(pstPath, "Backup", error);
      ASSERT_TRUE(store) << error;
      pst::NID inbox = 0, projects = 0, projectInbox = 0, contacts = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Projects", "IPF.Note", projects, error)) << error;
      ASSERT_TRUE(store->CreateFolder(projects, "Inbox", "IPF.Note", projectInbox, error)) << error;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Contacts", "IPF.Contact", contacts, error)) << error;
      for (const std::string& subject : HostileSubjects()) AddItem(*store, inbox, "IPM.Note", subject + subjectSuffix);
      AddItem(*store, projectInbox, "IPM.Note", "Plan A" + subjectSuffix);
      AddItem(*store, projectInbox, "IPM.Note", "Plan B" + subjectSuffix);
      AddItem(*store, contacts, "IPM.Contact", "Carol Contact" + subjectSuffix);
      ASSERT_TRUE(store->Close(error)) << error;
    }
    LoadIntoTree(path);
  }
  // The entry ids of the items of a folder node, by subject.
  std::map<std::string, std::string> EntryIds(ui::TreeItem node) {
    std::map<std::string, std::string> ids;
    std::string classes, error;
    const std::string path = logic.GetFolderPath(node, classes);
    COleDispatchDriver folder;
    EXPECT_TRUE(session.OpenStoreFolderByFullPath(session.StoreDisplayName() + kStoreFolderSeparator + path, folder,
                                                  error))
        << error;
    if (!folder.m_lpDispatch) return ids;
    const COleDispatchDriver items = rdo_test::Get(folder, rdo::Folder::Items);
    const int32_t count = rdo_test::Int(items, rdo::Items::Count);
    for (int32_t i = 1; i <= count; ++i) {
      const COleDispatchDriver item = rdo_test::Call(items, rdo::Items::Item, {com::Variant(i)});
      ids[rdo_test::Text(item, rdo::Item::Subject)] = rdo_test::Text(item, rdo::Item::EntryId);
    }
    return ids;
  }

  // A row of the item grid for the item of that entry id, selected, with the folder node as the
  // search result grid keeps it (the row's data and the tree-folder column).
  ui::RowId AddRow(const std::string& entryId, ui::TreeItem folderNode) {
    if (grid.GetColumnCount() == 0) {
      for (ui::GridColumn& column : ItemListColumns()) grid.InsertColumn(std::move(column));
      for (const char* extra : {"Folder Name", "Create Folder Name", "ITEM_TREE_FOLDER"}) grid.InsertColumn({extra, 0});
    }
    ST_RDO_ITEM_INFORMATION header;
    InitRDOItemInformation(header);
    COleDispatchDriver item;
    std::string error;
    if (session.GetStoreItemByEntryID(item, entryId, error)) CBackupStoreSession::GetStoreItemHeader(item, header);
    header.strEntryId = entryId;
    std::vector<ui::Cell> cells = MakeItemRowCells(header);
    cells.resize(kListColTreeFolder + 1, ui::Cell(std::string()));
    cells[kListColTreeFolder].value = std::to_string(folderNode);
    const ui::RowId row = grid.AddRow(std::move(cells));
    grid.SetRowData(row, folderNode);
    grid.SetSelected(row, true);
    return row;
  }
  restore::ListActionRequest Request(restore::ListActionKind kind, bool search) {
    restore::ListActionRequest request;
    request.kind = kind;
    request.sourceKind = kNodeBackupDirectory;
    request.fromSearchResults = search;
    request.grid = &grid;
    return request;
  }

  // The frame: the session with the store of the tree's selected item made current.
  class Frame : public restore_list_test::RecordingFrame {
   public:
    Frame(ui::TreeModel& tree, CBackupStoreSession& session, const std::string& pst)
        : RecordingFrame(tree, &session), session_(session), pst_(pst) {}
    CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem) override {
      std::string error;
      return session_.OpenBackupStore(error, 0, pst_) ? &session_ : nullptr;
    }

   private:
    CBackupStoreSession& session_;
    std::string pst_;
  };

  // Appended to every subject (set before Open): tests that write into a shared mailbox find their
  // own items by it.
  std::string subjectSuffix;
  ui::GridModel grid;

 private:
  static void AddItem(pst::PstStore& store, pst::NID folder, const std::string& messageClass, const std::string& subject) {
    mapi::MessageData message;
    message.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode(messageClass);
    message.props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
    message.props[mapi::PidTagBody] = mapi::PropValue::Unicode("Body of " + subject);
    pst::NID nid = 0;
    std::string error;
    ASSERT_TRUE(store.AddMessage(folder, message, nid, error)) << error;
  }
};

}  // namespace itemexport_test
