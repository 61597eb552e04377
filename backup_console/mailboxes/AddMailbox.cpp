/*
 * Checks a typed mailbox and appends it to the list file its project points to. AcceptAddMailbox
 * tests the texts, then calls AddMailboxToProjectList, which loads the whole list, changes it in
 * memory and saves it again.
 */
#include "backup_console/mailboxes/AddMailbox.h"

#include "backup_console/mailboxes/MailboxRows.h"
#include "common/records/MailboxDetail.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

bool AddMailboxToProjectList(const ST_PROJECT_NAME* project, const std::string& name, const std::string& address,
                             int32_t archive, std::string& errorText) {
  errorText.clear();
  const std::string path = project ? project->strMailboxListPath : std::string();
  ExchangeList list;
  if (path.empty() || !win::PathExists(path)) {
    errorText = kMailboxListMissingText;
    return false;
  }
  // A list read only in part is never written back: the mailboxes not read would be lost.
  if (!LoadMailboxListFile(path, list, errorText)) {
    if (errorText.empty()) errorText = kMailboxListMissingText;
    return false;
  }
  if (list.empty()) {
    errorText = kMailboxListMissingText;
    return false;
  }
  // The emptiness test above is what makes front() valid; the duplicate check and the append both
  // work on this entry.
  ST_EXCHANGE& entry = *list.front();
  if (IsMailboxAddressInList(address, entry)) {
    errorText = kAddressExistsText;
    return false;
  }
  auto record = std::make_unique<ST_MAILBOX_DETAIL>();
  record->strDisplayName = name;
  record->strTypedAddress = address;
  record->strEmailAddress = address;
  record->nHasArchive = archive;
  entry.mailboxes.push_back(std::move(record));
  return SaveMailboxListFile(path, list, errorText);
}

bool AcceptAddMailbox(const ST_PROJECT_NAME* project, std::string& name, std::string& address, int32_t archive,
                      std::string& errorText) {
  errorText.clear();
  name = win::Trim(name);
  address = win::Trim(address);
  if (name.empty()) {
    errorText = kEnterNameText;
  } else if (address.empty()) {
    errorText = kEnterAddressText;
  } else if (const std::size_t at = address.find('@'); at == std::string::npos || at == 0) {
    errorText = kAddressFormText;
  } else if (!AddMailboxToProjectList(project, name, address, archive, errorText) && errorText.empty()) {
    // The return value is read from errorText, so a failed add that gave no text must get one, or
    // the dialog would close as if the mailbox were stored.
    errorText = kMailboxListMissingText;
  }
  return errorText.empty();
}
