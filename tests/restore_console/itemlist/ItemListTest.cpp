// The item list: rows made from the records a worker thread sends, the relayout cadence, the
// preview that follows the selection, the context menu's greying and the launchers; and the
// frame's fill through the real pipeline (a backup store session over a PST written by our
// engine, the item progress dialog's worker, the list window on this thread).
#include "restore_console/itemlist/ItemList.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/logic/UiThread.h"
#include "restore_console/fetch/FetchProgress.h"
#include "restore_console/itemlist/ItemKind.h"
#include "restore_console/itemlist/ItemListFiller.h"
#include "restore_console/itemlist/ItemView.h"
#include "tests/restore_console/DamagedBackup.h"
#include "tests/restore_console/fetch/RestoreListWorld.h"

namespace {

using restore_list_test::BackupTree;
using restore_list_test::RecordingFrame;

// Sends the records from a worker thread, one synchronous WM_EXPORT_ITEM each, as the backup
// store session does, while this thread handles the list's messages.
void SendFromWorker(win::HWND list, const std::vector<std::pair<win::WPARAM, const ST_RDO_ITEM_INFORMATION*>>& sends) {
  win::CEvent done(true);
  std::thread worker([&] {
    for (const auto& [wParam, record] : sends) {
      ST_RDO_ITEM_INFORMATION copy;  // on the worker's stack for the length of the send, as the session's
      if (record) copy = *record;
      // The send returns only when the list's thread has handled the message, so the address of a
      // local is valid for as long as the list reads it.
      win::SendMessage(list, WM_EXPORT_ITEM, wParam, record ? reinterpret_cast<win::LPARAM>(&copy) : 0);
    }
    done.SetEvent();
  });
  // Waits in rounds of up to 5 seconds and goes on until the event itself is signalled, because
  // the wait can also end for other reasons. Joining first would deadlock: the worker sits in
  // SendMessage until this thread handles the message, and this thread would sit in join.
  while (win::WaitForEvent(done, 5000, true) != win::WAIT_OBJECT_0) {
  }
  worker.join();
}

// A list in its view without a backup store session: rows come only from records the tests hand
// over. Layouts are counted and message boxes collected instead of being carried out, so no window
// is needed.
class ItemListTest : public ::testing::Test {
 protected:
  ItemListTest() : frame_(tree_, nullptr), view_(frame_) {
    view_.OnInitialUpdate();
    list().adjustLayout = [this] { ++layouts_; };
    list().showMessage = [this](const std::string& text) { messages_.push_back(text); };
  }
  CQZItemList& list() { return view_.List(); }
  ui::GridModel& grid() { return list().Model(); }
  ui::RowId Row(std::size_t i) { return grid().GetRowAt(i); }
  ui::Cell CellAt(std::size_t row, int col) {
    ui::Cell cell;
    grid().GetCell(Row(row), col, cell);
    return cell;
  }

