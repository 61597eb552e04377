#pragma once
// The scheduler's run log. While "RidadoLog.txt" exists in the program folder each pass gets a log
// file "RidadoSchdularLog/<%d_%m_%Y %H_%M_%S>.txt" named by the second the pass began (passes of one
// second share it); entries are written only while "RidadoStart.txt" exists as well. An entry is a
// line break and the text, in 8-bit characters.
//
// A due job whose runner cannot be started must not pass unnoticed: that entry goes to the run log
// when both switch files are there, else to the system log (syslog).
#include <functional>
#include <string>

class CPassLog {
 public:
  // Decides whether this pass logs and names its file; true when it does.
  bool StartPassLog();
  void EndPassLog() { m_on = false; }
  bool IsOn() const { return m_on; }
  const std::string& FilePath() const { return m_path; }
  // Writes an entry when the log is on and "RidadoStart.txt" exists.
  void Log(const std::string& text);
  // A failure that must be seen: the run log when it takes entries, else the system log.
  void LogFailure(const std::string& text);

 private:
  bool m_on = false;
  std::string m_path;
};

// The system log's writer; tests put their own in and restore the default with an empty function.
void SetSystemLogForTesting(std::function<void(const std::string&)> writer);
