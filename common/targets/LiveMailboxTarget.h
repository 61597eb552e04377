#pragma once
// The live-mailbox target: one live Exchange or Office 365 store that items are restored into (a
// primary mailbox, the public folders, an online archive, or one mailbox after another of a
// mailbox list), reached through a session of the Outlook side. It holds the session, its store
// collection, the stores it has opened, the one store that is the target, that store's root folder
// (where every folder walk starts) and a folder helper of its own, which does the walks, keeps the
// current target folder and its duplicate index.
//
// The backup console uses it in its primary-mailbox mode, to list the mail profiles and to prove a
// job's logon (ConsoleOutlookSession.h); the restore console's restores into live stores write
// through it.
//
// Every late-bound call is guarded on its own: a dispatch failure's text goes into the caller's
// `errorText` where an operation says so (a later failure replaces an earlier one, so an
// operation that succeeds may still hand back a text from the way), other failures are dropped;
// no exception leaves an operation. No password reaches a text.
//
// The object has no lock: one thread drives it at a time (the page's logon thread, then the
// export worker's walker); the copy threads use only the folder helper's current folder.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "common/records/MailboxDetail.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

// Which kind of store is the target (TargetMode). 1 to 6 are the restore wizard's modes; the
// object treats 1 and 4, 2 and 5, 3 and 6 alike, and 7 opens like 1.
enum : int32_t {
  kTargetMailbox = 1,
  kTargetPublicFolders = 2,
  kTargetArchive = 3,
  kTargetOffice365Mailbox = 4,
  kTargetOffice365PublicFolders = 5,
  kTargetOffice365Archive = 6,
  kTargetProfileMailboxes = 7,  // one mailbox at a time of those a profile reaches
};
// Modes 2 and 5: the public folders.
bool IsPublicMode(int32_t mode);
// Modes 1, 4 and 7: a mailbox, whose default folders (Inbox, Sent Items, ...) are its own.
bool IsMailboxMode(int32_t mode);

// How the mailboxes of the current list are opened (MailboxListSource).
enum : int32_t {
  kMailboxListFromAddressBook = 0,  // nothing opens them (unless the mode is 7)
  kMailboxListByServer = 4,         // the listed store, else through the store directory
  kMailboxListByNameAlt = 5,        // the listed store, else the user's mailbox by name (second slot)
  kMailboxListFromProfile = 6,      // the listed store, else the user's mailbox by name
};

// Why no logon to that temporary profile of the suite is made: whatever went into its store would be
// deleted with it.
std::string TempProfileRefusalText(const std::string& profileName);

class CLiveMailboxTarget {
 public:
  // Everything empty: no session, TargetMode 1, MailboxListSource 4, no mailbox chosen.
  CLiveMailboxTarget();
  // Logs off, then lets the rest go; the folder helper goes last.
  ~CLiveMailboxTarget();
  CLiveMailboxTarget(const CLiveMailboxTarget&) = delete;
  CLiveMailboxTarget& operator=(const CLiveMailboxTarget&) = delete;

  // ---- the target and its stores ----

  void SetLiveTargetOption(int32_t value) { MailboxListSource = value; }

  // Opens the store TargetMode (or the chosen archive mailbox) asks for. False without a session
  // or while a root folder is held. The window is not used.
  bool OpenLiveTargetStore(int32_t parentWindow, std::string& errorText);
  bool OpenLiveMailboxStore(std::string& errorText);
  bool OpenLivePublicFolderStore(std::string& errorText);
  bool OpenLiveArchiveStore(std::string& errorText);
  // Walks the store collection for the public-folder store (modes 2, 5: the first of kind 5) or
  // the archive (modes 3, 6: by its name; a PST file store is never taken for an archive). True
  // when the walk could be made, also when it found nothing.
  bool FindStoreByMode(std::string& errorText);

  // Lends the folder helper the target store (by the target-store rule), or nothing.
  void SelectCurrentTargetStore();
  void ClearHelperCurrentStore();
  // The target store's display name, computed once and then kept for the life of the object.
  std::string GetLiveTargetRootName();
  // The display name of the target store's folder of a default role (rdo::DefaultFolder), which
  // lies directly below the root folder; without such a folder, the role's usual name for four
  // kinds (Inbox, Sent Items, Deleted Items, Outbox) and empty for the others.
  std::string GetTargetDefaultFolderName(int32_t kind);

