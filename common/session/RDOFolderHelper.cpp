/*
 * Holds the current folder, its items and the default folder names that folder walks share, and
 * does the session work around them: finding folders by name, trying PST files and managing mail
 * profiles. FindFolderEntryId queries the folder table through LookupFolder and reads the names
 * one by one when no recordset can be had. The session behind m_sessionRef is used but not
 * released here, while PST openings and the version read create sessions of their own. Failures of
 * single calls end in CallAndCatch, so most methods go on with an empty driver or text and test
 * for that.
 */
#include "common/session/RDOFolderHelper.h"

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

// Both tags name the same MAPI property, 0x3001 (the display name); the low half gives the string
// type, 001F for Unicode and 001E for 8-bit text.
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
  // The bound is applied after each digit, so the 64-bit value cannot overflow however long the
  // text is: at most 2147483647 * 10 + 9 is held.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // a version number of this size is nonsense; keep it bounded
  }
  return static_cast<int>(negative ? -value : value);
}

// Needs a dot with text before it: "16.0.1" gives 16, while "16" and ".5" give 0, which the
// comparisons with 10 treat like an old version.
int MajorOf(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0) return 0;
  return LeadingInteger(text.substr(0, dot));
}

}  // namespace

CRDOFolderHelper::CRDOFolderHelper() = default;

CRDOFolderHelper::~CRDOFolderHelper() { ResetRDOFolderHelper(); }

void CRDOFolderHelper::SetFolderHelperFlag(uint8_t create) {
  m_createMissingFolders = create;
  m_errorText.clear();
}

void CRDOFolderHelper::ResetRDOFolderHelper() {
  m_ridadoIds.clear();
  m_messageIds.clear();
  ReleaseDispatchSafe(m_currentFolder);
  ReleaseDispatchSafe(m_currentItems);
  // The session driver is only pointed to, so it is forgotten here and not released.
  m_sessionRef = nullptr;
}

std::string CRDOFolderHelper::GetDefaultFolderName(int32_t kind) {
  std::string name;
  if (m_sessionRef != nullptr && m_sessionRef->m_lpDispatch != nullptr) {
    COleDispatchDriver folder;
    CallForObject(*m_sessionRef, rdo::Store::GetDefaultFolder, DISPATCH_METHOD, folder, {com::Variant(kind)});
    if (folder.m_lpDispatch != nullptr) {
      CallAndCatch([&] { folder.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); });
      // A side effect of asking for this kind: m_deletedItemsText is filled from the same folder
      // object while it is still held.
      if (kind == rdo::kFolderDeletedItems) {
        CallAndCatch(
            [&] { folder.InvokeHelper(rdo::Folder::Text9, DISPATCH_PROPERTYGET, VT_BSTR, &m_deletedItemsText); });
      }
      ReleaseDispatchSafe(folder);
    }
  }
  // The folder's own name comes first. Only these four kinds have a fixed name to fall back on;
  // for any other kind the result may be empty.
  if (name.empty()) {
    switch (kind) {
      case rdo::kFolderDeletedItems: return "Deleted Items";
      case rdo::kFolderOutbox: return "Outbox";
      case rdo::kFolderSentItems: return "Sent Items";
      case rdo::kFolderInbox: return "Inbox";
      default: break;
    }
  }
  return name;
}

void CRDOFolderHelper::BuildDefaultFolderMap(bool allFolders) {
  std::string* const all[] = {&m_inboxName,   &m_sentItemsName, &m_outboxName, &m_deletedItemsName,
                              &m_calendarName, &m_contactsName, &m_journalName, &m_notesName,
                              &m_tasksName,    &m_draftsName,   &m_deletedItemsText};
  // The names are cleared before the lookups because the one for Deleted Items also fills
  // m_deletedItemsText. With allFolders false the five names skipped below are left empty and do
  // not keep values of an earlier call.
  for (std::string* name : all) name->clear();
  m_deletedItemsName = GetDefaultFolderName(rdo::kFolderDeletedItems);
  m_outboxName = GetDefaultFolderName(rdo::kFolderOutbox);
  m_sentItemsName = GetDefaultFolderName(rdo::kFolderSentItems);
  m_inboxName = GetDefaultFolderName(rdo::kFolderInbox);
  m_draftsName = GetDefaultFolderName(rdo::kFolderDrafts);
  if (!allFolders) return;
  m_calendarName = GetDefaultFolderName(rdo::kFolderCalendar);
  m_contactsName = GetDefaultFolderName(rdo::kFolderContacts);
  m_journalName = GetDefaultFolderName(rdo::kFolderJournal);
  m_notesName = GetDefaultFolderName(rdo::kFolderNotes);
  m_tasksName = GetDefaultFolderName(rdo::kFolderTasks);
}

