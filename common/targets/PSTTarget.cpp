#include "common/targets/PSTTarget.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/TempProfile.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "common/session/FolderPath.h"

namespace {

constexpr const char kFolderSeparator[] = "<<VSFOLDERTag>>";

void PutSilently(COleDispatchDriver& on, DISPID dispid, bool value) {
  CallAndCatch([&] { on.SetProperty(dispid, VT_BOOL, com::Variant(value)); });
}

bool FileExists(const std::string& path) { return win::PathExists(path) && !win::IsExistingDirectory(path); }

}  // namespace

int CPSTTarget::GetTargetMajorVersion() const {
  const std::size_t dot = m_strVersion.find('.');
  if (dot == std::string::npos || dot == 0) return 0;
  int major = 0;
  for (std::size_t i = 0; i < dot && m_strVersion[i] >= '0' && m_strVersion[i] <= '9' && major < 100000; ++i) {
    major = major * 10 + (m_strVersion[i] - '0');
  }
  return major;
}

void CPSTTarget::KeepDispatchFailure(const CallOutcome& outcome, std::string& error) {
  if (outcome.KeepDispatchText(&error)) m_errorCode = outcome.code;
}

void CPSTTarget::KeepFailure(const CallOutcome& outcome, std::string& error) {
  if (outcome.KeepText(&error)) m_errorCode = outcome.code;
}

void CPSTTarget::GetObject(COleDispatchDriver& on, DISPID dispid, COleDispatchDriver& into, std::string& error,
                           std::initializer_list<com::Variant> args, uint16_t kind) {
  KeepDispatchFailure(CallForObject(on, dispid, kind, into, args), error);
}

void CPSTTarget::SetPSTSessionOptions() {
  if (m_session.m_lpDispatch == nullptr) return;
  PutSilently(m_session, rdo::Session::Setting2D, true);
  PutSilently(m_session, rdo::Session::Setting29, true);
}

bool CPSTTarget::OpenPSTTarget(const std::string& pstPath, const std::string& displayName, std::string& error,
                               int32_t parentWindow, const std::string& password, std::string& profileName) {
  m_bProfileLogon = 0;
  m_strPstPath = pstPath;
  m_strDisplayName = displayName;
  m_strPassword = password;
  m_errorCode = S_OK;
  if (pstPath.empty()) return false;
  ClosePSTTarget();

  if (!FileExists(pstPath)) {
    m_helper.OpenPSTStoreInNewSession(pstPath, displayName, password, error, &m_errorCode);
    // A file the disk had no room for is not there to open: the later steps would only bury the
    // reason under their own ("no default store").
    if (IsNotEnoughDiskCode(m_errorCode) && !FileExists(pstPath)) return false;
  }

  CRDOFolderHelper profileHelper;
  bool madeProfile = false;
  if (FileExists(pstPath) && profileName.empty()) {
    CreateTempPSTProfile(profileHelper, profileName, std::string(), std::string(), error, &m_errorCode);
    madeProfile = !profileName.empty();
  }

  COleException createError;
  if (!m_session.CreateDispatch(rdo::kSessionProgId, &createError)) {
    error = GetRDOCreateErrorText(&createError);
    m_errorCode = createError.m_sc;
    if (madeProfile) RemovePSTProfileByName(profileHelper, profileName);
    return false;
  }
  KeepFailure(CallAndCatch([&] {
                m_session.InvokeHelper(rdo::Session::VersionText, DISPATCH_PROPERTYGET, VT_BSTR, &m_strVersion);
              }),
              error);
  const int major = GetTargetMajorVersion();
  PutSilently(m_session, rdo::Session::Setting30, true);

  if (profileName.empty()) {
    const bool exists = FileExists(pstPath);
    const int32_t format = exists ? rdo::kPstOpen : (major >= 11 ? rdo::kPstUnicode : rdo::kPstAnsi);
    const std::string name = exists ? std::string() : m_strDisplayName;
    const std::string secret = exists ? std::string() : m_strPassword;
    KeepFailure(CallForObject(m_session, rdo::Session::OpenPSTFile, DISPATCH_METHOD, m_store,
                              {com::Variant(pstPath), com::Variant(format), com::Variant(name), com::Variant(secret),
                               com::Variant(int32_t{0})}),
                error);
  } else {
    m_bProfileLogon = 1;
    KeepFailure(CallAndCatch([&] {
                  m_session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                         {com::Variant(profileName), com::Variant(""), com::Variant(int32_t{1}),
                                          com::Variant(int32_t{1}), com::Variant(parentWindow),
                                          com::Variant(int32_t{1})});
                }),
                error);
  }
  SetPSTSessionOptions();
  OpenPSTTargetStore(error);
  if (madeProfile) RemovePSTProfileByName(profileHelper, profileName);
  return m_rootFolder.m_lpDispatch != nullptr;
}

