#pragma once
// 8-bit texts (PT_STRING8) in the code page a store or an item names. The model holds every text
// as UTF-8; stores and item files keep 8-bit texts as bytes of a Windows code page.
#include <cstdint>
#include <string>
#include <string_view>

namespace mapi {

// 1252 (the default of stores and files that name none) is Windows-1252; 65001 is UTF-8; other code
// pages go through ICU's converter of that Windows code page. Characters a code page cannot hold
// become "?"; false only for a code page that is not known.
bool String8ToUtf8(std::string_view bytes, uint32_t codePage, std::string& utf8, std::string& error);
bool Utf8ToString8(std::string_view utf8, uint32_t codePage, std::string& bytes, std::string& error);
// Whether 8-bit texts can be read in this code page: Windows-1252, UTF-8 and the single- and
// multi-byte code pages ICU knows; not 0 (no code page), UTF-16 or UTF-32 (no 8-bit texts).
bool IsTextCodePage(uint32_t codePage);

}  // namespace mapi
