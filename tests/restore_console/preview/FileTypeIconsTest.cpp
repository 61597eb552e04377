// The attachment grid's icon list under a real display: one shared list, an icon per kind, and an
// index for every name whether or not such a file exists.
#include <gtest/gtest.h>
#include <wx/imaglist.h>

#include "restore_console/preview/FileTypeKinds.h"
#include "restore_console/preview/wx/FileTypeIcons.h"

namespace {

TEST(FileTypeIcons, OneSharedListOfSmallIconsAndAnIndexForEveryName) {
  wxImageList* out = nullptr;
  wxImageList* list = GetSystemSmallImageList(out);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(out, list);
  wxImageList* again = nullptr;
  EXPECT_EQ(GetSystemSmallImageList(again), list);
  ASSERT_EQ(list->GetImageCount(), static_cast<int>(FileTypeKind::Count));
  int width = 0;
  int height = 0;
  ASSERT_TRUE(list->GetSize(0, width, height));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);

  for (const char* name : {"/no/such/folder/quarterly.xlsx", "README", "picture.png", "x.unknownext"}) {
    const int index = GetFileTypeSmallIconIndex(name);
    EXPECT_GE(index, 0) << name;
    EXPECT_LT(index, list->GetImageCount()) << name;
    EXPECT_TRUE(list->GetBitmap(index).IsOk()) << name;
  }
  EXPECT_EQ(GetFileTypeSmallIconIndex("README"), static_cast<int>(FileTypeKind::GenericFile));
  EXPECT_EQ(GetFileTypeSmallIconIndex("a.png"), GetFileTypeSmallIconIndex("b.PNG"));
  EXPECT_NE(GetFileTypeSmallIconIndex("a.png"), GetFileTypeSmallIconIndex("a.zip"));
}

}  // namespace