  // The order of these members matters: the frame is built on the tree and the view on the frame,
  // and they are destroyed in reverse.
  ui::TreeModel tree_;
  RecordingFrame frame_;
  CQZItemView view_;
  int layouts_ = 0;
  std::vector<std::string> messages_;
};

// A plain note as the starting point. The entry id is built from the subject, so records with
// different subjects also have different ids, and fields not set here keep the defaults of the
// structure.
ST_RDO_ITEM_INFORMATION Record(const std::string& subject) {
  ST_RDO_ITEM_INFORMATION r;
  r.strSubject = subject;
  r.strEntryId = "00000000" + subject;
  r.strMessageClass = "IPM.Note";
  return r;
}

// Each case changes one plain record and names the images, date text and colour its row must show.
// The sends are synchronous and in order, so row i of the grid belongs to cases[i]; the checks on
// row 4 further down rely on "deleted" being the fifth case.
TEST_F(ItemListTest, RowCellsFromRecordsSentByAWorker) {
  const double delivered = COleDateTime(2024, 3, 5, 14, 7, 0).m_dt;
  const double submitted = COleDateTime(2024, 3, 4, 8, 0, 0).m_dt;
  const double created = COleDateTime(2023, 12, 24, 18, 30, 0).m_dt;
  struct Case {
    std::string name;
    ST_RDO_ITEM_INFORMATION record;
    int importanceImage, kindImage, attachmentImage;
    std::string date;
    bool deleted;
  };
  std::vector<Case> cases;
  const auto add = [&](const std::string& name, auto change, int importance, int kind, int attachment,
                       const std::string& date, bool deleted = false) {
    ST_RDO_ITEM_INFORMATION r = Record(name);
    change(r);
    cases.push_back({name, r, importance, kind, attachment, date, deleted});
  };
  // Both times are set and the received one wins: the cell shows 5 March 02:07 PM, not 4 March
  // 08:00 AM. Importance 0 gives image 3.
  add("low unread", [&](auto& r) { r.nImportance = 0; r.nUnread = 1; r.dtReceivedTime = delivered;
                                   r.dtSentTime = submitted; }, 3, kItemKindUnread, -1, "Tue 03/05/2024 02:07 PM");
  // Without a received time the sent time is used, ahead of the creation time. An unread value of
  // -1 counts as read, since the row gets the read image.
  add("normal not asked", [&](auto& r) { r.nUnread = -1; r.dtSentTime = submitted; r.dtCreationTime = created; },
      -1, kItemKindRead, -1, "Mon 03/04/2024 08:00 AM");
  // The creation time is the last one tried, here with neither a received nor a sent time.
  // Importance 2 gives image 2.
  add("high read", [&](auto& r) { r.nImportance = 2; r.nUnread = 0; r.bHasAttachments = true;
                                  r.dtCreationTime = created; }, 2, kItemKindRead, kRowImageAttachment,
      "Sun 12/24/2023 06:30 PM");
  // A modification time alone is not used, so the date cell stays empty. Importance 7 has no
  // image, yet the number itself must still reach the importance value column.
  add("task no date", [&](auto& r) { r.strMessageClass = "IPM.Task"; r.nImportance = 7;
                                     r.dtModificationTime = delivered; }, -1, kItemKindTask, -1, "");
  add("deleted", [&](auto& r) { r.bDeleted = true; r.strSenderName = "Dana"; r.strSubjectPrefix = "RE: ";
                                r.strInternetMessageId = "<d@example.org>"; r.dtReceivedTime = delivered; },
      -1, kItemKindRead, -1, "Tue 03/05/2024 02:07 PM", true);

  std::vector<std::pair<win::WPARAM, const ST_RDO_ITEM_INFORMATION*>> sends;
  const ST_RDO_ITEM_INFORMATION ignored = Record("ignored");
  sends.push_back({kExportItemIgnoredA, &ignored});
  sends.push_back({kExportItemIgnoredB, &ignored});
  sends.push_back({kExportItemRecord, nullptr});
  // The first record goes out under the literal code 1126 and the others under kExportItemRecord,
  // so five rows show that both add.
  for (std::size_t i = 0; i < cases.size(); ++i) sends.push_back({i == 0 ? 1126 : kExportItemRecord, &cases[i].record});
  SendFromWorker(list().GetSafeHwnd(), sends);

  ASSERT_EQ(grid().GetRowCount(), cases.size()) << "1123, 1125 and a null record add nothing; 1126 adds";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellAt(i, kColImportance).image, c.importanceImage);
    EXPECT_EQ(CellAt(i, kColIcon).image, c.kindImage);
    EXPECT_EQ(CellAt(i, kColAttachment).image, c.attachmentImage);
    EXPECT_EQ(grid().GetText(Row(i), kColSubject), c.name);
    EXPECT_EQ(grid().GetText(Row(i), kColDateTime), c.date);
    // The cell must hold a real date and not just its text, or the sort below would go by weekday
    // names. A row without a date holds no date value at all.
    EXPECT_EQ(std::holds_alternative<ui::GridDate>(grid().GetValue(Row(i), kColDateTime)), !c.date.empty());
    EXPECT_EQ(grid().GetText(Row(i), kColEntryId), c.record.strEntryId);
    const ui::CellValue importance = grid().GetValue(Row(i), kColImportanceValue);
    ASSERT_TRUE(std::holds_alternative<int32_t>(importance));
    EXPECT_EQ(std::get<int32_t>(importance), c.record.nImportance);
    EXPECT_EQ(grid().GetText(Row(i), kColMessageClass), c.record.strMessageClass);
    EXPECT_EQ(grid().GetText(Row(i), kColDeletedStatus), c.deleted ? "Deleted" : "");
    // A deleted item is red in each column, those without text included; the other rows leave the
    // colour unset, so the grid's default applies.
    for (int col = 0; col < kItemListColumnCount; ++col) {
      EXPECT_EQ(CellAt(i, col).foreground, c.deleted ? ui::OptionalRgb(ui::RGB(255, 0, 0)) : std::nullopt) << col;
    }
  }
  EXPECT_EQ(grid().GetText(Row(4), kColFrom), "Dana");
  EXPECT_EQ(grid().GetText(Row(4), kColSubjectPrefix), "RE: ");
  EXPECT_EQ(grid().GetText(Row(4), kColInternetMessageId), "<d@example.org>");

  // The Date/Time column sorts by date, not by its text ("Mon" < "Sun" < "Tue").
  grid().SetSort(kColDateTime, true);
  // Ascending, the row without a date comes first, then 24 December 2023, then 4 March 2024. By
  // text, "Mon" would come before "Sun" and swap the last two. The remaining two rows share one
  // date, so their order is not checked.
  const std::vector<ui::RowId> order = grid().GetOrderedRows();
  EXPECT_EQ(grid().GetText(order[0], kColSubject), "task no date");
  EXPECT_EQ(grid().GetText(order[1], kColSubject), "high read");
  EXPECT_EQ(grid().GetText(order[2], kColSubject), "normal not asked");
}

