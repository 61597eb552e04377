#pragma once
// What the mailbox grids of the console show of a mailbox record: the columns both the project's
// mailbox list and the delegate-rights dialog fill, the delegate status texts and colours, and the
// reference from a row to its record.
#include <cstdint>
#include <functional>
#include <string>

#include "common/jobs/JobList.h"
#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "common/records/MailboxDetail.h"
#include "platform/ui/logic/GridModel.h"

inline constexpr char kDelegateFullText[] = "Full Delegate Rights";
inline constexpr char kDelegateRemovedText[] = "Remove Delegate Rights";
inline constexpr char kDelegateUnknownText[] = "Unknown Delegate Rights";
inline constexpr ui::Rgb kDelegateFullColour = ui::RGB(25, 150, 27);
inline constexpr ui::Rgb kDelegateRemovedColour = ui::RGB(37, 113, 235);
inline constexpr ui::Rgb kDelegateUnknownColour = ui::RGB(172, 25, 61);
inline constexpr ui::Rgb kWhite = ui::RGB(255, 255, 255);
inline constexpr char kNotSelectedText[] = "Not Selected";

// The message shown when a command needs the project and its mailbox list.
inline constexpr char kNoProjectText[] = "Mailbox list is empty or project is deleted.";
inline constexpr char kMailboxListMissingText[] = "Mailbox List deleted or not present in Disk";

// Columns shared by both grids.
enum MailboxColumn : int {
  kColMailboxName = 0,
  kColMailboxEmail = 1,
  kColIsArchive = 2,
  kColMailboxJobs = 3,
  kColArchiveJobs = 4,
  kColDelegateStatus = 5,
  kColRecord = 6,  // hidden; the row's data holds the record
};

struct MailboxRowTexts {
  std::string name;       // the display name, else the address
  std::string address;    // the address, else the display name
  std::string archive;    // "Yes" or "No"
  std::string jobs;       // quoted job names, or "Not Selected"
  std::string archiveJobs;
};

// The texts of a record's row, with the job names taken from the list.
MailboxRowTexts GetMailboxRowTexts(const ST_MAILBOX_DETAIL& record, const JobList& jobs);
std::string GetDelegateStatusText(int32_t status);
ui::Rgb GetDelegateStatusColour(int32_t status);

// The record's delegate status in its row: text and colours.
void SetDelegateStatusCell(ui::GridModel& grid, ui::RowId row, const ST_MAILBOX_DETAIL& record);
// Sets columns 0 to 6 of a row from the record; the row's data refers to the record.
void FillMailboxRowCells(ui::GridModel& grid, ui::RowId row, ST_MAILBOX_DETAIL& record, const JobList& jobs);
// The record a row refers to; null for none.
ST_MAILBOX_DETAIL* GetRowMailbox(const ui::GridModel& grid, ui::RowId row);

// Imports a CSV file of mailboxes into a grid with the columns above (name, address, "Is
// Archive"), as the project's mailbox list and the job wizards' mailboxes page both do: the reader
// asks for the file and appends its new rows, each becomes a mailbox record appended to the entry
// (an empty address takes the name and an empty name the address), and fillRow shows it on its
// row. Returns how many rows were taken over.
int ImportMailboxCsvRows(ui::GridModel& grid, ICsvFileHost& host, ST_EXCHANGE& entry,
                         const std::function<void(ST_MAILBOX_DETAIL&, ui::RowId)>& fillRow);
