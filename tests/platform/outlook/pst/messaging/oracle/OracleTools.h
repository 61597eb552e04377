#pragma once
// Running the independent readers (readpst, pffexport) and the validator on files the tests write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ExternalTools.h"
#include "tools/pstcheck/PstCheck.h"

namespace oracle_tools {

using testing_support::HaveTool;
using testing_support::RunTool;

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The subjects of readpst's message files in a folder (-S: one file per message).
inline std::multiset<std::string> ReadpstSubjects(const std::filesystem::path& folder) {
  std::multiset<std::string> subjects;
  if (!std::filesystem::is_directory(folder)) return subjects;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename().string().find('-') != std::string::npos) continue;
    const std::string text = ReadText(entry.path());
    const std::size_t at = text.find("\nSubject: ");
    if (at == std::string::npos) continue;
    std::string subject = text.substr(at + 10, text.find('\n', at + 1) - at - 10);
    if (!subject.empty() && subject.back() == '\r') subject.pop_back();
    subjects.insert(subject);
  }
  return subjects;
}

// The subjects of pffexport's message folders in a folder.
inline std::multiset<std::string> PffSubjects(const std::filesystem::path& folder) {
  std::multiset<std::string> subjects;
  if (!std::filesystem::is_directory(folder)) return subjects;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_directory() || entry.path().filename().string().rfind("Message", 0) != 0) continue;
    const std::string headers = ReadText(entry.path() / "OutlookHeaders.txt");
    const std::size_t at = headers.find("Subject:");
    if (at == std::string::npos) continue;
    std::size_t start = headers.find_first_not_of("\t ", at + 8);
    std::string subject = headers.substr(start, headers.find('\n', start) - start);
    if (!subject.empty() && subject.back() == '\r') subject.pop_back();
    subjects.insert(subject);
  }
  return subjects;
}

// The validator's verdict on a file the engine wrote, with its message when it is not valid;
// a warning fails too (the engine leaves no orphan, no stale figure).
inline void ExpectValid(const std::string& path) {
  const pstcheck::CheckResult result = pstcheck::CheckPstFile(path);
  EXPECT_EQ(result.verdict, pstcheck::Verdict::kValid) << result.message;
  for (const std::string& warning : result.warnings) ADD_FAILURE() << "warning: " << warning;
}

// The message folders pffexport wrote below a folder ("Message00001", ...), recursively.
inline std::vector<std::filesystem::path> PffMessages(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_directory() && entry.path().filename().string().rfind("Message", 0) == 0) out.push_back(entry.path());
  }
  return out;
}

}  // namespace oracle_tools
