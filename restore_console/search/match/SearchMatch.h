#pragma once
// Whether one listed item meets the search criteria. The search dialog runs its own read-status
// and attachment-presence tests, then MatchSearchItemProperty on the listing record, then, only
// while their criteria are set, the three tests that need the opened item (so an item is opened
// only for such searches). An item is a hit when every test it runs gives 1.
//
// Text criteria match a text that contains one of their entries, both trimmed and compared
// without regard to case; include/exclude turns the outcome (ApplyIncludeMode). Message classes
// and dates are tested as the restore filter tests them: whole classes with "ipm." read as "ipf.",
// calendar days with both bounds included, items without a date always matching.
//
// The tests keep no state and never change the criteria; a failed read of the item leaves that
// value empty (a count 0) and is not reported. Results: 1 match, 0 no match.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/search/match/SearchCriteria.h"

// An empty list matches every text; an empty text matches no list; otherwise whether the text
// contains an entry (a blank entry is contained in every text).
uint8_t MatchListText(const std::vector<std::string>& list, const std::string& text);

// The message-class criterion: off or empty passes; an item without a class fails.
uint8_t MatchSearchMessageClass(const ST_SEARCH_CRITERIA& criteria, const std::string& messageClass);

// The date condition: off (or condition 0) matches, as does an item of no date (0.0, invalid, or in
// 1900 or earlier). Otherwise the item's day against date A (and B): equal, on or before, on or
// after, between; a bound that is not valid gives no match.
uint8_t MatchSearchDate(const ST_SEARCH_CRITERIA& criteria, const COleDateTime& itemDate);

// The tests on the listing record: message class, then subject, then date. Null criteria, or none
// of the three on, match.
uint8_t MatchSearchItemProperty(const ST_SEARCH_CRITERIA* criteria, const std::string& messageClass,
                                const std::string& subject, const COleDateTime& itemDate);

// The sender texts of an item: its sender name, the address of whom it was sent on behalf of, the
// sender's address and the sender's SMTP address.
struct SearchSenderTexts {
  std::string name;
  std::string onBehalfAddress;
  std::string address;
  std::string smtpAddress;
};

// The From criterion over the four texts, tried in the order address, SMTP address, name,
// on-behalf address; an address counts only when it holds "@" after its first character, the
// others when not empty. The first that passes ends with a match; otherwise the last tried
// decides (none tried: no match). So in exclude mode one text without any entry is enough.
uint8_t MatchSearchSender(const ST_SEARCH_CRITERIA& criteria, const SearchSenderTexts& texts);

// Reads the sender texts of the opened item (an empty driver is no item). Criterion off: match;
// no item: no match; all four texts empty: match.
uint8_t MatchStoreItemSender(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item);

// One recipient criterion over the item's texts of that type (names and addresses of the To, Cc or
// Bcc recipients): off or empty passes; no texts of the type: no match; otherwise the first text
// that passes gives a match, else the last one decides.
uint8_t MatchRecipientType(const ST_SEARCH_TEXT_CRITERION& criterion, const std::vector<std::string>& texts);

// To, Cc and Bcc in that order, each by MatchRecipientType; the first that fails decides. None on:
// match; an item with no recipient texts at all: no match.
uint8_t MatchSearchRecipients(const ST_SEARCH_CRITERIA& criteria, const std::vector<std::string>& toTexts,
                              const std::vector<std::string>& ccTexts, const std::vector<std::string>& bccTexts);

// Reads the recipients of the opened item into To, Cc and Bcc texts (name and address of each,
// when not empty; any type other than Cc and Bcc counts as To). No item: no match; an item
// without recipient texts: match; otherwise MatchSearchRecipients.
uint8_t MatchStoreItemGeneral(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item);

// One attachment's file name and extension against the name and type criteria: with one of them
// on, that one must match a non-empty value; with both on, both; with neither, no match.
uint8_t MatchAttachmentNameType(const ST_SEARCH_CRITERIA& criteria, const std::string& name,
                                const std::string& extension);

// Attachment mode other than "with attachments": match. No item: no match. Otherwise a match when
// one attachment's name and extension (as the folder helper makes them) pass.
uint8_t MatchStoreItemAttachments(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item);
