#pragma once
// The logic of the job wizards' mailboxes page without a display: the create-job wizard's
// "Select Mailboxes" step (CPageCreateJobStatusMailboxes) and the edit-job sheet's "Mailboxes" tab
// (CPageEditJobStatusMailboxes) share one grid and one set of rules and differ where `Kind` says.
//
// The grid lists the public-folder row of the job's project and one row per mailbox of the
// project's mailbox cache. Leaving the page (Next, the sheet's apply) turns every checked row into
// one or two mailbox entries of the job. After the job file and the job list were both written,
// the save calls RecordJobAssociations, which records the job's identifier in the cached mailbox
// entries, so that every list of the cache shows which jobs back a mailbox up.
//
// Lives on the user-interface thread. Rows refer to their cache entry through the row's data; the
// grid is emptied before the cache it refers into is freed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backup_console/mailboxes/CsvMailboxFile.h"
#include "common/jobs/JobDefinition.h"
#include "common/jobs/JobList.h"
#include "common/records/MailboxDetail.h"
#include "common/records/ProjectList.h"
#include "platform/ui/logic/GridModel.h"

// Header-strip commands of the page.
inline constexpr int kCmdPageAssignDelegate = 32873;
inline constexpr int kCmdPageAddMailbox = 32874;
inline constexpr int kCmdPageImportCsv = 32876;

// Columns beyond the six every mailbox grid shows (MailboxRows.h).
enum MailboxesPageColumn : int {
  kColPageSpare = 7,
  kColBackupKind = 8,       // drop-down of backup kinds; "Public Folder" on the public-folder row
  kColJobSummary = 9,
  kColMailboxEntryKey = 10, // entry identifier of the user-mailbox entry
  kColArchiveEntryKey = 11, // entry identifier of the archive (or public-folder) entry
  kMailboxesPageColumnCount = 12,
};

inline constexpr char kKindUserMailbox[] = "User Mailbox";
inline constexpr char kKindArchiveMailbox[] = "Archive Mailbox";
inline constexpr char kKindBoth[] = "Both (User Mailbox,Archive Mailbox)";
inline constexpr char kKindPublicFolder[] = "Public Folder";

inline constexpr char kSelectOneMailboxText[] = "Please select at least one mailbox to backup";
// What separates job identifiers in the cached association texts.
inline constexpr char kJobIdSeparator[] = " , ";

// What the page's logic asks of the window around it.
class IMailboxesPageHost : public ICsvFileHost {
 public:
  virtual void ShowMessage(const std::string& text) = 0;
  // The project's modal dialogs (CDlgAddRemoveDelegateRights, CDlgAddMailboxManualy); true for OK.
  virtual bool RunDelegateRightsDialog(ST_PROJECT_NAME& project, int32_t removeMode) = 0;
  virtual bool RunAddMailboxDialog(ST_PROJECT_NAME& project) = 0;
  // Every command first makes sure the scheduler runs.
  virtual void EnsureSchedulerRunning() = 0;
  // The command states changed (IsCommandEnabled).
  virtual void CommandStatesChanged() {}
  // The grid was listed anew (rows were added without redraw).
  virtual void GridListed() {}
};

// Adds an identifier to an association text: an empty text becomes the identifier, any other gets
// " , " and the identifier appended. With `once`, a text that holds the identifier already
// (substring search) stays as it is.
void AddJobIdToText(std::string& text, const std::string& jobId, bool once);
// Removes every occurrence of the identifier with a comma joined to it, then the identifier, and
// trims the text. Readers find identifiers by substring, so left-over separators do no harm.
void RemoveJobIdFromText(std::string& text, const std::string& jobId);

class CMailboxesPageLogic {
 public:
  enum class Kind { Create, Edit };

  CMailboxesPageLogic(Kind kind, std::shared_ptr<ui::GridModel> grid, IMailboxesPageHost& host);
  ~CMailboxesPageLogic();
  CMailboxesPageLogic(const CMailboxesPageLogic&) = delete;
  CMailboxesPageLogic& operator=(const CMailboxesPageLogic&) = delete;

