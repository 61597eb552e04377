/*
 * Writes the scheduler's entries to a file per pass, or to the system log when a failure cannot go
 * there. StartPassLog must come first in a pass, because it sets the path and the on flag that the
 * other methods rely on.
 */
#include "scheduler/RunLog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

#include "platform/win/Files.h"
#include "platform/win/OleDateTime.h"
#include "platform/win/Text.h"
#include "common/paths/PathFunctions.h"

namespace {

std::mutex g_systemLogLock;
std::function<void(const std::string&)> g_systemLog;

std::string SwitchFile(const char* name) { return win::JoinPath(GetExeFolderPath(), name); }

void WriteSystemLog(const std::string& text) {
  {
    std::lock_guard lock(g_systemLogLock);
    if (g_systemLog) {
      // The writer runs with the lock held, so it must not call SetSystemLogForTesting: the mutex
      // is not recursive.
      g_systemLog(text);
      return;
    }
  }
  ::syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
}

}  // namespace

void SetSystemLogForTesting(std::function<void(const std::string&)> writer) {
  std::lock_guard lock(g_systemLogLock);
  g_systemLog = std::move(writer);
}

bool CPassLog::StartPassLog() {
  m_on = win::PathExists(SwitchFile("RidadoLog.txt"));
  if (!m_on) return false;
  const std::string folder = CreateFolderChain(GetExeFolderPath(), "RidadoSchdularLog");
  m_path = win::JoinPath(folder, COleDateTime::GetCurrentTime().Format("%d_%m_%Y %H_%M_%S") + ".txt");
  return true;
}

void CPassLog::Log(const std::string& text) {
  // The second switch file is looked up for each entry, so entries can be turned on and off in the
  // middle of a pass.
  if (!m_on || !win::PathExists(SwitchFile("RidadoStart.txt"))) return;
  std::FILE* file = std::fopen(m_path.c_str(), "ab");
  if (file == nullptr) {
    m_on = false;  // for the rest of the pass
    return;
  }
  // The entry's line break as a text-mode write of "\n\r" leaves it: CR LF, then CR.
  const std::string entry = "\r\n\r" + win::Utf8ToWindows1252(text);
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
}

void CPassLog::LogFailure(const std::string& text) {
  if (m_on && win::PathExists(SwitchFile("RidadoStart.txt"))) {
    Log(text);
    // Log clears the flag when the file cannot be opened. A flag still set means the file took the
    // entry; otherwise the text goes on to the system log.
    if (m_on) return;
  }
  WriteSystemLog(text);
}
