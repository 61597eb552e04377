/*
 * Makes or opens one PST file as a store to write into and keeps its session, store and root
 * folder. An open first drops the previous session, has a missing file made, then reaches the PST
 * either alone or through a mail profile. FillPSTTargetHierarchy turns whichever logon was made
 * into a store and a root folder, and folder paths are then walked below that root. ProfileLogon,
 * set during the open, tells the fill how to find the store. Release runs in reverse order and
 * ends by deleting the temporary profile's PST.
 */
#include "common/targets/PSTTarget.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/FolderPath.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"

namespace {

constexpr const char kFolderSeparator[] = "<<VSFOLDERTag>>";

// The outcome is dropped, so a setting the session refuses does not stop an open.
void PutSilently(COleDispatchDriver& on, DISPID dispid, const com::Variant& value, VARTYPE type) {
  CallAndCatch([&] { on.SetProperty(dispid, type, value); });
}

// A directory of that name does not count as the file, so such a path is treated as missing.
bool FileExists(const std::string& path) { return win::PathExists(path) && !win::IsExistingDirectory(path); }

}  // namespace

// Logging off here, in the destructor's body, happens while the folder helper and the dispatch
// members still exist.
CPSTTarget::~CPSTTarget() {
  ClosePSTTarget();
  // The folder helper's own end then lets its lists and references go.
}

// Reads the digits before the first dot: "16.0.1" gives 16, while "16", ".5" and an empty text
// give 0. A non-digit ends the number early. The bound is tested before each step, so the result
// stays at or below 999999 and cannot overflow.
int32_t CPSTTarget::GetPSTTargetMajorVersion() const {
  const std::size_t dot = VersionText.find('.');
  if (dot == std::string::npos || dot == 0) return 0;
  int32_t major = 0;
  for (std::size_t i = 0; i < dot && VersionText[i] >= '0' && VersionText[i] <= '9' && major < 100000; ++i) {
    major = major * 10 + (VersionText[i] - '0');
  }
  return major;
}

// The code changes just when the outcome hands over a text, so m_errorCode and errorText keep
// describing the same failure, and a success erases neither.
void CPSTTarget::KeepDispatchFailure(const CallOutcome& outcome, std::string& errorText) {
  if (outcome.KeepDispatchText(&errorText)) m_errorCode = outcome.code;
}

void CPSTTarget::KeepFailure(const CallOutcome& outcome, std::string& errorText) {
  if (outcome.KeepText(&errorText)) m_errorCode = outcome.code;
}

// Failure shows to the caller as an empty `into`, not as a return value; that is why callers test
// m_lpDispatch afterwards.
void CPSTTarget::GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string& errorText,
                           std::initializer_list<com::Variant> args, uint16_t kind) {
  KeepDispatchFailure(CallForObject(on, dispid, kind, into, args), errorText);
}

void CPSTTarget::ApplyPSTTargetSessionSettings(int32_t parentWindow) {
  if (Session.m_lpDispatch == nullptr) return;
  PutSilently(Session, rdo::Session::Setting2D, com::Variant(true), VT_BOOL);
  PutSilently(Session, rdo::Session::Setting29, com::Variant(true), VT_BOOL);
  PutSilently(Session, rdo::Session::ParentWindow, com::Variant(parentWindow), VT_I4);
}

// Without a format argument Unicode is asked for, and a missing file is made in a new session of
// the folder helper.
bool CPSTTarget::OpenPSTTarget(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                               int32_t parentWindow, const std::string& password, std::string& profileName) {
  return OpenPSTTargetFile(pstPath, storeName, errorText, parentWindow, true, password, profileName,
                           MissingFileMaker::NewSession);
}

// Here the caller chooses the format, and a missing file is made through the version-checked
// logon, which is handed that choice.
bool CPSTTarget::OpenPSTTarget(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                               int32_t parentWindow, bool unicode, const std::string& password,
                               std::string& profileName) {
  return OpenPSTTargetFile(pstPath, storeName, errorText, parentWindow, unicode, password, profileName,
                           MissingFileMaker::VersionCheckedLogon);
}

