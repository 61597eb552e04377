/*
 * PstWorld points two environment variables into a temporary directory before it registers the
 * Outlook objects, and EnvScope puts the old values back when the fixture goes. The free functions
 * read objects by dispatch id: Obj fetches a child object, Text and Int a plain value, and the
 * folder and profile helpers are built on these. A result the call does not fill in keeps its
 * starting value of null, empty or 0.
 */
#pragma once
// A private configuration folder (mail profiles) and temporary folder per test, with the Outlook
// objects registered, and short late-bound reads of what a PST holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tests/support/TestSupport.h"

namespace target_test {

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
  // Only the pointer is kept, so the name must outlive the scope, as a string literal does.
  const char* name_;
  // No value means the variable was unset, which the destructor restores by removing it; an empty
  // value is set again as empty.
  std::optional<std::string> old_;
};

class PstWorld : public ::testing::Test {
 protected:
  PstWorld() : config_("XDG_CONFIG_HOME", dir_ / "config"), temp_("TMPDIR", dir_.path()) {
    rdo::RegisterOutlookObjects();
  }
  std::string Path(const std::string& name) const { return dir_ / name; }

  // Declared ahead of the two scopes because their values are built from it; being destroyed last,
  // it also outlasts the variables that point into it.
  testing_support::TempDir dir_;
  EnvScope config_;
  EnvScope temp_;
};

inline COleDispatchDriver Obj(COleDispatchDriver& on, DISPID dispid, uint16_t kind,
                              std::initializer_list<com::Variant> args = {}) {
  LPDISPATCH result = nullptr;
  on.InvokeHelper(dispid, kind, VT_DISPATCH, &result, args);
  return COleDispatchDriver(result);
}
inline std::string Text(COleDispatchDriver& on, DISPID dispid) {
  std::string text;
  on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text);
  return text;
}
inline int32_t Int(COleDispatchDriver& on, DISPID dispid) {
  int32_t value = 0;
  on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &value);
  return value;
}

// The names of a folders collection, in order, with their classes: "Name:Class".
inline std::vector<std::string> SubFolders(COleDispatchDriver& folder) {
  COleDispatchDriver folders = Obj(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET);
  std::vector<std::string> names;
  const int32_t count = Int(folders, rdo::Folders::Count);
  // The collection counts from 1, so the last valid index is count itself.
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver sub = Obj(folders, rdo::Folders::Item, DISPATCH_METHOD, {com::Variant(i)});
    names.push_back(Text(sub, rdo::Folder::Name) + ":" + Text(sub, rdo::Folder::FolderClass));
  }
  return names;
}

inline COleDispatchDriver SubFolder(COleDispatchDriver& folder, const std::string& name) {
  COleDispatchDriver folders = Obj(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET);
  return Obj(folders, rdo::Folders::Item, DISPATCH_METHOD, {com::Variant(name)});
}

inline int32_t ProfileCount() {
  COleDispatchDriver profiles;
  EXPECT_TRUE(profiles.CreateDispatch(rdo::kProfilesProgId));
  return Int(profiles, rdo::Profiles::Count);
}

}  // namespace target_test
