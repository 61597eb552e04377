#pragma once
// The programs' one object for work with the Outlook session component: it keeps a target's current
// folder and that folder's items, caches the component's version, and carries the operations built
// on them (the DASL lookups here; the folder-path walks in FolderPath.cpp, the duplicate index and
// the item copy in TargetCopy.h). It owns no logon session: the logon code, the PST target and the
// restore console's store session keep theirs, hand folders to it and lend it their store.
//
// An instance belongs to the thread that made it; nothing here locks.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "platform/com/DispatchDriver.h"
#include "platform/com/Ref.h"
#include "platform/outlook/rdo/Recordset.h"

class CRDOFolderHelper {
 public:
  CRDOFolderHelper();
  ~CRDOFolderHelper();
  CRDOFolderHelper(const CRDOFolderHelper&) = delete;
  CRDOFolderHelper& operator=(const CRDOFolderHelper&) = delete;

  // Sets whether a folder-path walk creates the levels it does not find (1) or stops at the first
  // of them (0), and empties the error text.
  void SetFolderHelperFlag(uint8_t create);
  // Empties the duplicate index, releases the current folder and its items and forgets the lent
  // store: the owner lends it again before the next walk.
  void ResetRDOFolderHelper();

  // Opens the folder that `path` names below `rootFolder` (levels between separators, found by
  // display name without regard to letter case; nothing is created). On success `folder` and the
  // current folder hold it. A missing level of a path of two or more levels leaves no current
  // folder and "Failed to access the folder." in `error`; a missing single level leaves `folder`
  // untouched and `error` empty, so callers test `folder`. An empty level ends the walk at the
  // folder reached before it.
  void OpenFolderByPath(std::string path, COleDispatchDriver& rootFolder, COleDispatchDriver& folder,
                        const std::string& separator, std::string& error);

  // The display name of one of the lent store's default folders (kind: rdo::DefaultFolder), read
  // from the store; without a store or a name, "Deleted Items", "Outbox", "Sent Items" or "Inbox"
  // for those four kinds and empty for the others. Reading kind 3 also keeps that folder's text.
  std::string GetDefaultFolderName(int32_t kind);
  // Reads the default-folder names of the lent store afresh: the mail folders, and with
  // `allFolders` the calendar, contacts, journal, notes and tasks too.
  void BuildDefaultFolderMap(bool allFolders);

  // Opens (and so makes, when it is missing) a PST file as a store of a session of its own, then
  // logs that session off: a Unicode file (format 2) when `unicode` is asked for and the
  // component's major version is above 10, else format 3. True when the store call succeeded;
  // every failure's text goes to `error`, and its code to `errorCode` when given. The password is
  // passed on and not kept.
  bool LogonSessionWithVersionCheck(const std::string& pstPath, const std::string& displayName,
                                    const std::string& password, std::string& error, bool unicode,
                                    SCODE* errorCode = nullptr);
  // Removes every profile whose name, trimmed and lower-cased, equals the given one treated the
  // same way. True when the profile manager could be reached; an empty name gives false.
  bool DeleteMAPIProfile(std::string profileName);
  // Adds an empty profile (no service); an empty name becomes a new GUID text first. True when the
  // profile was added; otherwise the failure's text is in `error`.
  bool CreateTempMAPIProfile(std::string& profileName, std::string& error);
  // The same, as the live target's profile operations make a profile.
  bool CreateMAPIProfile(std::string& profileName, std::string& error) { return CreateTempMAPIProfile(profileName, error); }
  // Whether a profile is online. Every profile the consoles make for a live target is, so this
  // makes no test.
  static bool IsOnlineProfile(const std::string& /*profileName*/) { return true; }

  // Empties the duplicate index. With a folder, it becomes the current folder (a reference of its own; the
  // previous one is released) and the items reference stays as it is; without one, the current
  // folder and then its items are released.
  void SetHelperRootFolder(const COleDispatchDriver& folder);
  // Releases the items, then the current folder.
  void ReleaseFolderReferences();
  // Fills the items reference from the current folder when it is empty; whether it holds items.
  bool GetCurrentFolderItems();

