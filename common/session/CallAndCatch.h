#pragma once
// The one way the programs make a late-bound call into the Outlook-side objects and catch what it
// throws: every call is made on its own, and whatever it throws ends here, as an outcome that
// carries the failure's text (the texts of ComErrorText.h) and its code (the SCODE the object
// raised). Callers decide what the failure means by the code, and keep the text for the people
// who read the records.
//
// Which text a step keeps is the step's choice, as it always was: most keep a dispatch failure's
// description and drop the plumbing's (an OLE failure: an object already gone); some keep both.
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/com/DispatchDriver.h"
#include "platform/com/Exceptions.h"
#include "platform/com/Types.h"
#include "platform/win/Exception.h"

// How one call ended.
struct CallOutcome {
  enum class Caught : uint8_t {
    Nothing,   // the call returned
    Dispatch,  // a COleDispatchException: the object's own failure, with its description
    Ole,       // a COleException: the plumbing (a freed or disconnected object)
    Other,     // any other exception: dropped without a text
  };

  Caught caught = Caught::Nothing;
  // The dispatch exception's code, or the OLE exception's; E_FAIL for any other failure.
  SCODE code = S_OK;
  // The exception's message (at most 499 UTF-16 units); empty for other failures.
  std::string text;

  bool ok() const { return caught == Caught::Nothing; }
  explicit operator bool() const { return ok(); }

  // Puts a dispatch failure's text into `into` (when given); anything else leaves it alone.
  // True when it did.
  bool KeepDispatchText(std::string* into) const;
  // The same for a dispatch or an OLE failure.
  bool KeepText(std::string* into) const;
};

namespace call_and_catch_detail {
CallOutcome Caught(COleDispatchException* e);
CallOutcome Caught(COleException* e);
CallOutcome Caught(CException* e);
CallOutcome CaughtUnknown();
}  // namespace call_and_catch_detail

// Runs `call` and catches everything it throws; a caught exception is freed.
template <class Call>
CallOutcome CallAndCatch(Call&& call) {
  try {
    std::forward<Call>(call)();
    return {};
  } catch (COleDispatchException* e) {
    return call_and_catch_detail::Caught(e);
  } catch (COleException* e) {
    return call_and_catch_detail::Caught(e);
  } catch (CException* e) {
    return call_and_catch_detail::Caught(e);
  } catch (...) {
    return call_and_catch_detail::CaughtUnknown();
  }
}

// A get or method call with an object result. The result goes into `into` only when the call
// returned (an empty result empties `into`); after a failure `into` is as it was.
CallOutcome CallForObject(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
                          std::initializer_list<com::Variant> args = {});

// What the runner makes of a failure's code. The object layer raises each failure with its MAPI
// code; these are the ones the backup acts on.
// A full disk: no item can be saved until there is room again, so a mailbox stops at once.
bool IsNotEnoughDiskCode(SCODE code);
// A full store or a lost connection: a save that met one is worth trying again later.
bool IsStoreFullOrNetworkCode(SCODE code);
// A PST file at its largest size (an ANSI file's 2 GB, or the size limit of the object layer):
// that file takes nothing more, the next file of a split does.
bool IsStoreFullCode(SCODE code);
// The mail server cannot be reached: a lost connection or a refused logon.
bool IsServerUnreachableCode(SCODE code);
// A failure that may be gone at the next try: the file held by another program (a locked store,
// MAPI_E_NO_ACCESS) or a lost connection. What is damaged or not there stays so, and so does a
// full disk until someone makes room.
bool IsPassingFailureCode(SCODE code);

// The system's words of a full disk out of the text of a failure that met one ("There is not
// enough space on the disk: <reason> (<folder>)"), without what a step put before it and the code
// the objects add after it; the text as it is when it holds no such words.
std::string DiskFullReason(const std::string& errorText);
// The same for a PST file at its largest size ("The PST file has reached ...").
std::string StoreFullReason(const std::string& errorText);

// The same two read from a text that comes without its code (the caller's own, or a component
// that names its code only in its description), in the spellings the stores use: a full store
// "0x8004060C", a lost connection "0x80040115" or "NETWORK_ERROR", a refused logon "0x80040111".
bool IsStoreFullOrNetworkText(const std::string& text);
bool IsServerUnreachableText(const std::string& text);

// The store refuses this logon the mailbox or folder: no rights to it, or no such mailbox (the
// mail server's answer is in the text), or a store open for reading only. Trying again meets the
// same answer, so nothing is retried on it; the text is what the administrator must see.
bool IsAccessRefusedCode(SCODE code);
bool IsAccessRefusedText(const std::string& text);

// The store refuses the request itself, for good: a name it cannot hold, a request its mail
// server says can never succeed as it was made (MAPI_E_INVALID_PARAMETER, with the server's words
// in the text). Asked again, it answers the same, so nothing is retried on it.
bool IsRefusedForGoodText(const std::string& text);
