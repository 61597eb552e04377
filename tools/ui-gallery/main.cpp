// ui-gallery: shows every control of the user-interface kit.
//   ui-gallery                        the gallery window
//   ui-gallery --screenshots FOLDER   saves a picture of each page, the wizard and the sheet, then ends
#include <wx/cmdline.h>

#include <cstdio>
#include <string>

#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "tools/ui-gallery/Gallery.h"

namespace {

class GalleryApp : public ui::KitApp {
 public:
  void OnInitCmdLine(wxCmdLineParser& parser) override {
    parser.AddOption(wxEmptyString, wxT("screenshots"), wxT("save a picture of each page into the folder and end"));
  }
  bool OnCmdLineParsed(wxCmdLineParser& parser) override {
    wxString folder;
    if (parser.Found(wxT("screenshots"), &folder)) screenshots_ = ui::FromWx(folder);
    return true;
  }

 protected:
  bool OnKitInit() override {
    auto* frame = new gallery::GalleryFrame;
    frame->Show();
    if (!screenshots_.empty()) {
      // Nobody answers questions while the pictures are taken.
      ui::SetMessageBoxHook([](const ui::MessageBoxRequest&) { return ui::IDOK; });
      CallAfter([this, frame] {
        const auto saved = frame->SaveScreenshots(screenshots_);
        for (const auto& path : saved) std::printf("%s\n", path.c_str());
        exitCode_ = saved.size() == gallery::GalleryFrame::kPageCount + 4 ? 0 : 1;
        frame->Destroy();
      });
    }
    return true;
  }
  int OnKitExit() override { return exitCode_; }
  int OnRun() override {
    const int code = ui::KitApp::OnRun();
    return exitCode_ != 0 ? exitCode_ : code;
  }

 private:
  std::string screenshots_;
  int exitCode_ = 0;
};

}  // namespace

wxIMPLEMENT_APP(GalleryApp);
