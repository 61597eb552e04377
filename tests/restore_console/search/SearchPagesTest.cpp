// The criteria pages: how their texts split into values, how each page fills the criteria record
// (text rows with include and exclude, date conditions against a fixed "today", message classes,
// read status, attachment kinds), which date controls show, and the quick tests on a record.
#include "restore_console/search/SearchPages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore_console/search/SearchDialog.h"
#include "restore_console/search/SearchResultList.h"

namespace {

using List = std::vector<std::string>;

// Midnight dates are what the page is expected to store, so these can be compared for equality
// with the criteria's bounds.
COleDateTime Day(int y, int m, int d) { return COleDateTime(y, m, d, 0, 0, 0); }

// Empty parts between, before and after semicolons vanish, but blanks are kept as they are: "a; b"
// gives "a" and " b", and "  " is a value of its own. Trimming is left to the pages and to the
// comparison.
TEST(SearchPages, SplitsValuesAtSemicolons) {
  const struct {
    const char* text;
    List values;
  } cases[] = {
      {";;Invoice;;Order;", {"Invoice", "Order"}},
      {"a; b", {"a", " b"}},
      {"  ", {"  "}},
      {";;;", {}},
      {"", {}},
      {"one", {"one"}},
      {"x;;;y;z", {"x", "y", "z"}},
  };
  for (const auto& c : cases) {
    List values;
    SplitSearchValues(c.text, values);
    EXPECT_EQ(values, c.values) << "\"" << c.text << "\"";
  }
}

// Choice 0 is include and 1 is exclude. The choice takes effect only if the text yields a value:
// ";;" with exclude chosen leaves the row off and its include flag at 1, as the reset set it.
TEST(SearchPages, GeneralRowsFillTheirCriteria) {
  const struct {
    int row;
    const char* text;
    int choice;
    List entries;
    uint8_t include, on;
  } cases[] = {
      {CDlgSearchGen::kSubject, ";Invoice;Order", 0, {"Invoice", "Order"}, 1, 1},
      {CDlgSearchGen::kFrom, "ben@", 1, {"ben@"}, 0, 1},
      {CDlgSearchGen::kTo, "   ", 0, {"   "}, 1, 1},  // only ";" is trimmed on this page
      {CDlgSearchGen::kCc, ";;", 1, {}, 1, 0},
      {CDlgSearchGen::kBcc, "", 1, {}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CDlgSearchGen::RowLabel(c.row));
    CDlgSearchGen page;
    page.texts[c.row] = c.text;
    page.choices[c.row] = c.choice;
    ST_SEARCH_CRITERIA criteria;
    // The reset comes first because the page leaves alone what it has no values for; the include
    // flag of 1 expected for the empty rows relies on it.
    ResetSearchCriteria(criteria);
    EXPECT_TRUE(page.FillCriteria(criteria));
    // The rows are indexed by the page's row constants, so this order must follow theirs.
    const ST_SEARCH_TEXT_CRITERION* rows[] = {&criteria.subject, &criteria.sender, &criteria.to, &criteria.cc,
                                              &criteria.bcc};
    // Checking the other four rows shows that a text does not end up in a neighbour's criterion.
    for (int row = 0; row < CDlgSearchGen::kRowCount; ++row) {
      if (row != c.row) {
        EXPECT_EQ(rows[row]->bOn, 0) << "row " << row;
        continue;
      }
      EXPECT_EQ(rows[row]->entries, c.entries);
      EXPECT_EQ(rows[row]->bInclude, c.include);
      EXPECT_EQ(rows[row]->bOn, c.on);
    }
  }
}

// The page turns its choice into a condition code and whole days, dropping the time: 2 February
// 23:59 is stored as 2 February 00:00. The relative choices count back from today, so from 10
// April seven days give 3 April and thirty give 11 March. A range needs a start day before its end
// day; 08:00 to 20:00 on one day is refused just like a reversed range.
TEST(SearchPages, DateConditionsAgainstToday) {
  // A time in the afternoon shows that today is cut to its day before it is used as a bound.
  const COleDateTime now(2024, 4, 10, 15, 20, 0);
  // This marker date is put into both bounds beforehand and is used in no choice, so finding it
  // afterwards proves that the page did not write that bound.
  const COleDateTime unchanged(2000, 1, 1, 0, 0, 0);
  const struct {
    int position;
    COleDateTime from, to;
    bool accepted;
    uint8_t on;
    int32_t code;
    COleDateTime first, second;
  } cases[] = {
      {CDlgSearchAddvanced::kAll, now, now, true, 0, kSearchDateNone, unchanged, unchanged},
      {CDlgSearchAddvanced::kLast7Days, now, now, true, 1, kSearchDateBetween, Day(2024, 4, 3), Day(2024, 4, 10)},
      {CDlgSearchAddvanced::kLast30Days, now, now, true, 1, kSearchDateBetween, Day(2024, 3, 11), Day(2024, 4, 10)},
      {CDlgSearchAddvanced::kEqual, COleDateTime(2024, 2, 2, 23, 59, 0), now, true, 1, kSearchDateEqual,
       Day(2024, 2, 2), unchanged},
      {CDlgSearchAddvanced::kLessThen, COleDateTime(2024, 2, 2, 8, 0, 0), now, true, 1, kSearchDateOnOrBefore,
       Day(2024, 2, 2), unchanged},
      {CDlgSearchAddvanced::kGreaterThen, COleDateTime(2024, 2, 2, 8, 0, 0), now, true, 1, kSearchDateOnOrAfter,
       Day(2024, 2, 2), unchanged},
      {CDlgSearchAddvanced::kBetween, COleDateTime(2024, 2, 2, 8, 0, 0), COleDateTime(2024, 2, 9, 1, 0, 0), true, 1,
       kSearchDateBetween, Day(2024, 2, 2), Day(2024, 2, 9)},
      {CDlgSearchAddvanced::kBetween, COleDateTime(2024, 2, 2, 8, 0, 0), COleDateTime(2024, 2, 2, 20, 0, 0), false, 0,
       kSearchDateNone, unchanged, unchanged},
      {CDlgSearchAddvanced::kBetween, Day(2024, 2, 3), Day(2024, 2, 2), false, 0, kSearchDateNone, unchanged,
       unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CDlgSearchAddvanced::DateEntries()[c.position] + (c.accepted ? "" : " refused"));
    CDlgSearchAddvanced page;
    page.dateCondition = c.position;
    page.fromDate = c.from;
    page.toDate = c.to;
    ST_SEARCH_CRITERIA criteria;
    criteria.dtDateA = criteria.dtDateB = unchanged;
    std::vector<std::string> told;
    // The current time is passed in rather than read from the clock, which keeps the relative
    // choices repeatable. The callback collects what the user would be told.
    EXPECT_EQ(page.FillCriteria(criteria, now, [&](const std::string& text) { told.push_back(text); }), c.accepted);
    // A refusal gives exactly one message, and an accepted choice gives none. The checks that
    // follow also hold after a refusal: the date stays off and neither bound is touched.
    EXPECT_EQ(told, c.accepted ? std::vector<std::string>{} : std::vector<std::string>{kSearchFromAfterTo});
    EXPECT_EQ(criteria.bDateOn, c.on);
    EXPECT_EQ(criteria.nDateCondition, c.code);
    EXPECT_EQ(criteria.dtDateA, c.first);
    EXPECT_EQ(criteria.dtDateB, c.second);
    EXPECT_EQ(page.dateCondition, c.position) << "the combo keeps what the user chose";
  }
}

// Positions 0 and 2 need no date from the user and show nothing. Positions 3 and 5 take one date,
// with the first label visible but blank, while 6 takes two and names the first "From".
TEST(SearchPages, DateControlsFollowTheCondition) {
  const struct {
    int position;
    bool fromLabel;
    const char* fromText;
    bool from, toLabel, to;
  } cases[] = {
      {0, false, "", false, false, false}, {2, false, "", false, false, false}, {3, true, "", true, false, false},
      {5, true, "", true, false, false},   {6, true, "From", true, true, true},
  };
  for (const auto& c : cases) {
    CDlgSearchAddvanced page;
    page.dateCondition = c.position;
    const CDlgSearchAddvanced::DateControls shown = page.GetDateControls();
    EXPECT_EQ(shown.fromLabelShown, c.fromLabel) << c.position;
    EXPECT_EQ(shown.fromLabel, c.fromText) << c.position;
    EXPECT_EQ(shown.fromShown, c.from) << c.position;
    EXPECT_EQ(shown.toLabelShown, c.toLabel) << c.position;
    EXPECT_EQ(shown.toShown, c.to) << c.position;
  }
}

// Unlike the general page, these two trim the blanks at both ends of a text before splitting it,
// so a text of blanks means no values. Excluding classes without naming one leaves the include
// flag at 1, and attachment texts are ignored unless kind 2 is chosen.
TEST(SearchPages, MessageClassesReadStatusAndAttachments) {
  const struct {
    const char* name;
    const char* classes;
    bool exclude;
    int kind;
    const char* names;
    const char* types;
    List classList;
    uint8_t classOn, classInclude;
    List nameList, typeList;
    uint8_t namesOn, typesOn;
  } cases[] = {
      {"classes included", " IPM.Note;IPM.Contact ", false, 0, "", "", {"IPM.Note", "IPM.Contact"}, 1, 1, {}, {}, 0, 0},
      {"classes excluded", "IPM.Note", true, 0, "", "", {"IPM.Note"}, 1, 0, {}, {}, 0, 0},
      {"exclude without classes", "  ", true, 0, "", "", {}, 0, 1, {}, {}, 0, 0},
      {"attachment names and types", "", false, 2, " scan;report ", "pdf", {}, 0, 1, {"scan", "report"}, {"pdf"}, 1, 1},
      {"blanks leave them off", "", false, 2, "   ", " ", {}, 0, 1, {}, {}, 0, 0},
      {"no attachment ignores the texts", "", false, 1, "scan", "pdf", {}, 0, 1, {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgSearchAddvanced property;
    property.messageClasses = c.classes;
    property.excludeClasses = c.exclude;
    property.readStatus = kSearchUnreadItems;
    CDlgSearchAttachment attachment;
    attachment.kind = c.kind;
    attachment.names = c.names;
    attachment.types = c.types;
    ST_SEARCH_CRITERIA criteria;
    // Both pages fill the same record in turn, after a single reset; neither may undo what the
    // other has set.
    ResetSearchCriteria(criteria);
    // The date choice stays at its default and no date field is checked here, so the real clock
    // will do. With nothing to refuse, there is also no need for a message callback.
    ASSERT_TRUE(property.FillCriteria(criteria, COleDateTime::GetCurrentTime(), nullptr));
    ASSERT_TRUE(attachment.FillCriteria(criteria));
    EXPECT_EQ(criteria.messageClasses, c.classList);
    EXPECT_EQ(criteria.bMessageClassOn, c.classOn);
    EXPECT_EQ(criteria.bMessageClassInclude, c.classInclude);
    // The chosen kind is stored unchanged as the mode, so the order of the choices on the page and
    // the mode values must stay in step.
    EXPECT_EQ(criteria.nAttachmentMode, c.kind);
    EXPECT_EQ(criteria.attachmentNames, c.nameList);
    EXPECT_EQ(criteria.attachmentTypes, c.typeList);
    EXPECT_EQ(criteria.bAttachmentNamesOn, c.namesOn);
    EXPECT_EQ(criteria.bAttachmentTypesOn, c.typesOn);
    EXPECT_EQ(criteria.nReadStatus, kSearchUnreadItems);
    // The name and type fields can be used just for kind 2, the same kind for which their texts
    // are read.
    EXPECT_EQ(attachment.FiltersEnabled(), c.kind == 2);
  }

  // The picker's OK replaces the whole text; Cancel keeps it.
  CDlgSearchAddvanced page;
  page.messageClasses = "IPM.Note";
  // The picker starts from the page's present classes and edits that text in place; returning true
  // stands for OK.
  page.AddMessageClass([](std::string& classes) {
    EXPECT_EQ(classes, "IPM.Note");
    classes = "IPM.Task;IPM.Contact";
    return true;
  });
  EXPECT_EQ(page.messageClasses, "IPM.Task;IPM.Contact");
  // The lambda overwrites its argument before it returns false, so the page must not let the
  // picker's changes through until it knows the answer.
  page.AddMessageClass([](std::string& classes) {
    classes = "lost";
    return false;
  });
  EXPECT_EQ(page.messageClasses, "IPM.Task;IPM.Contact");
}

// Some criteria can be decided from the record alone; others need the stored item opened, which
// the last column states. Sender and recipient criteria let every record pass here, because their
// answer comes later from the opened item. Asking for attachments in general needs no opening, but
// asking for a name does.
TEST(SearchPages, RecordTestsAndWhichItemsAreOpened) {
  ST_RDO_ITEM_INFORMATION plain;
  plain.strSubject = "Invoice 12";
  plain.strMessageClass = "IPM.Note";
  plain.dtReceivedTime = COleDateTime(2024, 3, 5, 10, 0, 0).m_dt;
  // This record and the two after it differ from the plain one in a single respect each, so a
  // changed result points at that field.
  ST_RDO_ITEM_INFORMATION withAttachment = plain;
  withAttachment.bHasAttachments = true;
  ST_RDO_ITEM_INFORMATION unread = plain;
  unread.nUnread = 1;
  ST_RDO_ITEM_INFORMATION undated = plain;
  undated.dtReceivedTime = 0.0;
  undated.dtModificationTime = COleDateTime(2020, 1, 1, 0, 0, 0).m_dt;  // never counts

  // Every case starts from a reset record and states just what it changes, so the table stays
  // readable and the cases cannot affect one another.
  const auto criteria = [](auto change) {
    ST_SEARCH_CRITERIA c;
    ResetSearchCriteria(c);
    change(c);
    return c;
  };
  // The bound of 6 March is a day after the records' 5 March, so the dated ones fail, while the
  // undated one passes as it does in the item tests. A recipient row that is on but holds no
  // values asks for no opening, since there is nothing to look for.
  const struct {
    const char* name;
    ST_SEARCH_CRITERIA criteria;
    std::vector<bool> pass;  // plain, with attachment, unread, undated
    bool opens;
  } cases[] = {
      {"nothing", criteria([](ST_SEARCH_CRITERIA&) {}), {true, true, true, true}, false},
      {"no attachment", criteria([](ST_SEARCH_CRITERIA& c) { c.nAttachmentMode = 1; }), {true, false, true, true}, false},
      {"with attachment", criteria([](ST_SEARCH_CRITERIA& c) { c.nAttachmentMode = 2; }), {false, true, false, false}, false},
      {"with attachment named",
       criteria([](ST_SEARCH_CRITERIA& c) {
         c.nAttachmentMode = 2;
         c.attachmentNames = {"x"};
         c.bAttachmentNamesOn = 1;
       }),
       {false, true, false, false}, true},
      {"read items (unread -1 is read)", criteria([](ST_SEARCH_CRITERIA& c) { c.nReadStatus = 1; }), {true, true, false, true}, false},
      {"unread items", criteria([](ST_SEARCH_CRITERIA& c) { c.nReadStatus = 2; }), {false, false, true, false}, false},
      {"on the day",
       criteria([](ST_SEARCH_CRITERIA& c) {
         c.bDateOn = 1;
         c.nDateCondition = kSearchDateEqual;
         c.dtDateA = Day(2024, 3, 6);
       }),
       {false, false, false, true}, false},
      {"sender", criteria([](ST_SEARCH_CRITERIA& c) { c.sender = {{"ben"}, 1, 1}; }), {true, true, true, true}, true},
      {"cc on without values", criteria([](ST_SEARCH_CRITERIA& c) { c.cc.bOn = 1; }), {true, true, true, true}, false},
      {"bcc", criteria([](ST_SEARCH_CRITERIA& c) { c.bcc = {{"x"}, 0, 1}; }), {true, true, true, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order must match the columns of the pass lists.
    const ST_RDO_ITEM_INFORMATION* records[] = {&plain, &withAttachment, &unread, &undated};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PassesRecordTests(c.criteria, *records[i]), c.pass[i]) << "record " << i;
    // An item has to be opened as soon as one of the three tests needs it.
    EXPECT_EQ(NeedsSenderTest(c.criteria) || NeedsRecipientTest(c.criteria) || NeedsAttachmentTest(c.criteria), c.opens);
  }
}

// A row carries values for display and values for the program side by side. The folder appears as
// a readable path, with the separator tags turned into backslashes, and again unchanged in a
// hidden column, from which the original path can still be taken. The tree node number is kept as
// text, "77".
TEST(SearchPages, ResultRowsCarryTheFolderAndShowDeletedItemsRed) {
  ST_RDO_ITEM_INFORMATION record;
  record.strEntryId = "00AB";
  record.strSubject = "Minutes";
  record.strSenderName = "Ana";
  record.nImportance = 2;
  record.bHasAttachments = true;
  record.strInternetMessageId = "<1@x>";
  const SearchHitFolder folder{"Backup<<VSFOLDERTag>>Inbox<<VSFOLDERTag>>2024", 77};
  // One record serves both rounds and just its deleted flag changes, so a difference in colour or
  // status text can come from nothing else.
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "kept");
    record.bDeleted = deleted;
    const std::vector<ui::Cell> cells = MakeSearchRowCells(record, folder);
    // This must be an ASSERT, because the lines below index the cells by column number.
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kSearchResultColumnCount));
    EXPECT_EQ(ui::CellText(cells[kColSubject].value), "Minutes");
    EXPECT_EQ(ui::CellText(cells[kColEntryId].value), "00AB");
    EXPECT_EQ(ui::CellText(cells[kColInternetMessageId].value), "<1@x>");
    EXPECT_EQ(ui::CellText(cells[kColFolderName].value), "Backup\\Inbox\\2024");
    EXPECT_EQ(ui::CellText(cells[kColCreateFolderName].value), folder.pathFromStore);
    EXPECT_EQ(ui::CellText(cells[kColTreeFolder].value), "77");
    EXPECT_EQ(ui::CellText(cells[kColDeletedStatus].value), deleted ? "Deleted" : "");
    EXPECT_EQ(cells[kColImportance].image, kRowImageHighImportance);
    EXPECT_EQ(cells[kColAttachment].image, kRowImageAttachment);
    // A sample of columns spread over the row stands for the whole of it. A kept item must have no
    // colour set at all, rather than an explicit black, so that the grid's own colour applies.
    for (int col : {0, 3, 4, 7, 10, 16, 18, 19}) {
      EXPECT_EQ(cells[col].foreground, deleted ? ui::OptionalRgb(ui::RGB(255, 0, 0)) : ui::OptionalRgb())
          << "column " << col;
    }
  }
  const std::vector<ui::GridColumn> columns = SearchResultColumns();
  ASSERT_EQ(columns.size(), static_cast<std::size_t>(kSearchResultColumnCount));
  // What the list keeps only for the program is never shown to the user.
  for (int hidden : {static_cast<int>(kColDataBid), static_cast<int>(kColDataBidSub), static_cast<int>(kColEntryId),
                     static_cast<int>(kColCreateFolderName), static_cast<int>(kColTreeFolder)}) {
    // A width of zero is what hides a column; its cells are still filled and can be read by the
    // program.
    EXPECT_EQ(columns[static_cast<std::size_t>(hidden)].width, 0) << columns[static_cast<std::size_t>(hidden)].caption;
  }
  for (const ui::GridColumn& column : columns) {
    if (column.width > 0) {
      // A search with rfind from position 0 can find the prefix only at the start, so a result of
      // 0 means that the caption begins with "ITEM_". Such internal captions may remain on hidden
      // columns, as the last check below shows, but not on visible ones.
      EXPECT_NE(column.caption.rfind("ITEM_", 0), 0u) << column.caption;
    }
  }
  EXPECT_EQ(columns[kColFolderName].caption, "Folder Name");
  EXPECT_EQ(columns[kColTreeFolder].caption, "ITEM_TREE_FOLDER");
}

