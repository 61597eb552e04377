/*
 * Opens and closes a PST session through a library that the constructor loads and OpenPSTSession
 * tries again if that failed; the module is never released here.
 */
#include "restore_console/bindings/KelbrinWrapper.h"

#include <cstdint>

#include "common/paths/PathFunctions.h"
#include "restore_console/bindings/LibraryBinding.h"

using restore_bindings::FindExport;

CKelbrinWrapper::CKelbrinWrapper() { LoadKelbrinLibrary(); }

// Does nothing when the load failed, since the lookup then finds no export.
CKelbrinWrapper::~CKelbrinWrapper() { ClosePSTSession(); }

void CKelbrinWrapper::LoadKelbrinLibrary() {
  restore_bindings::LoadProgramFolderLibrary(m_hModule, m_strLoadError, kKelbrinFileName, kKelbrinDllName);
}

std::string CKelbrinWrapper::GetScratchPstPath() { return GetTempFolderPath() + "/" + kScratchPstName; }

bool CKelbrinWrapper::OpenPSTSession(std::string& error) {
  // A second chance for a library that could not be loaded at construction; another failure
  // rebuilds the load-error text.
  if (m_hModule == nullptr) LoadKelbrinLibrary();
  if (m_hModule == nullptr) {
    error = m_strLoadError;
    return false;
  }
  auto open = FindExport<uint8_t (*)(const std::string*)>(m_hModule, "OpenPSTSession");
  if (open == nullptr) return false;
  const std::string path = GetScratchPstPath();
  // Nonzero means success here, the opposite of the codes in CGanrowWrapper.
  if (open(&path) != 0) return true;
  // Read straight after the refusal, because the library keeps only the text of its last failure.
  error = GetError();
  return false;
}

std::string CKelbrinWrapper::GetError() {
  if (m_hModule == nullptr) return m_strLoadError;
  std::string text;
  if (auto get = FindExport<void (*)(std::string*)>(m_hModule, "GetError")) get(&text);
  return text;
}

void CKelbrinWrapper::ClosePSTSession() {
  if (auto close = FindExport<void (*)()>(m_hModule, "ClosePSTSession")) close();
}
