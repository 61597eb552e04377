#pragma once
// The texts of late-binding failures, and the release that never fails.
//
// Each function takes the exception object an exception handler received ("catch
// (COleDispatchException* e)") or, for creation, the COleException a failed CreateDispatch filled.
// None of them throws.
#include <string>
#include <string_view>

#include "platform/com/DispatchDriver.h"
#include "platform/com/Exceptions.h"

// The address that ends the creation-failure text; kept here only.
inline constexpr std::string_view kRidadoSupportAddress = "support@ridado.example";

// Empty for no exception; otherwise its message, at most 499 UTF-16 units. The exception is
// deleted afterwards (a thrown one is freed; one living in a caller's frame is left alone).
std::string GetOleErrorText(COleException* e);
// The same for a dispatch exception, whose message is the component's description.
std::string GetDispatchErrorText(COleDispatchException* e);

// The text shown when the session component cannot be created: the exception's message (at most
// 499 UTF-16 units) without line breaks and trailing full stops, then the four fixed lines telling
// that Outlook seems not to be installed. The exception is not deleted.
std::string GetRDOCreateErrorText(const COleException* e, std::string_view supportAddress = kRidadoSupportAddress);

// Creates the object registered under `progId` into `driver` (what it held before is let go).
// When that fails, `error` becomes the creation-failure text above, or the text of a dispatch or
// OLE exception the creation raised, and `code` (when given) the failure's code; any other
// exception leaves `error` alone. True when the object was made.
bool CreateDispatchWithText(COleDispatchDriver& driver, std::string_view progId, std::string& error,
                            SCODE* code = nullptr);

// Releases the held object through the driver (when auto-release is set); any failure is dropped,
// and the driver is empty afterwards in every case. An empty driver is left alone.
void ReleaseDispatchSafe(COleDispatchDriver& driver);
