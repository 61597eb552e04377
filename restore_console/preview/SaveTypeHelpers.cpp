#include "restore_console/preview/SaveTypeHelpers.h"

#include <array>

namespace {

struct SaveFormat {
  const char* extension;
  uint16_t code;
};

// In the order of the save pages' list: "Msg Unicode", "Msg", "Eml", "Rtf", "Cal", "VCal",
// "VCard", "HTML". The codes are the save call's format values; 1028 is also the MHT format the
// main frame writes the preview in.
constexpr std::array<SaveFormat, 8> kSaveFormats{{
    {".msg", 9},
    {".msg", 3},
    {".eml", 1024},
    {".rtf", 1},
    {".cal", 8},
    {".vcal", 7},
    {".vcard", 6},
    {".html", 1028},
}};

}  // namespace

uint32_t GetSaveTypeExtension(int32_t saveType, std::string& extension) {
  if (saveType < 0 || static_cast<std::size_t>(saveType) >= kSaveFormats.size()) return 0;
  const SaveFormat& format = kSaveFormats[static_cast<std::size_t>(saveType)];
  extension = format.extension;
  return format.code;
}

std::string GetFolderContainerClass(int32_t folderKind) {
  switch (folderKind) {
    case 1: return "IPF.Appointment";
    case 4: return "IPF.Journal";
    case 8: return "IPF.Task";
    case 11: return "IPF.Contact";
    default: return "IPF.Note";
  }
}
