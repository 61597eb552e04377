#pragma once
// The filter page of the restore wizards without a display: message classes to keep or leave out,
// the date ranges of its grid, and (in the two live-mailbox wizards) whether items the target
// already holds are copied again. Next writes all of it into the item filter record the page owns
// and the wizard's worker reads; every Next rebuilds those fields from what the page shows.
#include <string>
#include <vector>

#include "common/filter/ExportFilterSetting.h"
#include "common/filter/FilterSteps.h"
#include "platform/win/OleDateTime.h"
#include "restore_console/wizards/RestorePageView.h"

namespace restore {

inline constexpr char kFilterFromAfterTo[] = "\"From\" Date must be less then or equal to \"To\" date.";
inline constexpr char kFilterRangeListed[] = "This Date range is already added";
inline constexpr char kFilterSelectRow[] = "Please select atleast one row";
inline constexpr char kFilterDuplicateText[] =
    "Export Duplicate Items (Alternatively uncheck to filter already processed Items)";
inline constexpr char kFilterInaccurateText[] = "Exclude Inaccurate Item";
inline constexpr char kFilterInaccurateNote[] =
    "If the required folder's items are not proper, i.e. body, attachments, recipients and other properties are "
    "missing.";
inline constexpr char kFilterDateFormat[] = "%m/%d/%Y";

// One row of the date grid: the bounds as dates (hidden columns) and as the texts shown.
struct SourceFilterDateRow {
  COleDateTime from;
  COleDateTime to;
  std::string fromText;
  std::string toText;
};

class CSourceFilterPage {
 public:
  // The live-mailbox wizards show the duplicate option; the PST and save wizards do not.
  explicit CSourceFilterPage(bool showDuplicateOption);

  ST_EXPORT_FILTER_SETTING filterSetting;
  std::string messageClassText;
  int classMode = 0;  // 0 "Include", 1 "Exclude"
  COleDateTime fromDate;
  COleDateTime toDate;
  int exportDuplicates = 1;
  int excludeInaccurate = 1;  // its check box is never shown, so it stays 1
  std::vector<SourceFilterDateRow> dateRows;

  bool ShowDuplicateOption() const { return showDuplicateOption_; }
  // The first activation hides the inaccurate-item box and its note for good.
  bool ShowInaccurateOption() const { return firstActivation_; }
  void OnSetActive() { firstActivation_ = false; }

  // "Add" of the dates, with fromDate and toDate: false when refused (the message was shown).
  bool AddDateRange(IRestorePageView& view);
  // Whether a row shows the same calendar days.
  bool IsDateRangeListed(const COleDateTime& from, const COleDateTime& to) const;
  void AddDateRangeRow(const COleDateTime& from, const COleDateTime& to);
  // "Remove" of the selected rows (indexes into dateRows).
  bool RemoveDateRows(const std::vector<int>& selected, IRestorePageView& view);

  void FillDateRanges();
  // Next: always goes on.
  int OnWizardNext();

 private:
  bool showDuplicateOption_;
  bool firstActivation_ = true;
};

}  // namespace restore
