#include "common/session/ComErrorText.h"

#include "common/session/CallAndCatch.h"
#include "platform/win/Text.h"

namespace {

// The suite reads messages into a buffer of 500 UTF-16 units, terminator included.
constexpr unsigned kMessageBufferUnits = 500;

std::string ReadMessage(const CException* e) {
  std::string text;
  try {
    e->GetErrorMessage(text, kMessageBufferUnits);
  } catch (...) {
    text.clear();
  }
  return text;
}

}  // namespace

std::string GetOleErrorText(COleException* e) {
  if (e == nullptr) return {};
  std::string text = ReadMessage(e);
  e->Delete();
  return text;
}

std::string GetDispatchErrorText(COleDispatchException* e) {
  if (e == nullptr) return {};
  std::string text = ReadMessage(e);
  e->Delete();
  return text;
}

std::string GetRDOCreateErrorText(const COleException* e, std::string_view supportAddress) {
  std::string text;
  try {
    if (e != nullptr) text = ReadMessage(e);
    text = win::RemoveChars(text, "\n\r");
    text = win::TrimRightChars(text, ".");
    // The line breaks are written line feed first, as the suite writes them.
    text += ".\n\r\n\rSeems like Outlook is not installed in your system before installing Ridado Software.";
    text += "\n\rPlease install any version of Outlook 32 or 64 bit.";
    text += "\n\r\n\rIn case if outlook is installed after Ridado Software installation, please reinstall Ridado Software.";
    text += "\n\rIn case if you still face any problem, please contact ";
    text += supportAddress;
    text += ".";
  } catch (...) {
    // Only memory can fail here; an error text must not raise.
  }
  return text;
}

bool CreateDispatchWithText(COleDispatchDriver& driver, std::string_view progId, std::string& error, SCODE* code) {
  COleException failure;
  bool created = false;
  // Creation reports through `failure`; a component that throws instead is caught here the same way.
  const CallOutcome outcome = CallAndCatch([&] { created = driver.CreateDispatch(progId, &failure); });
  if (!outcome) {
    outcome.KeepText(&error);
    if (code != nullptr) *code = outcome.code;
    return false;
  }
  if (!created) {
    error = GetRDOCreateErrorText(&failure);
    if (code != nullptr) *code = failure.m_sc;
  }
  return created;
}

void ReleaseDispatchSafe(COleDispatchDriver& driver) {
  if (driver.m_lpDispatch == nullptr) return;
  CallAndCatch([&] { driver.ReleaseDispatch(); });
  driver.m_lpDispatch = nullptr;
}
