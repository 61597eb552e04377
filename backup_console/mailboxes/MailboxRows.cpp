#include "backup_console/mailboxes/MailboxRows.h"

MailboxRowTexts GetMailboxRowTexts(const ST_MAILBOX_DETAIL& record, const JobList& jobs) {
  MailboxRowTexts texts;
  texts.name = record.strDisplayName;
  texts.address = record.strEmailAddress;
  if (texts.name.empty()) texts.name = texts.address;
  if (texts.address.empty()) texts.address = texts.name;
  texts.archive = record.nHasArchive == 1 ? "Yes" : "No";
  texts.jobs = record.strMailboxJobs;
  texts.archiveJobs = record.strArchiveJobs;
  jobs.GetJobNamesOfMailbox(texts.jobs, texts.archiveJobs);
  if (texts.jobs.empty()) texts.jobs = kNotSelectedText;
  if (texts.archiveJobs.empty()) texts.archiveJobs = kNotSelectedText;
  return texts;
}

std::string GetDelegateStatusText(int32_t status) {
  if (status == kDelegateRightsGranted) return kDelegateFullText;
  if (status == kDelegateRightsRemoved) return kDelegateRemovedText;
  return kDelegateUnknownText;
}

ui::Rgb GetDelegateStatusColour(int32_t status) {
  if (status == kDelegateRightsGranted) return kDelegateFullColour;
  if (status == kDelegateRightsRemoved) return kDelegateRemovedColour;
  return kDelegateUnknownColour;
}

void FillMailboxRowCells(ui::GridModel& grid, ui::RowId row, ST_MAILBOX_DETAIL& record, const JobList& jobs) {
  const MailboxRowTexts texts = GetMailboxRowTexts(record, jobs);
  grid.SetValue(row, kColMailboxName, texts.name);
  grid.SetValue(row, kColMailboxEmail, texts.address);
  grid.SetValue(row, kColIsArchive, texts.archive);
  grid.SetValue(row, kColMailboxJobs, texts.jobs);
  grid.SetValue(row, kColArchiveJobs, texts.archiveJobs);
  ui::Cell status(GetDelegateStatusText(record.nDelegateStatus));
  status.background = GetDelegateStatusColour(record.nDelegateStatus);
  status.foreground = kWhite;
  grid.SetCell(row, kColDelegateStatus, status);
  grid.SetRowData(row, reinterpret_cast<uint64_t>(&record));
}

ST_MAILBOX_DETAIL* GetRowMailbox(const ui::GridModel& grid, ui::RowId row) {
  return reinterpret_cast<ST_MAILBOX_DETAIL*>(grid.GetRowData(row));
}
