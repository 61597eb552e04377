#pragma once
// Helpers of the object-layer tests: a private configuration and temporary folder per test, and
// short forms of late-bound calls through the dispatch driver, as the programs make them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/support/TestSupport.h"

namespace rdo_test {

using com::Variant;

// Sets an environment variable for the life of the object.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A test with its own configuration folder (profiles) and temporary folder.
class RdoTest : public ::testing::Test {
 protected:
  RdoTest() : config_("XDG_CONFIG_HOME", dir_ / "config"), temp_("TMPDIR", dir_.path()) { rdo::RegisterOutlookObjects(); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  testing_support::TempDir dir_;
  EnvScope config_;
  EnvScope temp_;
};

inline COleDispatchDriver Create(std::string_view progId) {
  COleDispatchDriver driver;
  COleException error;
  EXPECT_TRUE(driver.CreateDispatch(progId, &error)) << "cannot create " << progId;
  return driver;
}

// An object-valued member; an empty driver when the member returns none.
// A dispatch exception of a call, as a standard exception that test output shows with its text.
struct DispatchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs one call of the driver; its dispatch exception becomes a DispatchFailure (and is freed).
template <class F>
void Guard(F call) {
  try {
    call();
  } catch (COleDispatchException* e) {
    const std::string text = e->m_strDescription;
    e->Delete();
    throw DispatchFailure(text);
  }
}

// Calls go through a holder the caller may pass as a temporary, as call chains in tests do.
inline COleDispatchDriver& Mutable(const COleDispatchDriver& on) { return const_cast<COleDispatchDriver&>(on); }

inline COleDispatchDriver Object(const COleDispatchDriver& on, DISPID dispid, uint16_t kind,
                                 std::initializer_list<Variant> args = {}) {
  LPDISPATCH result = nullptr;
  Guard([&] { Mutable(on).InvokeHelper(dispid, kind, VT_DISPATCH, &result, args); });
  return COleDispatchDriver(result);
}
inline COleDispatchDriver Get(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {}) {
  return Object(on, dispid, DISPATCH_PROPERTYGET, args);
}
inline COleDispatchDriver Call(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {}) {
  return Object(on, dispid, DISPATCH_METHOD, args);
}
inline std::string Text(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {}) {
  std::string result;
  Guard([&] { Mutable(on).InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &result, args); });
  return result;
}
inline int32_t Int(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {}) {
  int32_t result = 0;
  Guard([&] { Mutable(on).InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &result, args); });
  return result;
}
inline Variant Value(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {},
                     uint16_t kind = DISPATCH_PROPERTYGET) {
  Variant result;
  Guard([&] { Mutable(on).InvokeHelper(dispid, kind, VT_VARIANT, &result, args); });
  return result;
}
inline void Do(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args = {}) {
  Guard([&] { Mutable(on).InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, args); });
}
inline void Put(const COleDispatchDriver& on, DISPID dispid, std::initializer_list<Variant> args) {
  Guard([&] { Mutable(on).InvokeHelper(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, args); });
}

// The description of the dispatch exception `call` raises; "(no exception)" or "(OLE exception)"
// otherwise. The exception is freed.
inline std::string DispatchError(const std::function<void()>& call) {
  try {
    Guard(call);
  } catch (const DispatchFailure& e) {
    return e.what();
  } catch (COleException* e) {
    e->Delete();
    return "(OLE exception)";
  }
  return "(no exception)";
}

}  // namespace rdo_test
