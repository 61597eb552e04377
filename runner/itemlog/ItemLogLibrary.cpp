#include "runner/itemlog/ItemLogLibrary.h"

#include <atomic>
#include <cstdint>

#include "platform/win/DynamicLibrary.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace norvick {

namespace {

constexpr char kLibraryFileName[] = "Norvick.Dll";

// Written on the main thread before the run starts and after it ended; read by any thread.
std::atomic<win::HMODULE> g_module{nullptr};

template <typename Function>
Function Export(const char* name) {
  win::HMODULE module = g_module.load();
  return module ? reinterpret_cast<Function>(win::GetProcAddress(module, name)) : nullptr;
}

}  // namespace

void LoadItemLogLibrary() {
  if (g_module.load()) return;
  g_module = win::LoadLibrary(win::GetProgramFolder() + "/" + kLibraryFileName);
}

void UnloadItemLogLibrary() {
  win::HMODULE module = g_module.load();
  if (!module) return;
  if (auto all = Export<void (*)()>("DisConnectAllDatabase")) all();
  win::FreeLibrary(module);
  g_module = nullptr;
}

bool IsItemLogLibraryLoaded() { return g_module.load() != nullptr; }

bool CreateDataBase(const std::string& path, const std::string& user, const std::string& password,
                    const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*);
  auto fn = Export<Fn>("CreateDataBase");
  if (!fn) return false;
  const std::u16string p = win::Utf8ToUtf16(path), u = win::Utf8ToUtf16(user), w = win::Utf8ToUtf16(password),
                       k = win::Utf8ToUtf16(key);
  return fn(p.c_str(), u.c_str(), w.c_str(), k.c_str()) != 0;
}

namespace {

bool CallWithStatement(const char* name, const std::string& statement, const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*, const char16_t*);
  auto fn = Export<Fn>(name);
  if (!fn) return false;
  const std::u16string s = win::Utf8ToUtf16(statement), k = win::Utf8ToUtf16(key);
  return fn(s.c_str(), k.c_str()) != 0;
}

bool CallWithKey(const char* name, const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*);
  auto fn = Export<Fn>(name);
  if (!fn) return false;
  const std::u16string k = win::Utf8ToUtf16(key);
  return fn(k.c_str()) != 0;
}

}  // namespace

bool CreateTable(const std::string& statement, const std::string& key) {
  return CallWithStatement("CreateTable", statement, key);
}
bool CheckDatabaseConnection(const std::string& key) { return CallWithKey("CheckDatabaseConnection", key); }
bool IsRowFound(const std::string& statement, const std::string& key) {
  return CallWithStatement("IsRowFound", statement, key);
}
bool InsertRow(const std::string& statement, const std::string& key) {
  return CallWithStatement("InsertRow", statement, key);
}
bool DisconnectDataBase(const std::string& key) { return CallWithKey("DisconnectDataBase", key); }

}  // namespace norvick