// The list lays itself out for rows 1 to 39 and then waits 2000 rows each time: 39 + 2000 = 2039,
// and 2039 + 2000 = 4039. So 45 rows give 39 layouts, and 4040 rows give 39 + 2 = 41.
TEST_F(ItemListTest, LaysTheGridOutAfterTheFirst39RowsThenEvery2000) {
  const ST_RDO_ITEM_INFORMATION r = Record("row");
  const struct {
    int rows;
    int during;
  } cases[] = {{45, 39}, {4040, 41}};  // 39, then rows 2039 and 4039
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    grid().RemoveAllRows();
    // On the emptied grid this call only ends the former run and puts the relayout counter back to
    // its start. Without it, the second case would go on counting from the first. The layout it
    // causes is dropped by the reset of layouts_ below.
    list().SelectFirstRow();
    layouts_ = 0;
    for (int i = 0; i < c.rows; ++i) list().OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&r));
    EXPECT_EQ(layouts_, c.during);
    // The end of a fill: one more layout for the rows that came since the last one, such as rows
    // 40 to 45, with the counter back at 1 and the bulk state off.
    list().SelectFirstRow();
    EXPECT_EQ(layouts_, c.during + 1);
    EXPECT_EQ(list().m_nRelayoutCounter, 1);
    EXPECT_FALSE(list().m_bBulk);
  }
}

TEST_F(ItemListTest, PreviewFollowsTheSelectionOncePerRow) {
  const ST_RDO_ITEM_INFORMATION r = Record("row");
  for (int i = 0; i < 3; ++i) list().OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&r));
  // Drops whatever was previewed while rows were added, so the comparisons below see only the
  // selection's own previews.
  frame_.previews.clear();
  list().SelectFirstRow();
  EXPECT_EQ(frame_.previews, std::vector<ui::RowId>{Row(0)});
  // The row is selected in the grid before the mouse handler runs, because the preview follows the
  // grid's selection and not the row passed to the handler; the call with row 0 below shows the
  // difference.
  grid().ClickRow(Row(1), false, false);
  list().OnLButtonUp(Row(1));
  list().OnLButtonUp(Row(1));  // the same row again: not shown again
  EXPECT_EQ(frame_.previews, (std::vector<ui::RowId>{Row(0), Row(1)}));
  EXPECT_EQ(frame_.focusedPane, restore::kPaneItemList);
  list().OnLButtonUp(0);  // empty space: the still-selected row stays shown
  EXPECT_EQ(frame_.previews.size(), 2u);
  // Clearing the selection and then calling the key handler must give the empty preview, recorded
  // as row id 0, which stands for no row.
  grid().ClearSelection();
  list().OnKeyUp();
  EXPECT_EQ(frame_.previews.back(), 0u) << "nothing selected: the empty preview";
  list().OnLButtonDblClk();
  EXPECT_TRUE(frame_.opened.empty()) << "nothing selected: nothing opened";
  grid().ClickRow(Row(2), false, false);
  list().OnContextCommand(ID_ITEMLIST_OPEN);
  EXPECT_EQ(frame_.opened, std::vector<ui::RowId>{Row(2)});
}

