#pragma once
// The exports of "Norvick.Dll", the item-log database: one SQLite database per connection key.
//
// Texts are UTF-16 (char16_t, NUL-terminated); results are one byte, non-zero for success. The
// library copies every text it is given and hands nothing back that the caller must keep.
//
// Calls for different keys may come from different threads at once; calls for one key are
// serialised here as well, so any thread may use any key. Each statement handed in is one SQL
// statement: a text holding a second statement after the first is refused, so a value that a
// caller failed to quote cannot add a statement of its own.
#include <cstdint>

#define NORVICK_EXPORT extern "C" __attribute__((visibility("default")))

// Opens (creating when missing) the database file under the key; the two middle texts are
// accepted and not used. Opening a key that is open already reopens it on the new path.
NORVICK_EXPORT uint8_t CreateDataBase(const char16_t* path, const char16_t* user, const char16_t* password,
                                      const char16_t* key);
// Runs a statement that makes a table (or any statement that yields no rows).
NORVICK_EXPORT uint8_t CreateTable(const char16_t* statement, const char16_t* key);
// Whether the key's database is open and answers.
NORVICK_EXPORT uint8_t CheckDatabaseConnection(const char16_t* key);
// Whether a query yields at least one row.
NORVICK_EXPORT uint8_t IsRowFound(const char16_t* statement, const char16_t* key);
// Runs a statement that adds a row.
NORVICK_EXPORT uint8_t InsertRow(const char16_t* statement, const char16_t* key);
// Closes the key's database; a key that is not open is accepted (result 1 all the same).
NORVICK_EXPORT uint8_t DisconnectDataBase(const char16_t* key);
// Closes every database still open.
NORVICK_EXPORT void DisConnectAllDatabase();
