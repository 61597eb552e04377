/*
 * Loads a library from the program folder at most once per module handle and, when that fails,
 * builds the text the user sees from the system's message or a fixed sentence plus a hint.
 */
#include "restore_console/bindings/LibraryBinding.h"

#include "common/paths/PathFunctions.h"

namespace restore_bindings {

namespace {

std::string ReplaceDllName(std::string text, const std::string& dllName) {
  static const std::string kPlaceholder = "<<Dll_NAME>>";
  // The search goes on behind the inserted name, so a name containing the placeholder cannot loop
  // for ever. With "Kelbrin.dll" (11 characters) put in at 16, it resumes at 27.
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + dllName.size())) {
    text.replace(at, kPlaceholder.size(), dllName);
  }
  return text;
}

}  // namespace

std::string BuildLoadErrorText(const std::string& systemText, const std::string& dllName) {
  std::string text = systemText;
  if (text.empty()) {
    text = ReplaceDllName("Failed to load \"<<Dll_NAME>>\" because the specified file cannot be found.", dllName);
  }
  text += " ";
  text += ReplaceDllName("(Please verify \"<<Dll_NAME>>\" with program file or reinstall the software)", dllName);
  return text;
}

void LoadProgramFolderLibrary(win::HMODULE& module, std::string& loadError, const char* fileName, const char* dllName) {
  // Makes repeated calls harmless: a loaded module is neither loaded again nor replaced.
  if (module != nullptr) return;
  module = win::LoadLibrary(GetExeFolderPath() + "/" + fileName);
  if (module == nullptr) {
    std::string systemText = win::GetLastLoadErrorText();
    if (!systemText.empty()) systemText += "\r\n";  // the system's message texts end with a line break
    // Written only on failure, so a text from an earlier attempt remains after a later success;
    // test module, not the text.
    loadError = BuildLoadErrorText(systemText, dllName);
  }
}

}  // namespace restore_bindings
