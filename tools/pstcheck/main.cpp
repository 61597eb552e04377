// pstcheck FILE: checks a PST file (Unicode or ANSI) and stops at the first broken invariant.
// Exit status: 0 valid ("OK" and a summary on standard output), 1 invalid, 2 the file cannot be
// checked (missing, truncated, not a PST), 3 allocation maps marked invalid (the file was not
// closed cleanly). Failures and warnings ("WARNING FILE: ...", which leave the status as it is)
// go to standard error.
#include <cstdio>
#include <string>

#include "tools/pstcheck/PstCheck.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: pstcheck FILE.pst\n");
    return 2;
  }
  const std::string path = argv[1];
  const pstcheck::CheckResult result = pstcheck::CheckPstFile(path);
  for (const std::string& warning : result.warnings) {
    std::fprintf(stderr, "WARNING %s: %s\n", path.c_str(), warning.c_str());
  }
  switch (result.verdict) {
    case pstcheck::Verdict::kValid:
      std::printf("OK %s: %s\n", path.c_str(), result.message.c_str());
      break;
    case pstcheck::Verdict::kInvalid:
      std::fprintf(stderr, "INVALID %s: %s\n", path.c_str(), result.message.c_str());
      break;
    case pstcheck::Verdict::kUnreadable:
      std::fprintf(stderr, "CANNOT CHECK %s: %s\n", path.c_str(), result.message.c_str());
      break;
    case pstcheck::Verdict::kMapsInvalid:
      std::fprintf(stderr, "MAPS NOT VALID %s: %s\n", path.c_str(), result.message.c_str());
      break;
  }
  return pstcheck::ExitCode(result.verdict);
}