void CRDOFolderHelper::SetHelperRootFolder(const COleDispatchDriver& folder) {
  m_ridadoIds.clear();
  m_messageIds.clear();
  if (folder.m_lpDispatch != nullptr) {
    m_currentFolder = folder;
    return;
  }
  // An empty driver is accepted and serves to clear the current folder together with its items.
  ReleaseDispatchSafe(m_currentFolder);
  ReleaseDispatchSafe(m_currentItems);
}

void CRDOFolderHelper::ReleaseFolderReferences() {
  ReleaseDispatchSafe(m_currentItems);
  ReleaseDispatchSafe(m_currentFolder);
}

bool CRDOFolderHelper::GetCurrentFolderItems() {
  if (m_currentFolder.m_lpDispatch == nullptr) return false;
  // The items are fetched once and reused until they are released. A failed read leaves the driver
  // empty, so the next call asks again.
  if (m_currentItems.m_lpDispatch == nullptr) {
    CallForObject(m_currentFolder, rdo::Folder::Items, DISPATCH_PROPERTYGET, m_currentItems);
  }
  return m_currentItems.m_lpDispatch != nullptr;
}

int CRDOFolderHelper::ParseMajorVersion() const { return MajorOf(m_versionText); }

int CRDOFolderHelper::GetSessionMajorVersion(std::string& text) {
  if (text.empty()) text = m_versionText;
  if (text.empty()) {
    // A session is created just for this read, and only while no version text is known. The text
    // stays in m_versionText, which spares later calls the creation.
    COleDispatchDriver session;
    COleException createError;
    if (session.CreateDispatch(rdo::kSessionProgId, &createError)) {
      CallAndCatch(
          [&] { session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &m_versionText); });
      ReleaseDispatchSafe(session);
    }
  }
  text = m_versionText;
  // m_majorVersion is left alone when there is no text; while it is 0, FindFolderEntryId asks
  // again at a later lookup.
  if (text.empty()) return 0;
  m_majorVersion = MajorOf(text);
  return m_majorVersion;
}

