/*
 * Turns mailbox records into grid cells, and rows read from a CSV file into mailbox records. For
 * display, the texts are worked out from the record and the job list first, then written to the
 * columns, and the row's data gets the record's address. Import runs the other way: it builds a
 * record from each new row and hands both to the caller's fillRow. Rows don't own their records,
 * so a record must outlive the row that refers to it.
 */
#include "backup_console/mailboxes/MailboxRows.h"

#include "platform/win/Text.h"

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
  // The placeholder goes in only after the job lookup, so that GetJobNamesOfMailbox is given the
  // record's own texts and never "Not Selected".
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
  SetDelegateStatusCell(grid, row, record);
  grid.SetRowData(row, reinterpret_cast<uint64_t>(&record));
}

void SetDelegateStatusCell(ui::GridModel& grid, ui::RowId row, const ST_MAILBOX_DETAIL& record) {
  ui::Cell status(GetDelegateStatusText(record.nDelegateStatus));
  status.background = GetDelegateStatusColour(record.nDelegateStatus);
  status.foreground = kWhite;
  grid.SetCell(row, kColDelegateStatus, status);
}

ST_MAILBOX_DETAIL* GetRowMailbox(const ui::GridModel& grid, ui::RowId row) {
  return reinterpret_cast<ST_MAILBOX_DETAIL*>(grid.GetRowData(row));
}

int ImportMailboxCsvRows(ui::GridModel& grid, ICsvFileHost& host, ST_EXCHANGE& entry,
                         const std::function<void(ST_MAILBOX_DETAIL&, ui::RowId)>& fillRow) {
  const std::size_t before = grid.GetRowCount();
  CCsvMailboxFile csv;
  csv.m_pGrid = &grid;
  csv.m_columnMap = {kColMailboxName, kColMailboxEmail, kColIsArchive};
  csv.m_bAddressCheck = 1;
  csv.m_nKeyField = 2;
  csv.m_nDuplicateColumn = kColMailboxEmail;
  csv.BrowseAndReadCsvFile(host);

  const std::vector<ui::RowId> rows = grid.GetRows();
  int taken = 0;
  // The new rows are taken to start at the old row count: with 10 rows before and 3 read, i runs
  // from 10 to 12 and 3 is returned. If nothing was read, the loop doesn't run and the result is
  // 0.
  for (std::size_t i = before; i < rows.size(); ++i) {
    std::string name = win::Trim(grid.GetText(rows[i], kColMailboxName));
    std::string address = win::Trim(grid.GetText(rows[i], kColMailboxEmail));
    const std::string archive = win::Trim(grid.GetText(rows[i], kColIsArchive));
    if (address.empty()) address = name;
    if (name.empty()) name = address;
    auto record = std::make_unique<ST_MAILBOX_DETAIL>();
    record->strDisplayName = name;
    record->strEmailAddress = address;
    record->nHasArchive = win::EqualsNoCase(archive, "Yes") ? 1 : 0;
    // The reference is taken before the move. push_back empties the unique_ptr, but the record
    // stays where it is on the heap, so its address in the row's data holds as the list grows.
    ST_MAILBOX_DETAIL& added = *record;
    entry.mailboxes.push_back(std::move(record));
    fillRow(added, rows[i]);
    ++taken;
  }
  return taken;
}
