// Plays the runner or the report manager of a job for the job-control tests, chosen by the name
// it is installed under in the program folder ("Brimsel" or "Corvane"). It logs what it gets to
// "<program folder>/standin.log":
//   Brimsel "<name>,<job id>"  the runner's window; keeps a run state from codes 1537 and answers
//                              1536 through the job status file; a stop ends it; a job name that
//                              contains "stubborn" makes it ignore SIGTERM
//   Corvane "temp,<job id>,TRUE"  the report manager's window; runs until ended
//   Quorvast "edit,<job id>"    the console with the job's edit sheet open: holds the edit lock
//                              and logs "editing <job id>", then runs until ended
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "common/control/JobControl.h"
#include "common/control/SchedulerLink.h"
#include "common/jobs/JobDefinition.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"

namespace {

void Log(const std::string& line) {
  std::FILE* f = std::fopen(win::JoinPath(win::GetProgramFolder(), "standin.log").c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

class RunnerWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override {
    if (message != win::WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    JobRunnerCommand command;
    if (!JobRunnerCommand::FromBytes(data->lpData, data->cbData, command) || !IsValidJobId(command.jobId)) {
      Log("refused " + std::to_string(data->cbData));
      return 0;
    }
    Log("command " + std::to_string(data->dwData) + " " + std::to_string(command.value) + " " + command.jobName);
    if (data->dwData == kRunnerSetRunState) {
      if (command.value == kRunnerValueStop) {
        runState = 1;
        win::PostQuitMessage(0);
      } else if (command.value == kRunnerValuePause) {
        runState = 3;
      } else if (command.value == kRunnerValueResume) {
        runState = 0;
      }
    } else if (data->dwData == kRunnerQueryState) {
      const std::string folder = win::JoinPath(win::GetProgramFolder(), "SJobStatus");
      win::CreateDirectory(folder);
      const std::string path = win::JoinPath(folder, command.jobId);
      win::DeleteFile(path);
      bool answer = (command.value == 3 && runState == 3) || (command.value == 4 && (runState == 0 || runState == 3));
      if (answer) std::fclose(std::fopen(path.c_str(), "w"));
    }
    return 1;
  }
  int runState = 0;
};

// The report manager's window logs each WM_COPYDATA as "copydata <code> <size> <job key>|<text>|
// <run folder>|<value>" (the UTF-16 blocks of the 6,148-byte payload read up to their NUL).
class QuietWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override {
    if (message != win::WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    const auto* bytes = static_cast<const unsigned char*>(data->lpData);
    std::string line = "copydata " + std::to_string(data->dwData) + " " + std::to_string(data->cbData);
    if (data->cbData == 6148) {
      for (std::size_t block = 0; block < 3; ++block) {
        std::u16string text;
        for (std::size_t i = 0; i < 1024; ++i) {
          const char16_t unit = static_cast<char16_t>(bytes[block * 2048 + 2 * i] | bytes[block * 2048 + 2 * i + 1] << 8);
          if (unit == 0) break;
          text += unit;
        }
        line += (block == 0 ? " " : "|") + win::Utf16ToUtf8(text);
      }
      const uint32_t value = bytes[6144] | bytes[6145] << 8 | bytes[6146] << 16 | static_cast<uint32_t>(bytes[6147]) << 24;
      line += "|" + std::to_string(value);
    }
    Log(line);
    return 1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string self = argv[0];
  const std::string program = self.substr(self.rfind('/') + 1);
  const std::string parameter = argv[1];
  Log(program + " " + parameter);
  if (program == kRunnerProgram) {
    const std::size_t comma = parameter.rfind(',');
    if (comma == std::string::npos) return 2;
    if (parameter.find("stubborn") != std::string::npos) std::signal(SIGTERM, SIG_IGN);
    RunnerWindow window;
    window.Create(GetRunnerWindowTitle(parameter.substr(comma + 1)));
    return win::RunMessageLoop();
  }
  if (program == kReportManagerProgram) {
    const std::size_t first = parameter.find(',');
    const std::size_t second = parameter.find(',', first + 1);
    if (first == std::string::npos || second == std::string::npos) return 2;
    QuietWindow window;
    window.Create(GetReportManagerWindowTitle(parameter.substr(first + 1, second - first - 1)));
    return win::RunMessageLoop();
  }
  if (program == "Quorvast") {
    const std::string prefix = "edit,";
    if (parameter.compare(0, prefix.size(), prefix) != 0) return 2;
    SchedulerLink link;
    link.WriteEditLockFile(parameter.substr(prefix.size()));
    Log("editing " + parameter.substr(prefix.size()));
    return win::RunMessageLoop();
  }
  return 3;
}
