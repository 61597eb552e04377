#include "runner/logon/JobOutlookSession.h"

#include "runner/session/ComErrorText.h"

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
  try {
    object.SetProperty(dispid, VT_BOOL, com::Variant(value));
  } catch (COleDispatchException* e) {
    e->Delete();
  } catch (COleException* e) {
    e->Delete();
  } catch (...) {
  }
}

// A get into a holder; false (the holder empty) when it fails. A dispatch failure's description
// goes into `error` when one is given.
bool GetObject(COleDispatchDriver& from, DISPID dispid, COleDispatchDriver& into, std::string* error) {
  LPDISPATCH result = nullptr;
  try {
    from.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_DISPATCH, &result);
  } catch (COleDispatchException* e) {
    const std::string text = GetDispatchErrorText(e);
    if (error) *error = text;
    return false;
  } catch (COleException* e) {
    e->Delete();
    return false;
  } catch (...) {
    return false;
  }
  into.AttachDispatch(result);
  return result != nullptr;
}

bool GetText(COleDispatchDriver& from, DISPID dispid, std::string& text, std::string* error) {
  try {
    from.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text);
    return true;
  } catch (COleDispatchException* e) {
    const std::string message = GetDispatchErrorText(e);
    if (error) *error = message;
  } catch (COleException* e) {
    e->Delete();
  } catch (...) {
  }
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
  bool loggedOn = false;
  try {
    m_session.InvokeHelper(kSessionLogonHostedExchange, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {com::Variant(userName), com::Variant(userName), com::Variant(password)});
    loggedOn = true;
  } catch (COleDispatchException* e) {
    error = GetDispatchErrorText(e);
  } catch (COleException* e) {
    error = GetOleErrorText(e);
  } catch (...) {
  }
  SetSilently(m_session, kSessionOptionA, false);
  SetSilently(m_session, kSessionOptionB, false);
  return FinishLogon(loggedOn, error);
}

bool CJobOutlookSession::LogonByProfile(const std::string& profileName, std::string& error) {
  ReleaseSessionObjects();
  if (!CreateSession(error)) return false;
  SetSilently(m_session, kSessionProfileOption, true);
  bool loggedOn = false;
  try {
    m_session.InvokeHelper(kSessionLogon, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {com::Variant(profileName), com::Variant(""), com::Variant(int32_t{1}),
                            com::Variant(int32_t{1}), com::Variant(m_nParentWindow), com::Variant(int32_t{1})});
    loggedOn = true;
  } catch (COleDispatchException* e) {
    error = GetDispatchErrorText(e);
  } catch (COleException* e) {
    error = GetOleErrorText(e);
  } catch (...) {
  }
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
