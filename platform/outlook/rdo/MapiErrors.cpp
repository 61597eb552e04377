/*
 * Turns a failure code into the text callers see and raises it as a dispatch exception. ThrowMapi
 * takes its description from MapiErrorText, which asks MapiCodeName for the name, so a new code
 * needs a case in that switch to be shown by name.
 */
#include "platform/outlook/rdo/MapiErrors.h"

#include "platform/com/Exceptions.h"

namespace rdo {

std::string MapiCodeName(SCODE code) {
  switch (code) {
    case MAPI_E_CALL_FAILED: return "MAPI_E_CALL_FAILED";
    case MAPI_E_NO_ACCESS: return "MAPI_E_NO_ACCESS";
    case MAPI_E_INVALID_PARAMETER: return "MAPI_E_INVALID_PARAMETER";
    case MAPI_E_NO_SUPPORT: return "MAPI_E_NO_SUPPORT";
    case MAPI_E_INVALID_OBJECT: return "MAPI_E_INVALID_OBJECT";
    case MAPI_E_NOT_ENOUGH_DISK: return "MAPI_E_NOT_ENOUGH_DISK";
    case MAPI_E_NOT_FOUND: return "MAPI_E_NOT_FOUND";
    case MAPI_E_LOGON_FAILED: return "MAPI_E_LOGON_FAILED";
    case MAPI_E_NETWORK_ERROR: return "MAPI_E_NETWORK_ERROR";
    case MAPI_E_DISK_ERROR: return "MAPI_E_DISK_ERROR";
    case MAPI_E_CORRUPT_DATA: return "MAPI_E_CORRUPT_DATA";
    case MAPI_E_COLLISION: return "MAPI_E_COLLISION";
    case MAPI_E_NOT_INITIALIZED: return "MAPI_E_NOT_INITIALIZED";
    case MAPI_E_STORE_FULL: return "MAPI_E_STORE_FULL";
    case MAPI_E_TOO_COMPLEX: return "MAPI_E_TOO_COMPLEX";
    default: return com::HexCode(static_cast<uint32_t>(code));
  }
}

std::string MapiErrorText(SCODE code, std::string_view what) {
  std::string text(what);
  const std::string name = MapiCodeName(code);
  const std::string hex = com::HexCode(static_cast<uint32_t>(code));
  text += " [";
  text += name;
  // A code without a case has its hexadecimal form as its name, and this test keeps it from
  // appearing twice: 0x80004001 gives "... [0x80004001]".
  if (name != hex) text += " " + hex;
  text += "]";
  return text;
}

void ThrowMapi(SCODE code, std::string_view what, std::string_view source) {
  com::ThrowDispatchException(code, MapiErrorText(code, what), std::string(source));
}

}  // namespace rdo
