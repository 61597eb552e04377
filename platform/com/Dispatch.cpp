#include "platform/com/Dispatch.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/win/SpinLock.h"

namespace com {
namespace {

// Every object's making and end and every call through a driver look here, from every thread: the
// lock is held for a hash lookup, and a waiter spins rather than sleeps.
struct LiveObjects {
  win::CAdaptiveRecursiveMutex lock;
  std::unordered_map<const Dispatch*, uint64_t> serials;
  uint64_t nextSerial = 1;
};

LiveObjects& Live() {
  static LiveObjects* live = new LiveObjects;  // never destroyed: objects may end after static teardown
  return *live;
}

uint64_t Register(const Dispatch* object) {
  LiveObjects& live = Live();
  std::lock_guard guard(live.lock);
  const uint64_t serial = live.nextSerial++;
  live.serials[object] = serial;
  return serial;
}

void Unregister(const Dispatch* object) {
  LiveObjects& live = Live();
  std::lock_guard guard(live.lock);
  live.serials.erase(object);
}

void Fill(ExcepInfo* info, SCODE sc, std::string description, std::string source) {
  if (info == nullptr) return;
  info->scode = sc;
  info->description = std::move(description);
  info->source = std::move(source);
}

}  // namespace

uint64_t LiveSerial(const Dispatch* object) {
  if (object == nullptr) return 0;
  LiveObjects& live = Live();
  std::lock_guard guard(live.lock);
  auto it = live.serials.find(object);
  return it == live.serials.end() ? 0 : it->second;
}

Dispatch::Dispatch() : serial_(Register(this)) {}

Dispatch::~Dispatch() { Unregister(this); }

uint32_t Dispatch::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t Dispatch::Release() {
  uint32_t current = refs_.load();
  do {
    // One release too many on an object still alive: ignored rather than freeing twice.
    if (current == 0) return 0;
  } while (!refs_.compare_exchange_weak(current, current - 1));
  if (current == 1) delete this;
  return current - 1;
}

HRESULT Dispatch::Invoke(DISPID dispid, uint16_t kind, std::span<const Variant> args, Variant* result,
                         ExcepInfo* excepInfo) noexcept {
  if (excepInfo != nullptr) *excepInfo = ExcepInfo{};
  if (IsDisconnected()) return RPC_E_DISCONNECTED;
  // A member may drop the last outside reference to its own object (a collection releasing its
  // owner); the object stays alive until the member has returned.
  Ref<Dispatch> keepAlive(this);
  const std::string typeName(GetTypeName());
  try {
    Variant value;
    InvokeMember(dispid, kind, args, value);
    if (result != nullptr) *result = std::move(value);
    return S_OK;
  } catch (COleDispatchException* e) {
    if (excepInfo != nullptr) {
      excepInfo->wCode = e->m_wCode;
      excepInfo->scode = (e->m_scError == S_OK && e->m_wCode == 0) ? DISP_E_EXCEPTION : e->m_scError;
      excepInfo->description = e->m_strDescription;
      excepInfo->source = e->m_strSource.empty() ? typeName : e->m_strSource;
      excepInfo->helpFile = e->m_strHelpFile;
      excepInfo->helpContext = e->m_dwHelpContext;
    }
    e->Delete();
    return DISP_E_EXCEPTION;
  } catch (COleException* e) {
    const SCODE sc = FAILED(e->m_sc) ? e->m_sc : E_FAIL;
    e->Delete();
    return sc;
  } catch (CException* e) {
    Fill(excepInfo, E_FAIL, e->GetErrorMessage(), typeName);
    e->Delete();
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    Fill(excepInfo, E_FAIL, e.what(), typeName);
    return DISP_E_EXCEPTION;
  } catch (...) {
    Fill(excepInfo, E_UNEXPECTED, "Unexpected failure in " + typeName, typeName);
    return DISP_E_EXCEPTION;
  }
}

std::string CallSite::Describe() const {
  return std::string(typeName) + "." + std::string(memberName) + " (DISPID " +
         HexCode(static_cast<uint32_t>(dispid)) + ", " + KindName(kind) + ")";
}

const Variant& Args::operator[](size_t i) const {
  static const Variant missing = Variant::Missing();
  return i < values_.size() ? values_[i] : missing;
}

template <class F>
auto Args::Read(size_t i, VARTYPE wanted, F convert) const -> decltype(convert(std::declval<const Variant&>())) {
  // Named only for a failure: every call of every member reads its arguments here.
  const auto which = [&] { return "argument " + std::to_string(i + 1) + " of " + site_.Describe(); };
  if (!Has(i)) ThrowDispatchException(DISP_E_PARAMNOTFOUND, "Parameter not found: " + which() + " is missing");
  const Variant& value = values_[i];
  SCODE sc = S_OK;
  try {
    return convert(value);
  } catch (COleDispatchException* e) {
    sc = e->m_scError;
    e->Delete();
  }
  if (sc == DISP_E_OVERFLOW) {
    ThrowDispatchException(sc, "Out of present range: " + which() + " (" + VarTypeName(value.vt()) +
                                   ") does not fit " + VarTypeName(wanted));
  }
  ThrowDispatchException(sc, "Type mismatch: " + which() + " is " + VarTypeName(value.vt()) +
                                 ", which cannot be converted to " + VarTypeName(wanted));
}

std::string Args::Text(size_t i) const {
  return Read(i, VT_BSTR, [](const Variant& v) { return v.ToText(); });
}
int32_t Args::Int(size_t i) const {
  return Read(i, VT_I4, [](const Variant& v) { return v.ToInt(); });
}
int64_t Args::Int64(size_t i) const {
  return Read(i, VT_I8, [](const Variant& v) { return v.ToInt64(); });
}
bool Args::Bool(size_t i) const {
  return Read(i, VT_BOOL, [](const Variant& v) { return v.ToBool(); });
}
double Args::Double(size_t i) const {
  return Read(i, VT_R8, [](const Variant& v) { return v.ToDouble(); });
}
COleDateTime Args::Date(size_t i) const {
  return Read(i, VT_DATE, [](const Variant& v) { return v.ToDate(); });
}
std::vector<uint8_t> Args::Binary(size_t i) const {
  return Read(i, VT_ARRAY | VT_UI1, [](const Variant& v) { return v.ToBinary(); });
}
Ref<Dispatch> Args::Object(size_t i) const {
  return Read(i, VT_DISPATCH, [](const Variant& v) { return v.ToDispatch(); });
}

namespace detail {

void ThrowUnknownMember(std::string_view typeName, DISPID dispid, uint16_t kind, uint16_t kindsOfId) {
  const std::string id = HexCode(static_cast<uint32_t>(dispid));
  if (kindsOfId == 0) {
    ThrowDispatchException(DISP_E_MEMBERNOTFOUND,
                           "Member not found: " + std::string(typeName) + " has no member with DISPID " + id);
  }
  ThrowDispatchException(DISP_E_MEMBERNOTFOUND, "Member not found: " + std::string(typeName) + " has no " +
                                                    KindName(kind) + " with DISPID " + id + " (only " +
                                                    KindName(kindsOfId) + ")");
}

void CheckArguments(const CallSite& site, unsigned minArgs, unsigned maxArgs, std::span<const Variant> args) {
  if (args.size() < minArgs || args.size() > maxArgs) {
    const std::string takes = minArgs == maxArgs ? std::to_string(minArgs)
                                                 : std::to_string(minArgs) + " to " + std::to_string(maxArgs);
    ThrowDispatchException(DISP_E_BADPARAMCOUNT, "Invalid number of parameters: " + site.Describe() + " takes " +
                                                     takes + (maxArgs == 1 ? " argument" : " arguments") +
                                                     ", got " + std::to_string(args.size()));
  }
  for (size_t i = 0; i < minArgs; ++i) {
    if (args[i].IsMissing()) {
      ThrowDispatchException(DISP_E_PARAMNOTFOUND, "Parameter not found: argument " + std::to_string(i + 1) +
                                                       " of " + site.Describe() + " is required");
    }
  }
}

}  // namespace detail
}  // namespace com
