#pragma once
// The one base of the framework's failure types: the archive's (memory, file, archive), thrown by
// value, and late binding's (OLE, dispatch), thrown as pointers. A handler that catches any of them
// can ask it for its message.
#include <string>

class CException {
 public:
  CException() = default;
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;
  virtual ~CException() = default;

  // The failure described for the user; empty when the failure has nothing to say.
  virtual std::string GetErrorMessage() const;
  // The message cut to `maxUnits` - 1 UTF-16 units (the caller's buffer holds the terminator);
  // false, with an empty text, when there is no message or no room.
  bool GetErrorMessage(std::string& text, unsigned maxUnits, unsigned* helpContext = nullptr) const;
  virtual unsigned GetHelpContext() const { return 0; }

  // Frees an exception that was thrown as a pointer; a no-op for one that lives in a caller's frame.
  void Delete();

  bool m_bAutoDelete = false;
};
