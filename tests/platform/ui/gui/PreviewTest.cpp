// The item preview and the help window: pages from the kit's own reader, pictures only from the
// archive itself, nothing from the network, no links followed; help pages only from the book.
#include "platform/ui/wx/HtmlPreview.h"

#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <filesystem>

#include "tools/ui-gallery/Gallery.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/TestSupport.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace {

// The frame owns both the preview and the sizer, so callers use the returned pointer but never
// delete it. The preview is the sizer's one stretching item and fills the frame, and Layout gives
// it its size before a page is loaded.
ui::HtmlPreview* MakePreview(wxFrame* frame) {
  auto* preview = new ui::HtmlPreview(frame);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(preview, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  return preview;
}

TEST(Preview, ArchivePicturesShowAndEverythingElseIsRefused) {
  wxFrame* frame = gui_test::TestFrame("preview", 700, 500);
  ui::HtmlPreview* preview = MakePreview(frame);
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "body.mht", gallery::SampleArchive());
  std::string error;
  ASSERT_TRUE(preview->ShowBodyFile(dir / "body.mht", error)) << error;
  gui_test::Settle();
  const std::string text = preview->GetShownText();
  EXPECT_NE(text.find("Quarterly report"), std::string::npos);
  EXPECT_EQ(text.find("never"), std::string::npos);  // the script's text is not shown, let alone run
  EXPECT_EQ(preview->GetRefusedCount(), 1);          // the remote picture
  std::vector<std::string> clicked;
  preview->onLinkClicked = [&](const std::string& href) { clicked.push_back(href); };
  wxHtmlLinkInfo link(wxT("http://example.com/"));
  // The handler is called directly instead of through a mouse click, so the check does not depend
  // on where the link is drawn. The address must reach the callback while the page stays as it
  // was.
  preview->OnLinkClicked(link);
  EXPECT_EQ(clicked, (std::vector<std::string>{"http://example.com/"}));
  EXPECT_NE(preview->GetShownText().find("Quarterly report"), std::string::npos);  // not followed
  gui_test::Screenshot(frame, "preview");
}

TEST(Preview, AnHtmlFileMayShowPicturesOfItsOwnFolderOnly) {
  wxFrame* frame = gui_test::TestFrame("preview", 700, 500);
  ui::HtmlPreview* preview = MakePreview(frame);
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "page");
  // This picture really exists one folder above the page, so its refusal cannot be put down to a
  // missing file.
  testing_support::WriteFileText(dir / "secret.png", "x");
  testing_support::WriteFileText(dir / "page/body.htm",
                                 "<html><body><p>Local</p><img src=\"../secret.png\"><img src=\"file:///etc/hostname\">"
                                 "<img src=\"https://cdn.example/a.png\"></body></html>");
  std::string error;
  ASSERT_TRUE(preview->ShowBodyFile(dir / "page/body.htm", error));
  gui_test::Settle();
  // One refusal for each source: the parent folder, the absolute file URL and the remote host.
  EXPECT_EQ(preview->GetRefusedCount(), 3);
  // A failed load must also clear the page shown before it, or the text "Local" would still be
  // there.
  EXPECT_FALSE(preview->ShowBodyFile(dir / "missing.mht", error));
  EXPECT_TRUE(preview->GetShownText().empty());
}

TEST(Help, TopicsOpenFromTheBookAndAMissingBookIsReported) {
  testing_support::TempDir dir;
  const std::string book = dir / "Quorvast.chm";
  {
    // The zip stream is declared after the file stream, so it is destroyed first and writes the
    // archive's directory while the file is still open. The block must end before the book is
    // opened.
    wxFFileOutputStream file(ui::ToWx(book));
    wxZipOutputStream zip(file);
    zip.PutNextEntry(wxT("Index.html"));
    const std::string index = "<html><body><h1>Index</h1><a href=\"Backup_Job.htm\">jobs</a></body></html>";
    zip.Write(index.data(), index.size());
    zip.PutNextEntry(wxT("Backup_Job.htm"));
    const std::string jobs = "<html><body><h1>Backup Jobs</h1><img src=\"http://example.com/x.png\"></body></html>";
    zip.Write(jobs.data(), jobs.size());
  }
  std::string error;
  // The missing book comes first, while no help window exists: the failure must fill the error and
  // leave no window behind.
  EXPECT_FALSE(ui::ShowHelpTopic(nullptr, dir / "Missing.chm", "Index.html", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ui::GetHelpWindowPage(), nullptr);

  ASSERT_TRUE(ui::ShowHelpTopic(nullptr, book, "Backup_Job.htm", error)) << error;
  gui_test::Settle();
  ASSERT_NE(ui::GetHelpWindowPage(), nullptr);
  EXPECT_NE(ui::FromWx(ui::GetHelpWindowPage()->ToText()).find("Backup Jobs"), std::string::npos);
  ASSERT_TRUE(ui::ShowHelpTopic(nullptr, book, "Index.html", error));
  gui_test::Settle();
  EXPECT_NE(ui::FromWx(ui::GetHelpWindowPage()->ToText()).find("Index"), std::string::npos);
  gui_test::Screenshot(wxGetTopLevelParent(ui::GetHelpWindowPage()), "help");
  // Escape closes it, as it closes the consoles' dialogs.
  auto* help = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(ui::GetHelpWindowPage()));
  ASSERT_NE(help, nullptr);
  gui_test::GiveKeyboardIfMissing(*help);
  gui_test::Settle();
  EXPECT_TRUE(gui_test::PressKey(WXK_ESCAPE));
  // wx destroys a closed top-level window later, from its loop, so the page pointer is waited for,
  // not read at once.
  EXPECT_TRUE(gui_test::RunUntil([] { return ui::GetHelpWindowPage() == nullptr; }, 2000));
  // After a passing Escape check there is no window left and this call must cope with that. If the
  // check failed, the test still gets here and the window does not stay open for later tests.
  ui::CloseHelpWindow();
  gui_test::Settle();
}

}  // namespace
