#pragma once
// The property tags of the message model (platform/outlook/mapi/PropTags.h) under the names the
// engine has always used, and the special node identifiers (MS-PST 2.4.1) of a store.
#include <cstdint>
#include <string>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/PstTypes.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/outlook/pst/ltp/TableContext.h"

namespace pst {

#define PST_USE_TAG(name, tag) using mapi::name;
MAPI_PROP_TAGS(PST_USE_TAG)
#undef PST_USE_TAG
using mapi::PropTagName;

using mapi::MAPI_STORE;
using mapi::MAPI_FOLDER;
using mapi::MAPI_MESSAGE;
using mapi::MAPI_MAILUSER;
using mapi::MAPI_ATTACH;
using mapi::MAPI_ORIG;
using mapi::MAPI_TO;
using mapi::MAPI_CC;
using mapi::MAPI_BCC;
using mapi::ATTACH_NO_ATTACHMENT;
using mapi::ATTACH_BY_VALUE;
using mapi::ATTACH_EMBEDDED_MSG;
using mapi::MSGFLAG_READ;
using mapi::MSGFLAG_UNMODIFIED;
using mapi::MSGFLAG_SUBMIT;
using mapi::MSGFLAG_UNSENT;
using mapi::MSGFLAG_HASATTACH;
using mapi::MSGFLAG_FROMME;
using mapi::MSGFLAG_ASSOCIATED;

// Special node identifiers (MS-PST 2.4.1).
constexpr NID NID_MESSAGE_STORE = 0x21;
constexpr NID NID_NAME_TO_ID_MAP = 0x61;
constexpr NID NID_NORMAL_FOLDER_TEMPLATE = 0xA1;
constexpr NID NID_SEARCH_FOLDER_TEMPLATE = 0xC1;
constexpr NID NID_ROOT_FOLDER = 0x122;
constexpr NID NID_SEARCH_MANAGEMENT_QUEUE = 0x1E1;
constexpr NID NID_SEARCH_ACTIVITY_LIST = 0x201;
constexpr NID NID_RESERVED1 = 0x241;
constexpr NID NID_SEARCH_DOMAIN_OBJECT = 0x261;
constexpr NID NID_SEARCH_GATHERER_QUEUE = 0x281;
constexpr NID NID_SEARCH_GATHERER_DESCRIPTOR = 0x2A1;
constexpr NID NID_RESERVED2 = 0x2E1;
constexpr NID NID_RESERVED3 = 0x301;
constexpr NID NID_SEARCH_GATHERER_FOLDER_QUEUE = 0x321;
constexpr NID NID_HIERARCHY_TABLE_TEMPLATE = 0x60D;
constexpr NID NID_CONTENTS_TABLE_TEMPLATE = 0x60E;
constexpr NID NID_ASSOC_CONTENTS_TABLE_TEMPLATE = 0x60F;
constexpr NID NID_SEARCH_CONTENTS_TABLE_TEMPLATE = 0x610;
constexpr NID NID_SMP_TEMPLATE = 0x611;
constexpr NID NID_TOMBSTONE_TABLE_TEMPLATE = 0x612;
constexpr NID NID_LNK_TEMPLATE = 0x631;
constexpr NID NID_ATTACHMENT_TABLE = 0x671;
constexpr NID NID_RECIPIENT_TABLE = 0x692;

// The name of a NID type ("normal folder") for dumps.
const char* NidTypeName(unsigned nidType);

}  // namespace pst
