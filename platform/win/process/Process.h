#pragma once
// Starting the programs of the suite and documents, and waiting for and ending processes by id.
// Programs start detached (their own session, no terminal, standard streams on /dev/null) and
// never through a shell: every argument reaches the program as one argv element, byte for byte.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Waits.h"

namespace win {

enum class ProcessWaitResult { Exited, Timeout, Failed };

// "Quorvast", "Brimsel", "Corvane", "Durnik", "Felsor", "Tandrel", "Pellorin", "Osterval": the
// executables of the suite, exactly as their files are named in the program folder.
bool IsSuiteProgramName(std::string_view name);

// The shell verb "open" on a program of the suite: starts <program folder>/<programName> with the
// arguments. On success *pid (when given) is the started process; it is not a child of the caller,
// so it never lingers as a zombie. False with errorText when the name is not one of the suite's,
// the file is missing or cannot be run, or an argument holds a zero byte.
bool StartSuiteProgram(const std::string& programName, const std::vector<std::string>& args, int* pid,
                       std::string& errorText);

// The shell verb "open" on a document (a report, a saved attachment) or a URL: runs xdg-open on it,
// detached. A path that begins with "-" is passed as "./-…" so it cannot be taken for an option.
// False with errorText for an empty path, a file that does not exist, no xdg-open on PATH, or an
// opener that gives up within moments (no program is set up for the file, or that program failed:
// the text says which); the caller waits those moments at most.
bool OpenDocument(const std::string& path, std::string& errorText);

// Whether a process of that id exists and has not ended (a zombie has ended).
bool IsProcessRunning(int pid);

// Whether the process runs one of the suite's executables from the program folder: the very file
// of that name there (the same file, so a copy elsewhere or a replaced build does not count).
bool IsSuiteProcess(int pid);

// Which of the suite's programs the process runs ("Brimsel", ...); empty when none.
std::string SuiteProgramOfProcess(int pid);

// Waits until the process ends; it need not be a child of the caller, and a child is not reaped.
// A process that no longer exists has ended. timeoutMs is INFINITE for no limit.
ProcessWaitResult WaitForProcess(int pid, uint32_t timeoutMs);

// Kills a process of the suite (SIGKILL). Refused (false) for any process that IsSuiteProcess does
// not accept, so a recycled or foreign process id can never make us kill a stranger.
bool TerminateSuiteProcess(int pid);

// Ends a process that runs one of the named programs of the suite: pinned by a pid descriptor,
// first given ownEndMs to end by itself (a program closing its files is not interrupted), then
// asked to end (SIGTERM), given graceMs, then killed (SIGKILL). True when it has ended; false
// (nothing sent) when the process runs none of those programs or is gone. Returns as soon as the
// process ends, whichever step it is in.
bool EndSuiteProcess(int pid, std::initializer_list<std::string_view> programs, uint32_t graceMs,
                     uint32_t ownEndMs = 0);

}  // namespace win
