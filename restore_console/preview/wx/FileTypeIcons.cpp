#include "restore_console/preview/wx/FileTypeIcons.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>

#include <array>

#include "restore_console/preview/FileTypeKinds.h"

namespace {

constexpr int kIconSize = 16;

// The icon of each kind, in kind order: a freedesktop icon name the theme may know, else the
// kit's own art. Where the theme has no such icon the kit's generic file icon stands in.
struct KindArt {
  const char* themeName;
  wxArtID fallback;
};

const std::array<KindArt, static_cast<std::size_t>(FileTypeKind::Count)>& ArtOfKinds() {
  static const std::array<KindArt, static_cast<std::size_t>(FileTypeKind::Count)> art{{
      {"text-x-generic", wxART_NORMAL_FILE},
      {"folder", wxART_FOLDER},
      {"text-x-generic", wxART_NORMAL_FILE},
      {"image-x-generic", wxART_NORMAL_FILE},
      {"audio-x-generic", wxART_NORMAL_FILE},
      {"video-x-generic", wxART_NORMAL_FILE},
      {"package-x-generic", wxART_NORMAL_FILE},
      {"x-office-document", wxART_NORMAL_FILE},
      {"text-html", wxART_HELP_PAGE},
      {"mail-message-new", wxART_NORMAL_FILE},
      {"application-x-executable", wxART_EXECUTABLE_FILE},
  }};
  return art;
}

wxBitmap IconOf(FileTypeKind kind) {
  const wxSize size(kIconSize, kIconSize);
  const KindArt& art = ArtOfKinds()[static_cast<std::size_t>(kind)];
  wxBitmap bitmap = kind == FileTypeKind::GenericFile
                        ? wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, size)
                        : wxArtProvider::GetBitmap(wxString::FromUTF8(art.themeName), wxART_OTHER, size);
  if (!bitmap.IsOk()) bitmap = wxArtProvider::GetBitmap(art.fallback, wxART_OTHER, size);
  if (!bitmap.IsOk()) bitmap = wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, size);
  if (bitmap.IsOk() && (bitmap.GetWidth() != kIconSize || bitmap.GetHeight() != kIconSize)) {
    bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH));
  }
  if (!bitmap.IsOk()) bitmap = wxBitmap(kIconSize, kIconSize);  // an empty square keeps the indexes
  return bitmap;
}

}  // namespace

wxImageList* GetSystemSmallImageList(wxImageList*& list) {
  // Never freed: like the system list it stands for, it lives as long as the program.
  static wxImageList* const shared = [] {
    auto* images = new wxImageList(kIconSize, kIconSize, true, static_cast<int>(FileTypeKind::Count));
    for (int kind = 0; kind < static_cast<int>(FileTypeKind::Count); ++kind) {
      images->Add(IconOf(static_cast<FileTypeKind>(kind)));
    }
    return images;
  }();
  list = shared;
  return shared;
}

