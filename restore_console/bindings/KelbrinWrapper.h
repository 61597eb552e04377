#pragma once
// The binding of the PST session library "Kelbrin.Dll": at start-up the restore console opens a
// session of it on its scratch PST "Pellorin.Pst" in the user's temporary folder; when that fails
// the user is told that Outlook cannot be used and start-up goes on.
//
// Loaded when constructed and, while still unloaded, once more by OpenPSTSession; never released
// (the library stays loaded until the process ends). Exports are looked up at every call.
#include <string>

#include "platform/win/DynamicLibrary.h"

// The library's file in the program folder, and its name in the texts the user sees.
inline constexpr char kKelbrinFileName[] = "Kelbrin.Dll";
inline constexpr char kKelbrinDllName[] = "Kelbrin.dll";
// The scratch PST's file name in the temporary folder.
inline constexpr char kScratchPstName[] = "Pellorin.Pst";

class CKelbrinWrapper {
 public:
  CKelbrinWrapper();
  // ClosePSTSession; the library itself stays loaded.
  ~CKelbrinWrapper();
  CKelbrinWrapper(const CKelbrinWrapper&) = delete;
  CKelbrinWrapper& operator=(const CKelbrinWrapper&) = delete;

  void LoadKelbrinLibrary();

  // Opens the session on GetScratchPstPath(). Not loaded after one more load attempt: the
  // load-error text, false. Export missing: false, `error` untouched. The library refusing: false
  // with GetError()'s text.
  bool OpenPSTSession(std::string& error);
  // The library's text of its last failure; the load-error text when not loaded; empty when the
  // export is missing.
  std::string GetError();
  void ClosePSTSession();

  // "<temporary folder>/Pellorin.Pst".
  static std::string GetScratchPstPath();

  win::HMODULE GetModule() const { return m_hModule; }
  const std::string& GetLoadError() const { return m_strLoadError; }

 private:
  win::HMODULE m_hModule = nullptr;
  std::string m_strLoadError;
};
