/*
 * Checks two lookups: a save type must give a file extension and a format code, and a folder kind
 * must give a container class. Values outside the known ones are tried too, so the fallback of
 * each lookup is fixed as well.
 */
#include <gtest/gtest.h>

#include "restore_console/preview/SaveTypeHelpers.h"

namespace {

TEST(SaveTypeExtension, EachSaveTypeGivesItsExtensionAndFormat) {
  struct Case {
    int32_t saveType;
    const char* extension;
    uint32_t code;
  };
  const Case cases[] = {
      {0, ".msg", 9},  {1, ".msg", 3},   {2, ".eml", 1024},  {3, ".rtf", 1},
      {4, ".cal", 8},  {5, ".vcal", 7},  {6, ".vcard", 6},   {7, ".html", 1028},
  };
  for (const Case& c : cases) {
    // Starts from a text no case expects, so a call that writes nothing fails the comparison.
    std::string extension = "unchanged";
    EXPECT_EQ(GetSaveTypeExtension(c.saveType, extension), c.code) << c.saveType;
    EXPECT_EQ(extension, c.extension) << c.saveType;
  }
}

TEST(SaveTypeExtension, OtherSaveTypesSaveNothingAndLeaveTheExtension) {
  // 8 and -1 lie just outside the table of 0 to 7; the int32_t limits cover the far ends.
  for (int32_t saveType : {8, -1, 100, INT32_MIN, INT32_MAX}) {
    std::string extension = ".keep";
    EXPECT_EQ(GetSaveTypeExtension(saveType, extension), 0u) << saveType;
    EXPECT_EQ(extension, ".keep") << saveType;
  }
}

TEST(FolderContainerClass, KindsWithAClassOfTheirOwnAndNotesForTheRest) {
  const std::pair<int32_t, const char*> cases[] = {
      {1, "IPF.Appointment"}, {4, "IPF.Journal"}, {8, "IPF.Task"}, {11, "IPF.Contact"},
      {5, "IPF.Note"},        {0, "IPF.Note"},    {2, "IPF.Note"}, {3, "IPF.Note"},
      {12, "IPF.Note"},       {-1, "IPF.Note"},
  };
  for (const auto& [kind, containerClass] : cases) EXPECT_EQ(GetFolderContainerClass(kind), containerClass) << kind;
}

}  // namespace
