#pragma once
// The failure codes the object layer reports, under their MAPI names, and the one way objects
// raise them: a dispatch exception whose description says what failed and ends with the code's
// name and its hexadecimal form, "... [MAPI_E_STORE_FULL 0x8004060C]". Callers keep that text and
// search it for the codes (a full store, a lost connection), so every failure of a kind carries
// its code in the same form.
#include <string>
#include <string_view>

#include "platform/com/Types.h"

namespace rdo {

inline constexpr SCODE MAPI_E_CALL_FAILED = com::Code(0x80004005);
inline constexpr SCODE MAPI_E_NO_ACCESS = com::Code(0x80070005);
inline constexpr SCODE MAPI_E_INVALID_PARAMETER = com::Code(0x80070057);
inline constexpr SCODE MAPI_E_NO_SUPPORT = com::Code(0x80040102);
inline constexpr SCODE MAPI_E_INVALID_OBJECT = com::Code(0x80040108);
inline constexpr SCODE MAPI_E_NOT_ENOUGH_DISK = com::Code(0x8004010D);
inline constexpr SCODE MAPI_E_NOT_FOUND = com::Code(0x8004010F);
inline constexpr SCODE MAPI_E_LOGON_FAILED = com::Code(0x80040111);
inline constexpr SCODE MAPI_E_NETWORK_ERROR = com::Code(0x80040115);
inline constexpr SCODE MAPI_E_DISK_ERROR = com::Code(0x80040116);
inline constexpr SCODE MAPI_E_CORRUPT_DATA = com::Code(0x8004011B);
inline constexpr SCODE MAPI_E_COLLISION = com::Code(0x80040604);
inline constexpr SCODE MAPI_E_NOT_INITIALIZED = com::Code(0x80040605);
inline constexpr SCODE MAPI_E_STORE_FULL = com::Code(0x8004060C);
inline constexpr SCODE MAPI_E_TOO_COMPLEX = com::Code(0x80040117);

// "MAPI_E_STORE_FULL", or the hexadecimal code for a code without a name here.
std::string MapiCodeName(SCODE code);
// "<what> [MAPI_E_STORE_FULL 0x8004060C]".
std::string MapiErrorText(SCODE code, std::string_view what);

// Raises the dispatch exception of a failure (source: the object family's name).
[[noreturn]] void ThrowMapi(SCODE code, std::string_view what, std::string_view source = {});

}  // namespace rdo
