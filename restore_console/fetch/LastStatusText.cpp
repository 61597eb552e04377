/*
 * Keeps one text for the whole process behind a mutex; readers get a copy made under the lock,
 * never a reference.
 */
#include "restore_console/fetch/LastStatusText.h"

#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::string& Text() {
  static std::string text;
  return text;
}

}  // namespace

std::string GetLastStatusText() {
  std::lock_guard<std::mutex> guard(Lock());
  return Text();
}

void SetLastStatusText(const std::string& text) {
  std::lock_guard<std::mutex> guard(Lock());
  Text() = text;
}
