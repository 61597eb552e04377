#pragma once
// What "save items as files" and the folder-path builders share: the extension and save format of
// each save type, and the container class a folder of each tree kind gets in a target store.
#include <cstdint>
#include <string>
#include <vector>

// The save-format code the item's save call takes for the save type (the position in the save
// pages' format list), and its file extension in `extension`. Any other save type returns 0
// ("nothing to save") and leaves `extension` as it was.
uint32_t GetSaveTypeExtension(int32_t saveType, std::string& extension);

// The save types as the save pages list them, the index being the save type ("Msg Unicode", "Msg",
// "Eml", ...).
std::vector<std::string> GetSaveTypeNames();

// "IPF.Appointment", "IPF.Journal", "IPF.Task" or "IPF.Contact" for the calendar, journal, task
// and contact kinds (1, 4, 8, 11) of a folder node; "IPF.Note" for every other kind.
std::string GetFolderContainerClass(int32_t folderKind);
