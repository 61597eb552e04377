#pragma once
// Messages, recipients and attachments are the message model's (platform/outlook/mapi), named
// here as the engine has always named them.
#include "platform/outlook/mapi/Limits.h"
#include "platform/outlook/mapi/Message.h"
#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/PropValue.h"

namespace pst {

using mapi::AttachmentData;
using mapi::MessageData;
using mapi::MakeSmtpRecipient;
using mapi::MakeFileAttachment;
using mapi::MakeEmbeddedAttachment;
using mapi::FindProp;
using mapi::GetText;
using mapi::GetLong;
using mapi::SubjectText;
using mapi::FileTimeNow;
using mapi::kMaxEmbeddingDepth;

}  // namespace pst