TEST_F(ItemListTest, ContextMenuGreyingAndLaunchers) {
  // Builds the command table afresh from the grid on each call, so the answer follows the
  // selection of that moment. An id that is not in the menu is reported as a failure, or it would
  // pass for a greyed entry.
  const auto enabled = [this](int id) {
    ui::CommandTable menu;
    EnableListMenuEntries(grid(), menu);
    for (const ui::ShownMenuItem& item : ui::ResolveMenu(ItemListMenu(), &menu))
      if (item.id == id) return item.enabled;
    ADD_FAILURE() << "no entry " << id;
    return false;
  };
  const int selectionEntries[] = {ID_ITEMLIST_OPEN, ID_SAVE_LIST_ITEM_MSGUNICODE, ID_SAVE_LIST_ITEM_VCARD,
                                  ID_ITEMLIST_SAVE_ATTACH};
  // Empty list: only the two exports, and they refuse.
  for (int id : selectionEntries) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_FALSE(enabled(ID_ITEMLIST_SELECT_ALL));
  EXPECT_TRUE(enabled(ID_ITEMLIST_EXPORT_IN_PST));
  EXPECT_TRUE(enabled(ID_ITEMLIST_EXPORT_IN_OFFICE365));
  // With nothing selected, the four known commands each give one message, attachments with a text
  // of their own. The ids 0 and 12345 belong to no command and are ignored, so six calls leave
  // four messages.
  for (int id : {int{ID_ITEMLIST_EXPORT_IN_PST}, int{ID_ITEMLIST_EXPORT_IN_OFFICE365}, int{ID_ITEMLIST_SAVE_ITEM},
                 int{ID_ITEMLIST_SAVE_ATTACH}, 0, 12345}) {
    list().OnContextCommand(id);
  }
  EXPECT_EQ(messages_, (std::vector<std::string>{kSelectOneItem, kSelectOneItem, kSelectOneItem, kSelectOneMessage}));
  EXPECT_TRUE(frame_.notAvailable.empty());

  const ST_RDO_ITEM_INFORMATION r = Record("row");
  for (int i = 0; i < 2; ++i) list().OnAddRDOItem(kExportItemRecord, reinterpret_cast<win::LPARAM>(&r));
  grid().ClickRow(Row(0), false, false);
  for (int id : selectionEntries) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_TRUE(enabled(ID_ITEMLIST_SELECT_ALL));
  list().OnContextCommand(ID_ITEMLIST_SELECT_ALL);
  EXPECT_EQ(grid().GetSelectedCount(), 2u);
  EXPECT_FALSE(enabled(ID_ITEMLIST_SELECT_ALL));
  EXPECT_TRUE(enabled(ID_ITEMLIST_OPEN));

  // Rows are now selected but openListAction is not set, so each command ends in the frame's "not
  // available" notice. Saving as HTML and plain saving share one name, which is why "List Item
  // Save" comes twice.
  for (int id : {ID_ITEMLIST_EXPORT_IN_PST, ID_ITEMLIST_EXPORT_IN_OFFICE365, ID_ITEMLIST_SAVE_ATTACH,
                 ID_SAVE_LIST_ITEM_HTML, ID_ITEMLIST_SAVE_ITEM}) {
    list().OnContextCommand(id);
  }
  EXPECT_EQ(frame_.notAvailable,
            (std::vector<std::string>{"List Item Export in PST", "List Item Export in Office 365", "List Attacment Save",
                                      "List Item Save", "List Item Save"}));
  // Still the four messages from the empty list: with a selection, none of the commands refuses.
  EXPECT_EQ(messages_.size(), 4u);

  // With the console's launcher: each save command asks for its dialog over this list's rows.
  std::vector<std::pair<restore::ListActionKind, int32_t>> requests;
  // The number has no meaning of its own here; it only has to come back unchanged in each request.
  list().m_nSourceKind = 17;
  list().openListAction = [&](const restore::ListActionRequest& request) {
    requests.emplace_back(request.kind, request.saveType);
    EXPECT_EQ(request.grid, &grid());
    EXPECT_EQ(request.sourceKind, 17);
    EXPECT_FALSE(request.fromSearchResults);
  };
  for (int id : {ID_ITEMLIST_SAVE_ATTACH, ID_SAVE_LIST_ITEM_HTML, ID_ITEMLIST_SAVE_ITEM, ID_SAVE_LIST_ITEM_VCARD,
                 ID_ITEMLIST_EXPORT_IN_PST, ID_ITEMLIST_EXPORT_IN_OFFICE365})
    list().OnContextCommand(id);
  // One request per command, in the order of the calls. The save type tells the item saves apart:
  // 7 for HTML, 0 for plain saving, 6 for the vCard. The attachment save and the two exports carry
  // 0.
  EXPECT_EQ(requests, (std::vector<std::pair<restore::ListActionKind, int32_t>>{
                          {restore::ListActionKind::kAttachmentSave, 0}, {restore::ListActionKind::kItemSave, 7},
                          {restore::ListActionKind::kItemSave, 0}, {restore::ListActionKind::kItemSave, 6},
                          {restore::ListActionKind::kItemExportInPst, 0},
                          {restore::ListActionKind::kItemExportInOffice365, 0}}));

  // The types do not simply count up with the command numbers: 32904 gives 2, 32905 gives 7, and
  // 32906 goes on with 3. Commands 32861 and 32902 both give 0, and 32862, which is no save
  // command, gives -1.
  const std::pair<int, int> saveTypes[] = {{32861, 0}, {32902, 0}, {32903, 1}, {32904, 2}, {32905, 7},
                                           {32906, 3}, {32907, 4}, {32908, 5}, {32909, 6}, {32862, -1}};
  for (const auto& [command, type] : saveTypes) EXPECT_EQ(SaveTypeOfCommand(command), type) << command;
}

