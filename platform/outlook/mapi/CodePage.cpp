/*
 * Converts 8-bit text between a Windows code page and UTF-8. Windows-1252 and UTF-8 go through the
 * helpers in win; other code pages go through UTF-16 and an ICU converter that is opened for the
 * one call and closed when its owner goes out of scope. Both directions return false with an error
 * text when no converter opens or ICU reports a failure.
 */
#include "platform/outlook/mapi/CodePage.h"

#include <unicode/ucnv.h>

#include <memory>
#include <vector>

#include "platform/win/Text.h"

namespace mapi {
namespace {

// ICU converter names for the Windows code pages that are not plain "windows-<n>".
const char* IcuNameOf(uint32_t codePage) {
  switch (codePage) {
    case 20127: return "US-ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28605: return "ISO-8859-15";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 932: return "windows-31j";
    // Null is no failure: OpenConverter then tries only the names it makes from the number.
    default: return nullptr;
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenConverter(uint32_t codePage) {
  std::vector<std::string> names;
  if (const char* name = IcuNameOf(codePage)) names.emplace_back(name);
  names.push_back("windows-" + std::to_string(codePage));
  names.push_back("cp" + std::to_string(codePage));
  names.push_back("ibm-" + std::to_string(codePage));
  // The first name ICU knows wins, the special one before the generic ones; 437 is tried as
  // "windows-437", "cp437" and "ibm-437". The status is new for each try, because ICU calls do
  // nothing when handed a failed one.
  for (const auto& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && c) {
      // Windows replaces what a code page cannot hold by "?"; keep that, not ICU's SUB control.
      UErrorCode substStatus = U_ZERO_ERROR;
      ucnv_setSubstChars(c, "?", 1, &substStatus);
      return Converter(c);
    }
    if (c) ucnv_close(c);
  }
  return nullptr;
}

}  // namespace

bool IsTextCodePage(uint32_t codePage) {
  switch (codePage) {
    case 1252:
    case 65001:
      return true;
    case 0:
    case 1200:   // UTF-16LE
    case 1201:   // UTF-16BE
    case 12000:  // UTF-32LE
    case 12001:  // UTF-32BE
      return false;
    default:
      // Opens a converter just to see whether there is one; the temporary closes it again at once.
      return OpenConverter(codePage) != nullptr;
  }
}

bool String8ToUtf8(std::string_view bytes, uint32_t codePage, std::string& utf8, std::string& error) {
  if (codePage == 1252) {
    utf8 = win::Windows1252ToUtf8(bytes);
    return true;
  }
  if (codePage == 65001) {
    utf8 = win::Utf16ToUtf8(win::Utf8ToUtf16(bytes));  // malformed sequences become U+FFFD
    return true;
  }
  Converter c = OpenConverter(codePage);
  if (!c) {
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Two units per byte and two spare: 10 bytes get 22 units. Should that not do, ICU reports an
  // overflow, which U_FAILURE catches below.
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  int32_t n = ucnv_toUChars(c.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    error = "text cannot be read in code page " + std::to_string(codePage);
    return false;
  }
  // The cut to n removes the unused zeros, which would otherwise end up in the text.
  units.resize(static_cast<std::size_t>(n));
  utf8 = win::Utf16ToUtf8(units);
  return true;
}

bool Utf8ToString8(std::string_view utf8, uint32_t codePage, std::string& bytes, std::string& error) {
  if (codePage == 1252) {
    bytes = win::Utf8ToWindows1252(utf8);
    return true;
  }
  if (codePage == 65001) {
    bytes = win::Utf16ToUtf8(win::Utf8ToUtf16(utf8));
    return true;
  }
  Converter c = OpenConverter(codePage);
  if (!c) {
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
  }
  const std::u16string units = win::Utf8ToUtf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  // The output string is itself the work buffer, four bytes per unit and eight spare (10 units get
  // 48 bytes), so a conversion that fails leaves it changed.
  bytes.assign(units.size() * 4 + 8, '\0');
  int32_t n = ucnv_fromUChars(c.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) {
    error = "text cannot be written in code page " + std::to_string(codePage);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(n));
  return true;
}

}  // namespace mapi
