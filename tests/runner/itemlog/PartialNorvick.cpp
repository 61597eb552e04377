// A stand-in item-log library that lacks most exports (and DisConnectAllDatabase), to show that
// the binding answers false for a missing export and still frees such a library.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint8_t CheckDatabaseConnection(const char16_t*) { return 1; }