TEST_F(ItemListTest, ColumnsAndCaption) {
  ASSERT_EQ(grid().GetColumnCount(), kItemListColumnCount);
  view_.OnInitialUpdate();
  EXPECT_EQ(grid().GetColumnCount(), kItemListColumnCount) << "only the first initial update makes columns";
  EXPECT_EQ(grid().GetColumn(kColEntryId).caption, "Icon");
  EXPECT_EQ(grid().GetColumn(kColImportance).headerImage, 1);
  // Just these four columns share out the width of the window; the others keep their own width
  // when it changes.
  for (int col = 0; col < kItemListColumnCount; ++col) {
    const bool follows = col == kColFrom || col == kColSubject || col == kColDateTime || col == kColDeletedStatus;
    EXPECT_EQ(grid().GetColumn(col).fixedWidth, !follows) << col;
  }
  EXPECT_TRUE(grid().HasFilterBar());
  EXPECT_EQ(grid().GetFilterPrompt(), "<all>");

  EXPECT_EQ(view_.GetCaption(), "Item List");
  view_.SetCaption("Inbox: <Item Count = 3>");
  // An empty caption does not clear the text: the view keeps the former one and passes that to the
  // frame again, hence two equal entries in captionBar.
  view_.SetCaption("");
  EXPECT_EQ(view_.GetCaption(), "Inbox: <Item Count = 3>");
  EXPECT_EQ(frame_.captionBar, (std::vector<std::string>{"Inbox: <Item Count = 3>", "Inbox: <Item Count = 3>"}));
  view_.ResetCaption();
  EXPECT_EQ(view_.GetCaption(), "Item List");
  EXPECT_EQ(frame_.captionBar.size(), 2u) << "a reset tells the frame nothing";
}

