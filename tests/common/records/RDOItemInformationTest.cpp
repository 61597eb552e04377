#include "common/records/RDOItemInformation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// 14 March 2024 09:05:00 and 1 February 2024 17:30:00 as OLE dates.
constexpr double kMarch = 45365.0 + (9 * 60 + 5) / 1440.0;
constexpr double kFebruary = 45323.0 + (17 * 60 + 30) / 1440.0;
constexpr double kUntouched = -1.5;

TEST(GetItemDateText, TakesReceivedThenSentThenCreationTime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double received, sent, created, modified;
    const char* text;
    double raw;  // kUntouched when no date is used
  } cases[] = {
      {"received first", kMarch, kFebruary, kFebruary, 0.0, "Thu 03/14/2024 09:05 AM", kMarch},
      {"sent when nothing was received", 0.0, kFebruary, kMarch, 0.0, "Thu 02/01/2024 05:30 PM", kFebruary},
      {"creation last", 0.0, 0.0, kMarch, 0.0, "Thu 03/14/2024 09:05 AM", kMarch},
      {"never the modification time", 0.0, 0.0, 0.0, kMarch, "", kUntouched},
      {"a date out of range is a text too", 1e12, kFebruary, 0.0, 0.0, "Invalid DateTime", 1e12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ST_RDO_ITEM_INFORMATION item;
    item.dtReceivedTime = c.received;
    item.dtSentTime = c.sent;
    item.dtCreationTime = c.created;
    item.dtModificationTime = c.modified;
    std::string text = "stale";
    COleDateTime date(kUntouched);
    double raw = kUntouched;
    EXPECT_EQ(GetItemDateText(item, text, date, raw, ""), c.text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(raw, c.raw);
    EXPECT_EQ(date.m_dt, c.raw);
  }

  ST_RDO_ITEM_INFORMATION notANumber;
  notANumber.dtReceivedTime = nan;
  notANumber.dtSentTime = kFebruary;
  std::string text;
  COleDateTime date;
  double raw = 0.0;
  EXPECT_EQ(GetItemDateText(notANumber, text, date, raw, ""), "Invalid DateTime");
}

TEST(GetItemDateText, AnEmptyFormatIsTheDefaultOne) {
  ST_RDO_ITEM_INFORMATION item;
  item.dtSentTime = kMarch;
  std::string a, b, c;
  COleDateTime date;
  double raw = 0.0;
  EXPECT_EQ(GetItemDateText(item, a, date, raw, ""), GetItemDateText(item, b, date, raw, kDefaultItemDateFormat));
  EXPECT_EQ(GetItemDateText(item, c, date, raw, "%Y-%m-%d"), "2024-03-14");
  EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
}

// The identity a restore stamps on a copy and the other restores compare: never shared by two
// distinct items of one folder.
TEST(BuildItemKey, GivesTheMessageIdOrTheDatesAndSubjectOrTheEntryId) {
  const double example = COleDateTime(2021, 3, 5, 14, 7, 9).m_dt;
  const std::string zero = "12301899000000";
  const struct {
    const char* what;
    const char* messageId;
    double sent, received, created, modified;
    const char* entryId;
    const char* prefix;
    std::string key, dateText, identity;
  } cases[] = {
      {"a message id is the key alone", "<a@b>", example, example, 0.0, 0.0, "00AA", "RE: ", "<a@b>", "", "<a@b>"},
      {"dates in record order, zeros included", "", example, 0.0, 0.0, 0.0, "", "", "", "03052021140709" + zero + zero + zero,
       "03052021140709123018990000001230189900000012301899000000Hello"},
      {"the entry id stands in when no date is known", "", 0.0, 0.0, 0.0, 0.0, "00AB12", "RE: ", "", "00AB12",
       "00AB12RE: Hello"},
      {"a negative date adds nothing, but counts as no date", "", -1.5, 0.0, 0.0, 0.0, "00AB13", "", "", "00AB13",
       "00AB13Hello"},
      {"a date besides a negative one keeps the date text", "", -1.5, example, 0.0, 0.0, "00AB14", "", "",
       "03052021140709" + zero + zero, "03052021140709" + zero + zero + "Hello"},
      {"no date and no entry id: the zero dates", "", 0.0, 0.0, 0.0, 0.0, "", "RE: ", "", zero + zero + zero + zero,
       zero + zero + zero + zero + "RE: Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ST_RDO_ITEM_INFORMATION item;
    item.strInternetMessageId = c.messageId;
    item.dtSentTime = c.sent;
    item.dtReceivedTime = c.received;
    item.dtCreationTime = c.created;
    item.dtModificationTime = c.modified;
    item.strEntryId = c.entryId;
    item.strSubjectPrefix = c.prefix;
    item.strSubject = "Hello";
    std::string key = "stale", dateText = "stale";
    BuildItemKey(item, key, dateText);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(dateText, c.dateText);
    EXPECT_EQ(BuildItemIdentity(item), c.identity);
  }
}

}  // namespace
