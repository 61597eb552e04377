// A stand-in program for the process and mutex tests.
//
// With QV_CHILD_RECORD set in the environment it only writes its arguments to that file, each as
// "<byte count>\n<bytes>\n", so any text survives, and ends (with the status QV_CHILD_EXIT names,
// else 0). Otherwise its arguments are steps:
//   --mutex NAME         open the named mutex (with --initial-owner: ask for initial ownership)
//   --wait               wait for it without a time limit
//   --ready FILE         write "existed=0|1 owned=0|1" to FILE once the steps above are done
//   --sleep-ms N         then sleep
//   --release            then release the mutex and close it
//   --abrupt             end with _exit, skipping every clean-up: only the kernel drops the locks
//   --ignore-term        ignore SIGTERM, as a program stuck in work would not answer it
//   --farewell FILE      write "ended" to FILE when it ends by itself (not by a signal)
// Files are written under a temporary name and renamed, so a reader never sees half a file.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/process/NamedMutex.h"

namespace {

bool WriteAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("QV_CHILD_RECORD")) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
      const std::string arg(argv[i]);
      text += std::to_string(arg.size()) + "\n" + arg + "\n";
    }
    if (!WriteAtomically(record, text)) return 2;
    const char* status = std::getenv("QV_CHILD_EXIT");
    return status ? std::atoi(status) : 0;
  }

  std::string mutexName;
  std::string readyFile;
  std::string farewellFile;
  bool initialOwner = false;
  bool wait = false;
  bool release = false;
  bool abrupt = false;
  long sleepMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    const bool hasValue = i + 1 < argc;
    if (arg == "--mutex" && hasValue) {
      mutexName = argv[++i];
    } else if (arg == "--ready" && hasValue) {
      readyFile = argv[++i];
    } else if (arg == "--farewell" && hasValue) {
      farewellFile = argv[++i];
    } else if (arg == "--sleep-ms" && hasValue) {
      sleepMs = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--initial-owner") {
      initialOwner = true;
    } else if (arg == "--wait") {
      wait = true;
    } else if (arg == "--release") {
      release = true;
    } else if (arg == "--abrupt") {
      abrupt = true;
    } else if (arg == "--ignore-term") {
      ::signal(SIGTERM, SIG_IGN);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  win::NamedMutex mutex;
  bool owned = false;
  if (!mutexName.empty()) {
    if (!mutex.Create(mutexName, initialOwner)) return 3;
    owned = initialOwner && !mutex.AlreadyExisted();
    if (wait) {
      if (mutex.Wait(win::INFINITE) != win::NamedMutex::WaitResult::Acquired) return 4;
      owned = true;
    }
  }
  if (!readyFile.empty()) {
    const std::string status = std::string("existed=") + (mutex.AlreadyExisted() ? "1" : "0") +
                               " owned=" + (owned ? "1" : "0") + "\n";
    if (!WriteAtomically(readyFile, status)) return 5;
  }
  if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  if (abrupt) ::_exit(0);
  if (release && owned) {
    mutex.Release();
    mutex.Close();
  }
  if (!farewellFile.empty() && !WriteAtomically(farewellFile, "ended\n")) return 6;
  return 0;
}
