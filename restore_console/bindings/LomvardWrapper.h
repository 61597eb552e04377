#pragma once
// The bindings of the Outlook mail library "Lomvard.Dll": a mail item created in the library's own
// PST from an item property bag, and a mail item rendered as a web archive (MHT) for the preview.
//
// CLomvardWrapper loads the library when constructed (only then) and releases it when destroyed,
// after ClosePSTSession. CLomvardUnloadedWrapper is a second binding that nothing ever loads: every
// call gives its default.
//
// The mail item the library creates belongs to the library's object layer: the library keeps it
// until its ClosePSTSession and lends it to the caller's holder without a reference of the
// holder's own, so it is used through this binding (SaveRDOMailInMHTFormate) and never outlives
// the session.
#include <cstdint>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/win/DynamicLibrary.h"

struct ST_ITEM_INFORMATION;

inline constexpr char kLomvardFileName[] = "Lomvard.Dll";
inline constexpr char kLomvardDllName[] = "Lomvard.dll";

class CLomvardWrapper {
 public:
  CLomvardWrapper();
  // ClosePSTSession, then the library is released when it was loaded.
  ~CLomvardWrapper();
  CLomvardWrapper(const CLomvardWrapper&) = delete;
  CLomvardWrapper& operator=(const CLomvardWrapper&) = delete;

  void LoadLomvardLibrary();

  // Not loaded: the load-error text, false. Export missing: false, `error` untouched. The library
  // refusing: false with GetPSTError()'s text. Every caller passes the flag 0.
  bool CreateMailInPST(COleDispatchDriver& mail, ST_ITEM_INFORMATION* itemBag, std::string& error, int32_t flag);
  std::string GetPSTError();
  bool SaveRDOMailInMHTFormate(COleDispatchDriver& mail, const std::string& filePath);
  void ClosePSTSession();

  win::HMODULE GetModule() const { return m_hModule; }
  const std::string& GetLoadError() const { return m_strLoadError; }

 private:
  win::HMODULE m_hModule = nullptr;
  std::string m_strLoadError;
};

class CLomvardUnloadedWrapper {
 public:
  CLomvardUnloadedWrapper() = default;
  CLomvardUnloadedWrapper(const CLomvardUnloadedWrapper&) = delete;
  CLomvardUnloadedWrapper& operator=(const CLomvardUnloadedWrapper&) = delete;

  // False, with the (always empty) load-error text in `error`.
  bool CreateMailInPST(COleDispatchDriver& mail, ST_ITEM_INFORMATION* itemBag, std::string& error);
  std::string GetPSTError();
  bool SaveRDOMailInMHTFormate(COleDispatchDriver& mail, const std::string& filePath);
  void ClosePSTSession();

  win::HMODULE GetModule() const { return m_hModule; }
  const std::string& GetLoadError() const { return m_strLoadError; }

 private:
  win::HMODULE m_hModule = nullptr;
  std::string m_strLoadError;
};