// A list command does not open a dialog itself: it hands a request to openListAction, and messages
// go to showMessage. Both are replaced here, so the test can look at the requests without any
// window.
TEST(SearchPages, ResultActionsAskForTheirDialogsInSearchMode) {
  CQZSearchItemList list(nullptr);
  // The columns are set up before a row is added, since the row's cells are meant for them.
  list.SetupColumns();
  // An arbitrary number that must turn up unchanged in every request below.
  list.m_nSourceKind = 17;
  std::vector<restore::ListActionRequest> requests;
  std::vector<std::string> told;
  list.openListAction = [&](const restore::ListActionRequest& request) { requests.push_back(request); };
  list.showMessage = [&](const std::string& text) { told.push_back(text); };
  // The 5 is the tree node of the row's folder, kept as row data. An empty record is enough,
  // because the commands need a selected row and not its content.
  const ui::RowId row = list.AddResultRow(MakeSearchRowCells(ST_RDO_ITEM_INFORMATION(), {}), 5);

  // With no selection the user is told to select an item, and no request goes out; the check for
  // empty requests below covers this call too.
  list.OnListCommand(ID_SAVE_LIST_ITEM_HTML);  // nothing selected
  EXPECT_EQ(told, std::vector<std::string>{kSelectOneItem});
  list.Model().SetSelected(row, true);
  // A row is selected by now, so the disabled actions are the sole reason why the export sends
  // nothing.
  list.EnableActions(false);  // a run is going
  list.OnListCommand(ID_ITEMLIST_EXPORT_IN_PST);
  EXPECT_TRUE(requests.empty());
  list.EnableActions(true);
  // The save commands share one kind and differ in saveType, which selects the format. The plain
  // save button sends 0, as do the attachment and export commands, which have no format to choose.
  const struct {
    int command;
    restore::ListActionKind kind;
    int32_t saveType;
  } cases[] = {
      {ID_SAVE_LIST_ITEM_HTML, restore::ListActionKind::kItemSave, 7},
      {ID_SAVE_LIST_ITEM_RTF, restore::ListActionKind::kItemSave, 3},
      {ID_SAVE_LIST_ITEM_VCARD, restore::ListActionKind::kItemSave, 6},
      {ID_ITEMLIST_SAVE_ITEM, restore::ListActionKind::kItemSave, 0},  // the button without its drop-down
      {ID_ITEMLIST_SAVE_ATTACH, restore::ListActionKind::kAttachmentSave, 0},
      {ID_ITEMLIST_EXPORT_IN_PST, restore::ListActionKind::kItemExportInPst, 0},
      {ID_ITEMLIST_EXPORT_IN_OFFICE365, restore::ListActionKind::kItemExportInOffice365, 0},
  };
  for (const auto& c : cases) list.OnListCommand(c.command);
  // Each command must send exactly one request. The size is asserted first because the loop pairs
  // requests with cases by position.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(requests[i].kind, cases[i].kind);
    EXPECT_EQ(requests[i].saveType, cases[i].saveType);
    EXPECT_TRUE(requests[i].fromSearchResults);
    // The request points to the list's own model rather than a copy, so the list has to outlive
    // the handling of the request.
    EXPECT_EQ(requests[i].grid, &list.Model());
    EXPECT_EQ(requests[i].sourceKind, 17);
  }
  EXPECT_EQ(list.Model().GetRowData(row), 5u) << "the row keeps its folder's tree node";
}

// The running text shows the items found and the number they are counted against, "3 of 1200"; the
// final text uses the first number alone, so the 99 does not appear.
TEST(SearchPages, CounterTexts) {
  EXPECT_EQ(SearchCounterText(kSearchRunningCounter, 0, 0), "0 of 0 Items found");
  EXPECT_EQ(SearchCounterText(kSearchRunningCounter, 3, 1200), "3 of 1200 Items found");
  EXPECT_EQ(SearchCounterText(kSearchEndCounter, 17, 99), "17 Item(s) Found");
}

}  // namespace
