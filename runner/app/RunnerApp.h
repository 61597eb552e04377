#pragma once
// The runner program: one job per process, started as Brimsel "<job name>,<job identifier>".
#include <string>

#include "runner/app/ControlWindow.h"

class CDrevlinApp {
 public:
  explicit CDrevlinApp(JobRunStarter starter) : m_starter(std::move(starter)) {}
  // The whole life of the process; returns its exit code (RunnerExitStatus once a run has ended).
  // Ends at once with 0, without a trace, for a command line without a job name or a valid job
  // identifier, and when the job's runner is already there.
  int InitInstance(const std::string& commandLine);

 private:
  JobRunStarter m_starter;
};
