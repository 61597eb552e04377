#include "common/targets/LiveMailboxTarget.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

// A get of an object into a holder; true when the call returned an object.
bool GetObject(COleDispatchDriver& from, DISPID dispid, COleDispatchDriver& into, std::string* error) {
  const CallOutcome outcome = CallForObject(from, dispid, DISPATCH_PROPERTYGET, into);
  outcome.KeepDispatchText(error);
  return outcome && into.m_lpDispatch != nullptr;
}

bool GetText(COleDispatchDriver& from, DISPID dispid, std::string& text, std::string* error) {
  std::string value;
  const CallOutcome outcome =
      CallAndCatch([&] { from.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &value); });
  outcome.KeepDispatchText(error);
  if (outcome) text = std::move(value);
  return outcome.ok();
}

}  // namespace

CLiveMailboxTarget::CLiveMailboxTarget() = default;

CLiveMailboxTarget::~CLiveMailboxTarget() {
  Reset();
  // m_folderHelper's destructor then lets its lists and folder references go.
}

void CLiveMailboxTarget::Reset() {
  m_firstList.clear();
  m_secondList.clear();
  ReleaseDispatchSafe(m_firstAuxiliary);
  ReleaseDispatchSafe(m_secondAuxiliary);
  ReleaseDispatchSafe(m_targetFolder);
  for (COleDispatchDriver& object : m_otherStoresAndFolders) ReleaseDispatchSafe(object);
  ReleaseDispatchSafe(m_defaultStore);
  ReleaseDispatchSafe(m_stores);
  ReleaseDispatchSafe(m_session);
}

bool CLiveMailboxTarget::SelectDefaultStore(std::string& error) {
  if (m_session.m_lpDispatch == nullptr || m_targetFolder.m_lpDispatch != nullptr) return false;
  if (m_stores.m_lpDispatch == nullptr && !GetObject(m_session, rdo::Session::Stores, m_stores, &error)) return false;
  if (m_defaultStore.m_lpDispatch == nullptr &&
      !GetObject(m_stores, rdo::Stores::DefaultStore, m_defaultStore, &error)) {
    return false;
  }
  return GetText(m_defaultStore, rdo::Store::Name, m_strStoreName, &error);
}

void CLiveMailboxTarget::FetchDefaultStoreName() {
  if (m_session.m_lpDispatch == nullptr) return;
  if (m_stores.m_lpDispatch == nullptr && !GetObject(m_session, rdo::Session::Stores, m_stores, nullptr)) return;
  if (m_defaultStore.m_lpDispatch == nullptr &&
      !GetObject(m_stores, rdo::Stores::DefaultStore, m_defaultStore, nullptr)) {
    return;
  }
  GetText(m_defaultStore, rdo::Store::Name, m_strStoreName, nullptr);
}
