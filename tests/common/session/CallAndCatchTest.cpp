// The runner's one call-and-catch: what each failure of a late-bound call comes back as (kind,
// code, text, which steps keep the text), what the runner's decisions make of the code the object
// layer raised, and the object-result call that leaves its holder alone on a failure. Every caught
// exception is freed (the leak check of the sanitizer build sees any that is not).
#include "common/session/CallAndCatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/com/Dispatch.h"
#include "platform/outlook/rdo/MapiErrors.h"

namespace {

using com::Args;
using com::Variant;

constexpr DISPID kFail = 1;
constexpr DISPID kChild = 2;
constexpr DISPID kNothing = 3;

// An object whose member fails with the failure the test sets.
class Failing : public com::DispatchObject<Failing> {
 public:
  static constexpr std::string_view kTypeName = "Failing";
  std::function<void()> failure;

  static std::span<const com::Member<Failing>> Members() {
    using M = com::Member<Failing>;
    static const M table[] = {
        {kFail, DISPATCH_METHOD, "Fail", 0, 0, [](Failing& self, const Args&, Variant&) { self.failure(); }},
        {kChild, DISPATCH_PROPERTYGET, "Child", 0, 0,
         [](Failing&, const Args&, Variant& result) { result = com::MakeObject<Failing>(); }},
        {kNothing, DISPATCH_PROPERTYGET, "Nothing", 0, 0, [](Failing&, const Args&, Variant&) {}},
    };
    return table;
  }
};

using Caught = CallOutcome::Caught;

TEST(CallAndCatch, EachFailureComesBackWithItsKindCodeAndText) {
  const struct {
    const char* name;
    std::function<void(COleDispatchDriver&)> call;
    Caught caught;
    SCODE code;
    std::string text;
    bool diskFull, storeOrNetwork, serverAway, passing = false;
  } cases[] = {
      {"returned", [](COleDispatchDriver& o) { o.InvokeHelper(kChild, DISPATCH_PROPERTYGET, VT_EMPTY, nullptr); },
       Caught::Nothing, S_OK, "", false, false, false},
      {"full disk",
       [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_NOT_ENOUGH_DISK, "There is not enough space on the disk"); },
       Caught::Dispatch, rdo::MAPI_E_NOT_ENOUGH_DISK,
       "There is not enough space on the disk [MAPI_E_NOT_ENOUGH_DISK 0x8004010D]", true, false, false},
      {"full store", [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_STORE_FULL, "full"); }, Caught::Dispatch,
       rdo::MAPI_E_STORE_FULL, "full [MAPI_E_STORE_FULL 0x8004060C]", false, true, false},
      {"lost connection", [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_NETWORK_ERROR, "gone"); },
       Caught::Dispatch, rdo::MAPI_E_NETWORK_ERROR, "gone [MAPI_E_NETWORK_ERROR 0x80040115]", false, true, true, true},
      {"a file held by another program", [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_NO_ACCESS, "locked"); },
       Caught::Dispatch, rdo::MAPI_E_NO_ACCESS, "locked [MAPI_E_NO_ACCESS 0x80070005]", false, false, false, true},
      {"a damaged item", [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_NOT_FOUND, "damaged"); },
       Caught::Dispatch, rdo::MAPI_E_NOT_FOUND, "damaged [MAPI_E_NOT_FOUND 0x8004010F]", false, false, false},
      {"refused logon", [](COleDispatchDriver&) { rdo::ThrowMapi(rdo::MAPI_E_LOGON_FAILED, "no"); }, Caught::Dispatch,
       rdo::MAPI_E_LOGON_FAILED, "no [MAPI_E_LOGON_FAILED 0x80040111]", false, false, true},
      // A code named only in the description is no code: the callers read such texts themselves.
      {"code in the text only", [](COleDispatchDriver&) { com::ThrowDispatchException(E_FAIL, "0x8004010D"); },
       Caught::Dispatch, E_FAIL, "0x8004010D", false, false, false},
      {"object gone",
       [](COleDispatchDriver& o) {
         o.m_lpDispatch->Disconnect();
         o.InvokeHelper(kFail, DISPATCH_METHOD, VT_EMPTY, nullptr);
       },
       Caught::Ole, RPC_E_DISCONNECTED, "", false, false, false},
      {"another framework failure", [](COleDispatchDriver&) { throw com::MakeThrownOleException(E_FAIL); }, Caught::Ole,
       E_FAIL, "", false, false, false},
      {"a plain exception", [](COleDispatchDriver&) { throw std::runtime_error("mark failed"); }, Caught::Other, E_FAIL,
       "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    com::Ref<Failing> object = com::MakeObject<Failing>();
    object->failure = [] {};
    COleDispatchDriver driver(object.get(), false);
    const CallOutcome outcome = CallAndCatch([&] { c.call(driver); });
    EXPECT_EQ(outcome.caught, c.caught);
    EXPECT_EQ(outcome.ok(), c.caught == Caught::Nothing);
    EXPECT_EQ(outcome.code, c.code);
    if (c.caught == Caught::Ole) {
      EXPECT_FALSE(outcome.text.empty()) << "the system's text of the code";
    } else {
      EXPECT_EQ(outcome.text, c.text);
    }
    EXPECT_EQ(IsNotEnoughDiskCode(outcome.code), c.diskFull);
    EXPECT_EQ(IsStoreFullOrNetworkCode(outcome.code), c.storeOrNetwork);
    EXPECT_EQ(IsServerUnreachableCode(outcome.code), c.serverAway);
    EXPECT_EQ(IsPassingFailureCode(outcome.code), c.passing);

    // A step keeps a dispatch failure's text, or an OLE failure's as well; nothing else.
    std::string dispatchOnly = "before";
    std::string both = "before";
    EXPECT_EQ(outcome.KeepDispatchText(&dispatchOnly), c.caught == Caught::Dispatch);
    EXPECT_EQ(outcome.KeepText(&both), c.caught == Caught::Dispatch || c.caught == Caught::Ole);
    EXPECT_EQ(dispatchOnly, c.caught == Caught::Dispatch ? outcome.text : "before");
    EXPECT_EQ(both, c.caught == Caught::Dispatch || c.caught == Caught::Ole ? outcome.text : "before");
    EXPECT_EQ(outcome.KeepText(nullptr), c.caught == Caught::Dispatch || c.caught == Caught::Ole);
  }
}