  // The major version of the component: the decimal number before the first "." of the version
  // text (0 when the text begins with "." or has none). An empty `text` takes the cached version
  // text, read from a short-lived session when there is none yet; `text` gets the cached text.
  int GetSessionMajorVersion(std::string& text);
  // The major number of the cached version text, without storing it.
  int ParseMajorVersion() const;

  // Makes a PST file through a session of its own (format 2 when the major version is above 10,
  // else 3) and lets the session go. True when the session could be made; a failure to open the
  // file shows in `error`, which is written only on a failure, and its code in `errorCode` (when
  // given) with it.
  bool OpenPSTStoreInNewSession(const std::string& path, const std::string& displayName, const std::string& password,
                                std::string& error, SCODE* errorCode = nullptr);

  // Whether a sub-folder of that display name is in the folders collection; `entryId` gets its
  // entry id when the row holds it as text. The single Unicode lookup first, then the other two in
  // the order of the major version. A collection that answers no table query (a store that offers
  // none) is walked instead, its names compared without regard to letter case as the query
  // compares them; a folder found so gives no entry id.
  bool FindFolderEntryId(std::string name, COleDispatchDriver& folders, std::string& entryId);
  // Exactly one row with that Unicode display name.
  bool FindSingleFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders, std::string& entryId);
  // One row or more with that Unicode display name.
  bool FindFolderEntryIdUnicode(std::string name, COleDispatchDriver& folders, std::string& entryId);
  // One row or more with that 8-bit display name.
  bool FindFolderEntryIdAnsi(std::string name, COleDispatchDriver& folders, std::string& entryId);

  // The query text of a lookup: every "'" of the name doubled inside the single quotes.
  static std::string BuildFolderLookupQuery(const std::string& name, uint32_t displayNameTag);

  // The file name under which an attachment is shown, saved and searched: its file name, else its
  // display name without the path before its last "\". `ext` gets the text after the name's last
  // "." (not when that dot begins the name), without the dot; the name keeps it. Failed reads are
  // dropped; no attachment gives an empty name.
  static std::string MakeAttachmentFileName(COleDispatchDriver& attachment, std::string& ext);

  // The duplicate index of a target folder (TargetCopy.h): the "RidadoID" values and the internet
  // message ids of the items there, exact texts. Hash sets: a folder of many thousand items is
  // tested item by item.
  std::unordered_set<std::string> m_ridadoIds;
  std::unordered_set<std::string> m_messageIds;
  std::string m_errorText;  // the last failure of a folder-path walk
  SCODE m_errorCode = S_OK;  // the code of a folder that could not be made (a full disk tells so)
  // The lent store's default-folder names (BuildDefaultFolderMap).
  std::string m_inboxName;
  std::string m_sentItemsName;
  std::string m_outboxName;
  std::string m_deletedItemsName;
  std::string m_calendarName;
  std::string m_contactsName;
  std::string m_journalName;
  std::string m_notesName;
  std::string m_tasksName;
  std::string m_draftsName;
  std::string m_deletedItemsText;  // the Deleted Items folder's text (folder member 9)
  COleDispatchDriver m_currentFolder;
  // The owner's store, lent for walks (entry-id opens) and default-folder lookups; never released
  // here.
  COleDispatchDriver* m_sessionRef = nullptr;
  COleDispatchDriver m_currentItems;
  int32_t m_majorVersion = 0;
  uint8_t m_createMissingFolders = 1;
  std::string m_versionText;

 private:
  enum class RowRule { ExactlyOne, OneOrMore };
  // A lookup found its row(s), found none, or could not be asked (no table, no query, no rows).
  enum class Lookup { Found, NotFound, Unavailable };
  enum class StoreOpen { NoSession, Opened, Failed };
  StoreOpen OpenPstInOwnSession(const std::string& path, const std::string& displayName, const std::string& password,
                                bool unicode, bool logoff, std::string& error, SCODE* errorCode);
  Lookup LookupFolder(const std::string& name, COleDispatchDriver& folders, std::string& entryId, uint32_t tag,
                      RowRule rule);
  static bool FindFolderByWalk(const std::string& name, COleDispatchDriver& folders);
};

// Closes a held recordset and lets it go; failures are dropped. An empty one is left alone.
void CloseRecordsetSafe(com::Ref<ado::Recordset>& recordset);