// The frame's fill through the real pipeline.
class ItemListFillTest : public rdo_test::RdoTest {
 protected:
  // The order matters: the store is written and, if asked for, damaged before the session opens
  // it, and the folders are loaded last because the tests look them up by name. A failed assertion
  // returns from here, which is why the damage step is wrapped so that its own failures count too.
  void SetUp() override {
    ASSERT_TRUE(ui::BecomeUiThread());
    pst_ = Path("Backup.pst");
    restore_list_test::WritePst(pst_, {{"Inbox", 45}, {"Empty", 0}, {"Notes", 2}});
    if (!damagedInbox_.empty()) {
      ASSERT_NO_FATAL_FAILURE(damaged_backup::DamageMessages(pst_, "Inbox", damagedInbox_));
    }
    std::string error;
    ASSERT_TRUE(session_.AddBackupStore(pst_, error)) << error;
    world_ = std::make_unique<BackupTree>(pst_);
    frame_ = std::make_unique<RecordingFrame>(world_->tree, &session_);
    view_ = std::make_unique<CQZItemView>(*frame_);
    view_->OnInitialUpdate();
    view_->List().adjustLayout = [this] { ++layouts_; };
    frame_->pane = view_.get();
    // The folders, as opening the file node loads them.
    CGetFolderProgressLogic folders;
    folders.m_pSession = frame_->GetStoreSessionOfItem(world_->file);
    folders.m_nSourceNodeType = kSourceBackupDirectory;
    folders.m_pTree = &world_->tree;
    // The file node's existing first child is removed so that the fetch fills the node itself.
    world_->tree.DeleteItem(world_->tree.GetChildItem(world_->file));
    folders.m_hNode = world_->file;
    runner_.RunFolderProgress(folders);
    ASSERT_NE(world_->Folder("Inbox"), 0u);
  }
  // The view goes first, while this thread is still the UI thread and the frame it refers to still
  // exists.
  void TearDown() override {
    view_.reset();
    ui::LeaveUiThread();
  }

  std::vector<std::size_t> damagedInbox_;  // inbox messages made unreadable before the file is opened
  std::string pst_;
  CBackupStoreSession session_;
  std::unique_ptr<BackupTree> world_;
  std::unique_ptr<RecordingFrame> frame_;
  std::unique_ptr<CQZItemView> view_;
  CHeadlessFetchRunner runner_;
  int layouts_ = 0;
};

