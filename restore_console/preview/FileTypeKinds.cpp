/*
 * Sorts file names into kinds by comparing the last extension with a fixed table, without touching
 * the disk. A name passes through three steps: its extension is cut out, the table is searched for
 * it, and the kind found is cast to an icon index. A name that yields no extension or no matching
 * row ends as GenericFile, so there is a result for every name. Nothing here changes between
 * calls, so they can come in any order.
 */
#include "restore_console/preview/FileTypeKinds.h"

#include <array>
#include <string_view>

#include "platform/win/Text.h"

namespace {

struct KindOfExtension {
  std::string_view extension;
  FileTypeKind kind;
};

// Extensions stand here without their dot, because FileNameExtension returns them that way; a row
// written with one would never match. Each extension has a single row, so the order of rows does
// not affect the result.
constexpr std::array kKinds{
    KindOfExtension{"txt", FileTypeKind::Text},       KindOfExtension{"log", FileTypeKind::Text},
    KindOfExtension{"csv", FileTypeKind::Text},       KindOfExtension{"ini", FileTypeKind::Text},
    KindOfExtension{"xml", FileTypeKind::Text},       KindOfExtension{"json", FileTypeKind::Text},
    KindOfExtension{"png", FileTypeKind::Image},      KindOfExtension{"jpg", FileTypeKind::Image},
    KindOfExtension{"jpeg", FileTypeKind::Image},     KindOfExtension{"gif", FileTypeKind::Image},
    KindOfExtension{"bmp", FileTypeKind::Image},      KindOfExtension{"tif", FileTypeKind::Image},
    KindOfExtension{"tiff", FileTypeKind::Image},     KindOfExtension{"svg", FileTypeKind::Image},
    KindOfExtension{"ico", FileTypeKind::Image},      KindOfExtension{"mp3", FileTypeKind::Audio},
    KindOfExtension{"wav", FileTypeKind::Audio},      KindOfExtension{"wma", FileTypeKind::Audio},
    KindOfExtension{"ogg", FileTypeKind::Audio},      KindOfExtension{"m4a", FileTypeKind::Audio},
    KindOfExtension{"mp4", FileTypeKind::Video},      KindOfExtension{"avi", FileTypeKind::Video},
    KindOfExtension{"mov", FileTypeKind::Video},      KindOfExtension{"wmv", FileTypeKind::Video},
    KindOfExtension{"mkv", FileTypeKind::Video},      KindOfExtension{"zip", FileTypeKind::Archive},
    KindOfExtension{"7z", FileTypeKind::Archive},     KindOfExtension{"rar", FileTypeKind::Archive},
    KindOfExtension{"gz", FileTypeKind::Archive},     KindOfExtension{"tar", FileTypeKind::Archive},
    KindOfExtension{"pdf", FileTypeKind::Document},   KindOfExtension{"doc", FileTypeKind::Document},
    KindOfExtension{"docx", FileTypeKind::Document},  KindOfExtension{"rtf", FileTypeKind::Document},
    KindOfExtension{"odt", FileTypeKind::Document},   KindOfExtension{"xls", FileTypeKind::Document},
    KindOfExtension{"xlsx", FileTypeKind::Document},  KindOfExtension{"ppt", FileTypeKind::Document},
    KindOfExtension{"pptx", FileTypeKind::Document},  KindOfExtension{"htm", FileTypeKind::Html},
    KindOfExtension{"html", FileTypeKind::Html},      KindOfExtension{"mht", FileTypeKind::Html},
    KindOfExtension{"msg", FileTypeKind::Mail},       KindOfExtension{"eml", FileTypeKind::Mail},
    KindOfExtension{"vcf", FileTypeKind::Mail},       KindOfExtension{"ics", FileTypeKind::Mail},
    KindOfExtension{"exe", FileTypeKind::Executable}, KindOfExtension{"bat", FileTypeKind::Executable},
    KindOfExtension{"cmd", FileTypeKind::Executable}, KindOfExtension{"sh", FileTypeKind::Executable},
    KindOfExtension{"msi", FileTypeKind::Executable},
};

}  // namespace

std::string FileNameExtension(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // A dot before start belongs to a folder, and one at start only begins the name: "a.b/readme"
  // has its dot at 1 and start at 4, ".profile" has both at 0, and both give an empty text. A
  // trailing dot passes this test but leaves nothing after it, so the result is empty too.
  if (dot == std::string::npos || dot <= start) return {};
  return name.substr(dot + 1);
}

FileTypeKind GetFileTypeKind(const std::string& name) {
  const std::string extension = FileNameExtension(name);
  if (extension.empty()) return FileTypeKind::GenericFile;
  for (const KindOfExtension& row : kKinds) {
    if (win::EqualsNoCase(extension, row.extension)) return row.kind;
  }
  return FileTypeKind::GenericFile;
}

// "report.PDF" matches the pdf row, becomes Document and returns 7, so moving an enumerator also
// moves its icon.
int GetFileTypeSmallIconIndex(const std::string& fileName) { return static_cast<int>(GetFileTypeKind(fileName)); }
