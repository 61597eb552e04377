// A stand-in for the restore console's outside libraries: every export the bindings of Kelbrin,
// Lomvard and Ganrow call, recording what it received and answering what the test set.
#include <memory>

#include "common/records/MailboxDetail.h"
#include "platform/com/DispatchDriver.h"
#include "tests/restore_console/bindings/StandIn.h"

// C linkage keeps each export's plain name, so a lookup by name finds it; default visibility keeps
// it exported even in a build that hides symbols.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Shared by all exports and never reset here: calls and lastItemBag carry over until the test
// clears them.
StandInState g_state;
void Record(const std::string& call) { g_state.calls.push_back(call); }
// An empty errorText leaves the caller's text as it was rather than clearing it.
void FillError(std::string* text) {
  if (text != nullptr && !g_state.errorText.empty()) *text = g_state.errorText;
}
}  // namespace

STAND_IN_EXPORT StandInState* StandInControl() { return &g_state; }

// Any nonzero result answers 1, so a result of 5 counts as success here but is returned as 5 by
// the directory exports.
STAND_IN_EXPORT uint8_t OpenPSTSession(const std::string* path) {
  Record("OpenPSTSession " + *path);
  return g_state.result != 0;
}
STAND_IN_EXPORT void GetError(std::string* text) {
  Record("GetError");
  FillError(text);
}
STAND_IN_EXPORT void ClosePSTSession() { Record("ClosePSTSession"); }

STAND_IN_EXPORT uint8_t CreateMailInPST(COleDispatchDriver*, ST_ITEM_INFORMATION* bag, int32_t flag) {
  Record("CreateMailInPST " + std::to_string(flag));
  // Keeps the pointer, not a copy: it is valid only while the caller's bag lives.
  g_state.lastItemBag = bag;
  return g_state.result != 0;
}
STAND_IN_EXPORT void GetPSTError(std::string* text) {
  Record("GetPSTError");
  FillError(text);
}
STAND_IN_EXPORT uint8_t SaveRDOMailInMHTFormate(COleDispatchDriver*, const std::string* path) {
  Record("SaveRDOMailInMHTFormate " + *path);
  return g_state.result != 0;
}

STAND_IN_EXPORT int32_t ADSIGetExchangeName(const std::string* domain, const std::string* user,
                                            const std::string* password, ExchangeList** list, std::string* error) {
  // Logs the password's length, not its text.
  Record("ADSIGetExchangeName " + *domain + " " + *user + " " + std::to_string(password->size()));
  // Zero is success here, the reverse of the flag exports; on any other result *list stays
  // untouched.
  if (g_state.result == 0) {
    *list = new ExchangeList;
    auto server = std::make_unique<ST_EXCHANGE>();
    server->strName = "First";
    (*list)->push_back(std::move(server));
  }
  FillError(error);
  return g_state.result;
}
STAND_IN_EXPORT int32_t ADSIFillExchangeMailboxsName(ST_EXCHANGE* server, std::string* error) {
  Record("ADSIFillExchangeMailboxsName " + server->strName);
  FillError(error);
  return g_state.result;
}
STAND_IN_EXPORT void ADSICloseConnection() { Record("ADSICloseConnection"); }
STAND_IN_EXPORT void ADSIReleasePointer(ExchangeList** list) {
  // Recorded before the delete, while the pointer still tells "list" from "null"; a second release
  // logs "null" and deletes nothing.
  Record(std::string("ADSIReleasePointer ") + (*list ? "list" : "null"));
  delete *list;
  *list = nullptr;
}
