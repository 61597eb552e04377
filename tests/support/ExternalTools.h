#pragma once
// The independent programs the tests check our files with (readpst, pffexport, msgconvert,
// olecfinfo, ...): where one is, whether it can run, and running one without a shell.
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The path the configure step found a program of the tests at (it stops when one is missing), or
// `name` itself for a program it does not look for.
const char* ToolPath(const char* name);

// Whether the program can be run. A program the configure step found must still be there: when it
// is gone this records a test failure naming it (and returns false), so that no test is silently
// skipped for it. Other names are looked for on PATH.
bool HaveTool(const std::string& name);

// Runs a program (argv[0] a name, resolved as ToolPath does and else looked for on PATH, or a
// path) without a shell; its standard output goes to `output`, its errors too when `withErrors`.
// Returns the exit status, or -1 when it could not run or did not end normally.
int RunTool(const std::vector<std::string>& argv, std::string& output, bool withErrors = true);

// The messages of a PST as readpst writes them into `outFolder` (one file per message, its
// attachments "N-name" left out), by the name of the folder they are in. Records a failure when
// readpst does not read the file.
std::map<std::string, int> ReadpstFolderCounts(const std::string& pstPath, const std::string& outFolder);
// The items of a PST as pffexport writes them into `outFolder` (one folder each, "Message00001",
// "Contact00002", ..., the attached ones left out). Records a failure when pffexport does not read
// the file.
int PffexportItemCount(const std::string& pstPath, const std::string& outFolder);
// That readpst and pffexport each find `messages` messages in a PST (in folders below
// `workFolder`), for each that is installed.
void ExpectReadersCount(const std::string& pstPath, int messages, const std::string& workFolder);

}  // namespace testing_support