// The system's words of a full disk, out of whatever a step put around them.
TEST(CallAndCatch, TheDiskFullReasonIsTheSystemsWords) {
  const std::string words = "There is not enough space on the disk: No space left on device (/out)";
  EXPECT_EQ(DiskFullReason("The item cannot be saved: " + words + " [MAPI_E_NOT_ENOUGH_DISK 0x8004010D]"), words);
  EXPECT_EQ(DiskFullReason(words), words);
  EXPECT_EQ(DiskFullReason("The folder cannot be read [MAPI_E_NOT_FOUND 0x8004010F]"),
            "The folder cannot be read [MAPI_E_NOT_FOUND 0x8004010F]");
}

TEST(CallAndCatch, AnObjectResultGoesIntoTheHolderOnlyWhenTheCallReturned) {
  com::Ref<Failing> object = com::MakeObject<Failing>();
  object->failure = [] { rdo::ThrowMapi(rdo::MAPI_E_NOT_FOUND, "no such thing"); };
  COleDispatchDriver on(object.get(), false);

  COleDispatchDriver into;
  EXPECT_TRUE(CallForObject(on, kChild, DISPATCH_PROPERTYGET, into));
  ASSERT_NE(into.m_lpDispatch, nullptr);
  LPDISPATCH held = into.m_lpDispatch;

  const CallOutcome failed = CallForObject(on, kFail, DISPATCH_METHOD, into);
  EXPECT_EQ(failed.caught, Caught::Dispatch);
  EXPECT_EQ(failed.code, rdo::MAPI_E_NOT_FOUND);
  EXPECT_EQ(into.m_lpDispatch, held) << "a failed call leaves the holder as it was";

  EXPECT_TRUE(CallForObject(on, kNothing, DISPATCH_PROPERTYGET, into));
  EXPECT_EQ(into.m_lpDispatch, nullptr) << "an empty result empties the holder";
}

}  // namespace
