#pragma once
// The item filter page of the job wizards without a display: the three filters (message classes,
// date ranges, folders), each switched on by its box and with its Include/Exclude choice, the rows
// of the date and folder lists, and what the page writes into the job's item filter when it is
// left. Every leaving writes the whole filter again from a reset record, so going back and forth
// never lists an entry twice.
#include <string>
#include <vector>

#include "backup_console/wizards/WizardPageView.h"
#include "common/filter/FilterSteps.h"
#include "common/jobs/JobItemFilter.h"
#include "platform/win/OleDateTime.h"

inline constexpr char kEnterMessageClassText[] = "Please Enter Message Class to filter";
inline constexpr char kAddDateRangeText[] = "Please Add Date Range to filter";
inline constexpr char kAddFolderNameText[] = "Please Add Folder Name to filter";
inline constexpr char kFromAfterToText[] = "\"From\" Date must be less than or equal to \"To\" date.";
inline constexpr char kDateRangeListedText[] = "This Date range is already added";
inline constexpr char kEnterFolderNameText[] = "Please enter the folder name in Edit box";
inline constexpr char kFolderListedText[] = "Entered folder name already exists";
inline constexpr char kSelectRowText[] = "Please select at least one row";

inline constexpr char kIncludeText[] = "Include";  // item 0 of each choice
inline constexpr char kExcludeText[] = "Exclude";  // item 1
inline constexpr char kDateListFormat[] = "%m/%d/%Y";

// One row of the date list: the exact bounds (the hidden columns) and their texts (the shown ones).
struct FilterDateRow {
  COleDateTime from;
  COleDateTime to;
  std::string fromText;
  std::string toText;
};

class CItemFilterPageLogic {
 public:
  // The three boxes (all off at the start) and the choices (true: "Include", the first item).
  bool classesOn = false;
  bool datesOn = false;
  bool foldersOn = false;
  bool classesInclude = true;
  bool datesInclude = true;
  bool foldersInclude = true;
  std::string messageClassText;  // class names separated by ";"
  std::vector<FilterDateRow> dateRows;
  std::vector<std::string> folderRows;

  // The buttons of the lists; false when refused (the message was shown).
  bool AddDateRange(const COleDateTime& from, const COleDateTime& to, IWizardPageView& view);
  bool AddFolder(const std::string& text, IWizardPageView& view);
  // Deletes the rows at the given indexes (the selection), or says that none is selected.
  bool RemoveDateRows(const std::vector<int>& selected, IWizardPageView& view);
  bool RemoveFolderRows(const std::vector<int>& selected, IWizardPageView& view);

  // The create page's Next: 0 written, -1 refused. What a check before the refusal wrote stays
  // until the next attempt resets the filter.
  int WriteFilter(JobItemFilter& filter, IWizardPageView& view);
  // The edit tab's apply: 1 written, -1 refused.
  int ApplyToJob(JobItemFilter& filter, IWizardPageView& view) {
    return WriteFilter(filter, view) == kNextGoOn ? kApplyWritten : kApplyRefused;
  }
  // The edit tab's start: the page shows a stored filter.
  void LoadFilter(const JobItemFilter& filter);
};
