// The search dialog's item tests: text criteria by containment with include and exclude, message
// classes and dates as the restore filter has them, sender and recipient rules, attachment names
// and types; the tests that read an opened item run on items of a PST written by our engine.
#include "restore_console/search/match/SearchMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/session/RDOFolderHelper.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace {

using List = std::vector<std::string>;

// Hour and minute default to midnight and seconds are zero, so a case spells out the time of day
// just where it matters: At(2024, 3, 10) is the start of that day and At(2024, 3, 10, 23, 59)
// nearly its end.
COleDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return COleDateTime(year, month, day, hour, minute, 0);
}

// The on flag follows from the entries, so a default-like empty list gives a criterion that is
// off, and a table row built here cannot be on without values. Pass 0 as the second argument for
// exclude.
ST_SEARCH_TEXT_CRITERION Criterion(List entries, uint8_t include = 1) {
  ST_SEARCH_TEXT_CRITERION criterion;
  criterion.entries = std::move(entries);
  criterion.bInclude = include;
  // The check has to read criterion.entries, because the parameter was moved from above and its
  // content can no longer be relied on.
  criterion.bOn = criterion.entries.empty() ? 0 : 1;
  return criterion;
}

// An empty list matches any text; otherwise one contained entry is enough, so "Monthly REPORT"
// passes through its second entry. Blanks around an entry are dropped before comparing, which
// turns "   " into an empty entry that any text contains. Case folding has to reach beyond ASCII,
// or "ÜBERSICHT" would miss "übersicht".
TEST(SearchMatch, ListText) {
  const struct {
    List list;
    const char* text;
    uint8_t match;
  } cases[] = {
      {{}, "", 1},
      {{}, "anything", 1},
      {{"inv"}, "", 0},
      {{"inv", "report"}, "Invoice 12", 1},
      {{"inv", "report"}, "Monthly REPORT", 1},
      {{"inv", "report"}, "Meeting", 0},
      {{"  Report "}, "  monthly report  ", 1},
      {{"   "}, "x", 1},
      {{"ÜBERSICHT"}, "Die übersicht", 1},
      {{"report 12"}, "report  12", 0},  // inner blanks count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchListText(c.list, c.text), c.match) << "text \"" << c.text << "\"";
  }
}

