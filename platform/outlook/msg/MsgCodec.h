#pragma once
// The MSG encoder into memory and the decoder from any libgsf input; MsgFile.cpp adds the files
// around them. Internal to platform/outlook/msg.
#include <gsf/gsf.h>

#include <string>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/PropValue.h"

namespace msgfile::detail {

bool EncodeMsg(const mapi::ItemMessage& message, bool unicode, mapi::Bytes& bytes, std::string& error);
bool DecodeMsg(GsfInput* source, mapi::ItemMessage& message, std::string& error);

}  // namespace msgfile::detail