bool CPSTTarget::OpenPSTTargetFile(const std::string& pstPath, const std::string& storeName, std::string& errorText,
                                   int32_t parentWindow, bool unicode, const std::string& password,
                                   std::string& profileName, MissingFileMaker maker) {
  ProfileLogon = 0;
  PSTPath = pstPath;
  StoreName = storeName;
  Password = password;
  m_errorCode = S_OK;
  if (PSTPath.empty()) return false;
  // Must come before a new temporary profile is made: it deletes the earlier one's PST, whose path
  // would otherwise be overwritten below and the file left behind.
  ReleasePSTTargetSession();

  if (!FileExists(PSTPath)) {
    // OpenPSTStoreInNewSession answers whether its session could be made; the open's own failure
    // shows in the code it leaves.
    const bool made =
        maker == MissingFileMaker::NewSession
            ? FolderHelper.OpenPSTStoreInNewSession(PSTPath, StoreName, Password, errorText, &m_errorCode) &&
                  m_errorCode == S_OK
            : FolderHelper.LogonSessionWithVersionCheck(PSTPath, StoreName, Password, errorText, unicode, &m_errorCode);
    // A file that could not be made (a full disk, a folder that cannot be written into) is not
    // there to open: the later steps would only bury the reason under their own ("no default
    // store").
    if (!made && !FileExists(PSTPath)) return false;
  }

  bool madeProfile = false;
  // A profile is made just for an existing file when the caller named none. madeProfile stays
  // false for a caller's own profile, so that one is not removed at the end.
  if (FileExists(PSTPath) && profileName.empty()) {
    std::string tempPst;
    CreateTempPSTProfile(FolderHelper, profileName, tempPst, std::string(), errorText, &m_errorCode);
    madeProfile = !profileName.empty();
    m_strTempPstPath = tempPst;
  }
  // Whatever happens from here on, the temporary profile is gone again when this returns; its PST
  // goes with the session (ReleasePSTTargetSession).
  auto removeTemporaryProfile = [&] {
    if (madeProfile) RemoveMAPIProfile(FolderHelper, profileName);
  };

  SCODE createCode = S_OK;
  if (!CreateDispatchWithText(Session, rdo::kSessionProgId, errorText, &createCode)) {
    m_errorCode = createCode;
    removeTemporaryProfile();
    ReleasePSTTargetSession();
    return false;
  }
  std::string version;
  KeepFailure(CallAndCatch([&] {
                Session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &version);
              }),
              errorText);
  // If the version could not be read this is empty, the major version becomes 0, and a file made
  // below gets the ANSI format.
  VersionText = version;
  const int32_t major = GetPSTTargetMajorVersion();

  // Tested again because the steps above may have just made the file.
  const bool exists = FileExists(PSTPath);
  PutSilently(Session, rdo::Session::Setting30, com::Variant(true), VT_BOOL);
  if (exists) PutSilently(Session, rdo::Session::ParentWindow, com::Variant(parentWindow), VT_I4);

  if (profileName.empty()) {
    // Opened alone: an existing file as it is, a missing one made in the format asked for.
    const int32_t format = exists ? rdo::kPstOpen : (unicode && major > 10 ? rdo::kPstUnicode : rdo::kPstAnsi);
    const std::string name = exists ? std::string() : StoreName;
    const std::string secret = exists ? std::string() : Password;
    KeepFailure(CallForObject(Session, rdo::Session::OpenPSTFile, DISPATCH_METHOD, Store,
                              {com::Variant(PSTPath), com::Variant(format), com::Variant(name), com::Variant(secret),
                               com::Variant(int32_t{0})}),
                errorText);
  } else {
    // A profile logon yields no store by itself. This flag makes FillPSTTargetHierarchy add the
    // PST to the profile's stores instead of taking the default store, which would be another one.
    ProfileLogon = 1;
    KeepFailure(CallAndCatch([&] {
                  Session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                       {com::Variant(profileName), com::Variant(std::string()),
                                        com::Variant(int32_t{1}), com::Variant(int32_t{1}),
                                        com::Variant(parentWindow), com::Variant(int32_t{1})});
                }),
                errorText);
  }
  ApplyPSTTargetSessionSettings(parentWindow);
  FillPSTTargetHierarchy(errorText);
  removeTemporaryProfile();
  // The root folder decides, not the error text: an open that succeeds may still hand back a text
  // from a step on the way.
  return RootFolder.m_lpDispatch != nullptr;
}

