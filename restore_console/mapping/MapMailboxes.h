#pragma once
// "Map Mailboxes" without a display: the dialog through which the user picks the target mailbox of
// one source row of the mailbox mapping page. It lists the mailboxes of the chosen server entry,
// then those of the page's own entry (the mailboxes added by hand or from CSV files in this
// wizard); the user chooses one, adds one by its address (as mailbox and as archive), adds names
// and addresses from a CSV file, or saves the listed mailboxes to one. What is added goes into the
// page's own entry and stays there for later openings and for pairing.
#include <memory>
#include <string>

#include "common/csv/CsvFile.h"
#include "common/records/MailboxDetail.h"
#include "platform/ui/logic/GridModel.h"
#include "restore_console/wizards/RestorePageView.h"

namespace restore {

inline constexpr char kMapMailboxesTitle[] = "Map Mailboxes";
inline constexpr char kMapMailboxesPrompt[] = "Please Double Click on Target Mailbox to map with source \"<<SM>>\".";
inline constexpr char kMapMailboxesCheckOne[] = "Please check at least one Mailbox.";
inline constexpr char kMapMailboxesEnterEmail[] = "Please Enter the User Email";
inline constexpr char kMapMailboxesNotAnAddress[] =
    "Please Enter the User Email as an e-mail address, for example: username@example.com";
inline constexpr char kMapMailboxesAlreadyListed[] = "User Email already exist.";
inline constexpr char kMapMailboxesEmptyList[] = "Mailbox List is Empty.";
inline constexpr char kArchiveNamePrefix[] = "(Archive) - ";

enum MapMailboxesColumn {
  kColMapListName = 0,     // "Mailbox Name"
  kColMapListAddress = 1,  // "E-Mail Address"
};

class CDlgMapMailboxes {
 public:
  CDlgMapMailboxes() : model_(std::make_shared<ui::GridModel>()), grid_(*model_) {}
  CDlgMapMailboxes(const CDlgMapMailboxes&) = delete;
  CDlgMapMailboxes& operator=(const CDlgMapMailboxes&) = delete;

  // The list of mailboxes (read-only); the window's grid shows it.
  ui::GridModel& Grid() { return grid_; }
  std::shared_ptr<ui::GridModel> SharedGrid() { return model_; }

  // Set by the caller before the dialog opens.
  std::string m_strSourceName;
  const ST_EXCHANGE* m_pTargetEntry = nullptr;  // the chosen server's entry, or none; not owned
  ST_EXCHANGE* m_pOwnTargetEntry = nullptr;     // the page's own entry, or none; not owned
  // The address edit (1348), as the window reads it in.
  std::string m_strTypedAddress;
  // The result: the display name of the chosen row; empty until the user chooses. Its address
  // too, which tells apart mailboxes of the same name.
  std::string m_strChosenTarget;
  std::string m_strChosenAddress;

  // The prompt, with the source name in it.
  std::string GetPromptText() const;
  // Columns "Mailbox Name" (W / 2 - 15) and "E-Mail Address" (W / 2 + 10) for a placeholder W
  // pixels wide, the filter bar, and one row per mailbox of the target entry, then of the own
  // entry.
  void OnInitDialog(int placeholderWidth);
  // True: the dialog closes with OK, the first selected row's name chosen; false: the message
  // was shown and the dialog stays.
  bool OnOK(IRestorePageView& view);
  // The double-clicked row alone is selected and chosen; false for no row.
  bool OnGridRowDoubleClick(ui::RowId row, IRestorePageView& view);
  // "Add": the trimmed address as an archive row and a mailbox row, and as two records of the
  // own entry (the mailbox first).
  void OnAddMailbox(IRestorePageView& view);
  // "Add from CSV": the rows of the chosen file ("Mailbox Name", "E-Mail Address"); lines
  // without an address in their second field are left out and named. The new rows become
  // records of the own entry.
  void OnAddFromCsv(ICsvFileHost& host);
  // "Export list to CSV".
  void OnExportListToCsv(ICsvFileHost& host, IRestorePageView& view);
  // Whether the address, trimmed and without regard to letter case, equals the name or the
  // address of a listed row.
  bool IsEmailInList(const std::string& address) const;

 private:
  std::shared_ptr<ui::GridModel> model_;
  ui::GridModel& grid_;
};

}  // namespace restore
