/*
 * Prepares a blank criteria record and splits typed text into values, using the splitter shared
 * with the message-class filter.
 */
#include "restore_console/search/match/SearchCriteria.h"

#include <utility>

#include "common/filter/FilterSteps.h"

void ResetSearchCriteria(ST_SEARCH_CRITERIA& criteria) {
  criteria = ST_SEARCH_CRITERIA();
  criteria.dtDateA = COleDateTime::GetCurrentTime();
  // Copied, not read from the clock again, so both dates are the same moment.
  criteria.dtDateB = criteria.dtDateA;
}

void SplitSearchValues(const std::string& text, std::vector<std::string>& values) {
  for (std::string& piece : SplitMessageClassText(text)) values.push_back(std::move(piece));
}