void CPSTTarget::OpenPSTTargetStore(std::string& error) {
  if (m_session.m_lpDispatch == nullptr || m_rootFolder.m_lpDispatch != nullptr) return;
  if (m_store.m_lpDispatch == nullptr) {
    COleDispatchDriver stores;
    GetObject(m_session, rdo::Session::Stores, stores, error);
    if (stores.m_lpDispatch != nullptr) {
      if (m_bProfileLogon == 0) {
        GetObject(stores, rdo::Stores::DefaultStore, m_store, error);
      } else if (m_strPassword.empty()) {
        GetObject(stores, rdo::Stores::AddPSTStore, m_store, error,
                  {com::Variant(m_strPstPath), com::Variant(int32_t{1}), com::Variant(m_strDisplayName)},
                  DISPATCH_METHOD);
      } else {
        GetObject(stores, rdo::Stores::AddPSTStoreWithPassword, m_store, error,
                  {com::Variant(m_strPstPath), com::Variant(int32_t{1}), com::Variant(m_strDisplayName),
                   com::Variant(m_strPassword), com::Variant(int32_t{1}), com::Variant(int32_t{2})},
                  DISPATCH_METHOD);
      }
    }
    ReleaseDispatchSafe(stores);
  }
  if (m_store.m_lpDispatch == nullptr) return;
  KeepDispatchFailure(CallAndCatch([&] {
                        m_store.InvokeHelper(rdo::Store::Name, DISPATCH_PROPERTYGET, VT_BSTR, &m_strDisplayName);
                      }),
                      error);
  GetObject(m_store, rdo::Store::TopFolder, m_rootFolder, error);
  if (m_rootFolder.m_lpDispatch == nullptr) {
    error.clear();
    m_errorCode = S_OK;
    GetObject(m_store, rdo::Store::RootFolder, m_rootFolder, error);
  }
  CallAndCatch([&] { m_store.InvokeHelper(rdo::Store::Prepare, DISPATCH_METHOD, VT_EMPTY, nullptr); });
}

bool CPSTTarget::CreatePSTTargetFolderPath(const std::string& folderPath, const std::string& classPath,
                                           std::string& error) {
  if (folderPath.empty()) return false;
  OpenPSTTargetStore(error);
  if (m_rootFolder.m_lpDispatch == nullptr) return false;
  if (folderPath == m_strDisplayName + kFolderSeparator) {
    m_helper.SetHelperRootFolder(m_rootFolder);
    return true;
  }
  m_helper.SetHelperRootFolder(COleDispatchDriver());
  COleDispatchDriver folders;
  GetObject(m_rootFolder, rdo::Folder::Folders, folders, error);
  if (folders.m_lpDispatch != nullptr) OpenOrCreateFolderPath(m_helper, folderPath, classPath, kFolderSeparator, folders);
  return true;
}

void CPSTTarget::ClosePSTTarget() {
  // The helper's folder lives in this store: it goes first.
  m_helper.ReleaseFolderReferences();
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_store);
  if (m_session.m_lpDispatch != nullptr) {
    CallAndCatch([&] { m_session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
    ReleaseDispatchSafe(m_session);
  }
}
