#pragma once
// The runner's binding to the item-log library "Norvick.Dll" in the program folder.
//
// The library is loaded once at start and freed once at exit, both on the main thread; the
// wrappers only read the handle, from any thread. Each wrapper looks its export up by name at
// every call and returns the export's one-byte result as a bool, or false when the library or
// the export is missing: a missing library makes every mailbox fail its database check rather
// than stop the runner. Texts go in as UTF-8 and reach the library as UTF-16 copies.
#include <string>

namespace norvick {

// Loads the library from the program folder when it is not loaded yet; says nothing either way.
void LoadItemLogLibrary();
// Closes every database through DisConnectAllDatabase (when the library has it) and frees it.
void UnloadItemLogLibrary();
bool IsItemLogLibraryLoaded();

bool CreateDataBase(const std::string& path, const std::string& user, const std::string& password,
                    const std::string& key);
bool CreateTable(const std::string& statement, const std::string& key);
bool CheckDatabaseConnection(const std::string& key);
bool IsRowFound(const std::string& statement, const std::string& key);
bool InsertRow(const std::string& statement, const std::string& key);
bool DisconnectDataBase(const std::string& key);

}  // namespace norvick
