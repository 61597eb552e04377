#pragma once
// The programs' one object for work with the Outlook session component: it keeps a target's current
// folder and that folder's items, caches the component's version, and carries the operations built
// on them (the DASL lookups here; the folder-path walk and the item copy build on it). It owns no
// logon session: the logon code and the PST target keep theirs and hand folders to it.
//
// An instance belongs to the thread that made it; nothing here locks.
#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/com/Ref.h"
#include "platform/outlook/rdo/Recordset.h"

class CRDOFolderHelper {
 public:
  CRDOFolderHelper();
  ~CRDOFolderHelper();
  CRDOFolderHelper(const CRDOFolderHelper&) = delete;
  CRDOFolderHelper& operator=(const CRDOFolderHelper&) = delete;

  // Empties both lists. With a folder, it becomes the current folder (a reference of its own; the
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
  // the order of the major version.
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

  std::list<std::string> m_firstList;
  std::list<std::string> m_secondList;
  std::string m_errorText;  // the last failure of a folder-path walk
  std::array<std::string, 12> m_texts;
  COleDispatchDriver m_currentFolder;
  COleDispatchDriver* m_sessionRef = nullptr;  // the owner's; never released here
  COleDispatchDriver m_currentItems;
  int32_t m_majorVersion = 0;
  uint8_t m_createMissingFolders = 1;
  std::string m_versionText;

 private:
  enum class RowRule { ExactlyOne, OneOrMore };
  bool LookupFolder(const std::string& name, COleDispatchDriver& folders, std::string& entryId, uint32_t tag,
                    RowRule rule);
};

// Closes a held recordset and lets it go; failures are dropped. An empty one is left alone.
void CloseRecordsetSafe(com::Ref<ado::Recordset>& recordset);
