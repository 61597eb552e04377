#pragma once
// Session objects whose answers a test scripts, each call written to a shared log as
// "<object>.<get|put|call> 0x<DISPID>(<arguments>)" and each object's end as "<object> released":
// the log is the oracle of the call orders and of what is let go when.
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Dispatch.h"

namespace scripted {

using Answer = std::function<void(std::span<const com::Variant> args, com::Variant& result)>;

inline std::string DescribeValue(const com::Variant& v) {
  if (v.vt() == VT_BSTR) return "\"" + v.ToText() + "\"";
  if (v.vt() == VT_DISPATCH) {
    const com::Ref<com::Dispatch> object = v.ToDispatch();
    return object ? "<" + std::string(object->GetTypeName()) + ">" : "<none>";
  }
  if (v.vt() == VT_BOOL) return v.ToBool() ? "true" : "false";
  return v.ToText();
}

inline std::string DescribeCall(const std::string& object, DISPID dispid, uint16_t kind,
                                std::span<const com::Variant> args) {
  const char* verb = kind == DISPATCH_PROPERTYPUT ? "put" : kind == DISPATCH_PROPERTYGET ? "get" : "call";
  char id[16];
  std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(dispid));
  std::string text = object + "." + verb + " " + id + "(";
  for (std::size_t i = 0; i < args.size(); ++i) text += (i ? "," : "") + DescribeValue(args[i]);
  return text + ")";
}

class Object : public com::Dispatch {
 public:
  Object(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) { ++live; }

  // Objects made and not yet freed.
  static inline int live = 0;

  // A member that answers; an unscripted put is taken silently, an unscripted get or call fails.
  Object& On(DISPID dispid, uint16_t kind, Answer answer) {
    answers_[{dispid, kind}] = std::move(answer);
    return *this;
  }
  std::string_view GetTypeName() const override { return name_; }

 protected:
  ~Object() override {
    --live;
    log_.push_back(name_ + " released");
  }

  void InvokeMember(DISPID dispid, uint16_t kind, std::span<const com::Variant> args, com::Variant& result) override {
    log_.push_back(DescribeCall(name_, dispid, kind, args));
    const auto it = answers_.find({dispid, kind});
    if (it != answers_.end()) return it->second(args, result);
    if (kind == DISPATCH_PROPERTYPUT) return;
    com::ThrowDispatchException(DISP_E_MEMBERNOTFOUND, name_ + " has no such member");
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::map<std::pair<DISPID, uint16_t>, Answer> answers_;
};

inline com::Ref<Object> Make(const std::string& name, std::vector<std::string>& log) {
  return com::MakeObject<Object>(name, log);
}

// Answers with a fixed value.
inline Answer Returns(com::Variant value) {
  return [value](std::span<const com::Variant>, com::Variant& result) { result = value; };
}
// Answers with a new object each time, made by `make`.
inline Answer ReturnsObject(std::function<com::Ref<Object>()> make) {
  return [make](std::span<const com::Variant>, com::Variant& result) { result = make(); };
}
// Fails as the objects fail: a dispatch exception with that description.
inline Answer Fails(std::string description) {
  return [description](std::span<const com::Variant>, com::Variant&) {
    com::ThrowDispatchException(E_FAIL, description);
  };
}

}  // namespace scripted
