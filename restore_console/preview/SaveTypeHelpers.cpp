#include "restore_console/preview/SaveTypeHelpers.h"

#include <array>

namespace {

struct SaveFormat {
  const char* name;
  const char* extension;
  uint16_t code;
};

// In the order of the save pages' list. The codes are the save call's format values; 1028 is also the MHT format the
// main frame writes the preview in.
constexpr std::array<SaveFormat, 8> kSaveFormats{{
    {"Msg Unicode", ".msg", 9},
    {"Msg", ".msg", 3},
    {"Eml", ".eml", 1024},
    {"Rtf", ".rtf", 1},
    {"Cal", ".cal", 8},
    {"VCal", ".vcal", 7},
    {"VCard", ".vcard", 6},
    {"HTML", ".html", 1028},
}};

}  // namespace

uint32_t GetSaveTypeExtension(int32_t saveType, std::string& extension) {
  if (saveType < 0 || static_cast<std::size_t>(saveType) >= kSaveFormats.size()) return 0;
  const SaveFormat& format = kSaveFormats[static_cast<std::size_t>(saveType)];
  extension = format.extension;
  return format.code;
}

std::vector<std::string> GetSaveTypeNames() {
  std::vector<std::string> names;
  for (const SaveFormat& format : kSaveFormats) names.emplace_back(format.name);
  return names;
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
