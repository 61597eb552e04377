// How the runner splits its command line into the job's name and identifier.
#include <gtest/gtest.h>

#include "runner/app/RunnerCommandLine.h"

namespace {

TEST(RunnerCommandLine, SplitsAtTheLastCommaAndTheLastQuote) {
  const struct {
    const char* line;
    const char* name;
    const char* id;
  } cases[] = {
      {"\"/p/Brimsel\" Daily,{A}", "Daily", "{A}"},
      {"\"/p/Brimsel\" Daily, copy, two,{A}", "Daily, copy, two", "{A}"},  // commas stay in the name
      {"\"/p/Brimsel\"   Daily  ,{A}  ", "Daily", "{A}  "},                  // the name trimmed, the id not
      {"/p/Brimsel Daily,{A}", "", "{A}"},                                   // no quote: no name
      {"\"/p/Brimsel\" Daily", "Daily", ""},                                 // no comma: no id
      {"\"/p/Brimsel\" Daily,", "Daily", ""},                                // ends in a comma
      {",{A}", "", ""},                                                      // the comma comes first
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string name = "x", id = "y";
    SplitRunnerCommandLine(c.line, name, id);
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(id, c.id) << c.line;
  }
}

TEST(RunnerCommandLine, IsBuiltFromTheArgumentsAsTheSystemGivesIt) {
  const char* argv[] = {"/p/Brimsel", "Daily, copy,{A}"};
  EXPECT_EQ(BuildRunnerCommandLine(2, argv), "\"/p/Brimsel\" Daily, copy,{A}");
  const char* split[] = {"/p/Brimsel", "Daily,", "copy,{A}"};
  EXPECT_EQ(BuildRunnerCommandLine(3, split), "\"/p/Brimsel\" Daily, copy,{A}");
}

}  // namespace