// The shared body of the two openings below; its three results let each of them draw its own line
// between success and failure. The file is opened and let go at once, so the caller learns whether
// it opens but gets no store. Neither error nor errorCode is cleared on entry, and a failed
// version read may fill them although the file then opens, so success must be judged by the
// result.
CRDOFolderHelper::StoreOpen CRDOFolderHelper::OpenPstInOwnSession(const std::string& path,
                                                                  const std::string& displayName,
                                                                  const std::string& password, bool unicode,
                                                                  bool logoff, std::string& error,
                                                                  SCODE* errorCode) {
  COleDispatchDriver session;
  COleException createError;
  if (!session.CreateDispatch(rdo::kSessionProgId, &createError)) {
    error = GetRDOCreateErrorText(&createError);
    if (errorCode != nullptr) *errorCode = createError.m_sc;
    return StoreOpen::NoSession;
  }
  // Only the plumbing's failure of the version read is worth telling.
  const CallOutcome version = CallAndCatch(
      [&] { session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &m_versionText); });
  if (version.caught == CallOutcome::Caught::Ole) {
    error = version.text;
    if (errorCode != nullptr) *errorCode = version.code;
  }
  const int major = ParseMajorVersion();
  // With version text "16.0.0" and unicode set, the Unicode format is asked for. "10.0", or no
  // text at all (major 0), gives the ANSI format whatever unicode says.
  const int32_t format = unicode && major > 10 ? rdo::kPstUnicode : rdo::kPstAnsi;
  const CallOutcome opened = CallAndCatch([&] {
    LPDISPATCH store = nullptr;
    session.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_DISPATCH, &store,
                         {path, format, displayName, password, int32_t{0}});
    // The holder takes over the raw reference, so that the store is released through it.
    COleDispatchDriver holder(store);
    ReleaseDispatchSafe(holder);  // the store is not kept
  });
  // A dispatch or OLE failure here replaces what the version read may have left; any other
  // exception changes neither error nor errorCode but still gives Failed.
  if (opened.KeepText(&error) && errorCode != nullptr) *errorCode = opened.code;
  // Logoff needs the session object, so it comes before the release, also after a failed opening.
  // Its own failure is dropped because the result is already settled.
  if (logoff) CallAndCatch([&] { session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  ReleaseDispatchSafe(session);
  return opened ? StoreOpen::Opened : StoreOpen::Failed;
}

bool CRDOFolderHelper::OpenPSTStoreInNewSession(const std::string& path, const std::string& displayName,
                                                const std::string& password, std::string& error,
                                                SCODE* errorCode) {
  // True also when the file itself could not be opened: only a session that cannot be created
  // gives false. The caller has to look at error for the rest.
  return OpenPstInOwnSession(path, displayName, password, true, false, error, errorCode) != StoreOpen::NoSession;
}

bool CRDOFolderHelper::LogonSessionWithVersionCheck(const std::string& pstPath, const std::string& displayName,
                                                    const std::string& password, std::string& error,
                                                    bool unicode, SCODE* errorCode) {
  // Stricter than the method above: true only when the file was opened. The session is logged off
  // afterwards.
  return OpenPstInOwnSession(pstPath, displayName, password, unicode, true, error, errorCode) == StoreOpen::Opened;
}

bool CRDOFolderHelper::DeleteMAPIProfile(std::string profileName) {
  profileName = win::ToLower(win::Trim(profileName));
  // A blank name is refused because the loop below would match it with each profile whose name is
  // blank or could not be read, and remove them.
  if (profileName.empty()) return false;
  COleDispatchDriver profiles;
  COleException createError;
  if (!profiles.CreateDispatch(rdo::kProfilesProgId, &createError)) return false;
  int32_t count = 0;
  if (!CallAndCatch([&] { profiles.InvokeHelper(rdo::Profiles::Count, DISPATCH_PROPERTYGET, VT_I4, &count); })) {
    count = 0;
  }
  // From the last position down: a removal moves the later profiles up by one, and a walk upwards
  // would skip the profile after each one removed and ask for positions past the end.
  for (int32_t index = count; index >= 1; --index) {
    COleDispatchDriver profile;
    CallForObject(profiles, rdo::Profiles::Item, DISPATCH_PROPERTYGET, profile, {com::Variant(index)});
    if (profile.m_lpDispatch == nullptr) continue;
    std::string name;
    CallAndCatch([&] { profile.InvokeHelper(rdo::Profile::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); });
    // The profile object is let go before the removal, so no reference to it is held here while
    // its entry is removed.
    ReleaseDispatchSafe(profile);
    if (win::ToLower(win::Trim(name)) != profileName) continue;
    CallAndCatch([&] {
      profiles.InvokeHelper(rdo::Profiles::RemoveAt, DISPATCH_METHOD, VT_EMPTY, nullptr, {com::Variant(index)});
    });
  }
  ReleaseDispatchSafe(profiles);
  // True says only that the profiles object could be created. No match, an unreadable count and a
  // failed removal end here as well.
  return true;
}

bool CRDOFolderHelper::CreateTempMAPIProfile(std::string& profileName, std::string& error) {
  COleDispatchDriver profiles;
  COleException createError;
  if (!profiles.CreateDispatch(rdo::kProfilesProgId, &createError)) {
    error = GetRDOCreateErrorText(&createError);
    return false;
  }
  // A generated name goes back through profileName, so the caller can hand it to DeleteMAPIProfile
  // later. It stays there even when the add fails.
  if (profileName.empty()) profileName = CreateGUIDText();
  const CallOutcome added = CallAndCatch([&] {
    LPDISPATCH profile = nullptr;
    profiles.InvokeHelper(rdo::Profiles::Add, DISPATCH_METHOD, VT_DISPATCH, &profile,
                          {com::Variant(profileName), com::Variant(false), com::Variant(false), com::Variant(int32_t{0})});
    COleDispatchDriver holder(profile);
    ReleaseDispatchSafe(holder);  // not kept
  });
  // An OLE failure also makes the result false, but leaves error as it was; only a dispatch
  // failure brings a text.
  added.KeepDispatchText(&error);
  ReleaseDispatchSafe(profiles);
  return added.ok();
}

std::string CRDOFolderHelper::BuildFolderLookupQuery(const std::string& name, uint32_t displayNameTag) {
  std::string quoted;
  for (char c : name) {
    quoted += c;
    // A quote is doubled so that it does not end the SQL text early: O'Brien is written as
    // 'O''Brien'.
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

// Gives three answers, since FindFolderEntryId chooses its next step by them: Unavailable when no
// recordset could be had, NotFound when there was one but no suitable row. An empty folders driver
// is NotFound, as reading names would not help there either.
CRDOFolderHelper::Lookup CRDOFolderHelper::LookupFolder(const std::string& name, COleDispatchDriver& folders,
                                                        std::string& entryId, uint32_t tag, RowRule rule) {
  if (folders.m_lpDispatch == nullptr) return Lookup::NotFound;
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
  Lookup found = recordset ? Lookup::NotFound : Lookup::Unavailable;
  if (recordset && !CallAndCatch([&] {
        const int32_t count = recordset->RecordCount();
        // Under ExactlyOne two folders of the same name are no match, because the query cannot
        // tell them apart; OneOrMore accepts them and reads the current row.
        const bool matches = rule == RowRule::ExactlyOne ? count == 1 : count >= 1;
        if (matches) {
          const com::Variant value = recordset->FieldValue(com::Variant(int16_t{0}));
          // Column 0 is the id, the only column the query selects. A value that is not a string
          // still counts as Found and leaves entryId alone; with an empty id, OpenSubFolder goes
          // by the name.
          if (value.vt() == VT_BSTR) entryId = value.ToText();
          found = Lookup::Found;
        }
      })) {
    // A failure while reading rows is NotFound and not Unavailable: queries do work here, so the
    // caller goes on with its other lookups.
    found = Lookup::NotFound;
  }
  // The recordset is closed before the table it came from is released.
  CloseRecordsetSafe(recordset);
  ReleaseDispatchSafe(table);
  return found;
}

// Tells only that a folder of this name exists, without regard to letter case, and gives no entry
// id. A caller that passed an empty id keeps it empty, and OpenSubFolder then finds the folder by
// its own walk.
bool CRDOFolderHelper::FindFolderByWalk(const std::string& name, COleDispatchDriver& folders) {
  if (folders.m_lpDispatch == nullptr) return false;
  const std::string wanted = win::ToUpper(name);
  COleDispatchDriver folder;
  CallForObject(folders, rdo::Folders::GetFirst, DISPATCH_METHOD, folder);
  while (folder.m_lpDispatch != nullptr) {
    std::string folderName;
    if (CallAndCatch([&] { folder.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &folderName); }) &&
        win::ToUpper(folderName) == wanted) {
      ReleaseDispatchSafe(folder);
      return true;
    }
    // The driver must be empty before GetNext: CallForObject leaves it as it was after a failure,
    // and the loop would then go round on the same folder.
    ReleaseDispatchSafe(folder);
    CallForObject(folders, rdo::Folders::GetNext, DISPATCH_METHOD, folder);
  }
  return false;
}

bool CRDOFolderHelper::FindSingleFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders,
                                                      std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameUnicode, RowRule::ExactlyOne) == Lookup::Found;
}