  // Root-folder openers: each sets TargetRootFolder from its store and returns a display name.
  std::string OpenArchiveStoreRoot(std::string& errorText);
  std::string OpenMailboxStoreRoot(std::string& errorText);
  std::string OpenPrimaryStoreRoot(std::string& errorText);
  std::string OpenMailboxStoreAltRoot(std::string& errorText);
  // The public-folder store's root: its top folder (else its root folder); below it only the
  // child that is the public-folder tree by its role ("All Public Folders", "IPM_SUBTREE") is
  // taken, never an ordinary public folder. Returns the root's name.
  std::string OpenPublicFolderRoot(std::string& errorText);
  // Appends the non-empty names of the folders below the public-folder root to `names` and returns
  // the root's name (MailboxName); empty when there is no root.
  std::string ListPublicFolderNames(std::string& errorText, std::list<std::string>& names);

  // Whether an item of that identity is in the current target folder's duplicate index: by its
  // fallback identity when it has one, else by its internet message id. Only tests: the walker
  // adds an item with FolderHelper's RegisterCopiedItem once its copy has succeeded.
  bool IsItemInTarget(const std::string& itemKey, const std::string& fallbackKey) const;
  std::string GetLiveTargetMailboxName() const { return MailboxName; }
  // Whether items can be restored into the open root folder's store: a mailbox that opens may
  // still refuse this logon its folders (no full access). False with the store's refusal, which
  // names the server's answer, and no mailbox left chosen; true when the store cannot tell.
  bool CheckTargetCanAddItems(std::string& errorText);

  // Releases the folder helper's folder and index, every store and folder, then logs the session
  // off and releases it; SkipOwnMailbox is 0 again. The mode, the list source, the chosen mailbox
  // and the names stay. No profile is touched.
  void LogoffLiveTarget();
  void CloseLiveTarget() { LogoffLiveTarget(); }

  // ---- Outlook profiles (each runs on a fresh object and leaves it logged off) ----

  // Appends every non-empty profile name to `names` and sets `defaultProfileName`. The temporary
  // profiles of the suite (IsTempPSTProfileName) are left out, and so is a default that is one of
  // them: their stores go when the program that made them closes. True when the session object
  // could be made.
  bool ListMAPIProfiles(std::list<std::string>& names, std::string& defaultProfileName, std::string& errorText);
  // Makes the profile (an empty name becomes a new GUID text, written back) and, when it has no
  // account, shows the dialog that adds one.
  bool AddMAPIProfile(std::string& profileName, std::string& errorText, int32_t parentWindow);
  // Shows the profile's account settings.
  bool EditMAPIProfile(const std::string& profileName, std::string& errorText, int32_t parentWindow);
  // Removes every profile of that name (trimmed, without regard to letter case).
  bool DeleteLiveTargetProfile(const std::string& profileName);

  // ---- discovery ----

  // The Exchange server name of the session (cached once found).
  std::string GetLiveSessionIdentity();
  // The mailboxes open in the profile (stores that are no PST files), as one new entry of `list`
  // (made when the pointer is empty). True when a mailbox was added.
  bool FillProfileMailboxList(std::string& errorText, std::unique_ptr<ExchangeList>& list);
  // The entries of the profile's address book (the second list when the first has none).
  bool FillGALMailboxList(std::string& errorText, std::unique_ptr<ExchangeList>& list);
  // Opens the archive of the chosen mailbox (text 4) and its root folder.
  bool OpenSelectedArchive(int32_t parentWindow, std::string& errorText);
  // The primary store's directory object, through which other users' stores are found.
  bool GetPrimaryStoreDirectory(std::string& errorText, int32_t parentWindow);

  // ---- the root folder ----

  // Opens the root folder of the store the target-store rule chooses; the opener's name, or the
  // folder's own. Callers test TargetRootFolder.
  std::string SelectTargetRootFolder(std::string& errorText);
  void FillPrimaryStoreInfo();

  // ---- logons (each makes a new session; true exactly when TargetRootFolder is open) ----

