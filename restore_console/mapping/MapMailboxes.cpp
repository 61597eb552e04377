/*
 * Fills a mailbox list from up to two server entries and lets one row be picked as the pairing
 * target. OnInitDialog rebuilds the rows, the add handlers put new mailboxes into both the grid
 * and m_pOwnTargetEntry, and OnOK copies the picked row into the result fields. The source name
 * and both entry pointers have to be set before the dialog opens. Without an own entry, additions
 * live only as grid rows and are lost at the next OnInitDialog.
 */
#include "restore_console/mapping/MapMailboxes.h"

#include <algorithm>
#include <memory>

#include "platform/win/Text.h"
#include "restore_console/mapping/CsvMailboxList.h"

namespace restore {

namespace {

std::string Folded(const std::string& text) { return win::ToLower(win::Trim(text)); }

void AddListRow(ui::GridModel& grid, const std::string& name, const std::string& address, bool redraw) {
  // At least two cells are made even when the grid has no columns yet, so both writes below stay
  // in range.
  std::vector<ui::Cell> cells(static_cast<std::size_t>(std::max(grid.GetColumnCount(), 2)));
  cells[kColMapListName] = ui::Cell(name);
  cells[kColMapListAddress] = ui::Cell(address);
  grid.AddRow(std::move(cells), redraw);
}

// An empty archiveOwner makes a plain mailbox record; a filled one makes the page's lookup match
// the record by display name only.
void AppendRecord(ST_EXCHANGE& entry, const std::string& name, const std::string& address,
                  const std::string& archiveOwner) {
  auto record = std::make_shared<ST_MAILBOX_DETAIL>();
  InitMailboxDetail(*record);
  record->strDisplayName = name;
  record->strEmailAddress = address;
  record->strMailboxKind = archiveOwner;  // the owner of an archive entry
  entry.mailboxes.push_back(std::move(record));
}

}  // namespace

std::string CDlgMapMailboxes::GetPromptText() const {
  return win::ReplaceAll(kMapMailboxesPrompt, "<<SM>>", m_strSourceName);
}

void CDlgMapMailboxes::OnInitDialog(int placeholderWidth) {
  grid_.RemoveAllRows();
  // Widths are held at 0 or more: a placeholder of 20 would otherwise give 20 / 2 - 15 = -5 for
  // the first column.
  if (grid_.GetColumnCount() == 0) {
    grid_.InsertColumn({"Mailbox Name", std::max(placeholderWidth / 2 - 15, 0)});
    grid_.InsertColumn({"E-Mail Address", std::max(placeholderWidth / 2 + 10, 0)});
  }
  grid_.SetFilterBar(true, "<all>");
  // The cast gives both elements the one type a braced list needs; either pointer may be null and
  // is then skipped.
  for (const ST_EXCHANGE* entry : {m_pTargetEntry, static_cast<const ST_EXCHANGE*>(m_pOwnTargetEntry)}) {
    if (!entry) continue;
    for (const auto& record : entry->mailboxes)
      if (record) AddListRow(grid_, record->strDisplayName, record->strEmailAddress, false);
  }
  grid_.NotifyChanged();
}

bool CDlgMapMailboxes::OnOK(IRestorePageView& view) {
  const ui::RowId row = grid_.GetFirstSelectedRow();
  if (row == 0) {
    view.ShowMessage(kMapMailboxesCheckOne);
    return false;
  }
  m_strChosenTarget = grid_.GetText(row, kColMapListName);
  m_strChosenAddress = grid_.GetText(row, kColMapListAddress);
  return true;
}

bool CDlgMapMailboxes::OnGridRowDoubleClick(ui::RowId row, IRestorePageView& view) {
  if (row == 0 || !grid_.HasRow(row)) return false;
  // OnOK takes the first selected row, so an earlier selection left in place could win over the
  // clicked row.
  grid_.ClearSelection();
  grid_.SetSelected(row, true);
  m_strChosenTarget = grid_.GetText(row, kColMapListName);
  return OnOK(view);
}

void CDlgMapMailboxes::OnAddMailbox(IRestorePageView& view) {
  m_strTypedAddress = win::Trim(m_strTypedAddress);
  const std::string& address = m_strTypedAddress;
  if (address.empty()) {
    view.ShowMessage(kMapMailboxesEnterEmail);
    return;
  }
  if (address.find('@') == std::string::npos) {
    view.ShowMessage(kMapMailboxesNotAnAddress);
    return;
  }
  if (IsEmailInList(address)) {
    view.ShowMessage(kMapMailboxesAlreadyListed);
    return;
  }
  const std::string archiveName = kArchiveNamePrefix + address;
  AddListRow(grid_, archiveName, address, false);
  if (m_pOwnTargetEntry) {
    AppendRecord(*m_pOwnTargetEntry, address, address, std::string());
    AppendRecord(*m_pOwnTargetEntry, archiveName, address, address);
  }
  AddListRow(grid_, address, address, false);
  grid_.NotifyChanged();
}

void CDlgMapMailboxes::OnAddFromCsv(ICsvFileHost& host) {
  // Rows from this index on count as new, which relies on the reader appending at the end: with 5
  // rows before and 3 read, indexes 5 to 7 become records. If nothing was read, the loop does not
  // run.
  const std::size_t before = grid_.GetRowCount();
  ST_CSV_MAILBOX_FILE reader;
  InitCsvReader(reader);
  AddCsvColumn(reader, kColMapListName);
  AddCsvColumn(reader, kColMapListAddress);
  reader.nAddressField = 1;
  BrowseAndReadCsvFile(reader, host, &grid_);
  if (m_pOwnTargetEntry) {
    const std::vector<ui::RowId> rows = grid_.GetRows();
    for (std::size_t i = before; i < rows.size(); ++i)
      AppendRecord(*m_pOwnTargetEntry, grid_.GetText(rows[i], kColMapListName),
                   grid_.GetText(rows[i], kColMapListAddress), std::string());
  }
  FreeCsvReader(reader);
}

void CDlgMapMailboxes::OnExportListToCsv(ICsvFileHost& host, IRestorePageView& view) {
  if (grid_.GetRowCount() == 0) {
    view.ShowMessage(kMapMailboxesEmptyList);
    return;
  }
  ST_CSV_MAILBOX_FILE writer;
  InitCsvReader(writer);
  AddCsvColumn(writer, kColMapListName);
  AddCsvColumn(writer, kColMapListAddress);
  BrowseAndWriteCsvFile(writer, host, &grid_);
  FreeCsvReader(writer);
}

bool CDlgMapMailboxes::IsEmailInList(const std::string& address) const {
  const std::string wanted = Folded(address);
  for (ui::RowId row : grid_.GetRows()) {
    // The name is compared as well, because a mailbox may be listed with its address as its name.
    if (Folded(grid_.GetText(row, kColMapListName)) == wanted) return true;
    if (Folded(grid_.GetText(row, kColMapListAddress)) == wanted) return true;
  }
  return false;
}

}  // namespace restore