// Class and subject must both pass. The subject is tested by containment, but a class must equal
// an entry as a whole, so "IPM.Note.SMIME" fails against "IPM.Note". The comparison still forgives
// case, outer blanks and an IPF prefix in place of IPM: "ipf.note " passes. An item without a
// class fails even in exclude mode, while an empty subject passes an exclude, because it contains
// none of the entries.
TEST(SearchMatch, ItemPropertyByClassAndSubject) {
  const struct {
    const char* name;
    List classes;
    uint8_t classInclude;
    ST_SEARCH_TEXT_CRITERION subject;
    const char* itemClass;
    const char* itemSubject;
    uint8_t match;
  } cases[] = {
      {"nothing on", {}, 1, {}, "", "", 1},
      {"subject include", {}, 1, Criterion({"inv", "report"}), "IPM.Note", "Invoice 12", 1},
      {"subject include, miss", {}, 1, Criterion({"inv", "report"}), "IPM.Note", "Meeting", 0},
      {"subject exclude, contained", {}, 1, Criterion({"inv", "report"}, 0), "IPM.Note", "Monthly REPORT", 0},
      {"subject exclude, not contained", {}, 1, Criterion({"inv", "report"}, 0), "IPM.Note", "Meeting", 1},
      {"empty subject, include", {}, 1, Criterion({"inv"}), "IPM.Note", "", 0},
      {"empty subject, exclude", {}, 1, Criterion({"inv"}, 0), "IPM.Note", "", 1},
      {"class folded, whole", {"IPM.Note"}, 1, {}, "ipf.note ", "", 1},
      {"class, no prefix match", {"IPM.Note"}, 1, {}, "IPM.Note.SMIME", "", 0},
      {"class exclude", {"IPM.Note"}, 0, {}, "IPM.Contact", "", 1},
      {"no class fails in exclude too", {"IPM.Note"}, 0, {}, "", "", 0},
      {"class passes, subject fails", {"IPM.Note"}, 1, Criterion({"inv"}), "IPM.Note", "Lunch", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.messageClasses = c.classes;
    // The class test is on just when the case lists classes; a case with an empty list therefore
    // checks the subject alone.
    criteria.bMessageClassOn = c.classes.empty() ? 0 : 1;
    criteria.bMessageClassInclude = c.classInclude;
    criteria.subject = c.subject;
    EXPECT_EQ(MatchSearchItemProperty(&criteria, c.itemClass, c.itemSubject, At(2024, 1, 1)), c.match);
  }
  // A null criteria pointer means there is nothing to filter by, so even an item with no class, no
  // subject and a zero date matches.
  EXPECT_EQ(MatchSearchItemProperty(nullptr, "", "", COleDateTime(0.0)), 1);
}

// Conditions compare calendar days, not moments: with a bound of 10 March 00:00, an item of 10
// March 23:59 is still equal to it and still on or before it. For a range, the last day counts up
// to its end too.
TEST(SearchMatch, DateConditionsIncludeTheirBoundDays) {
  COleDateTime invalid = At(2024, 3, 10);
  // SetStatus changes the status but leaves the date value at 10 March. The "invalid bound" case
  // uses an item of that same day, so it passes only if the status is looked at; comparing the
  // bare values would report a match.
  invalid.SetStatus(COleDateTime::invalid);
  const COleDateTime a = At(2024, 3, 10);
  const COleDateTime b = At(2024, 3, 20);
  // An unusable bound and an unusable item date pull in opposite directions. With an invalid bound
  // the item fails, but an item whose own date is invalid, zero or in 1900 counts as undated and
  // passes whatever the condition. A code outside the known ones, here 9, acts as on or before, so
  // 1 March passes against 10 March.
  const struct {
    const char* name;
    int32_t condition;
    COleDateTime dateA, dateB, item;
    uint8_t match;
  } cases[] = {
      {"equal, same day late", kSearchDateEqual, a, b, At(2024, 3, 10, 23, 59), 1},
      {"equal, next day", kSearchDateEqual, a, b, At(2024, 3, 11), 0},
      {"on or before, the day", kSearchDateOnOrBefore, a, b, At(2024, 3, 10, 18), 1},
      {"on or before, after", kSearchDateOnOrBefore, a, b, At(2024, 3, 11), 0},
      {"on or after, the day early", kSearchDateOnOrAfter, a, b, At(2024, 3, 10, 0, 1), 1},
      {"on or after, before", kSearchDateOnOrAfter, a, b, At(2024, 3, 9, 23, 59), 0},
      {"between, first day", kSearchDateBetween, a, b, At(2024, 3, 10, 6), 1},
      {"between, last day", kSearchDateBetween, a, b, At(2024, 3, 20, 23, 59), 1},
      {"between, after", kSearchDateBetween, a, b, At(2024, 3, 21), 0},
      {"an unknown code reads as on or before", 9, a, b, At(2024, 3, 1), 1},
      {"invalid bound", kSearchDateEqual, invalid, b, At(2024, 3, 10), 0},
      {"between, invalid end", kSearchDateBetween, a, invalid, At(2024, 3, 12), 0},
      {"no date matches any condition", kSearchDateEqual, a, b, COleDateTime(0.0), 1},
      {"1900 matches any condition", kSearchDateBetween, a, b, At(1900, 12, 31), 1},
      {"an invalid item date matches", kSearchDateOnOrAfter, a, b, invalid, 1},
      {"no condition", kSearchDateNone, a, b, At(2000, 1, 1), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.bDateOn = 1;
    criteria.nDateCondition = c.condition;
    criteria.dtDateA = c.dateA;
    criteria.dtDateB = c.dateB;
    EXPECT_EQ(MatchSearchDate(criteria, c.item), c.match);
    // No class or subject is set, so the date alone decides here, and the combined test must give
    // the same answer as the direct call above.
    EXPECT_EQ(MatchSearchItemProperty(&criteria, "IPM.Note", "", c.item), c.match);
  }
}

// In include mode one text that contains an entry is enough. Exclude is not the plain opposite: it
// passes as soon as one text contains none of the entries. Address texts take part only if they
// have an "@" after their first character, so "zoe" and "@desk" are passed over, and a sender left
// with no usable text fails a criterion that is on.
TEST(SearchMatch, SenderTexts) {
  // The name comes first, then the on-behalf address and the sender's own addresses. Excluding
  // "example.org" alone lets this sender pass, since the name does not contain it; adding "zoë"
  // covers the name as well, and the sender fails.
  const SearchSenderTexts full{"Zoë Sender", "desk@example.org", "zoe@example.org", "zoe@example.org"};
  const struct {
    const char* name;
    ST_SEARCH_TEXT_CRITERION criterion;
    SearchSenderTexts texts;
    uint8_t match;
  } cases[] = {
      {"address", Criterion({"zoe@"}), full, 1},
      {"name", Criterion({"sender"}), full, 1},
      {"on-behalf address", Criterion({"desk@"}), full, 1},
      {"none contains", Criterion({"nobody"}), full, 0},
      {"an SMTP text without @ is not tried", Criterion({"zoe"}), {"", "", "", "zoe"}, 0},
      {"@ as the first character does not make an address", Criterion({"desk"}), {"", "@desk", "", ""}, 0},
      {"exclude: every text contains an entry", Criterion({"example.org", "zoë"}, 0), full, 0},
      {"exclude: one text without an entry is enough", Criterion({"example.org"}, 0), full, 1},
      {"no text qualifies", Criterion({"x"}), {"", "no-at", "", "plain"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.sender = c.criterion;
    EXPECT_EQ(MatchSearchSender(criteria, c.texts), c.match);
  }
  // With the sender criterion off the texts are not needed, so a sender without any still matches.
  EXPECT_EQ(MatchSearchSender(ST_SEARCH_CRITERIA(), SearchSenderTexts()), 1);
}

// Each of To, Cc and Bcc is tested against the texts of its own kind, and those that are on must
// all pass. "ben" as a To entry therefore fails although a Cc recipient has that name. An empty
// list of texts fails an include criterion here.
TEST(SearchMatch, RecipientTypes) {
  // A recipient gives two texts, its name and its address, and either may satisfy an entry: "ana@"
  // is found just in the second.
  const List to{"Ana To", "ana@example.org"};
  // Both texts contain "b" once case is folded, which is what makes the Cc exclude with "b" fail;
  // "dora" is in neither, so excluding it passes.
  const List cc{"Ben Cc", "ben@example.org"};
  const struct {
    const char* name;
    ST_SEARCH_TEXT_CRITERION to, cc, bcc;
    List toTexts, ccTexts, bccTexts;
    uint8_t match;
  } cases[] = {
      {"nothing on", {}, {}, {}, {}, {}, {}, 1},
      {"an entry only in the address", Criterion({"ana@"}), {}, {}, to, cc, {}, 1},
      {"To set, Cc recipients only", Criterion({"ben"}), {}, {}, {}, cc, {}, 0},
      {"To and Cc both pass", Criterion({"ana"}), Criterion({"ben"}), {}, to, cc, {}, 1},
      {"To passes, Cc fails", Criterion({"ana"}), Criterion({"zed"}), {}, to, cc, {}, 0},
      {"Cc exclude, no Cc text contains it", {}, Criterion({"dora"}, 0), {}, to, cc, {}, 1},
      {"Cc exclude, every Cc text contains it", {}, Criterion({"b"}, 0), {}, to, cc, {}, 0},
      {"Bcc", {}, {}, Criterion({"cy"}), to, {}, {"Cy Bcc"}, 1},
      {"no texts at all", Criterion({"ana"}), {}, {}, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.to = c.to;
    criteria.cc = c.cc;
    criteria.bcc = c.bcc;
    EXPECT_EQ(MatchSearchRecipients(criteria, c.toTexts, c.ccTexts, c.bccTexts), c.match);
  }
}

// When names and types are both on, the attachment must satisfy both. With neither on the answer
// is 0, unlike the sender and recipient tests, where a criterion that is off passes; a caller has
// to decide beforehand whether names or types are wanted. A missing extension fails the type test
// even against a blank entry.
TEST(SearchMatch, AttachmentNameAndType) {
  const struct {
    const char* name;
    List names, types;
    const char* fileName;
    const char* extension;
    uint8_t match;
  } cases[] = {
      {"type only", {}, {"pdf"}, "Report.PDF", "PDF", 1},
      {"type only, no extension", {}, {"pdf"}, "notes", "", 0},
      {"name only", {"report"}, {}, "Report.PDF", "PDF", 1},
      {"name only, other name", {"invoice"}, {}, "Report.PDF", "PDF", 0},
      {"both match", {"rep"}, {"pdf"}, "Report.PDF", "PDF", 1},
      {"both on, type misses", {"rep"}, {"txt"}, "Report.PDF", "PDF", 0},
      {"both on, no extension", {"notes"}, {" "}, "notes", "", 0},
      {"neither on", {}, {}, "Report.PDF", "PDF", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.nAttachmentMode = kSearchWithAttachments;
    criteria.attachmentNames = c.names;
    criteria.bAttachmentNamesOn = c.names.empty() ? 0 : 1;
    criteria.attachmentTypes = c.types;
    criteria.bAttachmentTypesOn = c.types.empty() ? 0 : 1;
    EXPECT_EQ(MatchAttachmentNameType(criteria, c.fileName, c.extension), c.match);
  }
}

// Three stored items: a full one, an empty one, and one sent on behalf of a desk with a Cc
// recipient only and attachments known by their display names alone.
void WriteFixture(const std::string& path) {
  // The ASSERT macros below return from this function alone, so a caller has to check for a fatal
  // failure before it uses the file.
  std::string error;
  auto store = pst::PstStore::Create(path, "Search", error);
  ASSERT_TRUE(store) << error;
  pst::NID folder = 0;
  // SetUp looks this folder up by its name, so "Mail" must stay the same in both places.
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Mail", "IPF.Note", folder, error)) << error;

  mapi::MessageData full;
  full.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Quarterly figures");
  full.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  full.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Zoë Sender");
  full.props[mapi::PidTagSenderEmailAddress] = mapi::PropValue::Unicode("zoe@example.org");
  full.props[mapi::PidTagSenderAddressType] = mapi::PropValue::Unicode("SMTP");
  full.recipients.push_back(mapi::MakeSmtpRecipient("Ana To", "ana@example.org", mapi::MAPI_TO));
  full.recipients.push_back(mapi::MakeSmtpRecipient("Ben Cc", "ben@example.org", mapi::MAPI_CC));
  full.recipients.push_back(mapi::MakeSmtpRecipient("Cy Bcc", "cy@example.org", mapi::MAPI_BCC));
  // The upper-case extension lets the type entry "pdf" show that case does not matter.
  full.attachments.push_back(mapi::MakeFileAttachment("figures.PDF", mapi::Bytes{'%', 'P', 'D', 'F'}));
  // The embedded message brings a subject but no file name; the attachment test finds it by
  // "forward", which is in "Forwarded".
  mapi::MessageData inner;
  inner.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Forwarded");
  inner.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  full.attachments.push_back(mapi::MakeEmbeddedAttachment(inner));

  // With just a class, this item has no sender, recipients or attachments, and so shows what the
  // matching functions answer when there is nothing to compare.
  mapi::MessageData empty;
  empty.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");

  mapi::MessageData desk;
  desk.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Scans");
  desk.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
  // The sender properties stay unset here, so a match on "office" or "desk@" can come only from
  // the on-behalf values.
  desk.props[mapi::PidTagSentRepresentingName] = mapi::PropValue::Unicode("Office Desk");
  desk.props[mapi::PidTagSentRepresentingEmailAddress] = mapi::PropValue::Unicode("desk@example.org");
  desk.recipients.push_back(mapi::MakeSmtpRecipient("Dora Cc", "dora@example.org", mapi::MAPI_CC));
  // A full path as display name checks that the last part is used as the attachment's name:
  // "notes" has no extension, "invoice.txt" has one, and "scans" must not be found.
  for (const char* shown : {"C:\\scans\\notes", "C:\\scans\\invoice.txt"}) {
    mapi::AttachmentData attachment;
    attachment.props[mapi::PidTagAttachMethod] = mapi::PropValue::Long(1);
    attachment.props[mapi::PidTagDisplayName] = mapi::PropValue::Unicode(shown);
    attachment.data = mapi::Bytes{'s'};
    desk.attachments.push_back(attachment);
  }

  // The order of adding is the order in which SetUp reads the items back, and the outcome lists in
  // the tests depend on it.
  for (const mapi::MessageData* message : {&full, &empty, &desk}) {
    pst::NID nid = 0;
    ASSERT_TRUE(store->AddMessage(folder, *message, nid, error)) << error;
  }
  // The store is closed before SetUp opens the same path through the session, and a failure while
  // closing counts as a failed fixture.
  ASSERT_TRUE(store->Close(error)) << error;
}

// Every test of this fixture gets its own freshly written PST, opened through a session, with the
// three items ready in items_. Items are reached as the console reaches them, through dispatch
// objects rather than through the store that wrote them.
class StoredItems : public rdo_test::RdoTest {
 protected:
  void SetUp() override {
    // Without this wrapper a failed ASSERT inside WriteFixture would only end that function, and
    // SetUp would go on to open a missing or incomplete file.
    ASSERT_NO_FATAL_FAILURE(WriteFixture(Path("search.pst")));
    session_ = rdo_test::Create(rdo::kSessionProgId);
    COleDispatchDriver store =
        rdo_test::Call(session_, rdo::Session::OpenPSTFile, {Path("search.pst"), int32_t{1}, "", "", int32_t{0}});
    COleDispatchDriver mail = rdo_test::Call(rdo_test::Get(rdo_test::Get(store, rdo::Store::TopFolder), rdo::Folder::Folders),
                                             rdo::Folders::Item, {"Mail"});
    COleDispatchDriver items = rdo_test::Get(mail, rdo::Folder::Items);
    // The count is asserted before the loop, since the tests index items_ by fixed position.
    ASSERT_EQ(rdo_test::Int(items, rdo::Items::Count), 3);
    // Items are numbered from 1 in the collection but from 0 in items_, so the desk item, third in
    // the folder, is items_[2].
    for (int32_t i = 1; i <= 3; ++i) items_.push_back(rdo_test::Call(items, rdo::Items::Item, {i}));
  }

  // The outcome for the full, the empty and the desk item, in that order.
  template <class Test>
  std::vector<int> Outcomes(const ST_SEARCH_CRITERIA& criteria, Test test) {
    std::vector<int> outcomes;
    for (COleDispatchDriver& item : items_) outcomes.push_back(test(criteria, item));
    return outcomes;
  }

  // Members are destroyed in reverse order of declaration, so the items go before the session they
  // came from. Keep this order.
  COleDispatchDriver session_;
  std::vector<COleDispatchDriver> items_;
};

// An item without any sender passes even an include criterion, as the middle column shows; the
// bare text test would fail it. Excluding "example.org" and "zoë" drops the full item, but the
// desk item stays because "Office Desk" contains neither.
TEST_F(StoredItems, Senders) {
  const struct {
    ST_SEARCH_TEXT_CRITERION sender;
    std::vector<int> outcomes;
  } cases[] = {
      {Criterion({"zoe@"}), {1, 1, 0}},
      {Criterion({"desk@"}), {0, 1, 1}},
      {Criterion({"office"}), {0, 1, 1}},
      {Criterion({"example.org", "zoë"}, 0), {0, 1, 1}},
      {{}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    ST_SEARCH_CRITERIA criteria;
    criteria.sender = c.sender;
    EXPECT_EQ(Outcomes(criteria, MatchStoreItemSender), c.outcomes) << c.sender.entries.size() << " entries";
  }
}

// The item without recipients passes in every case. The desk item does have recipients, just none
// in To or Bcc, so a criterion on those kinds fails it instead of being skipped.
TEST_F(StoredItems, Recipients) {
  const struct {
    const char* name;
    ST_SEARCH_TEXT_CRITERION to, cc, bcc;
    std::vector<int> outcomes;
  } cases[] = {
      {"an entry only in a To address", Criterion({"ana@"}), {}, {}, {1, 1, 0}},
      {"To and Cc", Criterion({"ana"}), Criterion({"ben"}), {}, {1, 1, 0}},
      {"To passes, Cc does not", Criterion({"ana"}), Criterion({"dora"}), {}, {0, 1, 0}},
      {"Cc exclude", {}, Criterion({"dora"}, 0), {}, {1, 1, 0}},
      {"Bcc", {}, {}, Criterion({"cy bcc"}), {1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.to = c.to;
    criteria.cc = c.cc;
    criteria.bcc = c.bcc;
    EXPECT_EQ(Outcomes(criteria, MatchStoreItemGeneral), c.outcomes);
  }
}

// Name and type must meet in one attachment: the desk item has "notes" and a "txt" file, yet
// asking for both fails. Here the item without attachments fails, unlike in the sender and
// recipient tests. In the other two modes the names and types are ignored and the function passes
// every item, even those with attachments; the record test is what turns them away.
TEST_F(StoredItems, Attachments) {
  const struct {
    const char* name;
    int32_t mode;
    List names, types;
    std::vector<int> outcomes;
  } cases[] = {
      {"type pdf, any case", kSearchWithAttachments, {}, {"pdf"}, {1, 0, 0}},
      {"a name from the display name without its path", kSearchWithAttachments, {"invoice"}, {}, {0, 0, 1}},
      {"the path is not part of the name", kSearchWithAttachments, {"scans"}, {}, {0, 0, 0}},
      {"an attached message by its subject", kSearchWithAttachments, {"forward"}, {}, {1, 0, 0}},
      {"name and type of one attachment", kSearchWithAttachments, {"invoice"}, {"TXT"}, {0, 0, 1}},
      {"name and type of different attachments", kSearchWithAttachments, {"notes"}, {"txt"}, {0, 0, 0}},
      {"any item", kSearchAnyItem, {"nothing"}, {"none"}, {1, 1, 1}},
      {"items without attachments", kSearchWithoutAttachments, {"nothing"}, {}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ST_SEARCH_CRITERIA criteria;
    criteria.nAttachmentMode = c.mode;
    criteria.attachmentNames = c.names;
    criteria.bAttachmentNamesOn = c.names.empty() ? 0 : 1;
    criteria.attachmentTypes = c.types;
    criteria.bAttachmentTypesOn = c.types.empty() ? 0 : 1;
    EXPECT_EQ(Outcomes(criteria, MatchStoreItemAttachments), c.outcomes);
  }
}

// The helper returns the name and writes the extension, without its dot, to the second argument.
TEST_F(StoredItems, AttachmentFileNames) {
  COleDispatchDriver attachments = rdo_test::Get(items_[2], rdo::Item::Attachments);
  const struct {
    int32_t position;
    const char* name;
    const char* extension;
  } expected[] = {{1, "notes", ""}, {2, "invoice.txt", "txt"}};
  for (const auto& e : expected) {
    COleDispatchDriver attachment = rdo_test::Get(attachments, rdo::Attachments::Item, {e.position});
    // The non-empty start value proves that the extension is overwritten even when there is none,
    // as for "notes"; otherwise a loop over attachments could carry the previous extension along.
    std::string extension = "stale";
    EXPECT_EQ(CRDOFolderHelper::MakeAttachmentFileName(attachment, extension), e.name);
    EXPECT_EQ(extension, e.extension);
  }
  // A driver with no object attached yields an empty name and also clears the extension.
  COleDispatchDriver none;
  std::string extension = "stale";
  EXPECT_EQ(CRDOFolderHelper::MakeAttachmentFileName(none, extension), "");
  EXPECT_EQ(extension, "");
}

// With every criterion off, the sender and attachment tests pass before they need an item, but the
// general test fails without one even then. Once a sender or an attachment type is asked for, a
// missing item no longer matches.
TEST_F(StoredItems, NoOpenedItemMatchesOnlyWhatIsOff) {
  ST_SEARCH_CRITERIA criteria;
  COleDispatchDriver none;
  EXPECT_EQ(MatchStoreItemSender(criteria, none), 1);
  EXPECT_EQ(MatchStoreItemAttachments(criteria, none), 1);
  EXPECT_EQ(MatchStoreItemGeneral(criteria, none), 0);
  criteria.sender = Criterion({"x"});
  criteria.nAttachmentMode = kSearchWithAttachments;
  criteria.bAttachmentTypesOn = 1;
  criteria.attachmentTypes = {"pdf"};
  EXPECT_EQ(MatchStoreItemSender(criteria, none), 0);
  EXPECT_EQ(MatchStoreItemAttachments(criteria, none), 0);
}

}  // namespace
