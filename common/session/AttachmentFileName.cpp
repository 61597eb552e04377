#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

// A text member of the attachment; empty when the read fails or gives no text.
std::string ReadAttachmentText(COleDispatchDriver& attachment, DISPID dispid) {
  com::Variant value;
  if (!CallAndCatch([&] { attachment.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_VARIANT, &value, {}); })) {
    return {};
  }
  return value.vt() == VT_BSTR ? value.ToText() : std::string();
}

}  // namespace

std::string CRDOFolderHelper::MakeAttachmentFileName(COleDispatchDriver& attachment, std::string& ext) {
  ext.clear();
  if (attachment.m_lpDispatch == nullptr) return {};
  std::string name = ReadAttachmentText(attachment, rdo::Attachment::FileName);
  if (name.empty()) {
    name = ReadAttachmentText(attachment, rdo::Attachment::DisplayName);
    const std::size_t slash = name.rfind('\\');
    if (slash != std::string::npos && slash > 0) name = name.substr(slash + 1);
  }
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) ext = name.substr(dot + 1);
  return name;
}
