#include "common/records/MailboxDetail.h"

#include <memory>

#include "common/StoreFiles.h"
#include "platform/archive/Archive.h"
#include "platform/win/Guid.h"
#include "platform/win/Text.h"

namespace {

// The fewest bytes a record can take in a file: every string at least its one-byte length, then
// the numbers. A count read from a file must fit into the bytes after it.
constexpr unsigned kMinMailboxRecordBytes = 14 * 1 + 6 * 4 + 2 * 8;
constexpr unsigned kMinExchangeEntryBytes = 3 * 1 + 4;

// A negative count or one the rest of the file cannot hold is a damaged file, refused before any
// record is made.
void CheckRecordCount(CArchive& ar, int32_t count, unsigned minBytes) {
  if (count < 0) throw CArchiveException(CArchiveException::badIndex, ar.GetFile() ? ar.GetFile()->GetFilePath() : "");
  ar.RequireRemaining(static_cast<uint64_t>(count), minBytes);
}

void StoreMailboxDetail(const ST_MAILBOX_DETAIL& r, CArchive& ar) {
  ar << r.strDisplayName << r.strLegacyDN << r.strTypedAddress << r.strEmailAddress << r.strReserved5
     << r.strGuidAddress << r.strMailboxKind << r.strReserved8;
  ar << r.nHasArchive;
  ar << r.strMailboxJobs << r.strArchiveJobs;
  ar << r.nDelegateStatus;
  ar << r.strMailboxKey << r.strBackupPstName << r.strReserved15 << r.strReserved16;
  ar << r.nReserved17 << r.nReserved18 << r.nReserved19 << r.nReserved20;
  ar << r.llReserved21 << r.llReserved22;
}

void StoreExchangeEntry(const ST_EXCHANGE& entry, CArchive& ar) {
  ar << entry.strName << entry.strVersion << entry.strServer;
  ar << static_cast<int32_t>(entry.mailboxes.size());
  for (const auto& mailbox : entry.mailboxes) StoreMailboxDetail(*mailbox, ar);
}

void StoreExchangeList(const ExchangeList& list, CArchive& ar) {
  ar << static_cast<int32_t>(list.size());
  for (const auto& entry : list) StoreExchangeEntry(*entry, ar);
}

void LoadExchangeEntry(ST_EXCHANGE& entry, CArchive& ar) {
  ar >> entry.strName >> entry.strVersion >> entry.strServer;
  int32_t count = 0;
  ar >> count;
  CheckRecordCount(ar, count, kMinMailboxRecordBytes);
  for (int32_t i = 0; i < count; ++i) {
    auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
    LoadMailboxDetail(*mailbox, ar);
    entry.mailboxes.push_back(std::move(mailbox));
  }
}

void LoadExchangeList(ExchangeList& list, CArchive& ar) {
  int32_t count = 0;
  ar >> count;
  CheckRecordCount(ar, count, kMinExchangeEntryBytes);
  for (int32_t i = 0; i < count; ++i) {
    // An entry joins the list only once it is completely read, as every record of the stores does.
    auto entry = std::make_unique<ST_EXCHANGE>();
    LoadExchangeEntry(*entry, ar);
    list.push_back(std::move(entry));
  }
}

// The leading decimal number of a text, as the C run-time reads it; 0 when there is none.
int LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && win::IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

}  // namespace

void SerializeMailboxDetail(ST_MAILBOX_DETAIL& record, CArchive& ar) {
  if (ar.IsStoring())
    StoreMailboxDetail(record, ar);
  else
    LoadMailboxDetail(record, ar);
}

void LoadMailboxDetail(ST_MAILBOX_DETAIL& r, CArchive& ar) {
  ar >> r.strDisplayName >> r.strLegacyDN >> r.strTypedAddress >> r.strEmailAddress >> r.strReserved5 >>
      r.strGuidAddress >> r.strMailboxKind >> r.strReserved8;
  ar >> r.nHasArchive;
  ar >> r.strMailboxJobs >> r.strArchiveJobs;
  ar >> r.nDelegateStatus;
  ar >> r.strMailboxKey >> r.strBackupPstName >> r.strReserved15 >> r.strReserved16;
  ar >> r.nReserved17 >> r.nReserved18 >> r.nReserved19 >> r.nReserved20;
  ar >> r.llReserved21 >> r.llReserved22;
}

bool IsValidMailboxKey(const std::string& key) {
  win::Guid guid{};
  return key.size() == 38 && key.front() == '{' && key.back() == '}' && win::ParseGuidText(key, guid);
}

void SerializeExchangeEntry(ST_EXCHANGE& entry, CArchive& ar) {
  if (ar.IsStoring())
    StoreExchangeEntry(entry, ar);
  else
    LoadExchangeEntry(entry, ar);
}

void SerializeExchangeList(ExchangeList& list, CArchive& ar) {
  if (ar.IsStoring())
    StoreExchangeList(list, ar);
  else
    LoadExchangeList(list, ar);
}

bool LoadMailboxListFile(const std::string& path, ExchangeList& list, std::string& errorText) {
  return LoadStoreFile(path, [&](CArchive& ar) { LoadExchangeList(list, ar); }, errorText);
}

bool SaveMailboxListFile(const std::string& path, const ExchangeList& list, std::string& errorText) {
  return SaveStoreFile(path, [&](CArchive& ar) { StoreExchangeList(list, ar); }, errorText);
}

bool IsMailboxAddressInList(const std::string& address, const ST_EXCHANGE& entry) {
  const std::string wanted = win::Trim(address);
  for (const auto& mailbox : entry.mailboxes)
    if (win::EqualsNoCase(win::Trim(mailbox->strEmailAddress), wanted)) return true;
  return false;
}

const std::string& GetExchangeName(const ST_EXCHANGE& entry) { return entry.strName; }

std::string GetExchangeServerName(const ST_EXCHANGE& entry) {
  const std::size_t colon = entry.strServer.find(':');
  if (colon == std::string::npos || colon == 0) return entry.strServer;
  return win::Trim(std::string_view(entry.strServer).substr(colon + 1));
}

int GetExchangeVersionName(const ST_EXCHANGE& entry, std::string& text) {
  std::string version = win::Trim(win::ReplaceAll(win::ToLower(entry.strVersion), "version", ""));
  version = win::Trim(win::ReplaceAll(win::Utf16Left(version, 2), ".", ""));
  const int number = LeadingNumber(version);
  switch (number) {
    case 6: text = "Exchange 2003"; break;
    case 8: text = "Exchange 2007"; break;
    case 14: text = "Exchange 2010"; break;
    case 15: text = "Exchange 2013"; break;
    case 16: text = "Exchange 2016"; break;
    default: break;
  }
  return number;
}