bool CRDOFolderHelper::FindFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameUnicode, RowRule::OneOrMore) == Lookup::Found;
}

bool CRDOFolderHelper::FindFolderEntryIdAnsi(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  return LookupFolder(name, folders, entryId, kDisplayNameAnsi, RowRule::OneOrMore) == Lookup::Found;
}

// Goes from the strictest lookup to the loosest. With two folders named "Archive" the first query
// misses, since it wants a single row, and a later one accepts the name.
bool CRDOFolderHelper::FindFolderEntryId(std::string name, COleDispatchDriver& folders, std::string& entryId) {
  const Lookup single = LookupFolder(name, folders, entryId, kDisplayNameUnicode, RowRule::ExactlyOne);
  if (single == Lookup::Found) return true;
  // Without table queries the other two lookups cannot be asked either; the names are read one by one.
  if (single == Lookup::Unavailable) return FindFolderByWalk(name, folders);
  // The version is asked for only after the first query has missed, because reading it may create
  // a session.
  if (m_majorVersion == 0) {
    std::string text;
    GetSessionMajorVersion(text);
  }
  if (folders.m_lpDispatch == nullptr) return false;
  // The version changes only the order: above 10 the Unicode tag is tried first, otherwise the
  // ANSI tag, and the other one follows when the first finds nothing.
  if (m_majorVersion > 10) {
    return FindFolderEntryIdUnicode(name, folders, entryId) || FindFolderEntryIdAnsi(name, folders, entryId);
  }
  return FindFolderEntryIdAnsi(name, folders, entryId) || FindFolderEntryIdUnicode(name, folders, entryId);
}

void CloseRecordsetSafe(com::Ref<ado::Recordset>& recordset) {
  // An empty reference is accepted, so LookupFolder can call this whether or not its query gave a
  // recordset.
  if (!recordset) return;
  // Closed while our reference still keeps it alive, then let go.
  CallAndCatch([&] { recordset->Close(); });
  // Runs also when Close failed, so the reference is empty on return.
  recordset.Reset();
}
