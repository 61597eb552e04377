#include "common/targets/ConsoleOutlookSession.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

// The session object, made anew; a failure leaves its text in `error`.
bool CreateSession(CLiveMailboxTarget& session, std::string& error) {
  COleException failure;
  bool created = false;
  // Creation reports through `failure`; a component that throws instead is caught the same way.
  try {
    created = session.m_session.CreateDispatch(rdo::kSessionProgId, &failure);
  } catch (COleDispatchException* e) {
    error = GetDispatchErrorText(e);
    return false;
  } catch (COleException* e) {
    error = GetOleErrorText(e);
    return false;
  }
  if (!created) error = GetRDOCreateErrorText(&failure);
  return created;
}

// Puts whose failure does not matter: the session's settings and its parent window.
void PutFlag(COleDispatchDriver& session, DISPID dispid, bool value) {
  CallAndCatch([&] { session.SetProperty(dispid, VT_BOOL, com::Variant(value)); });
}
void PutParentWindow(COleDispatchDriver& session, int32_t parentWindow) {
  CallAndCatch([&] { session.SetProperty(rdo::Session::ParentWindow, VT_I4, com::Variant(parentWindow)); });
}

// A folder of the default store and its name; the folder is let go again when the name cannot be
// read or is empty. True when a named folder is held.
bool TakeNamedFolder(CLiveMailboxTarget& session, DISPID which, std::string& error) {
  CallForObject(session.m_defaultStore, which, DISPATCH_PROPERTYGET, session.m_targetFolder).KeepDispatchText(&error);
  if (session.m_targetFolder.m_lpDispatch == nullptr) return false;
  std::string name;
  const CallOutcome read = CallAndCatch(
      [&] { session.m_targetFolder.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); });
  read.KeepDispatchText(&error);
  if (read && !name.empty()) return true;
  ReleaseDispatchSafe(session.m_targetFolder);
  return false;
}

// The top folder of the default store, else its root folder: whichever has a name.
void OpenTopFolder(CLiveMailboxTarget& session, std::string& error) {
  ReleaseDispatchSafe(session.m_targetFolder);
  if (session.m_strStoreName.empty()) session.FetchDefaultStoreName();
  if (!TakeNamedFolder(session, rdo::Store::TopFolder, error)) TakeNamedFolder(session, rdo::Store::RootFolder, error);
}

// What both logons do once the logon call returned: the session's settings, the default store,
// its top folder. The logon works when the top folder is held.
bool FindStoresAfterLogon(CLiveMailboxTarget& session, std::string& error, int32_t parentWindow) {
  PutFlag(session.m_session, rdo::Session::Setting2D, false);
  PutFlag(session.m_session, rdo::Session::Setting29, false);
  PutParentWindow(session.m_session, parentWindow);
  if (session.m_strStoreName.empty()) session.FetchDefaultStoreName();
  if (session.SelectDefaultStore(error)) OpenTopFolder(session, error);
  return session.m_targetFolder.m_lpDispatch != nullptr;
}

}  // namespace

bool FillOutlookProfileNames(CLiveMailboxTarget& session, std::list<std::string>& names, std::string& defaultProfile,
                             std::string& error) {
  session.Reset();
  if (!CreateSession(session, error)) return false;
  COleDispatchDriver profiles;
  CallForObject(session.m_session, rdo::Session::ProfileList, DISPATCH_PROPERTYGET, profiles);
  int32_t count = 0;
  if (!CallAndCatch([&] { profiles.InvokeHelper(rdo::ProfileList::Count, DISPATCH_PROPERTYGET, VT_I4, &count); })) {
    count = 0;
  }
  for (int32_t i = 1; i <= count; ++i) {
    std::string name;
    if (!CallAndCatch([&] {
          profiles.InvokeHelper(rdo::ProfileList::NameAt, DISPATCH_METHOD, VT_BSTR, &name, {com::Variant(i)});
        })) {
      name.clear();
    }
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::string defaultName;
  if (!CallAndCatch([&] {
        profiles.InvokeHelper(rdo::ProfileList::DefaultName, DISPATCH_PROPERTYGET, VT_BSTR, &defaultName);
      })) {
    defaultName.clear();
  }
  defaultProfile = std::move(defaultName);
  ReleaseDispatchSafe(profiles);
  session.Reset();
  return true;
}

bool IsOutlookSessionReady(CLiveMailboxTarget& /*session*/, const std::string& /*profileName*/) { return true; }

bool LogonProfileAndFindStores(CLiveMailboxTarget& session, const std::string& profileName, std::string& error,
                               int32_t parentWindow) {
  session.Reset();
  if (!CreateSession(session, error)) return false;
  PutParentWindow(session.m_session, parentWindow);
  PutFlag(session.m_session, rdo::Session::Setting30, true);
  const CallOutcome logon = CallAndCatch([&] {
    session.m_session.InvokeHelper(rdo::Session::LogonProfile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                   {com::Variant(profileName), com::Variant(std::string()), com::Variant(int32_t{1}),
                                    com::Variant(int32_t{1}), com::Variant(parentWindow), com::Variant(int32_t{1})});
  });
  if (!logon) {
    logon.KeepDispatchText(&error);
    return false;
  }
  PutParentWindow(session.m_session, parentWindow);
  return FindStoresAfterLogon(session, error, parentWindow);
}

bool LogonOffice365AndFindStores(CLiveMailboxTarget& session, const std::string& user, const std::string& password,
                                 std::string& error, int32_t parentWindow) {
  if (user.empty() || password.empty()) return false;
  session.Reset();
  if (!CreateSession(session, error)) return false;
  PutParentWindow(session.m_session, parentWindow);
  PutFlag(session.m_session, rdo::Session::Setting44, false);
  const CallOutcome logon = CallAndCatch([&] {
    session.m_session.InvokeHelper(rdo::Session::LogonCredentials, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                   {com::Variant(user), com::Variant(user), com::Variant(password)});
  });
  logon.KeepDispatchText(&error);
  // These two follow the logon call whether it worked or not.
  PutFlag(session.m_session, rdo::Session::Setting2D, false);
  PutFlag(session.m_session, rdo::Session::Setting29, false);
  if (!logon) return false;
  PutParentWindow(session.m_session, parentWindow);
  return FindStoresAfterLogon(session, error, parentWindow);
}
