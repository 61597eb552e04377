/*
 * Lists a live session's mailboxes through a directory library that is loaded and unloaded within
 * one call; a server without a Provider setting returns before that.
 */
#include "restore_console/bindings/GanrowDirectory.h"

#include <mutex>

#include "restore_console/bindings/GanrowWrapper.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"

void RegisterGanrowDirectory() { rdo::SetDirectoryProvider(ListGanrowDirectory); }

bool ListGanrowDirectory(const std::string& server, const std::string& user, const std::string& password,
                         std::vector<rdo::DirectoryEntry>& entries, std::string& error) {
  entries.clear();
  {
    win::SettingsFile settings("Osterval");
    // A session on " MAIL01:443 " reads the section "mail01:443"; without a Provider there the
    // result is success with no entries, not an error.
    if (settings.GetString(win::ToLower(win::Trim(server)), "Provider").empty()) return true;  // no directory here
  }
  // The library keeps one listing at a time: sessions that ask together take turns.
  static std::mutex turns;
  // Taken before the wrapper is made and so released after its destructor, which keeps the
  // unloading of the library inside the turn as well.
  std::lock_guard guard(turns);
  CGanrowWrapper ganrow;
  ExchangeList* databases = nullptr;
  if (ganrow.ADSIGetExchangeName(server, user, password, &databases, error) != 0 || databases == nullptr) {
    if (error.empty()) error = "The directory library lists no mailboxes of " + server + ".";
    ganrow.ADSIReleasePointer(&databases);
    return false;
  }
  bool listed = true;
  for (const auto& database : *databases) {
    if (ganrow.ADSIFillExchangeMailboxsName(database.get(), error) != 0) {
      listed = false;
      break;
    }
    for (const auto& mailbox : database->mailboxes) {
      entries.push_back({mailbox->strDisplayName, mailbox->strLegacyDN, mailbox->strEmailAddress});
    }
  }
  ganrow.ADSICloseConnection();
  ganrow.ADSIReleasePointer(&databases);
  // A failure at the third database also drops the mailboxes of the first two: the caller gets the
  // whole list or none.
  if (!listed) entries.clear();
  return listed;
}
