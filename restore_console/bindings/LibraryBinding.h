#pragma once
// What the restore console's bindings of the outside libraries share: loading a library of the
// program folder once, the text a failed load leaves for the user, and looking an export up.
//
// A binding never stores a function address: every call looks its export up again, so a library
// without some export serves every operation it does have, and a missing library or export gives
// the operation's fixed default instead of stopping the console.
#include <string>

#include "platform/win/DynamicLibrary.h"

namespace restore_bindings {

// The text for a failed load of `dllName` (the name as the texts spell it, "Kelbrin.dll"): the
// system's text `systemText` (kept with its line break), or "Failed to load "<name>" because the
// specified file cannot be found." when the system gave none; then one space and
// "(Please verify "<name>" with program file or reinstall the software)".
std::string BuildLoadErrorText(const std::string& systemText, const std::string& dllName);

// The load step: when `module` is null, loads "<program folder>/<fileName>"; on failure rebuilds
// `loadError` from the start. Says nothing to the caller: `module` tells whether it worked.
void LoadProgramFolderLibrary(win::HMODULE& module, std::string& loadError, const char* fileName, const char* dllName);

// The export `name` of a loaded library as a function of type F, or null.
template <typename F>
F FindExport(win::HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(win::GetProcAddress(module, name)) : nullptr;
}

}  // namespace restore_bindings
