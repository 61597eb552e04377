#include "common/records/RDOItemInformation.h"

std::string GetItemDateText(const ST_RDO_ITEM_INFORMATION& record, std::string& text, COleDateTime& date,
                            double& raw, const std::string& format) {
  const std::string& pattern = format.empty() ? std::string(kDefaultItemDateFormat) : format;
  text.clear();
  // Received first, as the lists sort by it; a date that is not a number counts as set (NaN != 0).
  for (const double value : {record.dtReceivedTime, record.dtSentTime, record.dtCreationTime}) {
    if (!text.empty()) break;
    if (value == 0.0) continue;
    date.m_dt = value;
    date.SetStatus(COleDateTime::valid);
    raw = value;
    // A value the date cannot hold formats as "Invalid DateTime", which still counts as a text.
    text = date.Format(pattern);
  }
  return text;
}

void BuildItemKey(const ST_RDO_ITEM_INFORMATION& record, std::string& key, std::string& dateText) {
  dateText.clear();
  key.clear();
  if (!record.strInternetMessageId.empty()) {
    key = record.strInternetMessageId;
    return;
  }
  const double dates[] = {record.dtSentTime, record.dtReceivedTime, record.dtCreationTime, record.dtModificationTime};
  bool anyDate = false;
  for (const double value : dates) anyDate = anyDate || value > 0.0;
  if (!anyDate && !record.strEntryId.empty()) {
    dateText = record.strEntryId;
    return;
  }
  for (const double value : dates) {
    if (value < 0.0) continue;
    COleDateTime date(value);
    date.SetStatus(COleDateTime::valid);
    dateText += date.Format("%m%d%Y%H%M%S");
  }
}

std::string BuildItemIdentity(const ST_RDO_ITEM_INFORMATION& record) {
  std::string key;
  std::string dateText;
  BuildItemKey(record, key, dateText);
  if (!key.empty()) return key;
  return dateText + record.strSubjectPrefix + record.strSubject;
}