  bool LogonExchangeMailbox(const std::string& serverName, const std::string& mailbox, std::string& errorText,
                            int32_t parentWindow);
  // The session is told the typed server before the password goes anywhere; a session that
  // cannot be told is not logged on.
  bool LogonHostedMailboxSelected(const std::string& serverName, const std::string& mailboxAddress,
                                  const std::string& password, std::string& errorText, int32_t parentWindow);
  bool LogonHostedMailbox(const std::string& userName, const std::string& password, std::string& errorText,
                          int32_t parentWindow, const std::string& unusedText = std::string());
  bool LogonProfileMultiMailbox(const std::string& profileName, std::string& errorText, int32_t parentWindow);
  // Refuses a temporary profile of the suite (TempProfileRefusalText) before any session is made.
  bool LogonExistingProfile(const std::string& profileName, std::string& errorText, int32_t parentWindow);
  void PrepareLiveTargetSession(int32_t parentWindow);

  // Makes the store of a listed mailbox the target (1) or fails (0); no record gives 1 at once.
  // The target keeps the record for as long as it is the chosen one.
  uint8_t OpenTargetMailbox(std::string& errorText, int32_t parentWindow,
                            std::shared_ptr<const ST_MAILBOX_DETAIL> mailbox, const std::string& serverName);
  bool FindListedMailboxStore(std::string& errorText, int32_t parentWindow);
  bool FindListedMailboxStoreAlt(std::string& errorText, int32_t parentWindow);
  bool FindProfileMailboxStore(std::string& errorText, int32_t parentWindow);
  bool OpenMailboxStoreByName(std::string& errorText, int32_t parentWindow);
  bool OpenMailboxStoreAltByName(std::string& errorText, int32_t parentWindow);
  bool OpenMailboxStoreByServer(std::string& errorText, int32_t parentWindow);

  // ---- folder paths ----

  // Creates (or opens) the folder path below the target's root folder and makes its last level the
  // folder helper's current folder. MailboxName followed by one "<<VSFOLDERTag>>" (compared
  // exactly, letter case included) is the root folder itself.
  bool CreateLiveFolderPath(const std::string& path, const std::string& classPath, std::string& errorText);
  // The same walk without making anything: true when every level exists.
  bool CreateLiveFolderPathEx(const std::string& path, const std::string& classPath, std::string& errorText);

  // ---- the fields, in their order ----

  uint8_t SkipOwnMailbox = 0;  // 1 once a listed mailbox was asked for: the own mailbox is no fallback
  CRDOFolderHelper FolderHelper;
  std::string SessionIdentity;
  std::string MailboxServerName;
  int32_t MailboxListSource = kMailboxListByServer;
  // The listed mailbox that is the target. Its text 7 (the archive owner) non-empty: the record
  // stands for that owner's online archive, the only possible target store then.
  std::shared_ptr<const ST_MAILBOX_DETAIL> SelectedMailbox;
  std::string TargetRootName;
  COleDispatchDriver Session;
  COleDispatchDriver PrimaryStoreDirectory;
  COleDispatchDriver Stores;
  int32_t TargetMode = kTargetMailbox;
  COleDispatchDriver PrimaryStore;
  COleDispatchDriver MailboxStore;
  COleDispatchDriver MailboxStoreAlt;
  COleDispatchDriver PublicFolderStore;
  COleDispatchDriver ArchiveStore;
  COleDispatchDriver TargetRootFolder;
  std::string MailboxName;

 private:
  // The store the target-store rule chooses, or none.
  COleDispatchDriver* TargetStore();
  bool HasArchiveEntry() const;
  bool FetchStores(std::string* errorText);
  bool CreateSession(std::string& errorText);
  std::string OpenStoreRoot(COleDispatchDriver& store, bool nameFirst, std::string& errorText);
  // The first part of the four listed-store openers: the store of the listed mailbox's text 4,
  // else of its text 1, into `slot`, and its root folder.
  bool FindListedStoreInto(COleDispatchDriver& slot, bool keepStoreWithoutRoot, std::string& errorText);
  // The user's mailbox by text 4, else 2, else 1, opened with the logged-on user's rights.
  bool OpenUserStoreInto(COleDispatchDriver& slot, bool releaseOnFailure, std::string& errorText);
  // The store's name becomes MailboxName and its root folder the target's.
  bool TakeStoreAsTarget(COleDispatchDriver& slot, std::string& errorText);
  // The course every logon shares after its own puts and call.
  bool FinishLogon(int32_t parentWindow, std::string& errorText);
  // One entry of the address book's list `addressList`; true when that list had entries.
  bool FillMailboxEntry(std::string& errorText, std::unique_ptr<ExchangeList>& list, DISPID addressList,
                        bool& listed);
};
