#pragma once
// The settings page of the job wizards without a display: how many mailboxes the runner backs up
// at once and how many item threads each uses, its retry counts, and the size at which it starts
// a new PST file. The thread lists follow the job's mailbox count; a job without mailboxes gets
// empty thread lists (nothing is divided by its count) and cannot be left forward.
#include <cstddef>
#include <string>

#include "backup_console/wizards/WizardPageView.h"
#include "common/jobs/JobDefinition.h"

inline constexpr int kMaxThreadProduct = 90;  // mailbox threads times item threads
inline constexpr int kMaxThreads = 30;
inline constexpr int kOffice365AttemptItems = 5;
inline constexpr int kMapiAttemptItems = 10;
inline constexpr int kDefaultSplitSize = 20;

inline constexpr char kMailboxThreadText[] = "Mailbox thread count must be greater than or equal to 0.";
inline constexpr char kItemThreadText[] = "Item thread count must be greater than or equal to 0.";
inline constexpr char kThreadLimitText[] =
    "The Multiplication of Mailbox and Item thread should not exceed the limit of \"<<TTC>>\".";
inline constexpr char kSplitGbText[] = "PST Split size must be in between of \"1 GB\" to \"50 GB\".";
inline constexpr char kSplitMbText[] = "PST Split size must be in between of \"100 MB\" to \"51200 MB\".";
inline constexpr char kSplitNumberText[] = "Please enter an integer.";
inline constexpr char kMailboxThreadHint[] = "(Recommended Thread: \"10\")";
inline constexpr char kItemThreadHint[] = "(Recommended Thread: \"8\")";
inline constexpr char kSplitHint[] = "(Recommended Size 20 GB)";
inline constexpr char kSplitUnitItems[2][3] = {"MB", "GB"};

// "The Multiplication ... "90"." with the limit put in; the note line puts "NOTE: " before it.
std::string ThreadLimitText();
std::string ThreadLimitNote();

class CSettingsPageLogic {
 public:
  // The lists as the page shows them: the number of items ("1" to count) and the shown index
  // (-1: no selection).
  int mailboxThreadItems = 0;
  int mailboxThreadIndex = -1;
  int itemThreadItems = 0;
  int itemThreadIndex = -1;
  int office365AttemptIndex = kOffice365AttemptItems - 1;  // shows "5"
  int mapiAttemptIndex = kMapiAttemptItems - 1;            // shows "10"
  std::string splitSizeText = std::to_string(kDefaultSplitSize);
  int splitUnitIndex = kSplitUnitGigabytes;  // "GB"

  // The create page's entry (first, and again after Back): the lists for `mailboxes` mailboxes,
  // keeping a chosen mailbox-thread value that still fits.
  void RebuildThreadLists(std::size_t mailboxes);
  // The edit tab's first showing: the stored settings of a job of `mailboxes` mailboxes.
  void ShowStored(const JobSettings& stored, std::size_t mailboxes);

  // The create page's Next: 0 written, -1 refused.
  int CheckAndWrite(JobSettings& settings, IWizardPageView& view) const;
  int ApplyToJob(JobSettings& settings, IWizardPageView& view) const {
    return CheckAndWrite(settings, view) == kNextGoOn ? kApplyWritten : kApplyRefused;
  }
};
