#include "platform/com/Exceptions.h"

#include <cstdio>
#include <utility>

#include "platform/win/Text.h"

std::string COleException::GetErrorMessage() const { return com::SystemErrorText(m_sc); }

COleDispatchException::COleDispatchException(std::string description, unsigned helpId, uint16_t wCode)
    : m_wCode(wCode), m_strDescription(std::move(description)), m_dwHelpContext(helpId) {}

std::string COleDispatchException::GetErrorMessage() const {
  if (!m_strDescription.empty()) return m_strDescription;
  return com::SystemErrorText(m_scError);
}

namespace com {

std::string VarTypeName(VARTYPE vt) {
  const VARTYPE base = vt & static_cast<VARTYPE>(~VT_ARRAY);
  const char* name = nullptr;
  switch (base) {
    case VT_EMPTY: name = "VT_EMPTY"; break;
    case VT_NULL: name = "VT_NULL"; break;
    case VT_I2: name = "VT_I2"; break;
    case VT_I4: name = "VT_I4"; break;
    case VT_R4: name = "VT_R4"; break;
    case VT_R8: name = "VT_R8"; break;
    case VT_CY: name = "VT_CY"; break;
    case VT_DATE: name = "VT_DATE"; break;
    case VT_BSTR: name = "VT_BSTR"; break;
    case VT_DISPATCH: name = "VT_DISPATCH"; break;
    case VT_ERROR: name = "VT_ERROR"; break;
    case VT_BOOL: name = "VT_BOOL"; break;
    case VT_VARIANT: name = "VT_VARIANT"; break;
    case VT_UNKNOWN: name = "VT_UNKNOWN"; break;
    case VT_I1: name = "VT_I1"; break;
    case VT_UI1: name = "VT_UI1"; break;
    case VT_UI2: name = "VT_UI2"; break;
    case VT_UI4: name = "VT_UI4"; break;
    case VT_I8: name = "VT_I8"; break;
    default: break;
  }
  std::string text;
  if (vt & VT_ARRAY) text = "VT_ARRAY|";
  if (name != nullptr) {
    text += name;
  } else {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "VT_0x%04X", static_cast<unsigned>(base));
    text += buffer;
  }
  return text;
}

std::string KindName(uint16_t kind) {
  std::string text;
  auto add = [&](uint16_t bit, const char* name) {
    if ((kind & bit) == 0) return;
    if (!text.empty()) text += " or ";
    text += name;
  };
  add(DISPATCH_METHOD, "method");
  add(DISPATCH_PROPERTYGET, "property get");
  add(DISPATCH_PROPERTYPUT, "property put");
  if (text.empty()) text = "call kind " + std::to_string(kind);
  return text;
}

std::string HexCode(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

std::string SystemErrorText(SCODE sc) {
  const char* text = nullptr;
  switch (sc) {
    case S_OK: text = "The operation completed successfully."; break;
    case E_NOTIMPL: text = "Not implemented"; break;
    case E_NOINTERFACE: text = "No such interface supported"; break;
    case E_POINTER: text = "Invalid pointer"; break;
    case E_FAIL: text = "Unspecified error"; break;
    case E_UNEXPECTED: text = "Catastrophic failure"; break;
    case E_ACCESSDENIED: text = "Access is denied."; break;
    case E_OUTOFMEMORY: text = "Not enough memory resources are available to complete this operation."; break;
    case E_INVALIDARG: text = "The parameter is incorrect."; break;
    case DISP_E_UNKNOWNINTERFACE: text = "Unknown interface."; break;
    case DISP_E_MEMBERNOTFOUND: text = "Member not found."; break;
    case DISP_E_PARAMNOTFOUND: text = "Parameter not found."; break;
    case DISP_E_TYPEMISMATCH: text = "Type mismatch."; break;
    case DISP_E_UNKNOWNNAME: text = "Unknown name."; break;
    case DISP_E_NONAMEDARGS: text = "No named arguments."; break;
    case DISP_E_BADVARTYPE: text = "Bad variable type."; break;
    case DISP_E_EXCEPTION: text = "Exception occurred."; break;
    case DISP_E_OVERFLOW: text = "Out of present range."; break;
    case DISP_E_BADINDEX: text = "Invalid index."; break;
    case DISP_E_BADPARAMCOUNT: text = "Invalid number of parameters."; break;
    case REGDB_E_CLASSNOTREG: text = "Class not registered"; break;
    case CO_E_CLASSSTRING: text = "Invalid class string"; break;
    case CO_E_SERVER_EXEC_FAILURE: text = "Server execution failed"; break;
    case RPC_E_DISCONNECTED: text = "The object invoked has disconnected from its clients."; break;
    default: break;
  }
  if (text == nullptr) return "Error " + HexCode(static_cast<uint32_t>(sc)) + ".\r\n";
  return std::string(text) + "\r\n";
}

COleException* MakeThrownOleException(SCODE sc) {
  auto* e = new COleException(sc);
  e->m_bAutoDelete = true;
  return e;
}

COleDispatchException* MakeThrownDispatchException(SCODE sc, std::string description, std::string source) {
  auto* e = new COleDispatchException(std::move(description), 0, 0);
  e->m_scError = sc;
  e->m_strSource = std::move(source);
  e->m_bAutoDelete = true;
  return e;
}

void ThrowOleException(SCODE sc) { throw MakeThrownOleException(sc); }

void ThrowDispatchException(SCODE sc, std::string description, std::string source) {
  throw MakeThrownDispatchException(sc, std::move(description), std::move(source));
}

}  // namespace com
