#include "common/jobs/JobItemFilter.h"

#include <memory>
#include <utility>

#include "platform/archive/Archive.h"
#include "platform/win/Text.h"

namespace {

std::string JoinNonEmpty(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!joined.empty()) joined += ";";
    joined += text;
  }
  return joined;
}

void StoreStringList(const std::vector<std::string>& texts, CArchive& ar) {
  ar.WriteCount(static_cast<uint32_t>(texts.size()));
  for (const std::string& text : texts) ar << text;
}

// Appends after what the list already holds; a count of 0 or less reads nothing.
void LoadStringList(std::vector<std::string>& texts, CArchive& ar) {
  const int32_t count = static_cast<int32_t>(ar.ReadCount());
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    ar >> text;
    texts.push_back(std::move(text));
  }
}

}  // namespace

void JobItemFilter::ResetJobItemFilter() { *this = JobItemFilter(); }

void JobItemFilter::StoreJobItemFilter(CArchive& ar) const {
  ar << bDatesOn << bDatesInclude << bClassesInclude << bClassesOn << bFoldersInclude << bFoldersOn;
  for (const std::string& text : strReserved) ar << text;
  for (int32_t number : nReserved) ar << number;
  for (int64_t value : llReserved) ar << value;
  ar.WriteCount(static_cast<uint32_t>(dateRanges.size()));
  for (const std::unique_ptr<ST_FILTER_DATE_RANGE>& range : dateRanges) range->StoreFilterDateRange(ar);
  StoreStringList(messageClasses, ar);
  StoreStringList(folderNames, ar);
}

void JobItemFilter::SerializeJobItemFilter(CArchive& ar) {
  if (ar.IsStoring()) {
    StoreJobItemFilter(ar);
    return;
  }
  ar >> bDatesOn >> bDatesInclude >> bClassesInclude >> bClassesOn >> bFoldersInclude >> bFoldersOn;
  for (std::string& text : strReserved) ar >> text;
  for (int32_t& number : nReserved) ar >> number;
  for (int64_t& value : llReserved) ar >> value;
  const int32_t count = static_cast<int32_t>(ar.ReadCount());
  for (int32_t i = 0; i < count; ++i) {
    auto range = std::make_unique<ST_FILTER_DATE_RANGE>();
    range->SerializeFilterDateRange(ar);
    dateRanges.push_back(std::move(range));
  }
  LoadStringList(messageClasses, ar);
  LoadStringList(folderNames, ar);
}

std::string JobItemFilter::GetMessageClassFilterText() const { return JoinNonEmpty(messageClasses); }

std::string JobItemFilter::GetFolderFilterText() const { return JoinNonEmpty(folderNames); }

std::string JobItemFilter::GetDateRangeFilterText() const {
  std::string joined;
  for (const std::unique_ptr<ST_FILTER_DATE_RANGE>& range : dateRanges) {
    if (!joined.empty()) joined += ";";
    joined += range->FormatDateRangeText();
  }
  return joined;
}
