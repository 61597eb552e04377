#pragma once
// Finding, starting, stopping and querying the two programs that run a job: the runner and the
// report manager, one process of each per running job. They meet only through window titles, a
// program start with one parameter, one synchronous WM_COPYDATA with a 4100-byte payload and an
// empty job status file with which the runner answers a state query.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/Status.h"
#include "platform/win/messaging/Messages.h"

struct ST_JOB_NAME;

inline constexpr const char* kRunnerProgram = "Brimsel";
inline constexpr const char* kReportManagerProgram = "Corvane";
inline constexpr const char* kRunnerWindowTitle = "RIDADO_EXPORT_<<JN>>_MAILBOX_MANAGER";
inline constexpr const char* kReportManagerWindowTitle = "Ridado_JOB_<<JN>>_Report_Manager";

// WM_COPYDATA codes to the runner and the values they carry.
constexpr uint32_t kRunnerQueryState = 1536;
constexpr uint32_t kRunnerSetRunState = 1537;
constexpr int32_t kRunnerValueStop = 1;
constexpr int32_t kRunnerValuePause = 3;
constexpr int32_t kRunnerValueResume = 4;  // with kRunnerQueryState: "is the run going on"

// The payload of a runner command: job name and job identifier in two fields of 1024 UTF-16 units
// (at most 1023 used, zero-filled), then a signed 32-bit value; little-endian.
struct JobRunnerCommand {
  static constexpr std::size_t kSize = 4100;
  static constexpr std::size_t kTextUnits = 1024;

  std::string jobName;
  std::string jobId;
  int32_t value = 0;

  std::array<uint8_t, kSize> ToBytes() const;
  // False unless the payload has exactly the command's size.
  static bool FromBytes(const void* data, std::size_t size, JobRunnerCommand& command);
};

std::string GetRunnerWindowTitle(const std::string& jobId);
std::string GetReportManagerWindowTitle(const std::string& jobId);

// Each call names the job it is about. Commands that can fail return how they ended: the kind is
// what callers decide by, the text is what the user is shown, word for word.
class JobControl {
 public:
  win::HWND FindJobRunnerWindow(const std::string& jobId);
  win::HWND FindReportManagerWindow(const std::string& jobId);
  bool IsReportManagerRunning(const std::string& jobId);
  // Starts the runner unless its window exists, then waits up to 20 x 300 ms for its window.
  // Refused ("Invalid job identifier") for an identifier that is not a job's, NotFound ("Can not
  // find ...") when the runner is not in the program folder, Network ("... is not running.") when
  // its window did not appear in time.
  win::Status LaunchJobRunner(const ST_JOB_NAME* entry);
  // As LaunchJobRunner, for the report manager of a job.
  win::Status StartReportManager(const std::string& jobId);
  // NotFound ("\"Brimsel\" is not running.") when the job's runner has no window.
  win::Status SendRunnerCommand(const ST_JOB_NAME* entry, int32_t value, uint32_t code);

  bool IsJobRunning(const ST_JOB_NAME* entry, bool checkPending);
  bool IsJobIdRunning(const std::string& jobId, bool checkPending);
  // As LaunchJobRunner; Refused for an entry without a job identifier.
  win::Status StartJob(const ST_JOB_NAME* entry);
  // As SendRunnerCommand; Refused for an entry without a job identifier.
  win::Status StopJob(const ST_JOB_NAME* entry);
  // Ends the runner's process: asked first (SIGTERM), killed after 5 s. Always true for an entry with a job id.
  bool ForceStopJob(const ST_JOB_NAME* entry);
  bool IsJobPaused(const ST_JOB_NAME* entry);

  // "<program folder>/SJobStatus/<job id>"; empty for no entry or an identifier that is not a job's.
  std::string GetJobStatusFilePath(const ST_JOB_NAME* entry);
  static bool StatusFileExists(const std::string& path);
  static bool DeleteStatusFile(const std::string& path);

  // True when no run of the job has report data left for the report manager.
  bool AllReportDataProcessed(const std::string& jobId);
  void RemoveJob(const ST_JOB_NAME* entry);
  bool ClearJobMailboxAssociations(const ST_JOB_NAME* entry);
  static bool FolderHasPstFiles(const std::string& folder);

 private:
  win::Status LaunchAndWait(const std::string& program, const std::string& parameter,
                            const std::function<win::HWND()>& findWindow);
};

// Removes a job identifier from a mailbox's list of job identifiers ("A , B , C" without B is
// "A , C"), together with one separator next to it.
std::string RemoveJobIdFromList(const std::string& list, const std::string& jobId);
