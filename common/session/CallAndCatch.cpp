/*
 * Turns an exception caught around a late-bound call into a CallOutcome value, and holds the tests
 * that tell callers what that failure means. CallAndCatch picks an overload of Caught by the
 * exception's type, and CallForObject builds on it for calls that return an object. Callers then
 * ask the code tests, or the text tests when only a message has come through to them.
 */
#include "common/session/CallAndCatch.h"

#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/MapiErrors.h"

bool CallOutcome::KeepDispatchText(std::string* into) const {
  if (caught != Caught::Dispatch) return false;
  if (into != nullptr) *into = text;
  return true;
}

bool CallOutcome::KeepText(std::string* into) const {
  if (caught != Caught::Dispatch && caught != Caught::Ole) return false;
  if (into != nullptr) *into = text;
  return true;
}

namespace call_and_catch_detail {

CallOutcome Caught(COleDispatchException* e) {
  CallOutcome outcome;
  outcome.caught = CallOutcome::Caught::Dispatch;
  // The code is read before the text because GetDispatchErrorText deletes the exception; e must
  // not be touched after that call.
  outcome.code = e->m_scError;
  outcome.text = GetDispatchErrorText(e);
  return outcome;
}

CallOutcome Caught(COleException* e) {
  CallOutcome outcome;
  outcome.caught = CallOutcome::Caught::Ole;
  // Same order as for a dispatch exception: m_sc first, since GetOleErrorText deletes e.
  outcome.code = e->m_sc;
  outcome.text = GetOleErrorText(e);
  return outcome;
}

CallOutcome Caught(CException* e) {
  // The exception is freed without reading its message, so the outcome equals that of a foreign
  // exception: E_FAIL and an empty text.
  e->Delete();
  return CaughtUnknown();
}

CallOutcome CaughtUnknown() {
  CallOutcome outcome;
  outcome.caught = CallOutcome::Caught::Other;
  outcome.code = E_FAIL;
  return outcome;
}

}  // namespace call_and_catch_detail

CallOutcome CallForObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
                          std::initializer_list<com::Variant> args) {
  LPDISPATCH result = nullptr;
  CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, kind, VT_DISPATCH, &result, args); });
  // Attaching hands the reference that came with result over to into, so it is not released here.
  if (outcome) into.AttachDispatch(result);
  return outcome;
}

bool IsNotEnoughDiskCode(SCODE code) { return code == rdo::MAPI_E_NOT_ENOUGH_DISK; }

bool IsStoreFullCode(SCODE code) { return code == rdo::MAPI_E_STORE_FULL; }

std::string StoreFullReason(const std::string& errorText) {
  std::string text = errorText;
  // The front is cut first, then the code at the end: "Save: The PST file has reached 2 GB
  // [MAPI_E_STORE_FULL]" becomes "The PST file has reached 2 GB". Each cut is made only when its
  // marker is found.
  if (const std::size_t at = text.find("The PST file has reached"); at != std::string::npos) text.erase(0, at);
  if (const std::size_t code = text.find(" [MAPI_E_STORE_FULL"); code != std::string::npos) text.erase(code);
  return text;
}

std::string DiskFullReason(const std::string& errorText) {
  std::string text = errorText;
  if (const std::size_t at = text.find("There is not enough space"); at != std::string::npos) text.erase(0, at);
  if (const std::size_t code = text.find(" [MAPI_E_NOT_ENOUGH_DISK"); code != std::string::npos) text.erase(code);
  return text;
}

bool IsStoreFullOrNetworkCode(SCODE code) {
  return code == rdo::MAPI_E_STORE_FULL || code == rdo::MAPI_E_NETWORK_ERROR;
}

bool IsPassingFailureCode(SCODE code) { return code == rdo::MAPI_E_NO_ACCESS || code == rdo::MAPI_E_NETWORK_ERROR; }

bool IsServerUnreachableCode(SCODE code) {
  return code == rdo::MAPI_E_NETWORK_ERROR || code == rdo::MAPI_E_LOGON_FAILED;
}

namespace {

// A plain substring search that minds letter case, which is why some callers list both an upper
// and a lower case spelling.
bool NamesAny(const std::string& text, std::initializer_list<const char*> spellings) {
  for (const char* spelling : spellings) {
    if (text.find(spelling) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool IsStoreFullOrNetworkText(const std::string& text) {
  return NamesAny(text, {"0x8004060C", "0x8004060c", "0x80040115", "NETWORK_ERROR", "network_error"});
}

bool IsAccessRefusedCode(SCODE code) { return code == rdo::MAPI_E_NO_ACCESS; }

bool IsAccessRefusedText(const std::string& text) { return NamesAny(text, {"0x80070005", "MAPI_E_NO_ACCESS"}); }

bool IsRefusedForGoodText(const std::string& text) {
  return NamesAny(text, {"0x80070057", "MAPI_E_INVALID_PARAMETER"});
}

bool IsServerUnreachableText(const std::string& text) {
  return NamesAny(text, {"0x80040115", "NETWORK_ERROR", "network_error", "0x80040111"});
}