  // Columns for a grid of the given width (the four shown columns share it), check boxes, filter bar.
  static void SetupMailboxesGrid(ui::GridModel& grid, int width);

  // Building the page: reads the job list (a failure leaves it empty). The edit page is then given
  // its two jobs with InitEditPage.
  void OnInitDialog();
  // Edit page: `source` is the job as the sheet read it (its entries keep their identifiers),
  // `target` the sheet's own copy that apply rebuilds. Lists the grid once, matched to the job.
  void InitEditPage(JobDefinition* source, JobDefinition* target);

  // Create page: on the first entry, and after Back to the name page, lists the grid for the job's
  // project; `job` is the definition the wizard builds. Other entries keep checks and choices.
  void OnSetActive(JobDefinition* job);
  void OnWizardBack() { reload_ = true; }
  // Create page: 0 moves on, -1 stays (after the message).
  int OnWizardNext();
  // Edit page: the job's mailbox list rebuilt from the checks: 1, or -1 after the message.
  int ApplyToJob(JobDefinition& job);

  // Lists the grid from the project's cache. True when the cache was read whole.
  bool ReloadMailboxGrid(const ST_PROJECT_NAME* project, std::string& errorText);
  void OnHeaderCommand(int command);
  void OnAssignDelegateRights();
  void OnAddMailbox();
  void OnImportMailboxes();

  // Appends the entries of one checked row to the job's mailbox list.
  void AppendRowToJob(ui::RowId row);
  static std::string BuildMailboxCaption(const ST_MAILBOX_DETAIL& entry);

  // Called by the job's save once the job file and the job list were both written: records the
  // job in the cached mailbox entries of the listed rows (create: checked rows gain the identifier;
  // edit: every row is brought in line with its check and kind) and saves the cache where it was
  // read from. A cache that was not read whole is never written. False, with the failure shown,
  // when the cache could not be saved.
  bool RecordJobAssociations(const std::string& jobId);
  void AddRowAssociation(ui::RowId row, const std::string& jobId);
  void UpdateRowAssociation(ui::RowId row, const std::string& jobId, bool checked);

  // Edit page: the source job's entry identifier for the mailbox, or empty.
  std::string FindJobEntryId(const ST_MAILBOX_DETAIL* entry, bool archive) const;
  std::string FindPublicFolderEntryId(const std::string& userName) const;

  bool IsCommandEnabled(int command) const;
  bool IsCacheReadWhole() const { return loaded_; }
  JobDefinition* GetJob() const { return job_; }
  ExchangeList& Mailboxes() { return mailboxes_; }
  ui::GridModel& Grid() { return *grid_; }

 private:
  const ST_PROJECT_NAME* Project() const;
  void AddPublicFolderRow(const ST_PROJECT_NAME& project);
  void FillMailboxRow(ST_MAILBOX_DETAIL& entry, ui::RowId row);
  void FillMailboxRowForJob(ST_MAILBOX_DETAIL& entry, ui::RowId row);
  void FillMailboxRowCommon(ST_MAILBOX_DETAIL& entry, ui::RowId row, const std::string& mailboxKey,
                            const std::string& archiveKey);
  int RebuildJobMailboxes();
  void SetCommandsEnabled(bool enabled);
  bool SaveMailboxes();

  Kind kind_;
  std::shared_ptr<ui::GridModel> grid_;
  IMailboxesPageHost& host_;
  JobList jobs_;
  JobDefinition* job_ = nullptr;     // create: the wizard's definition; edit: the target job
  JobDefinition* source_ = nullptr;  // edit: the job as read
  std::string editedJobId_;
  bool firstListing_ = true;         // edit: rows are matched to the edited job
  bool reload_ = true;               // create: the next entry lists anew
  ExchangeList mailboxes_;
  std::string cachePath_;            // where the listed cache was read from
  bool loaded_ = false;              // the cache was read whole: only then may it be written back
  std::map<int, bool> enabled_;
};
