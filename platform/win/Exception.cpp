#include "platform/win/Exception.h"

#include "platform/win/Text.h"

std::string CException::GetErrorMessage() const { return std::string(); }

bool CException::GetErrorMessage(std::string& text, unsigned maxUnits, unsigned* helpContext) const {
  text.clear();
  if (helpContext != nullptr) *helpContext = GetHelpContext();
  if (maxUnits == 0) return false;
  text = win::Utf16Left(GetErrorMessage(), maxUnits - 1);
  return !text.empty();
}

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}
