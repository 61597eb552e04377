#pragma once
// The runner's command line: the quoted program path, a blank, and "<job name>,<job identifier>".
#include <string>

// The whole command line as the system gives it to a program: the program path in double quotes,
// then the arguments joined by blanks (the console and the scheduler pass one).
std::string BuildRunnerCommandLine(int argc, const char* const* argv);

// The identifier is what follows the last ",", exactly (blanks kept); the name is what lies
// between the last double quote before it and that comma, trimmed. Either stays empty when its
// mark is missing or is the first character.
void SplitRunnerCommandLine(const std::string& commandLine, std::string& jobName, std::string& jobId);
