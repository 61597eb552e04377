#pragma once
// The PST file a worker copies into: a mailbox worker's backup PST, or the target of a restore
// console export. The target has a session of its own (apart from the job's mailbox session or
// the console's backup store session), opens the file as a store of that session (making the file
// when it is missing), holds the store's root folder, and makes a folder path inside the store the
// current folder of its folder helper; the item copies go into that folder's items. Opening again
// closes first, so the rotation moves from one file to the next by opening the next path.
//
// Calls into the session objects are late-bound by member id, each on its own: a dispatch
// failure's description goes into the caller's error text unless the step is silent; other
// failures are dropped, and the step's holder then stays empty. No exception leaves a member.
//
// One target belongs to one worker and is used by one thread at a time; nothing here locks.
#include <cstdint>
#include <string>

#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

class CPSTTarget {
 public:
  // Every text empty, the three holders empty, no profile logon.
  CPSTTarget() = default;
  // Closes the target first.
  ~CPSTTarget();
  CPSTTarget(const CPSTTarget&) = delete;
  CPSTTarget& operator=(const CPSTTarget&) = delete;

  // Opens the file at `pstPath` as a store, creating it when missing, and its root folder; true
  // exactly when the root folder is held. A missing file is made under `storeName` with
  // `password` (empty: none) through a session of its own, as a Unicode file (format 2) when
  // `unicode` is set and the component's major version is above 10, else in the older format
  // (3). With an empty `profileName` the file is then opened through a temporary profile (made
  // here, its name written into `profileName`, deleted again before this returns, on every way
  // out); the profile holds a temporary PST of its own (a new GUID-named file in the private
  // temporary folder, removed once the session has let it go), never the password. Without a
  // profile the file is opened alone. `errorText` gets the text of the last failure on the way
  // (a later failure replaces an earlier one); a file that could not be made (the disk had no
  // room, the folder cannot be written into) ends the open at once with that reason.
  bool OpenPSTTarget(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                     int32_t parentWindow, bool unicode, const std::string& password, std::string& profileName);
  // The backup runner's open: the same steps, a missing file always asked for as a Unicode file
  // and made by the folder helper's OpenPSTStoreInNewSession (a session of its own that opens the
  // path as a store and is let go without a log-off). The restore console's open above makes it
  // through LogonSessionWithVersionCheck, which logs its session off.
  bool OpenPSTTarget(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                     int32_t parentWindow, const std::string& password, std::string& profileName);

  // Releases the folder helper's folder, the root folder and the store, logs the session off and
  // releases it (ReleasePSTTargetSession).
  void ClosePSTTarget();

  // Makes the store, its name and its root folder available: without a profile the session's
  // default store, with one the file added to the profile's stores (with its password through the
  // password form); the store's own name into StoreName; its top folder, else its root folder.
  // Does nothing without a session or once the root folder is held.
  void FillPSTTargetHierarchy(std::string& errorText);

  // The settings after a logon: 0x6002002D and 0x60020029 true, then the parent window; failures
  // are dropped.
  void ApplyPSTTargetSessionSettings(int32_t parentWindow);

  // Releases the folder helper's folder, the root folder and the store, logs the session off and
  // releases it, then removes the temporary PST of the last open.
  void ReleasePSTTargetSession();

  // Makes the folder path (names each followed by "<<VSFOLDERTag>>") the folder helper's current
  // folder, opening each level that exists and creating each that does not with the class of the
  // same level of `classPath`. The path StoreName followed by one separator (compared exactly,
  // letter case included) is the root folder itself. False when the path is empty or the store
  // has no root folder; true otherwise (a level that could not be made shows as no current folder
  // and the helper's error text).
  bool CreatePSTTargetFolderPath(const std::string& folderPath, const std::string& classPath, std::string& errorText);

  // The decimal number before the first "." of VersionText; 0 when it has none or begins with it.
  int32_t GetPSTTargetMajorVersion() const;

  bool IsOpen() const { return RootFolder.m_lpDispatch != nullptr; }
  // The code of the failure whose text the last open (or folder path) left in its error text;
  // S_OK when it left none, or a text of its own.
  SCODE ErrorCode() const { return m_errorCode; }

  std::string VersionText;  // the component's version text, read at every open
  CRDOFolderHelper FolderHelper;
  COleDispatchDriver Session;
  COleDispatchDriver Store;
  COleDispatchDriver RootFolder;  // held: the target is usable
  uint8_t ProfileLogon = 0;  // 1: the PST was added to a profile's stores; 0: opened alone
  std::string PSTPath;
  std::string StoreName;  // the name for a new store; once open, the store's own name
  std::string Password;   // the file's password; empty for none

 private:
  void KeepDispatchFailure(const CallOutcome& outcome, std::string& errorText);
  void KeepFailure(const CallOutcome& outcome, std::string& errorText);
  void GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string& errorText,
                 std::initializer_list<com::Variant> args = {}, uint16_t kind = DISPATCH_PROPERTYGET);

  enum class MissingFileMaker { NewSession, VersionCheckedLogon };
  bool OpenPSTTargetFile(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                         int32_t parentWindow, bool unicode, const std::string& password, std::string& profileName,
                         MissingFileMaker maker);

  SCODE m_errorCode = S_OK;
  // The temporary profile's PST of the last open; removed with the session.
  std::string m_strTempPstPath;
};
