#pragma once
// What the HTML report tests build their expected pages from.
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace html_test {

// The page from its elements: UTF-8 signature, each element followed by CR LF CR.
inline std::string Page(const std::vector<std::string>& elements) {
  std::string out = "\xEF\xBB\xBF";
  for (const auto& e : elements) out += e + "\r\n\r";
  return out;
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string ReadText(const std::string& path) {
  const auto bytes = testing_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace html_test
