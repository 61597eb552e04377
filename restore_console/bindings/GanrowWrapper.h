#pragma once
// The binding of the directory library "Ganrow.Dll": the servers of a directory domain and their
// mailboxes, for the mailbox list of the multi-mailbox export wizard.
//
// Owned by the wizard's target page: loaded when constructed, released when destroyed. The server
// list is allocated by the library (ADSIGetExchangeName) and freed by it (ADSIReleasePointer); the
// binding's own destruction calls neither ADSICloseConnection nor ADSIReleasePointer, which is the
// page's part.
#include <cstdint>
#include <string>

#include "common/records/MailboxDetail.h"
#include "platform/win/DynamicLibrary.h"

inline constexpr char kGanrowFileName[] = "Ganrow.Dll";
inline constexpr char kGanrowDllName[] = "Ganrow.dll";

class CGanrowWrapper {
 public:
  CGanrowWrapper();
  ~CGanrowWrapper();
  CGanrowWrapper(const CGanrowWrapper&) = delete;
  CGanrowWrapper& operator=(const CGanrowWrapper&) = delete;

  void LoadGanrowLibrary();

  // 0 for success. Not loaded: the load-error text, 1. Export missing: 1, `error` untouched; the
  // library writes its own failure text into `error`.
  int32_t ADSIGetExchangeName(const std::string& domain, const std::string& user, const std::string& password,
                              ExchangeList** serverList, std::string& error);
  int32_t ADSIFillExchangeMailboxsName(ST_EXCHANGE* server, std::string& error);
  void ADSICloseConnection();
  void ADSIReleasePointer(ExchangeList** serverList);

  win::HMODULE GetModule() const { return m_hModule; }
  const std::string& GetLoadError() const { return m_strLoadError; }

 private:
  win::HMODULE m_hModule = nullptr;
  std::string m_strLoadError;
};
