#pragma once
// What the search dialog asks of the items it lists. The dialog fills the record when a search
// starts and leaves it alone while the search runs; the matchers (SearchMatch.h) only read it.
//
// Lists hold the pieces the user typed between ";" (never empty, though a piece may be blanks);
// an on flag is set only together with a non-empty list. Include flags: 1 include, 0 exclude.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/OleDateTime.h"

// One text criterion (Subject, From, To, Cc or Bcc).
struct ST_SEARCH_TEXT_CRITERION {
  std::vector<std::string> entries;
  uint8_t bInclude = 1;
  uint8_t bOn = 0;
};

// The date conditions of the "Message Date" choice.
enum SearchDateCondition : int32_t {
  kSearchDateNone = 0,
  kSearchDateEqual = 3,
  kSearchDateOnOrBefore = 4,
  kSearchDateOnOrAfter = 5,
  kSearchDateBetween = 6,
};

// The attachment choice: every item, items without attachments, items with attachments (only the
// last lets the name and type criteria take part).
enum SearchAttachmentMode : int32_t {
  kSearchAnyItem = 0,
  kSearchWithoutAttachments = 1,
  kSearchWithAttachments = 2,
};

// The read-state choice: every item, read items (unread not 1), unread items (unread 1).
enum SearchReadState : int32_t {
  kSearchAnyReadState = 0,
  kSearchReadItems = 1,
  kSearchUnreadItems = 2,
};

struct ST_SEARCH_CRITERIA {
  std::vector<std::string> messageClasses;
  uint8_t bMessageClassInclude = 1;
  uint8_t bMessageClassOn = 0;
  uint8_t bDateOn = 0;
  COleDateTime dtDateA;  // the single date, or the first day of a range (date only)
  COleDateTime dtDateB;  // the last day of a range (date only)
  int32_t nDateCondition = kSearchDateNone;
  int32_t nAttachmentMode = kSearchAnyItem;
  std::vector<std::string> attachmentNames;
  uint8_t bAttachmentNamesOn = 0;
  std::vector<std::string> attachmentTypes;  // extensions without the dot
  uint8_t bAttachmentTypesOn = 0;
  ST_SEARCH_TEXT_CRITERION subject;
  ST_SEARCH_TEXT_CRITERION sender;
  ST_SEARCH_TEXT_CRITERION to;
  ST_SEARCH_TEXT_CRITERION cc;
  ST_SEARCH_TEXT_CRITERION bcc;
  int32_t nReadStatus = kSearchAnyReadState;
};

// Back to what a search starts from: every list empty and every criterion off, message classes
// included, both dates now (the pages overwrite the ones a condition uses).
void ResetSearchCriteria(ST_SEARCH_CRITERIA& criteria);

// Appends the pieces of a ";"-separated text in their order: ";" is trimmed from both ends of the
// text and of each piece, empty pieces are dropped, blanks are kept ("a; b" gives "a" and " b").
void SplitSearchValues(const std::string& text, std::vector<std::string>& values);
