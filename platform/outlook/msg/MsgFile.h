#pragma once
// The MSG item file (MS-OXMSG): one message with its recipients, attachments and embedded messages
// as a compound file, the form "Save as .msg" writes and the import of .msg files reads.
//
// A Unicode file stores texts as PT_UNICODE; an 8-bit ("ANSI") file stores them as PT_STRING8 in
// Windows-1252 and says so in PidTagMessageCodepage. Reading takes both: PT_STRING8 texts are
// decoded with the message's PidTagMessageCodepage, else PidTagInternetCodepage, else the code page
// of the message that embeds it, else Windows-1252.
//
// Named properties: the writer numbers the named properties it finds in `names` from 0x8000 on, in
// the order of their ids, and writes their names into the file's mapping (MS-OXMSG 2.2.3); the
// reader gives back the file's ids with their names. A property from 0x8000 on without a name is
// left out in both directions (nobody could tell what it means). PT_OBJECT values other than the
// embedded messages are left out too: they only point into the store they were read from.
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/Limits.h"
#include "platform/outlook/mapi/PropValue.h"

namespace msgfile {

// Embedded messages nest at most this deep (the top message is level 0). Deeper files are refused
// by the reader, deeper messages by the writer: such nesting only comes from damage or hostility.
constexpr int kMaxEmbeddingDepth = 32;

// MS-OXMSG 2.2.1 and 2.2.2: a message has at most 2048 recipient and 2048 attachment storages.
using mapi::kMaxAttachments;
using mapi::kMaxRecipients;

// Writes the message as an MSG file. The file is written under a temporary name in the same
// folder and renamed when complete, so a failure never leaves a half-written file behind (and an
// existing file of that name stays as it was).
bool WriteMsgFile(const mapi::ItemMessage& message, const std::string& path, bool unicode, std::string& error);

// Reads an MSG file, Unicode or 8-bit. On failure `message` is left empty and `error` says why.
bool ReadMsgFile(const std::string& path, mapi::ItemMessage& message, std::string& error);

// The same in memory.
bool WriteMsgBytes(const mapi::ItemMessage& message, bool unicode, mapi::Bytes& bytes, std::string& error);
bool ReadMsgBytes(std::span<const uint8_t> bytes, mapi::ItemMessage& message, std::string& error);

}  // namespace msgfile
