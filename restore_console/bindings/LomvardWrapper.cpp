/*
 * Creates mail items in a library's own PST and saves them as web archives. CLomvardWrapper loads
 * the library once at construction, and a created item is valid only until ClosePSTSession, so
 * saving has to come before that. CLomvardUnloadedWrapper answers the same operations with fixed
 * defaults and no lookup.
 */
#include "restore_console/bindings/LomvardWrapper.h"

#include "restore_console/bindings/LibraryBinding.h"

using restore_bindings::FindExport;

CLomvardWrapper::CLomvardWrapper() { LoadLomvardLibrary(); }

CLomvardWrapper::~CLomvardWrapper() {
  // Closing first lets the library give up its mail items while its code is still loaded.
  ClosePSTSession();
  if (m_hModule != nullptr) win::FreeLibrary(m_hModule);
}

void CLomvardWrapper::LoadLomvardLibrary() {
  restore_bindings::LoadProgramFolderLibrary(m_hModule, m_strLoadError, kLomvardFileName, kLomvardDllName);
}

bool CLomvardWrapper::CreateMailInPST(COleDispatchDriver& mail, ST_ITEM_INFORMATION* itemBag, std::string& error,
                                      int32_t flag) {
  if (m_hModule == nullptr) {
    error = m_strLoadError;
    return false;
  }
  auto create =
      FindExport<uint8_t (*)(COleDispatchDriver*, ST_ITEM_INFORMATION*, int32_t)>(m_hModule, "CreateMailInPST");
  // False with no new text: a caller that shows error should empty it before the call.
  if (create == nullptr) return false;
  if (create(&mail, itemBag, flag) != 0) return true;
  // Fetched at once, while the refusal is still the library's last failure.
  error = GetPSTError();
  return false;
}

std::string CLomvardWrapper::GetPSTError() {
  if (m_hModule == nullptr) return m_strLoadError;
  std::string text;
  if (auto get = FindExport<void (*)(std::string*)>(m_hModule, "GetPSTError")) get(&text);
  return text;
}

bool CLomvardWrapper::SaveRDOMailInMHTFormate(COleDispatchDriver& mail, const std::string& filePath) {
  auto save = FindExport<uint8_t (*)(COleDispatchDriver*, const std::string*)>(m_hModule, "SaveRDOMailInMHTFormate");
  // A missing export and a refused save both give false; GetPSTError may tell them apart only when
  // the library left a text.
  return save != nullptr && save(&mail, &filePath) != 0;
}

void CLomvardWrapper::ClosePSTSession() {
  if (auto close = FindExport<void (*)()>(m_hModule, "ClosePSTSession")) close();
}

bool CLomvardUnloadedWrapper::CreateMailInPST(COleDispatchDriver&, ST_ITEM_INFORMATION*, std::string& error) {
  // Nothing assigns m_strLoadError in this class, so this empties whatever text the caller had in
  // error; the mail holder stays untouched.
  error = m_strLoadError;
  return false;
}

std::string CLomvardUnloadedWrapper::GetPSTError() { return std::string(); }

bool CLomvardUnloadedWrapper::SaveRDOMailInMHTFormate(COleDispatchDriver&, const std::string&) { return false; }

void CLomvardUnloadedWrapper::ClosePSTSession() {}
