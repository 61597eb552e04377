/*
 * Binds the item-log library at run time and forwards the database calls to its exports. Loading
 * fills one shared table of exports and then sets the module handle, which the wrappers check
 * through Export before they use the table. They pass texts on as UTF-16 and turn the one-byte
 * answer into a bool. Unloading must wait until no thread is inside a wrapper, since nothing here
 * keeps the library in memory for a running call.
 */
#include "runner/itemlog/ItemLogLibrary.h"

#include <atomic>
#include <cstdint>

#include "platform/win/DynamicLibrary.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace norvick {

namespace {

constexpr char kLibraryFileName[] = "Norvick.Dll";

// The library and its exports, resolved when it is loaded (a lookup by name is a search of the
// library's symbols, and the item threads call the statements' exports for every item). Written on
// the main thread before the run starts and after it ended; read by any thread.
struct Exports {
  void* createDataBase = nullptr;
  void* createTable = nullptr;
  void* checkDatabaseConnection = nullptr;
  void* isRowFound = nullptr;
  void* insertRow = nullptr;
  void* disconnectDataBase = nullptr;
  void* disconnectAll = nullptr;
};
Exports g_exports;
std::atomic<win::HMODULE> g_module{nullptr};  // set once the exports above are

// The argument is a pointer to a member of Exports, so one template serves every field. The cast
// checks nothing: Function has to match the signature of the library's export.
template <typename Function>
Function Export(void* Exports::*entry) {
  return g_module.load() ? reinterpret_cast<Function>(g_exports.*entry) : nullptr;
}

}  // namespace

void LoadItemLogLibrary() {
  if (g_module.load()) return;
  win::HMODULE module = win::LoadLibrary(win::GetProgramFolder() + "/" + kLibraryFileName);
  if (!module) return;
  const auto find = [module](const char* name) { return win::GetProcAddress(module, name); };
  // Filled by position, so the names must stand in the order of the fields of Exports. A name that
  // is not found leaves null, and the wrapper using it then returns false.
  g_exports = Exports{find("CreateDataBase"),
                      find("CreateTable"),
                      find("CheckDatabaseConnection"),
                      find("IsRowFound"),
                      find("InsertRow"),
                      find("DisconnectDataBase"),
                      find("DisConnectAllDatabase")};
  // Stored last: a thread that sees the handle also sees the filled table.
  g_module = module;
}

void UnloadItemLogLibrary() {
  win::HMODULE module = g_module.load();
  if (!module) return;
  // Has to come before g_module is cleared, because Export gives null from then on, and before
  // FreeLibrary, because the call runs the library's code.
  if (auto all = Export<void (*)()>(&Exports::disconnectAll)) all();
  g_module = nullptr;
  g_exports = Exports{};
  win::FreeLibrary(module);
}

bool IsItemLogLibraryLoaded() { return g_module.load() != nullptr; }

bool CreateDataBase(const std::string& path, const std::string& user, const std::string& password,
                    const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*);
  auto fn = Export<Fn>(&Exports::createDataBase);
  if (!fn) return false;
  const std::u16string p = win::Utf8ToUtf16(path), u = win::Utf8ToUtf16(user), w = win::Utf8ToUtf16(password),
                       k = win::Utf8ToUtf16(key);
  // The pointers lead into local UTF-16 copies and are valid only until this function returns.
  return fn(p.c_str(), u.c_str(), w.c_str(), k.c_str()) != 0;
}

namespace {

// Shared by CreateTable, IsRowFound and InsertRow, which differ only in the field they name. False
// stands for a missing library, a missing export or a zero answer, and the caller cannot tell
// which.
bool CallWithStatement(void* Exports::*name, const std::string& statement, const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*, const char16_t*);
  auto fn = Export<Fn>(name);
  if (!fn) return false;
  const std::u16string s = win::Utf8ToUtf16(statement), k = win::Utf8ToUtf16(key);
  return fn(s.c_str(), k.c_str()) != 0;
}

bool CallWithKey(void* Exports::*name, const std::string& key) {
  using Fn = uint8_t (*)(const char16_t*);
  auto fn = Export<Fn>(name);
  if (!fn) return false;
  const std::u16string k = win::Utf8ToUtf16(key);
  return fn(k.c_str()) != 0;
}

}  // namespace

bool CreateTable(const std::string& statement, const std::string& key) {
  return CallWithStatement(&Exports::createTable, statement, key);
}
bool CheckDatabaseConnection(const std::string& key) { return CallWithKey(&Exports::checkDatabaseConnection, key); }
// Because of that, false alone does not prove that the row is absent; IsItemLogLibraryLoaded tells
// whether the library is there at all.
bool IsRowFound(const std::string& statement, const std::string& key) {
  return CallWithStatement(&Exports::isRowFound, statement, key);
}
bool InsertRow(const std::string& statement, const std::string& key) {
  return CallWithStatement(&Exports::insertRow, statement, key);
}
bool DisconnectDataBase(const std::string& key) { return CallWithKey(&Exports::disconnectDataBase, key); }

}  // namespace norvick
