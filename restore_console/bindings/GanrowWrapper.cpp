/*
 * Forwards each directory call to an export looked up at that moment in the module the constructor
 * tried to load. The two calls that return a code use 0 for success, so their fallback is 1, while
 * the two clean-up calls do nothing without the library. A caller gets the list, fills its
 * databases one by one, then closes the connection and releases the list while this object still
 * exists.
 */
#include "restore_console/bindings/GanrowWrapper.h"

#include "restore_console/bindings/LibraryBinding.h"

using restore_bindings::FindExport;

CGanrowWrapper::CGanrowWrapper() { LoadGanrowLibrary(); }

CGanrowWrapper::~CGanrowWrapper() {
  // After this the library's code that frees the server list is gone, so ADSIReleasePointer has to
  // run earlier.
  if (m_hModule != nullptr) win::FreeLibrary(m_hModule);
}

void CGanrowWrapper::LoadGanrowLibrary() {
  restore_bindings::LoadProgramFolderLibrary(m_hModule, m_strLoadError, kGanrowFileName, kGanrowDllName);
}

int32_t CGanrowWrapper::ADSIGetExchangeName(const std::string& domain, const std::string& user,
                                            const std::string& password, ExchangeList** serverList,
                                            std::string& error) {
  if (m_hModule == nullptr) {
    error = m_strLoadError;
    return 1;
  }
  using Fn = int32_t (*)(const std::string*, const std::string*, const std::string*, ExchangeList**, std::string*);
  auto get = FindExport<Fn>(m_hModule, "ADSIGetExchangeName");
  // The caller's text stays as it was, so a caller that wants one here supplies its own, as
  // ListGanrowDirectory does.
  if (get == nullptr) return 1;
  return get(&domain, &user, &password, serverList, &error);
}

int32_t CGanrowWrapper::ADSIFillExchangeMailboxsName(ST_EXCHANGE* server, std::string& error) {
  if (m_hModule == nullptr) {
    error = m_strLoadError;
    return 1;
  }
  auto fill = FindExport<int32_t (*)(ST_EXCHANGE*, std::string*)>(m_hModule, "ADSIFillExchangeMailboxsName");
  if (fill == nullptr) return 1;
  return fill(server, &error);
}

void CGanrowWrapper::ADSICloseConnection() {
  if (auto close = FindExport<void (*)()>(m_hModule, "ADSICloseConnection")) close();
}

void CGanrowWrapper::ADSIReleasePointer(ExchangeList** serverList) {
  if (auto release = FindExport<void (*)(ExchangeList**)>(m_hModule, "ADSIReleasePointer")) release(serverList);
}
