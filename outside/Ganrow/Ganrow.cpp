/*
 * Serves the directory listing in two steps that share one locked state. ADSIGetExchangeName
 * connects, groups the mailboxes by database and hands out one empty record per database;
 * ADSIFillExchangeMailboxsName later copies the rows for a record out of that state, without
 * asking the server again. The fill therefore needs a successful listing before it, with no close
 * in between.
 */
#include "outside/Ganrow/Ganrow.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/office365/Office365MailboxFetcher.h"
#include "common/office365/OstervalProtocol.h"
#include "outside/Osterval/ProviderSettings.h"
#include "platform/win/Text.h"

namespace {

// Never destroyed, like the state of the suite's other libraries: nothing of it runs after exit.
struct LibraryState {
  std::mutex lock;
  std::unique_ptr<osterval::IMailboxProvider> provider;
  // The mailboxes of the last listing, by database, until their record is filled.
  std::map<std::string, std::vector<osterval::MailboxRecord>> listed;
};
LibraryState& State() {
  static LibraryState* state = new LibraryState;
  return *state;
}
std::mutex& g_lock = State().lock;
std::unique_ptr<osterval::IMailboxProvider>& g_provider = State().provider;
std::map<std::string, std::vector<osterval::MailboxRecord>>& g_listed = State().listed;

ST_MAILBOX_DETAIL MakeMailboxRow(const osterval::MailboxRecord& mailbox) {
  ST_MAILBOX_DETAIL row;
  row.strDisplayName = mailbox.displayName;
  row.strLegacyDN = mailbox.legacyExchangeDN;
  row.strEmailAddress = mailbox.windowsEmailAddress;
  row.strGuidAddress = MakeOstervalGuidAddress(mailbox.exchangeGuid, mailbox.windowsEmailAddress);
  // Only the presence of an archive database counts: an empty name gives 0, any other name 1.
  row.nHasArchive = mailbox.archiveDatabase.empty() ? 0 : 1;
  return row;
}

}  // namespace

int32_t ADSIGetExchangeName(const std::string* domain, const std::string* user, const std::string* password,
                            ExchangeList** serverList, std::string* error) {
  // The lock is held through the server calls as well, so a slow listing keeps the other locking
  // exports waiting.
  std::lock_guard<std::mutex> guard(g_lock);
  std::string text;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return int32_t{1};
  };
  if (domain == nullptr || user == nullptr || password == nullptr || serverList == nullptr) {
    return fail("The directory listing was called without its arguments.");
  }
  // The old list goes before anything else can fail, so after a later failure the caller holds
  // null and not a stale list.
  if (*serverList != nullptr) {
    delete *serverList;
    *serverList = nullptr;
  }
  // The earlier connection is dropped up front; when a step below fails, the library stays
  // disconnected and a fill returns 1.
  g_provider.reset();
  g_listed.clear();
  const std::string server = win::TrimLeft(win::TrimRight(*domain));
  if (server.empty()) return fail("No domain was given.");
  std::unique_ptr<osterval::IMailboxProvider> provider = osterval::MakeProvider(server, text);
  if (!provider) return fail(text);
  if (!provider->CheckCredentials(*user, *password, text)) return fail(text);
  std::vector<osterval::MailboxRecord> mailboxes;
  osterval::StopFlag stop;
  if (!provider->ListMailboxes(mailboxes, stop, text)) return fail(text);

  auto list = std::make_unique<ExchangeList>();
  for (osterval::MailboxRecord& mailbox : mailboxes) {
    std::vector<osterval::MailboxRecord>& rows = g_listed[mailbox.database];
    // An empty row list means the database is seen for the first time. Mailboxes in databases A,
    // B, A give two records, A and B, with two rows kept under A.
    if (rows.empty()) {
      auto record = std::make_unique<ST_EXCHANGE>();
      record->strName = mailbox.database;
      record->strServer = server;
      list->push_back(std::move(record));
    }
    // The move comes last because the database name is still read above as the key and the
    // record's name.
    rows.push_back(std::move(mailbox));
  }
  // The provider is stored only once the whole listing has succeeded, so a set provider means that
  // the listed rows are complete.
  g_provider = std::move(provider);
  *serverList = list.release();
  return 0;
}

int32_t ADSIFillExchangeMailboxsName(ST_EXCHANGE* server, std::string* error) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (server == nullptr) {
    if (error != nullptr) *error = "No server record was given.";
    return 1;
  }
  if (!g_provider) {
    if (error != nullptr) *error = "The directory is not connected.";
    return 1;
  }
  // Clearing first lets the same record be filled again without duplicate rows; the listed
  // mailboxes are copied, not used up.
  server->mailboxes.clear();
  const auto found = g_listed.find(server->strName);
  // A database name that was not in the listing counts as success and leaves the record without
  // rows.
  if (found == g_listed.end()) return 0;
  for (const osterval::MailboxRecord& mailbox : found->second) {
    server->mailboxes.push_back(std::make_unique<ST_MAILBOX_DETAIL>(MakeMailboxRow(mailbox)));
  }
  return 0;
}

void ADSICloseConnection() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_provider.reset();
  g_listed.clear();
}

// Takes no lock, since it touches only the caller's list and none of the shared state.
void ADSIReleasePointer(ExchangeList** serverList) {
  if (serverList == nullptr || *serverList == nullptr) return;
  delete *serverList;
  *serverList = nullptr;
}