// One filler serves all the fills, so rows, a caption or a preview left over from one folder would
// show up in the next.
TEST_F(ItemListFillTest, EachFillStartsEmptyAndEndsWithTheCountInTheCaption) {
  CItemListFiller filler(*frame_, *view_, world_->tree, runner_);
  filler.FillItemList(world_->Folder("Inbox"));
  ASSERT_EQ(view_->Grid().GetRowCount(), 45u);
  EXPECT_EQ(layouts_, 40) << "39 during the fill and one at its end";
  EXPECT_EQ(view_->GetCaption(), "Inbox: <Item Count = 45>");
  EXPECT_EQ(frame_->captionBar.back(), "Inbox: <Item Count = 45>");
  // The selected row is the first in display order, not simply the first one added.
  EXPECT_EQ(view_->Grid().GetFirstSelectedRow(), view_->Grid().GetOrderedRows().front());
  EXPECT_EQ(frame_->previews.back(), view_->Grid().GetFirstSelectedRow()) << "row 0 selected and previewed";
  EXPECT_EQ(view_->List().m_nSourceKind, kSourceBackupDirectory);
  EXPECT_TRUE(runner_.errors.empty());
  // The rows carry what the store holds: the entry id finds the item again.
  const ui::RowId first = view_->Grid().GetRowAt(0);
  COleDispatchDriver item;
  std::string error;
  EXPECT_TRUE(session_.GetStoreItemByEntryID(item, view_->Grid().GetText(first, kColEntryId), error)) << error;
  EXPECT_EQ(view_->Grid().GetText(first, kColSubject).rfind("Inbox ", 0), 0u);

  // A shorter folder after a longer one and then an empty one: rows left behind would give 47
  // instead of 2.
  const struct {
    std::string folder;
    std::size_t rows;
    std::string caption;
  } next[] = {{"Notes", 2, "Notes: <Item Count = 2>"}, {"Empty", 0, "Empty: <Item Count = 0>"}};
  for (const auto& c : next) {
    SCOPED_TRACE(c.folder);
    // Cleared before each fill, so the first entry afterwards is the one this fill began with.
    frame_->previews.clear();
    filler.FillItemList(world_->Folder(c.folder));
    EXPECT_EQ(view_->Grid().GetRowCount(), c.rows) << "no rows of the folder before";
    EXPECT_EQ(view_->GetCaption(), c.caption);
    EXPECT_EQ(frame_->previews.front(), 0u) << "the fill starts from the empty preview";
  }
  EXPECT_EQ(frame_->previews.back(), 0u) << "an empty folder shows the empty preview";

  // Not a folder (the store root folder, the file node) or no session: an empty list under
  // "Item List".
  for (ui::TreeItem node : {world_->tree.GetChildItem(world_->file), world_->file}) {
    // The inbox is listed first each time, so the empty list and the default caption can only come
    // from the fill that follows.
    filler.FillItemList(world_->Folder("Inbox"));
    filler.FillItemList(node);
    EXPECT_EQ(view_->Grid().GetRowCount(), 0u);
    EXPECT_EQ(view_->GetCaption(), "Item List");
  }
  // A second frame over the same tree and view, differing in that it has no session. The inbox is
  // a proper folder, so the missing session alone decides that nothing is listed.
  RecordingFrame noSession(world_->tree, nullptr);
  noSession.pane = view_.get();
  CItemListFiller orphan(noSession, *view_, world_->tree, runner_);
  orphan.FillItemList(world_->Folder("Inbox"));
  EXPECT_EQ(view_->Grid().GetRowCount(), 0u);
  EXPECT_EQ(view_->GetCaption(), "Item List");
}

// A backup whose inbox lists items that cannot be read: they keep their rows, greyed and marked,
// and the dialog and the caption say how many could not be read.
class DamagedItemListFillTest : public ItemListFillTest {
 protected:
  // Set in the constructor because the base class reads the list in SetUp, which GoogleTest calls
  // after construction. The numbers come back in the subjects: message 5 is found again as "Inbox
  // 5".
  DamagedItemListFillTest() { damagedInbox_ = {5, 20, 44}; }
};

TEST_F(DamagedItemListFillTest, ItemsThatCannotBeReadAreMarkedAndCounted) {
  CItemListFiller filler(*frame_, *view_, world_->tree, runner_);
  filler.FillItemList(world_->Folder("Inbox"));
  ui::GridModel& grid = view_->Grid();
  ASSERT_EQ(grid.GetRowCount(), 45u);
  std::vector<std::string> marked;
  // The rows are found by the mark in the deleted-status column and then named by subject, which
  // shows that an unreadable item still keeps its subject.
  for (ui::RowId row : grid.GetOrderedRows()) {
    if (grid.GetText(row, kColDeletedStatus) == kUnreadableText) marked.push_back(grid.GetText(row, kColSubject));
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"Inbox 5", "Inbox 20", "Inbox 44"}));
  EXPECT_EQ(view_->GetCaption(), "Inbox: <Item Count = 45> - 3 cannot be read");
  // One message covers the whole folder, not one for each of the three items. Only its beginning
  // is compared, because the text in the brackets gives the particular reason.
  ASSERT_EQ(runner_.errors.size(), 1u);
  EXPECT_EQ(runner_.errors[0].rfind("3 of the 45 items of this folder cannot be read: the PST file is damaged (", 0), 0u)
      << runner_.errors[0];
  // The folder beside it is whole and says nothing.
  filler.FillItemList(world_->Folder("Notes"));
  // The count of unreadable items starts again with each fill: the caption has no addition, and
  // the one error is still the inbox's.
  EXPECT_EQ(view_->GetCaption(), "Notes: <Item Count = 2>");
  EXPECT_EQ(runner_.errors.size(), 1u);
}

}  // namespace
