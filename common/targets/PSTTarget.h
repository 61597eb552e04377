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
// failures are dropped, and the step's holder then stays empty.
#include <cstdint>
#include <string>

#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

class CPSTTarget {
 public:
  CPSTTarget() = default;
  ~CPSTTarget() { ClosePSTTarget(); }
  CPSTTarget(const CPSTTarget&) = delete;
  CPSTTarget& operator=(const CPSTTarget&) = delete;

  // Opens the file at `pstPath` as a store, creating it when missing, and its root folder; true
  // exactly when the root folder is held. With an empty `profileName` an existing file is opened
  // through a temporary profile (made here, its name written into `profileName`, deleted again
  // once the store is open); a missing file is made under `displayName`.
  bool OpenPSTTarget(const std::string& pstPath, const std::string& displayName, std::string& error,
                     int32_t parentWindow, const std::string& password, std::string& profileName);

  // Makes the folder path (names each followed by "<<VSFOLDERTag>>") the folder helper's current
  // folder, opening each level that exists and creating each that does not with the class of the
  // same level of `classPath`. False when the path is empty or the store has no root folder; true
  // otherwise (a level that could not be made shows as no current folder and the helper's error
  // text).
  bool CreatePSTTargetFolderPath(const std::string& folderPath, const std::string& classPath, std::string& error);

  // Releases the root folder and the store, logs the session off and releases it.
  void ClosePSTTarget();

  CRDOFolderHelper& FolderHelper() { return m_helper; }
  COleDispatchDriver& RootFolder() { return m_rootFolder; }
  bool IsOpen() const { return m_rootFolder.m_lpDispatch != nullptr; }
  // The store's own name once it is open.
  const std::string& DisplayName() const { return m_strDisplayName; }
  const std::string& PstPath() const { return m_strPstPath; }
  bool LoggedOnThroughProfile() const { return m_bProfileLogon != 0; }
  // The code of the failure whose text the last open (or folder path) left in its error text;
  // S_OK when it left none, or a text of its own.
  SCODE ErrorCode() const { return m_errorCode; }

 private:
  void OpenPSTTargetStore(std::string& error);
  // Keep a failure's text in `error`, and its code with it: a dispatch failure's only, or either.
  void KeepDispatchFailure(const CallOutcome& outcome, std::string& error);
  void KeepFailure(const CallOutcome& outcome, std::string& error);
  void GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string& error,
                 std::initializer_list<com::Variant> args = {}, uint16_t kind = DISPATCH_PROPERTYGET);
  int GetTargetMajorVersion() const;
  void SetPSTSessionOptions();

  std::string m_strVersion;
  CRDOFolderHelper m_helper;
  COleDispatchDriver m_session;
  COleDispatchDriver m_store;
  COleDispatchDriver m_rootFolder;
  uint8_t m_bProfileLogon = 0;
  std::string m_strPstPath;
  std::string m_strDisplayName;
  std::string m_strPassword;
  SCODE m_errorCode = S_OK;
};
