#pragma once
// The three criteria pages of the search dialog ("General", "Item Property", "Attachment") as
// plain classes: the values their controls hold, the entries of their combo boxes, which date
// pickers and attachment edits are usable, and how each page fills the criteria record when a
// search starts. The wx pages (wx/SearchDialog.h) bind these members to their controls.
#include <functional>
#include <string>
#include <vector>

#include "platform/win/OleDateTime.h"
#include "restore_console/search/match/SearchCriteria.h"

inline constexpr char kSearchValuesHint[] = "Use Semi-Column(;) to separate multiple values search";
inline constexpr char kSearchFromAfterTo[] = "\"From\" date should be less then \"To\" date.";

// "General": Subject, From, To, Cc and Bcc, each a text of ";"-separated values and an
// Include/Exclude choice.
class CDlgSearchGen {
 public:
  enum Row : int { kSubject = 0, kFrom, kTo, kCc, kBcc, kRowCount };
  static const char* RowLabel(int row);
  static const std::vector<std::string>& ChoiceEntries();  // "Include", "Exclude"

  std::string texts[kRowCount];
  int choices[kRowCount] = {0, 0, 0, 0, 0};  // 0 Include, 1 Exclude

  // Only ";" is trimmed from a row's text here: blanks alone are a value.
  bool FillCriteria(ST_SEARCH_CRITERIA& criteria) const;
};

// "Item Property": message classes (with the picker and the exclude box), the date condition
// with its two pickers, and the read status.
class CDlgSearchAddvanced {
 public:
  enum DatePosition : int { kAll = 0, kLast7Days, kLast30Days, kEqual, kLessThen, kGreaterThen, kBetween };
  static const std::vector<std::string>& DateEntries();
  static const std::vector<std::string>& ReadEntries();  // "All Item", "Read Item", "Unread Item"

  CDlgSearchAddvanced();

  std::string messageClasses;
  bool excludeClasses = false;
  int dateCondition = kAll;
  COleDateTime fromDate;  // both start at the page's construction time
  COleDateTime toDate;
  int readStatus = kSearchAnyReadState;

  // What the date controls show for the chosen condition.
  struct DateControls {
    bool fromLabelShown = false;
    std::string fromLabel;
    bool fromShown = false;
    bool toLabelShown = false;
    bool toShown = false;
  };
  DateControls GetDateControls() const;

  // False (after telling `tell`) when "Between" has a From day on or after its To day; the search
  // must not start then. `now` is the moment the search starts ("today").
  bool FillCriteria(ST_SEARCH_CRITERIA& criteria, const COleDateTime& now,
                    const std::function<void(const std::string&)>& tell) const;

  // "Add": the picker gets the current classes and, on OK, its choice replaces them.
  void AddMessageClass(const std::function<bool(std::string& classes)>& pick);
};

// "Attachment": every item, items without attachments or items with them; only the last takes
// attachment names and types.
class CDlgSearchAttachment {
 public:
  static const std::vector<std::string>& KindEntries();  // "All Item", "No Attachment", "Attachment Item"

  int kind = kSearchAnyItem;
  std::string names;
  std::string types;

  bool FiltersEnabled() const { return kind == kSearchWithAttachments; }
  bool FillCriteria(ST_SEARCH_CRITERIA& criteria) const;
};

// A day at 00:00 (invalid stays invalid).
COleDateTime SearchDayOf(const COleDateTime& moment);
