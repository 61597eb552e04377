#pragma once
// The independent programs the tests check our files with (readpst, pffexport, msgconvert,
// olecfinfo, ...): whether one is installed, and running one without a shell.
#include <string>
#include <vector>

namespace testing_support {

// Whether a program of that name is on PATH and can be run.
bool HaveTool(const std::string& name);

// Runs a program (argv[0] a name looked for on PATH, or a path) without a shell; its standard
// output goes to `output`, its errors too when `withErrors`. Returns the exit status, or -1 when it
// could not run or did not end normally.
int RunTool(const std::vector<std::string>& argv, std::string& output, bool withErrors = true);

}  // namespace testing_support
