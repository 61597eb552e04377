/*
 * Opens a PST file by trying, asking for a password and trying again. OpenAskingPstPassword runs
 * the loop: it calls the attempt it is given, has IsPstPasswordRefusal judge the failure code and
 * gets the next password from the asker. AddPstReader is the store call, which omits the password
 * argument when there is none.
 */
#include "restore_console/store/PstPassword.h"

#include <algorithm>

#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/outlook/rdo/Rdo.h"

namespace restore {

namespace {

// A password that went to its open leaves no copy in this string's memory.
void Wipe(std::string& password) {
  // Clearing alone only resets the length, so the characters are overwritten while the range still
  // covers them.
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
}

}  // namespace

std::string PstPasswordQuestion(const std::string& path, bool wrongBefore) {
  const std::string ask = "The PST file \"" + path + "\" is protected by a password. Enter its password:";
  return wrongBefore ? "The password is not correct. " + ask : ask;
}

bool IsPstPasswordRefusal(SCODE code) { return code == rdo::MAPI_E_LOGON_FAILED; }

CallOutcome AddPstReader(COleDispatchDriver& stores, const std::string& path, const std::string& password,
                         COleDispatchDriver& store) {
  if (password.empty()) {
    return CallForObject(stores, rdo::Stores::AddPSTStoreReader, DISPATCH_METHOD, store, {com::Variant(path)});
  }
  return CallForObject(stores, rdo::Stores::AddPSTStoreReader, DISPATCH_METHOD, store,
                       {com::Variant(path), com::Variant(password)});
}

bool OpenAskingPstPassword(const std::string& path, const PstPasswordAsk& ask, const PstOpenAttempt& open,
                           std::string& error) {
  error.clear();
  SCODE code = open(std::string(), error);
  // The first question follows the attempt without a password, so wrongBefore is false then and
  // true afterwards. Any other failure code ends the loop.
  for (bool wrongBefore = false; code != S_OK && IsPstPasswordRefusal(code) && ask; wrongBefore = true) {
    std::string password;
    if (!ask(path, wrongBefore, password)) {
      Wipe(password);
      break;  // the file's refusal stands
    }
    error.clear();
    code = open(password, error);
    Wipe(password);
  }
  return code == S_OK;
}

}  // namespace restore
