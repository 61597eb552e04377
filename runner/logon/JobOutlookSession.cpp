#include "runner/logon/JobOutlookSession.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"

namespace {

// Members of the session object, by DISPID.
constexpr DISPID kSessionLogon = 4;                   // method: profile logon
constexpr DISPID kSessionStores = 6;                  // property: the store collection
constexpr DISPID kSessionLogonHostedExchange = 0x6002003E;  // method: user, user, password
constexpr DISPID kSessionSkipUnsavedCheck = 0x60020044;
constexpr DISPID kSessionOptionA = 0x6002002D;
constexpr DISPID kSessionOptionB = 0x60020029;
constexpr DISPID kSessionProfileOption = 0x60020030;
constexpr DISPID kStoresDefaultStore = 4;
constexpr DISPID kStoreName = 10;
constexpr DISPID kStoreIpmRootFolder = 104;
constexpr DISPID kStoreRootFolder = 103;
constexpr DISPID kFolderName = 0;

// A put whose failure does not matter.
void SetSilently(COleDispatchDriver& object, DISPID dispid, bool value) {
  CallAndCatch([&] { object.SetProperty(dispid, VT_BOOL, com::Variant(value)); });
}

// A get into a holder; false when it fails (the holder as it was) or gives none. A dispatch
// failure's description goes into `error` when one is given.
bool GetObject(COleDispatchDriver& from, DISPID dispid, COleDispatchDriver& into, std::string* error) {
  const CallOutcome outcome = CallForObject(from, dispid, DISPATCH_PROPERTYGET, into);
  outcome.KeepDispatchText(error);
  return outcome && into.m_lpDispatch != nullptr;
}

bool GetText(COleDispatchDriver& from, DISPID dispid, std::string& text, std::string* error) {
  const CallOutcome outcome = CallAndCatch([&] { from.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text); });
  if (outcome) return true;
  outcome.KeepDispatchText(error);
  text.clear();
  return false;
}

}  // namespace

void CJobOutlookSession::ReleaseSessionObjects() {
  ReleaseDispatchSafe(m_rootFolder);
  ReleaseDispatchSafe(m_defaultStore);
  ReleaseDispatchSafe(m_stores);
  ReleaseDispatchSafe(m_session);
}

bool CJobOutlookSession::CreateSession(std::string& error) {
  COleException failure;
  if (m_session.CreateDispatch("Redemption.RDOSession", &failure)) return true;
  error = GetRDOCreateErrorText(&failure);
  return false;
}

bool CJobOutlookSession::LogonByCredentials(const std::string& userName, const std::string& password,
                                            std::string& error) {
  if (userName.empty() || password.empty()) return false;
  ReleaseSessionObjects();
  if (!CreateSession(error)) return false;
  SetSilently(m_session, kSessionSkipUnsavedCheck, false);
  const CallOutcome logon = CallAndCatch([&] {
    m_session.InvokeHelper(kSessionLogonHostedExchange, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {com::Variant(userName), com::Variant(userName), com::Variant(password)});
  });
  logon.KeepText(&error);
  const bool loggedOn = logon.ok();
  SetSilently(m_session, kSessionOptionA, false);
  SetSilently(m_session, kSessionOptionB, false);
  return FinishLogon(loggedOn, error);
}

bool CJobOutlookSession::LogonByProfile(const std::string& profileName, std::string& error) {
  ReleaseSessionObjects();
  if (!CreateSession(error)) return false;
  SetSilently(m_session, kSessionProfileOption, true);
  const CallOutcome logon = CallAndCatch([&] {
    m_session.InvokeHelper(kSessionLogon, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {com::Variant(profileName), com::Variant(""), com::Variant(int32_t{1}),
                            com::Variant(int32_t{1}), com::Variant(m_nParentWindow), com::Variant(int32_t{1})});
  });
  logon.KeepText(&error);
  const bool loggedOn = logon.ok();
  return FinishLogon(loggedOn, error);
}

bool CJobOutlookSession::FinishLogon(bool loggedOn, std::string& error) {
  if (loggedOn) {
    ApplySessionOptions();
    if (OpenDefaultStore(error)) m_strRootFolderName = OpenDefaultRootFolder(error);
    // The server's administrator signs in without a mailbox of its own: the session stands with
    // its store collection, and each mailbox of the job is opened through it with the
    // administrator's rights (a wrong password shows when the first mailbox is opened).
    if (!m_rootFolder.m_lpDispatch && m_stores.m_lpDispatch && !m_defaultStore.m_lpDispatch) {
      error.clear();
      return true;
    }
  }
  return m_rootFolder.m_lpDispatch != nullptr;
}

void CJobOutlookSession::ApplySessionOptions() {
  SetSilently(m_session, kSessionOptionA, false);
  SetSilently(m_session, kSessionOptionB, false);
  if (m_strDefaultStoreName.empty()) ReadDefaultStoreName();
}

void CJobOutlookSession::ReadDefaultStoreName() {
  if (!m_session.m_lpDispatch || !m_strDefaultStoreName.empty()) return;
  if (!m_stores.m_lpDispatch && !GetObject(m_session, kSessionStores, m_stores, nullptr)) return;
  if (!m_defaultStore.m_lpDispatch && !GetObject(m_stores, kStoresDefaultStore, m_defaultStore, nullptr)) return;
  GetText(m_defaultStore, kStoreName, m_strDefaultStoreName, nullptr);
}

bool CJobOutlookSession::OpenDefaultStore(std::string& error) {
  if (!m_session.m_lpDispatch || m_rootFolder.m_lpDispatch) return false;
  if (!m_stores.m_lpDispatch && !GetObject(m_session, kSessionStores, m_stores, &error)) return false;
  if (!m_defaultStore.m_lpDispatch && !GetObject(m_stores, kStoresDefaultStore, m_defaultStore, &error)) return false;
  return GetText(m_defaultStore, kStoreName, m_strDefaultStoreName, &error);
}

std::string CJobOutlookSession::OpenDefaultRootFolder(std::string& error) {
  ReleaseDispatchSafe(m_rootFolder);
  if (m_strDefaultStoreName.empty()) ReadDefaultStoreName();
  // The IPM root first, else the store's root; a root whose name cannot be read does not count.
  std::string name;
  if (GetObject(m_defaultStore, kStoreIpmRootFolder, m_rootFolder, &error) &&
      !GetText(m_rootFolder, kFolderName, name, &error)) {
    ReleaseDispatchSafe(m_rootFolder);
  }
  if (!m_rootFolder.m_lpDispatch || name.empty()) {
    ReleaseDispatchSafe(m_rootFolder);
    if (GetObject(m_defaultStore, kStoreRootFolder, m_rootFolder, &error) &&
        !GetText(m_rootFolder, kFolderName, name, &error)) {
      name.clear();
    }
  }
  if (name.empty()) ReleaseDispatchSafe(m_rootFolder);
  return name;
}
