/*
 * Keeps the settings page's state as list lengths and selected indexes, where index + 1 is the
 * number shown and -1 means no selection. RebuildThreadLists and ShowStored fill that state from a
 * mailbox count or a stored job; the page copies it to its controls and back, and CheckAndWrite
 * turns it into job settings. The product of the two thread counts is tested only there, so the
 * lists themselves can offer pairs that are refused.
 */
#include "backup_console/wizards/SettingsPageLogic.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/win/Text.h"

std::string ThreadLimitText() {
  return win::ReplaceAll(kThreadLimitText, "<<TTC>>", std::to_string(kMaxThreadProduct));
}

std::string ThreadLimitNote() { return "NOTE: " + ThreadLimitText(); }

namespace {

// The minimum is taken before the cast, so a huge count cannot overflow int: 12 mailboxes give 12,
// 45 give 30.
int MailboxListSize(std::size_t mailboxes) {
  return static_cast<int>(std::min<std::size_t>(mailboxes, kMaxThreads));
}

// A digits-only number, as the split box takes it; false for anything else.
bool ParseSize(const std::string& text, long& value) {
  const std::string t = win::Trim(text);
  // At most nine digits, so the result of strtol fits even a 32-bit long. On false, value is left
  // as it was.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtol(t.c_str(), nullptr, 10);
  return true;
}

}  // namespace

void CSettingsPageLogic::RebuildThreadLists(std::size_t mailboxes) {
  const int n = MailboxListSize(mailboxes);
  const int shownMailbox = mailboxThreadIndex >= 0 ? mailboxThreadIndex + 1 : 0;
  const int shownItem = itemThreadIndex >= 0 ? itemThreadIndex + 1 : 0;
  if (n == 0) {
    // Nothing to run in parallel, and no count to divide the limit by.
    mailboxThreadItems = itemThreadItems = 0;
    mailboxThreadIndex = itemThreadIndex = -1;
    return;
  }
  // A choice that no longer fits becomes the mailbox count: 10 threads chosen, then only 6
  // mailboxes, gives 6.
  int mailboxValue = (shownMailbox > 0 && shownMailbox <= n) ? shownMailbox : n;
  if (mailboxValue < 1) mailboxValue = 1;
  mailboxThreadItems = n;
  mailboxThreadIndex = mailboxValue - 1;

  int itemValue = (shownItem > 0 && shownItem <= n) ? shownItem : kMaxThreadProduct / n;
  // With 10 mailboxes and no choice yet, 90 / 10 gives 9; with 2, the quotient 45 is beyond the
  // list and becomes 1.
  if (itemValue < 1 || itemValue > kMaxThreads) itemValue = 1;
  itemThreadItems = kMaxThreads;
  itemThreadIndex = itemValue - 1;
}

void CSettingsPageLogic::ShowStored(const JobSettings& stored, std::size_t mailboxes) {
  const int n = MailboxListSize(mailboxes);
  if (n == 0) {
    mailboxThreadItems = itemThreadItems = 0;
    mailboxThreadIndex = itemThreadIndex = -1;
  } else {
    // A stored 0 stands for one thread per mailbox. A value the list cannot show, such as 12 for 8
    // mailboxes, becomes 1.
    int mailboxValue = stored.nMailboxThreads != 0 ? stored.nMailboxThreads : static_cast<int>(mailboxes);
    if (mailboxValue < 1 || mailboxValue > n) mailboxValue = 1;
    mailboxThreadItems = n;
    mailboxThreadIndex = mailboxValue - 1;
    int itemValue = stored.nItemThreads != 0 ? stored.nItemThreads : kMaxThreadProduct / mailboxValue;
    if (itemValue < 1 || itemValue > kMaxThreads) itemValue = 1;
    itemThreadItems = kMaxThreads;
    itemThreadIndex = itemValue - 1;
  }
  auto index = [](int value, int items) { return (value >= 1 && value <= items) ? value - 1 : -1; };
  office365AttemptIndex = index(stored.nOffice365Attempts, kOffice365AttemptItems);
  mapiAttemptIndex = index(stored.nMapiAttempts, kMapiAttemptItems);
  // Size 0 counts as not set and shows 20 GB, whatever unit is stored.
  if (stored.nSplitSize == 0) {
    splitSizeText = std::to_string(kDefaultSplitSize);
    splitUnitIndex = kSplitUnitGigabytes;
  } else {
    splitSizeText = std::to_string(stored.nSplitSize);
    splitUnitIndex = stored.nSplitUnit == kSplitUnitGigabytes ? kSplitUnitGigabytes : kSplitUnitMegabytes;
  }
}

// All checks come before the first write, so a refusal leaves settings unchanged and shows one
// message, that of the first failed check.
int CSettingsPageLogic::CheckAndWrite(JobSettings& settings, IWizardPageView& view) const {
  if (mailboxThreadIndex < 0) {
    view.ShowMessage(kMailboxThreadText);
    return kNextStay;
  }
  if (itemThreadIndex < 0) {
    view.ShowMessage(kItemThreadText);
    return kNextStay;
  }
  const int mailboxThreads = mailboxThreadIndex + 1;
  const int itemThreads = itemThreadIndex + 1;
  if (mailboxThreads * itemThreads > kMaxThreadProduct) {
    view.ShowMessage(ThreadLimitText());
    return kNextStay;
  }
  long size = 0;
  if (!ParseSize(splitSizeText, size)) {
    view.ShowMessage(kSplitNumberText);
    return kNextStay;
  }
  // Both ranges end at the same size, as 50 GB is 51200 MB. Any other unit index, even no
  // selection, is checked and written as MB.
  if (splitUnitIndex == kSplitUnitGigabytes) {
    if (size < 1 || size > 50) {
      view.ShowMessage(kSplitGbText);
      return kNextStay;
    }
  } else if (size < 100 || size > 51200) {
    view.ShowMessage(kSplitMbText);
    return kNextStay;
  }
  settings.nSplitUnit = splitUnitIndex == kSplitUnitGigabytes ? kSplitUnitGigabytes : kSplitUnitMegabytes;
  settings.nSplitSize = static_cast<int32_t>(size);
  settings.nMailboxThreads = mailboxThreads;
  settings.nItemThreads = itemThreads;
  settings.nOffice365Attempts = office365AttemptIndex + 1;  // no selection writes 0: the file stores 5
  settings.nMapiAttempts = mapiAttemptIndex + 1;
  return kNextGoOn;
}
