#pragma once
// Property values of the stores as late-bound values, and back.
//
// Texts of either width become VT_BSTR; PT_LONG VT_I4, PT_SHORT VT_I2, PT_I8 VT_I8, PT_BOOLEAN
// VT_BOOL, PT_SYSTIME VT_DATE (local time, as every date of the object layer), PT_DOUBLE, PT_FLOAT and
// PT_APPTIME VT_R8, PT_CURRENCY VT_CY, binaries VT_ARRAY|VT_UI1, PT_CLSID its "{...}" text, PT_ERROR
// VT_ERROR; multi-valued properties arrays of those. PT_OBJECT values only point into the store and
// give an empty value.
#include <cstdint>

#include "platform/com/Variant.h"
#include "platform/outlook/pst/ltp/PropValue.h"

namespace rdo {

// FILETIME ticks (UTC) <-> OLE date in local time; 0 stands for "none" both ways.
double FileTimeToOleDate(uint64_t fileTime);
uint64_t OleDateToFileTime(double oleDate);

com::Variant ToVariant(const mapi::PropValue& value);

// The value converted to a property of `type` (PT_STRING8 is stored as PT_UNICODE: the stores
// keep their texts in Unicode). Throws a dispatch exception (MAPI_E_INVALID_PARAMETER) when the
// value does not convert or the type cannot be set.
mapi::PropValue FromVariant(const com::Variant& value, uint16_t type);

}  // namespace rdo
