/*
 * Table-driven checks of the two functions that judge a file by its name: one gives its kind, the
 * other its extension text. The names are plain strings with no files made for them, and a failing
 * row is reported with its name.
 */
#include <gtest/gtest.h>

#include "restore_console/preview/FileTypeKinds.h"

namespace {

TEST(FileTypeKind, ChosenByTheExtensionOfTheNameAlone) {
  const std::pair<const char*, FileTypeKind> cases[] = {
      {"report.pdf", FileTypeKind::Document},
      {"REPORT.PDF", FileTypeKind::Document},       // letter case ignored
      {"photo.JPeg", FileTypeKind::Image},
      {"backup.tar.gz", FileTypeKind::Archive},     // the last extension counts
      {"forwarded.msg", FileTypeKind::Mail},
      {"page.htm", FileTypeKind::Html},
      {"setup.exe", FileTypeKind::Executable},
      {"notes.txt", FileTypeKind::Text},
      {"README", FileTypeKind::GenericFile},        // no extension: the generic file icon
      {".profile", FileTypeKind::GenericFile},      // a leading dot is no extension
      {"dir.d/.hidden", FileTypeKind::GenericFile}, // ... also after a folder with a dot
      {"dir.pdf/readme", FileTypeKind::GenericFile},
      {"trailing.", FileTypeKind::GenericFile},
      {"data.unknownext", FileTypeKind::GenericFile},
      {"", FileTypeKind::GenericFile},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(GetFileTypeKind(name), kind) << name;
}

TEST(FileNameExtension, TextAfterTheLastDotUnlessTheDotLeadsTheName) {
  // Letter case is kept here: "x.Doc" gives "Doc", while the kind lookup above ignores it. In
  // "folder/.x" the name starts after the slash, so its dot leads and the extension is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"a.b.c", "c"}, {"x.Doc", "Doc"}, {".bashrc", ""}, {"noext", ""}, {"folder/.x", ""}, {"f\\g.h", "h"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(FileNameExtension(name), extension) << name;
}

}  // namespace
