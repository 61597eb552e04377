#pragma once
// The two failure kinds of late binding, in the framework's shape: the suite throws them as
// pointers ("throw new ..."), catches "COleDispatchException*" and "COleException*" around each
// call, and hands them to its error-text functions, which read the message and call Delete().
//
// Delete() frees only exceptions made to be thrown (the MakeThrown and Throw helpers below); one
// made on the stack, such as the COleException a caller gives CreateDispatch, is never freed.
#include <cstdint>
#include <string>

#include "platform/com/Types.h"
#include "platform/win/Exception.h"

class COleException : public CException {
 public:
  COleException() = default;
  explicit COleException(SCODE sc) : m_sc(sc) {}

  // The system text of m_sc ("Invalid class string\r\n", ...).
  std::string GetErrorMessage() const override;
  using CException::GetErrorMessage;

  SCODE m_sc = S_OK;
};

class COleDispatchException : public CException {
 public:
  COleDispatchException() = default;
  COleDispatchException(std::string description, unsigned helpId, uint16_t wCode);

  // The description the component gave; when it gave none, the system text of m_scError.
  std::string GetErrorMessage() const override;
  using CException::GetErrorMessage;
  unsigned GetHelpContext() const override { return m_dwHelpContext; }

  uint16_t m_wCode = 0;
  SCODE m_scError = DISP_E_EXCEPTION;
  std::string m_strSource;
  std::string m_strDescription;
  std::string m_strHelpFile;
  unsigned m_dwHelpContext = 0;
};

namespace com {

// What is thrown is a pointer the catcher owns and frees with Delete().
COleException* MakeThrownOleException(SCODE sc);
COleDispatchException* MakeThrownDispatchException(SCODE sc, std::string description, std::string source = {});

[[noreturn]] void ThrowOleException(SCODE sc);
// The way an object of the layer reports any failure with any description: the text is what
// callers keep and search ("0x8004060C", "NETWORK_ERROR").
[[noreturn]] void ThrowDispatchException(SCODE sc, std::string description, std::string source = {});

}  // namespace com