// Does nothing once a root folder is held, so it can be called before every folder path; after an
// incomplete open it tries again with what is there.
void CPSTTarget::FillPSTTargetHierarchy(std::string& errorText) {
  if (Session.m_lpDispatch == nullptr || RootFolder.m_lpDispatch != nullptr) return;
  if (Store.m_lpDispatch == nullptr) {
    COleDispatchDriver stores;
    GetObject(Session, rdo::Session::Stores, stores, errorText);
    if (stores.m_lpDispatch != nullptr) {
      // Reached when opening the file alone gave no store: the session's default store is tried
      // instead.
      if (ProfileLogon == 0) {
        GetObject(stores, rdo::Stores::DefaultStore, Store, errorText);
      } else if (Password.empty()) {
        GetObject(stores, rdo::Stores::AddPSTStore, Store, errorText,
                  {com::Variant(PSTPath), com::Variant(int32_t{1}), com::Variant(StoreName)}, DISPATCH_METHOD);
      } else {
        GetObject(stores, rdo::Stores::AddPSTStoreWithPassword, Store, errorText,
                  {com::Variant(PSTPath), com::Variant(int32_t{1}), com::Variant(StoreName), com::Variant(Password),
                   com::Variant(int32_t{1}), com::Variant(int32_t{2})},
                  DISPATCH_METHOD);
      }
    }
    ReleaseDispatchSafe(stores);
  }
  if (Store.m_lpDispatch == nullptr) return;
  std::string name;
  const CallOutcome named =
      CallAndCatch([&] { Store.InvokeHelper(rdo::Store::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); });
  KeepDispatchFailure(named, errorText);
  // The store's own name replaces the requested one because CreatePSTTargetFolderPath compares
  // paths with it; if the read fails, the requested name stays.
  if (named) StoreName = name;
  GetObject(Store, rdo::Store::TopFolder, RootFolder, errorText);
  if (RootFolder.m_lpDispatch == nullptr) {
    // The top folder is just the first choice, so its failure is wiped before the fallback; what
    // remains afterwards is the root folder's own failure, if any.
    errorText.clear();
    m_errorCode = S_OK;
    GetObject(Store, rdo::Store::RootFolder, RootFolder, errorText);
  }
  CallAndCatch([&] { Store.InvokeHelper(rdo::Store::Prepare, DISPATCH_METHOD, VT_EMPTY, nullptr); });
}

bool CPSTTarget::CreatePSTTargetFolderPath(const std::string& folderPath, const std::string& classPath,
                                           std::string& errorText) {
  if (folderPath.empty()) return false;
  FillPSTTargetHierarchy(errorText);
  if (RootFolder.m_lpDispatch == nullptr) return false;
  // The store's name plus one separator means the root itself: with a store named "Backup",
  // "Backup<<VSFOLDERTag>>" needs no walk and makes no folder.
  if (folderPath == StoreName + kFolderSeparator) {
    FolderHelper.SetHelperRootFolder(RootFolder);
    return true;
  }
  // Drops the folder set for an earlier path before the new walk begins.
  FolderHelper.SetHelperRootFolder(COleDispatchDriver());
  COleDispatchDriver folders;
  GetObject(RootFolder, rdo::Folder::Folders, folders, errorText);
  if (folders.m_lpDispatch != nullptr) {
    OpenOrCreateFolderPath(FolderHelper, folderPath, classPath, kFolderSeparator, folders);
  }
  return true;
}

void CPSTTarget::ClosePSTTarget() { ReleasePSTTargetSession(); }

// May be called repeatedly, as an open and the destructor both do: the logoff needs a held session
// and the deletion a remembered path. Folders go before their store, and the store before the
// session that opened it.
void CPSTTarget::ReleasePSTTargetSession() {
  // The helper's folder and items live in this store: they go first.
  FolderHelper.ReleaseFolderReferences();
  ReleaseDispatchSafe(RootFolder);
  ReleaseDispatchSafe(Store);
  if (Session.m_lpDispatch != nullptr) {
    CallAndCatch([&] { Session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
    ReleaseDispatchSafe(Session);
  }
  // The temporary profile's PST is the session's no longer.
  if (!m_strTempPstPath.empty()) {
    // Comes after the logoff, since a session still logged on could hold the file open. Clearing
    // the path keeps a later call from deleting whatever then bears that name.
    win::DeleteFile(m_strTempPstPath);
    m_strTempPstPath.clear();
  }
}
