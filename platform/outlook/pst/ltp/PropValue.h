#pragma once
// Property values as the LTP layer stores them. The values themselves are the message model's
// (platform/outlook/mapi), named here as the engine has always named them; what is the engine's
// own is their stored bytes: PT_OBJECT as the 8-byte reference MS-PST 2.3.3.5 keeps in the heap,
// and multi-valued texts and binaries as ulCount, rgulDataOffsets and the data (MS-PST 2.3.3.4.2).
// Every other type is stored in the byte form stores and item files share (mapi/ValueBytes.h).
#include <cstdint>
#include <span>
#include <string>

#include "platform/outlook/mapi/CodePage.h"
#include "platform/outlook/mapi/PropValue.h"
#include "platform/outlook/mapi/ValueBytes.h"
#include "platform/outlook/pst/PstTypes.h"

namespace pst {

using mapi::PropTag;
using mapi::PT_SHORT;
using mapi::PT_LONG;
using mapi::PT_FLOAT;
using mapi::PT_DOUBLE;
using mapi::PT_CURRENCY;
using mapi::PT_APPTIME;
using mapi::PT_ERROR;
using mapi::PT_BOOLEAN;
using mapi::PT_OBJECT;
using mapi::PT_I8;
using mapi::PT_STRING8;
using mapi::PT_UNICODE;
using mapi::PT_SYSTIME;
using mapi::PT_CLSID;
using mapi::PT_SVREID;
using mapi::PT_SRESTRICT;
using mapi::PT_ACTIONS;
using mapi::PT_BINARY;
using mapi::MV_FLAG;
using mapi::PT_MV_SHORT;
using mapi::PT_MV_LONG;
using mapi::PT_MV_FLOAT;
using mapi::PT_MV_DOUBLE;
using mapi::PT_MV_CURRENCY;
using mapi::PT_MV_APPTIME;
using mapi::PT_MV_I8;
using mapi::PT_MV_STRING8;
using mapi::PT_MV_UNICODE;
using mapi::PT_MV_SYSTIME;
using mapi::PT_MV_CLSID;
using mapi::PT_MV_BINARY;
using mapi::MakeTag;
using mapi::TagId;
using mapi::TagType;
using mapi::IsKnownPropType;
using mapi::FixedSize;
using mapi::Clsid;
using mapi::ObjectRef;
using mapi::PropValue;
using mapi::PropertyMap;
using mapi::TagOf;
using mapi::TagText;
using mapi::String8ToUtf8;
using mapi::Utf8ToString8;
using mapi::IsTextCodePage;
using mapi::FixedValueBits;

// The stored bytes of a value (what the heap item, sub-node or row cell holds).
bool EncodeValue(const PropValue& value, uint32_t codePage, Bytes& out, std::string& error);
// The value of a type from its stored bytes; false (with error) when the bytes cannot be that type.
bool DecodeValue(uint16_t type, std::span<const uint8_t> bytes, uint32_t codePage, PropValue& out,
                 std::string& error);

}  // namespace pst
