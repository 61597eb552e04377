#pragma once
// The Outlook-side objects the programs call late-bound: their ProgIDs, every member's DISPID under
// a name, and the numbers the members take. The objects themselves live behind com::Dispatch; the
// programs reach them only through "Redemption.RDOSession", "ProfMan.Profiles" and
// "ProfMan.PropertyBag" and what those return. docs/outlook-dispids.md is the contract: kinds,
// arguments and the results the programs rely on.
//
// Back ends: PST files through our own engine, and live mailboxes through platform/outlook/imap
// (logons with credentials, to a server or through a profile's mailbox service; the mailbox, its
// archive and public folders, other users' mailboxes; table queries, the store directory and the
// address book, whose entries come from the directory provider the program registers). The
// account dialogs are declared and fail with a dispatch exception that names what is not
// available (MAPI_E_NO_SUPPORT).
//
// Members marked "ours" are not called by the programs; the layer offers them for completeness.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

namespace rdo {

inline constexpr std::string_view kSessionProgId = "Redemption.RDOSession";
inline constexpr std::string_view kProfilesProgId = "ProfMan.Profiles";
inline constexpr std::string_view kPropertyBagProgId = "ProfMan.PropertyBag";

// The session's version text: the number before the first "." is the major version the programs
// compare with 10 (above 10: Unicode PST files and Unicode lookups first).
inline constexpr std::string_view kVersionText = "16.0.0.1";

// Registers the three ProgIDs with platform/com (again replaces the same; safe from any thread).
void RegisterOutlookObjects();

// The directory of mail servers: who the address book of a live session lists (the mailboxes of
// the server it logged on to) and whose legacy DN the store directory maps to an address. A
// program registers its provider once at start; without one the address book's lists are empty
// and legacy DNs map by their last "/cn=" part alone.
struct DirectoryEntry {
  std::string displayName;
  std::string legacyDN;  // "/o=.../cn=Recipients/cn=name"
  std::string emailAddress;
};
// Called with the server the session logged on to (its host, with ":port" unless the port is 993),
// the user who logged on and that user's password, which the provider keeps no longer than the
// call and puts in no text. Returns the entries (none: the server has no directory here), or false
// with a text that says why the directory cannot be read. Called on the thread that asks, once per
// session (again after a failure).
using DirectoryProvider = std::function<bool(const std::string& server, const std::string& user,
                                             const std::string& password, std::vector<DirectoryEntry>& entries,
                                             std::string& error)>;
// Replaces the provider (an empty one: none); sessions logged on already keep what they read.
void SetDirectoryProvider(DirectoryProvider provider);

// The mail account of a profile as its dialogs show it: the live mailbox, the server it is on
// (empty: found as for any mailbox), who logs on (empty: the mailbox's own user) and that user's
// password (never filled in for showing; empty on the way back: the stored one stays).
struct MailAccount {
  std::string server;
  std::string mailbox;
  std::string logonUser;
  std::string password;
};
// A profile's account dialog, shown modally by a program with windows over the given window: true
// when the user confirmed the account (then in `account`). The add-account dialog starts empty,
// the account settings with the profile's first mailbox account.
using AccountDialog =
    std::function<bool(const std::string& profileName, int32_t parentWindow, MailAccount& account)>;
// Replaces the two dialogs (empty: none, and the two account calls fail as not available). The
// account confirmed becomes the profile's mailbox service, its password sealed.
void SetAccountDialogs(AccountDialog addAccount, AccountDialog accountSettings);

struct Session {
  static constexpr DISPID LogonProfile = 4;                  // method (profile, password, 1, 1, window, 1)
  static constexpr DISPID LogonExchangeMailbox = 5;          // method (mailbox, server): live
  static constexpr DISPID Stores = 6;                        // get -> store collection
  static constexpr DISPID AddressBook = 8;                   // get -> address book: live
  static constexpr DISPID CurrentUser = 13;                  // get: live
  static constexpr DISPID Logoff = 18;                       // method
  static constexpr DISPID Accounts = 19;                     // get -> accounts of the profile
  static constexpr DISPID ProfileList = 0x60020018;          // get -> profile list
  static constexpr DISPID ServerName = 0x6002001B;           // get -> text ("" for PST sessions)
  static constexpr DISPID VersionText = 0x6002001D;          // get -> text
  static constexpr DISPID OpenPSTFile = 0x6002001F;          // method (path, format, name, password, 0)
  static constexpr DISPID Setting29 = 0x60020029;            // put VT_BOOL: taken; no effect on PST sessions
  static constexpr DISPID ParentWindow = 0x6002002B;         // put VT_I4: kept; this layer shows no dialogs
  static constexpr DISPID Setting2D = 0x6002002D;            // put VT_BOOL: taken; no effect on PST sessions
  static constexpr DISPID OpenPublicFolderStore = 0x6002002F;  // method (user, 14, 177): live
  static constexpr DISPID Setting30 = 0x60020030;            // put VT_BOOL: taken; no effect on PST sessions
  static constexpr DISPID OpenArchiveStore = 0x6002003B;     // method (mailbox, 12, flags): live
  static constexpr DISPID LogonCredentials = 0x6002003E;     // method (user, user, password): live
  static constexpr DISPID Setting44 = 0x60020044;            // put VT_BOOL: taken; no effect on PST sessions
  // put text "host" or "host:port": the server of the session's next credential or Exchange logon,
  // used as a profile's server is (TLS, port 993 unless given); "" = found from the account
  // settings, DNS or the hosted default. Ours.
  static constexpr DISPID LogonServer = 0x60020045;
};

struct ProfileList {
  static constexpr DISPID Count = 0x60020000;        // get -> VT_I4
  static constexpr DISPID NameAt = 0x60020002;       // method (position from 1) -> text
  static constexpr DISPID DefaultName = 0x60020004;  // get -> text
};

struct Accounts {
  static constexpr DISPID Count = 3;                           // get -> VT_I4 (mail accounts)
  static constexpr DISPID ShowAccountSettings = 0x60020007;    // method (window, 1): the registered dialog
  static constexpr DISPID ShowAddAccount = 0x60020008;         // method (window): the registered dialog
};

struct AddressBook {
  static constexpr DISPID SecondAddressList = 103;  // get -> address list: always empty
  static constexpr DISPID FirstAddressList = 107;   // get -> address list: the directory's entries
};
struct AddressList {
  static constexpr DISPID Entries = 8;
};
struct AddressEntries {
  static constexpr DISPID Count = 1;
  static constexpr DISPID Item = 9;
};
struct AddressEntry {
  static constexpr DISPID Name = 0;
  static constexpr DISPID EmailAddress = 7;
  static constexpr DISPID Address = 0x3003;
};

struct Stores {
  static constexpr DISPID Item = 0;                          // get (display name or position) -> store
  static constexpr DISPID Count = 2;                         // get -> VT_I4
  static constexpr DISPID ItemWithFlags = 3;                 // method (position, flags) -> store
  static constexpr DISPID DefaultStore = 4;                  // get -> store
  static constexpr DISPID AddPSTStore = 5;                   // method (path, format, name) -> store
  static constexpr DISPID PublicFolderStore = 7;             // method -> none for PST sessions
  // method (entry id, flags) -> store or none; a live mailbox opens with the logged-on user's rights
  static constexpr DISPID StoreByEntryId = 8;
  static constexpr DISPID AddPSTStoreWithPassword = 0x6002000E;  // method (path, 1, name, password, 1, 2)
  static constexpr DISPID OpenUserMailboxStore = 0x6002000F;     // method (user, 12, 177): live
  // method (path[, password]) -> store: an existing file opened as a reader (no lock, never created
  // or changed; a file another process is writing shows its last commit); a file protected by a
  // password opens only with it (MAPI_E_LOGON_FAILED otherwise). Ours.
  static constexpr DISPID AddPSTStoreReader = 0x60020010;
};

struct Store {
  static constexpr DISPID GetItemByEntryId = 7;       // method (entry id text, flags) -> item
  static constexpr DISPID GetFolderByEntryId = 8;     // method (entry id text, flags) -> folder
  static constexpr DISPID Name = 10;                  // get -> text
  static constexpr DISPID RemoveFromSession = 11;     // method
  static constexpr DISPID Kind = 101;                 // get -> VT_I4 (StoreKind)
  static constexpr DISPID RootFolder = 103;           // get -> folder (the store's root)
  static constexpr DISPID TopFolder = 104;            // get -> folder (top of the personal folders)
  static constexpr DISPID GetDefaultFolder = 105;     // method (DefaultFolder kind) -> folder
  static constexpr DISPID EntryId = 201;              // get -> text (ours)
  static constexpr DISPID FilePath = 2001;            // get -> text
  static constexpr DISPID Prepare = 0x60040001;       // method: nothing to prepare for PST stores
  static constexpr DISPID HasPassword = 0x60040002;   // get -> bool: the PST file is protected by a password (ours)
  static constexpr DISPID Directory = 0x6005000C;     // get -> store directory: live
  static constexpr DISPID ServerName = 0x6005000F;    // get -> text: the host of the mailbox ("" for PST stores)
};

struct StoreDirectory {
  // method (server store DN, legacy DN, 9) -> store entry id text ("" for a DN that names no mailbox)
  static constexpr DISPID StoreEntryIdFromDN = 0x60020000;
};

struct Folder {
  static constexpr DISPID Name = 0;          // get / put (rename)
  static constexpr DISPID Save = 6;          // method
  static constexpr DISPID FolderClass = 7;   // get -> container class
  static constexpr DISPID Text9 = 9;         // get -> the folder's comment
  static constexpr DISPID Items = 17;        // get -> items collection
  static constexpr DISPID Folders = 18;      // get -> sub-folder collection
  static constexpr DISPID Delete = 20;       // method
  static constexpr DISPID MoveTo = 22;       // method (folder) (ours)
  static constexpr DISPID EntryId = 201;     // get -> text (ours)
  // get -> VT_BOOL true when this logon may add items here; a store that refuses it raises the
  // refusal (MAPI_E_NO_ACCESS with the server's answer) (ours)
  static constexpr DISPID CanAddItems = 202;
};

struct Folders {
  static constexpr DISPID Count = 1;
  static constexpr DISPID Add = 4;           // method (name, container class)
  static constexpr DISPID GetFirst = 5;
  static constexpr DISPID GetNext = 7;
  static constexpr DISPID Item = 9;          // method (position from 1, or name)
  static constexpr DISPID Table = 13;        // get -> MAPI table
};

struct Items {
  static constexpr DISPID Count = 1;
  static constexpr DISPID Add = 4;           // method (message class; "" = "IPM.Note")
  static constexpr DISPID Item = 9;          // method (position from 1)
  static constexpr DISPID Table = 13;        // get -> MAPI table
};

struct Item {
  static constexpr DISPID NamedPropertyInfo = 1;      // method (null, tag) -> named-property information
  static constexpr DISPID NamedPropertyTag = 2;       // method (set GUID text, name) -> VT_I4 tag (type 0)
  static constexpr DISPID Field = 3;                  // get (DASL name or tag) / put (tag or name, value)
  static constexpr DISPID PropertyList = 4;           // method (0, 0) -> property list
  static constexpr DISPID CopyTo = 5;                 // method (target item)
  static constexpr DISPID Save = 6;                   // method
  static constexpr DISPID CreationTime = 18;          // get -> date
  static constexpr DISPID Delete = 20;                // method (ours)
  static constexpr DISPID Move = 22;                  // method (folder) (ours)
  static constexpr DISPID Importance = 27;            // get -> VT_I4
  static constexpr DISPID LastModificationTime = 29;  // get -> date
  static constexpr DISPID MessageClass = 30;          // get -> text
  static constexpr DISPID ReceivedTime = 41;          // get -> date
  static constexpr DISPID SentOnBehalfOfAddress = 50; // get -> text
  static constexpr DISPID SenderName = 52;            // get -> text
  static constexpr DISPID Subject = 55;               // get -> text (ours)
  static constexpr DISPID Sent = 56;                  // put VT_BOOL: true = not a draft
  static constexpr DISPID SentTime = 57;              // get -> date
  static constexpr DISPID SenderAddress = 58;         // get -> text
  static constexpr DISPID SenderSmtpAddress = 59;     // get -> text
  static constexpr DISPID ToText = 64;                // get -> text
  static constexpr DISPID Unread = 65;                // get -> VT_BOOL
  static constexpr DISPID ImportFile = 71;            // method (path, ItemFormat)
  static constexpr DISPID SaveToFile = 72;            // method (path, ItemFormat)
  static constexpr DISPID Attachments = 73;           // get -> attachment collection
  static constexpr DISPID Recipients = 77;            // get -> recipient collection
  static constexpr DISPID EntryId = 201;              // get -> text ("" before the first save)
};

struct PropertyList {
  static constexpr DISPID TagAt = 0;  // get (position from 1) -> VT_I4
  static constexpr DISPID Count = 1;
};

struct NamedProperty {
  static constexpr DISPID Guid = 1;  // get -> "{...}" ("" for a property without a name)
  static constexpr DISPID Id = 2;    // get -> VT_I4 number or text name
};

struct Attachments {
  static constexpr DISPID Item = 0;  // get (position from 1)
  static constexpr DISPID Count = 80;
};

struct Attachment {
  static constexpr DISPID SaveToFile = 11;    // method (path)
  static constexpr DISPID Size = 14;          // get -> VT_I4
  static constexpr DISPID FileName = 103;     // get -> text
  static constexpr DISPID DisplayName = 104;  // get -> text
};

struct Recipients {
  static constexpr DISPID Item = 0;
  static constexpr DISPID Count = 80;
};

struct Recipient {
  static constexpr DISPID Name = 7;
  static constexpr DISPID Address = 8;
  static constexpr DISPID Type = 0x3900;               // get -> VT_I4: 1 To, 2 Cc, 3 Bcc
  static constexpr DISPID SmtpAddress = 0x6002001B;
};

struct Table {
  static constexpr DISPID RunSQL = 0x6002000E;  // method (SQL text) -> recordset (ado::QueryRecordset)
};

// The profile manager's family.
struct Profiles {
  static constexpr DISPID Count = 1;
  static constexpr DISPID Item = 2;       // get (position from 1)
  static constexpr DISPID Add = 3;        // method (name, false, false, 0) -> profile
  static constexpr DISPID RemoveAt = 4;   // method (position from 1)
};
struct Profile {
  static constexpr DISPID Name = 1;
  static constexpr DISPID Delete = 3;
  static constexpr DISPID Services = 5;
};
struct Services {
  static constexpr DISPID Count = 1;      // (ours)
  static constexpr DISPID Item = 2;       // (ours)
  static constexpr DISPID Add = 3;        // method (service name, display name, false, 0) -> service
};
struct Service {
  static constexpr DISPID Name = 1;       // get -> service name (ours)
  static constexpr DISPID Configure = 7;  // method (0, window, property bag)
};
struct PropertyBag {
  static constexpr DISPID SetProperty = 3;  // method (tag, value)
};

// PST formats of OpenPSTFile and AddPSTStore: every one opens an existing file. A missing file is
// created, always as a Unicode file (the engine writes no other kind).
enum PstFormat : int32_t { kPstOpen = 1, kPstUnicode = 2, kPstAnsi = 3 };

// Store kinds (Store::Kind).
enum StoreKind : int32_t { kStoreUnknown = 0, kStorePstAnsi = 1, kStorePstUnicode = 2, kStoreMailbox = 3,
                           kStorePublicFolders = 5 };

// Default folders (Store::GetDefaultFolder).
enum DefaultFolder : int32_t { kFolderDeletedItems = 3, kFolderOutbox = 4, kFolderSentItems = 5, kFolderInbox = 6,
                               kFolderCalendar = 9, kFolderContacts = 10, kFolderJournal = 11, kFolderNotes = 12,
                               kFolderTasks = 13, kFolderDrafts = 16 };

// Item file formats of SaveToFile and ImportFile.
enum ItemFormat : int32_t { kFormatRtf = 1, kFormatMsgAnsi = 3, kFormatVCard = 6, kFormatVCal = 7, kFormatICal = 8,
                            kFormatMsgUnicode = 9, kFormatEml = 1024, kFormatMhtml = 1028, kFormatFts = 1034 };

}  // namespace rdo
