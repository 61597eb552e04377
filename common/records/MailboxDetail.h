#pragma once
// The mailbox records and the mailbox cache files ("<name>.sml" in "MBList").
//
// A cache file is a 32-bit count of server entries, then each entry: name, version text, server
// text, a 32-bit count of mailbox records and the records. There is no header. A job file stores
// its mailboxes as the same records (SerializeMailboxDetail / LoadMailboxDetail).
#include <cstdint>
#include <string>

#include "common/records/RecordLists.h"

class CArchive;

// Kinds of a job's mailbox entry (field 7), compared exactly; a user mailbox has an empty kind.
inline constexpr char kMailboxKindArchive[] = "Archive Mailbox";
inline constexpr char kMailboxKindPublicFolder[] = "Public Folder";

// Delegate status (field 12); any other value is "not determined".
constexpr int32_t kDelegateRightsGranted = 1;
constexpr int32_t kDelegateRightsRemoved = 2;

// One mailbox. Fields in archive order.
struct ST_MAILBOX_DETAIL {
  std::string strDisplayName;   // 1
  std::string strLegacyDN;      // 2 legacy Exchange distinguished name
  std::string strTypedAddress;  // 3 the e-mail address again, for mailboxes added by hand
  std::string strEmailAddress;  // 4 the SMTP address: the field mailboxes are found and compared by
  std::string strReserved5;     // 5
  std::string strGuidAddress;   // 6 Exchange GUID, "@" and the address's domain
  std::string strMailboxKind;   // 7 empty, kMailboxKindArchive or kMailboxKindPublicFolder (a job's
                                // entry); the archive owner in the restore console's target lists
  std::string strReserved8;     // 8
  int32_t nHasArchive = 0;      // 9 1 when the mailbox has an archive
  std::string strMailboxJobs;   // 10 identifiers of the jobs backing up the mailbox
  std::string strArchiveJobs;   // 11 the same for its archive
  int32_t nDelegateStatus = 0;  // 12
  // 13 the entry's key in a job: a GUID text in braces that names the runner's mailbox window,
  // report folder and item-log database. Read from a file, so check it with IsValidMailboxKey
  // before it names anything.
  std::string strMailboxKey;
  std::string strBackupPstName;  // 14 file name (no folder) of the mailbox's current backup PST in a job
  std::string strReserved15;     // 15
  std::string strReserved16;     // 16
  int32_t nReserved17 = 0;       // 17-20
  int32_t nReserved18 = 0;
  int32_t nReserved19 = 0;
  int32_t nReserved20 = 0;
  // 21-22: eight bytes each, only carried through; held as integers so every bit survives.
  int64_t llReserved21 = 0;
  int64_t llReserved22 = 0;
};

// Mailbox records are shared: a live target or a grid may hold the record it works with while the
// list that made it is replaced (RecordLists.h). The files hold the records alone, as before.
using MailboxDetailList = SharedRecordList<ST_MAILBOX_DETAIL>;

// Field 7 as the restore console's target lists use it: the owner's primary address of an entry
// that stands for that owner's online archive; empty for every other mailbox.
inline const std::string& GetArchiveOwner(const ST_MAILBOX_DETAIL& record) { return record.strMailboxKind; }

// Every string empty and every number zero.
inline void InitMailboxDetail(ST_MAILBOX_DETAIL& record) { record = ST_MAILBOX_DETAIL(); }
inline void FreeMailboxDetail(ST_MAILBOX_DETAIL& record) { record = ST_MAILBOX_DETAIL(); }
inline void CopyMailboxDetail(ST_MAILBOX_DETAIL& target, const ST_MAILBOX_DETAIL& source) { target = source; }

// Writes (storing archive) or reads (loading archive) one record in field order. Archive
// failures propagate; on a failed read the record holds the fields read before it.
void SerializeMailboxDetail(ST_MAILBOX_DETAIL& record, CArchive& ar);
// Reads one record as SerializeMailboxDetail writes it.
void LoadMailboxDetail(ST_MAILBOX_DETAIL& record, CArchive& ar);

// Whether a mailbox key may name a file or folder: exactly a GUID text in braces,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits of either case), nothing around it.
bool IsValidMailboxKey(const std::string& key);

// One server entry of a mailbox cache.
struct ST_EXCHANGE {
  std::string strName;     // "Office 365" for the lists the backup console fetches
  std::string strVersion;  // version text
  std::string strServer;   // server text
  MailboxDetailList mailboxes;  // owned, in file order; "no list" and an empty list are the same
};

using ExchangeList = RecordList<ST_EXCHANGE>;

inline void InitExchangeEntry(ST_EXCHANGE& entry) { entry = ST_EXCHANGE(); }
// Both free every mailbox record of the entry.
inline void ResetExchangeMailboxes(ST_EXCHANGE& entry) { entry.mailboxes.clear(); }
inline void ClearExchangeMailboxes(ST_EXCHANGE& entry) { entry.mailboxes.clear(); }
// Releases the entry's three strings; its mailboxes are ClearExchangeMailboxes's.
inline void FreeExchangeEntry(ST_EXCHANGE& entry) {
  entry.strName.clear();
  entry.strVersion.clear();
  entry.strServer.clear();
}
inline void FreeExchangeList(ExchangeList& list) { list.clear(); }

// One entry with its mailboxes; on load the records are appended to the entry's list, each once
// it is completely read.
void SerializeExchangeEntry(ST_EXCHANGE& entry, CArchive& ar);
// A whole cache file body; on load the entries are appended at the end of the list.
void SerializeExchangeList(ExchangeList& list, CArchive& ar);

// Reads a cache file through a private copy, appending its entries to the list. A missing file
// gives false and leaves errorText as it was; a failure gives false with the failure's text (empty
// for a short file) and the entries read before it stay in the list.
bool LoadMailboxListFile(const std::string& path, ExchangeList& list, std::string& errorText);
// Replaces the cache file whole (the old file stays when the save fails); false with the failure's text.
bool SaveMailboxListFile(const std::string& path, const ExchangeList& list, std::string& errorText);

// Whether a mailbox of the entry has this e-mail address (field 4), both trimmed, case ignored.
bool IsMailboxAddressInList(const std::string& address, const ST_EXCHANGE& entry);
const std::string& GetExchangeName(const ST_EXCHANGE& entry);
// The server text, or, when it holds ":" after its first character, what follows the first ":", trimmed.
std::string GetExchangeServerName(const ST_EXCHANGE& entry);
// The major version read from the version text, with the product name put into `text` for the
// versions it knows (6, 8, 14, 15, 16); `text` is left as it was for any other number.
int GetExchangeVersionName(const ST_EXCHANGE& entry, std::string& text);
