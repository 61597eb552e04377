#include "common/session/RDOFolderHelper.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

constexpr uint32_t kDisplayNameUnicode = 0x3001001F;
constexpr uint32_t kDisplayNameAnsi = 0x3001001E;

// The decimal number a text begins with, as the platform's text-to-integer reads it: blanks, a
// sign, digits; no digits give 0.
int LeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // a version number of this size is nonsense; keep it bounded
  }
  return static_cast<int>(negative ? -value : value);
}

int MajorOf(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0) return 0;
  return LeadingInteger(text.substr(0, dot));
}

}  // namespace

CRDOFolderHelper::CRDOFolderHelper() = default;

CRDOFolderHelper::~CRDOFolderHelper() {
  m_firstList.clear();
  m_secondList.clear();
  ReleaseDispatchSafe(m_currentFolder);
  ReleaseDispatchSafe(m_currentItems);
  m_sessionRef = nullptr;
}

void CRDOFolderHelper::SetHelperRootFolder(const COleDispatchDriver& folder) {
  m_firstList.clear();
  m_secondList.clear();
  if (folder.m_lpDispatch != nullptr) {
    m_currentFolder = folder;
    return;
  }
  ReleaseDispatchSafe(m_currentFolder);
  ReleaseDispatchSafe(m_currentItems);
}

void CRDOFolderHelper::ReleaseFolderReferences() {
  ReleaseDispatchSafe(m_currentItems);
  ReleaseDispatchSafe(m_currentFolder);
}

bool CRDOFolderHelper::GetCurrentFolderItems() {
  if (m_currentFolder.m_lpDispatch == nullptr) return false;
  if (m_currentItems.m_lpDispatch == nullptr) {
    CallForObject(m_currentFolder, rdo::Folder::Items, DISPATCH_PROPERTYGET, m_currentItems);
  }
  return m_currentItems.m_lpDispatch != nullptr;
}

int CRDOFolderHelper::ParseMajorVersion() const { return MajorOf(m_versionText); }

int CRDOFolderHelper::GetSessionMajorVersion(std::string& text) {
  if (text.empty()) text = m_versionText;
  if (text.empty()) {
    COleDispatchDriver session;
    COleException createError;
    if (session.CreateDispatch(rdo::kSessionProgId, &createError)) {
      CallAndCatch(
          [&] { session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &m_versionText); });
      ReleaseDispatchSafe(session);
    }
  }
  text = m_versionText;
  if (text.empty()) return 0;
  m_majorVersion = MajorOf(text);
  return m_majorVersion;
}

bool CRDOFolderHelper::OpenPSTStoreInNewSession(const std::string& path, const std::string& displayName,
                                                const std::string& password, std::string& error,
                                                SCODE* errorCode) {
  COleDispatchDriver session;
  COleException createError;
  if (!session.CreateDispatch(rdo::kSessionProgId, &createError)) {
    error = GetRDOCreateErrorText(&createError);
    if (errorCode != nullptr) *errorCode = createError.m_sc;
    return false;
  }
  // Only the plumbing's failure of the version read is worth telling.
  const CallOutcome version = CallAndCatch(
      [&] { session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &m_versionText); });
  if (version.caught == CallOutcome::Caught::Ole) {
    error = version.text;
    if (errorCode != nullptr) *errorCode = version.code;
  }
  const int major = ParseMajorVersion();
  const CallOutcome opened = CallAndCatch([&] {
    LPDISPATCH store = nullptr;
    session.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_DISPATCH, &store,
                         {path, int32_t{major > 10 ? rdo::kPstUnicode : rdo::kPstAnsi}, displayName, password,
                          int32_t{0}});
    COleDispatchDriver holder(store);
    ReleaseDispatchSafe(holder);  // the store is not kept
  });
  if (opened.KeepText(&error) && errorCode != nullptr) *errorCode = opened.code;
  ReleaseDispatchSafe(session);
  return true;
}

std::string CRDOFolderHelper::BuildFolderLookupQuery(const std::string& name, uint32_t displayNameTag) {
  std::string quoted;
  for (char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  std::string sql = "SELECT \"DAV:id\" from Table ";
  sql += "where \"";
  sql += rdo::PropTagDasl(displayNameTag);
  sql += "\" = '";
  sql += quoted;
  sql += "'";
  return sql;
}

bool CRDOFolderHelper::LookupFolder(const std::string& name, COleDispatchDriver& folders, std::string& entryId,
                                    uint32_t tag, RowRule rule) {
  if (folders.m_lpDispatch == nullptr) return false;
  COleDispatchDriver table;
  CallForObject(folders, rdo::Folders::Table, DISPATCH_PROPERTYGET, table);
  const std::string sql = BuildFolderLookupQuery(name, tag);
  com::Ref<ado::Recordset> recordset;
  if (table.m_lpDispatch != nullptr) {
    CallAndCatch([&] {
      LPDISPATCH result = nullptr;
      table.InvokeHelper(rdo::Table::RunSQL, DISPATCH_METHOD, VT_DISPATCH, &result, {sql});
      COleDispatchDriver holder(result);
      recordset = ado::QueryRecordset(holder.m_lpDispatch);
    });
  }
  bool found = false;
  if (!CallAndCatch([&] {
        const int32_t count = recordset ? recordset->RecordCount() : 0;
        const bool matches = rule == RowRule::ExactlyOne ? count == 1 : count >= 1;
        if (matches) {
          const com::Variant value = recordset->FieldValue(com::Variant(int16_t{0}));
          if (value.vt() == VT_BSTR) entryId = value.ToText();
          found = true;
        }
      })) {
    found = false;
  }
  CloseRecordsetSafe(recordset);
  ReleaseDispatchSafe(table);
  return found;
}

bool CRDOFolderHelper::FindSingleFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders,
                                                      std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameUnicode, RowRule::ExactlyOne);
}

bool CRDOFolderHelper::FindFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameUnicode, RowRule::OneOrMore);
}

bool CRDOFolderHelper::FindFolderEntryIdAnsi(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameAnsi, RowRule::OneOrMore);
}

bool CRDOFolderHelper::FindFolderEntryId(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  if (FindSingleFolderEntryIdUnicode(name, folders, entryId)) return true;
  if (m_majorVersion == 0) {
    std::string text;
    GetSessionMajorVersion(text);
  }
  if (folders.m_lpDispatch == nullptr) return false;
  if (m_majorVersion > 10) {
    return FindFolderEntryIdUnicode(name, folders, entryId) || FindFolderEntryIdAnsi(name, folders, entryId);
  }
  return FindFolderEntryIdAnsi(name, folders, entryId) || FindFolderEntryIdUnicode(name, folders, entryId);
}

void CloseRecordsetSafe(com::Ref<ado::Recordset>& recordset) {
  if (!recordset) return;
  // Closed while our reference still keeps it alive, then let go.
  CallAndCatch([&] { recordset->Close(); });
  recordset.Reset();
}
