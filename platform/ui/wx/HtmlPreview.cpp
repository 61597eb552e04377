/*
 * Shows item bodies in an HTML preview and the pages of a help book in a separate window.
 * ShowDocument prepares a document, registers it under the preview's token and sets the page; wx
 * then asks OnOpeningURL about each address the page loads. An address that names a part is
 * redirected to a "qvpart:" address, which PartHandler answers from the shared registry. The help
 * half uses one program-wide window that lets through pages of its book and hands web and mail
 * links to the desktop.
 */
#include "platform/ui/wx/HtmlPreview.h"

#include <sys/stat.h>
#include <wx/filesys.h>
#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/sysopt.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"

namespace ui {
namespace {

// Serves the parts of the documents the previews show, as "qvpart:<token>/<index>".
constexpr const char* kScheme = "qvpart";

// The lock guards the map alone; the counter is atomic and needs none. Documents are shared, so a
// reader can hold one while its entry is replaced.
struct PartRegistry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<BodyDocument>> documents;
  std::atomic<uint64_t> next{1};
};

PartRegistry& Registry() {
  // Allocated and never deleted, so the registry still exists for a preview destroyed late in the
  // program's exit.
  static PartRegistry* registry = new PartRegistry;
  return *registry;
}

class PartHandler : public wxFileSystemHandler {
 public:
  bool CanOpen(const wxString& location) override { return GetProtocol(location) == kScheme; }
  wxFSFile* OpenFile(wxFileSystem&, const wxString& location) override {
    // For "qvpart:p3/2" the rest is "p3/2", giving token "p3" and index 2. A missing slash, an
    // index without digits or one too large for stoul returns null.
    const std::string rest = FromWx(GetRightLocation(location));  // "<token>/<index>"
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return nullptr;
    const std::string token = rest.substr(0, slash);
    std::size_t index = 0;
    try {
      index = std::stoul(rest.substr(slash + 1));
    } catch (...) {
      return nullptr;
    }
    // The pointer is copied under the lock and the document read after it is released, so the lock
    // is held just for the lookup.
    std::shared_ptr<BodyDocument> document;
    {
      std::lock_guard<std::mutex> guard(Registry().lock);
      auto it = Registry().documents.find(token);
      if (it == Registry().documents.end()) return nullptr;
      document = it->second;
    }
    if (index >= document->parts.size()) return nullptr;
    const BodyPart& part = document->parts[index];
    // The stream reads the part's bytes in place, without a copy. The document must therefore stay
    // alive, through its registry entry or its preview, until the stream has been read.
    auto* stream = new wxMemoryInputStream(part.data.data(), part.data.size());
    return new wxFSFile(stream, location, ToWx(part.contentType), wxEmptyString, wxDateTime::Now());
  }
};

void EnsureHandler() {
  // The handler is added once for the whole program, and wxFileSystem then owns it. The plain flag
  // relies on previews being made on the UI thread.
  static bool added = false;
  if (added) return;
  wxFileSystem::AddHandler(new PartHandler);
  added = true;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

HtmlPreview::HtmlPreview(wxWindow* parent, wxWindowID id)
    : wxHtmlWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxHW_DEFAULT_STYLE | wxBORDER_THEME) {
  QV_UI_THREAD("an item preview");
  EnsureHandler();
  // Tokens run "p1", "p2" and so on and are not reused, so an address left from a closed preview
  // cannot reach another one's document.
  token_ = "p" + std::to_string(Registry().next++);
}

HtmlPreview::~HtmlPreview() {
  std::lock_guard<std::mutex> guard(Registry().lock);
  Registry().documents.erase(token_);
}

bool HtmlPreview::ShowBodyFile(const std::string& path, std::string& error) {
  BodyDocument document;
  if (!LoadBodyFile(path, document, error)) {
    // The pane is emptied on failure, so the previous item does not stay up beside the error.
    Clear();
    return false;
  }
  ShowDocument(std::move(document));
  return true;
}

void HtmlPreview::ShowDocument(BodyDocument document) {
  QV_UI_THREAD("an item preview");
  document.html = StripActiveContent(document.html);
  TakeInlinePictures(document);
  // The document, its registry entry and the zeroed counters must all be in place before SetPage,
  // which loads the pictures and so calls OnOpeningURL while it runs.
  document_ = std::make_shared<BodyDocument>(std::move(document));
  {
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().documents[token_] = document_;
  }
  refused_ = 0;
  shownParts_ = 0;
  SetPage(ToWx(document_->html));
}

void HtmlPreview::ShowText(const std::string& text) {
  BodyDocument document;
  document.html = TextToHtml(text);
  ShowDocument(std::move(document));
}

// Showing an empty page through ShowDocument also replaces the registry entry, which lets go of
// the previous document's parts.
void HtmlPreview::Clear() {
  BodyDocument document;
  document.html = "<html><body></body></html>";
  ShowDocument(std::move(document));
}

std::string HtmlPreview::GetShownText() { return FromWx(ToText()); }

// After a redirect wx asks again with the new address, so each redirect target must be one that a
// later call opens.
wxHtmlOpeningStatus HtmlPreview::OnOpeningURL(wxHtmlURLType, const wxString& url, wxString* redirect) const {
  const std::string address = FromWx(url);
  if (document_) {
    if (StartsWith(address, std::string(kScheme) + ":" + token_ + "/")) return wxHTML_OPEN;
    const BodyPart* part = FindBodyPart(*document_, address);
    if (part) {
      // Counted at the redirect alone, since the second call returns earlier on the "qvpart:"
      // test. The pointer difference is the index: the third part of preview "p1" becomes
      // "qvpart:p1/2".
      ++shownParts_;
      *redirect = ToWx(std::string(kScheme) + ":" + token_ + "/" + std::to_string(part - document_->parts.data()));
      return wxHTML_REDIRECT;
    }
    const std::string local = LocalResourcePath(*document_, address);
    if (!local.empty()) {
      // Redirected to the resolved path, which is checked again when it comes back.
      if (StartsWith(address, "file:")) return wxHTML_OPEN;
      *redirect = wxFileSystem::FileNameToURL(ToWx(local));
      return wxHTML_REDIRECT;
    }
    if (StartsWith(address, "file:") && !document_->folder.empty()) {
      const std::string path = FromWx(wxFileSystem::URLToFileName(url).GetFullPath());
      // The slash keeps a folder "/tmp/a" from matching "/tmp/ab/x.png". The test is repeated on
      // the resolved path, so a link leading out of the folder is refused; the folder must itself
      // be a resolved path for its files to match.
      if (StartsWith(path, document_->folder + "/")) {
        struct stat st;
        char* real = ::realpath(path.c_str(), nullptr);
        const bool inside = real && StartsWith(real, document_->folder + "/") && ::stat(real, &st) == 0 && S_ISREG(st.st_mode);
        std::free(real);
        if (inside) return wxHTML_OPEN;
      }
    }
  }
  // Whatever matched nothing above is blocked and counted, such as a picture on the web, or any
  // address while there is no document.
  ++refused_;
  return wxHTML_BLOCK;
}

void HtmlPreview::OnLinkClicked(const wxHtmlLinkInfo& link) {
  // Links are not followed inside the preview.
  if (onLinkClicked) onLinkClicked(FromWx(link.GetHref()));
}

// ---- Help ----------------------------------------------------------------------------------------

namespace {

class HelpPage : public wxHtmlWindow {
 public:
  explicit HelpPage(wxWindow* parent) : wxHtmlWindow(parent, wxID_ANY) {}
  void ShowTopic(const std::string& book, const std::string& topic) {
    // Pages of the book are HTML by their extension: the desktop's type database may call ".htm"
    // XHTML, which the window would show as plain text.
    wxSystemOptions::SetOption(wxT("filesys.no-mimetypesmanager"), 1);
    prefix_ = FromWx(wxFileSystem::FileNameToURL(ToWx(book))) + "#zip:";
    // Set before LoadPage, which asks OnOpeningURL about the page and so compares it with book_.
    book_ = book;
    LoadPage(ToWx(prefix_ + topic));
  }

 protected:
  wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType, const wxString& url, wxString*) const override {
    const std::string address = FromWx(url);
    // Pages and pictures of the book only; relative addresses resolve inside it.
    if (address.find(':') == std::string::npos) return wxHTML_OPEN;
    return InBook(address) ? wxHTML_OPEN : wxHTML_BLOCK;
  }
  void OnLinkClicked(const wxHtmlLinkInfo& link) override {
    const std::string href = FromWx(link.GetHref());
    if (StartsWith(href, "http:") || StartsWith(href, "https:") || StartsWith(href, "mailto:")) {
      std::string error;
      // OpenDocument reports a failure to the user itself, so the error text is not used.
      OpenDocument(href, error);
      return;
    }
    // Relative links such as "page2.htm" or "#top" and addresses inside the book are followed.
    // Other schemes do nothing.
    if (href.find(':') == std::string::npos || InBook(href)) wxHtmlWindow::OnLinkClicked(link);
  }

 private:
  // wx writes file URLs with one or three slashes: compare the paths.
  bool InBook(const std::string& address) const {
    if (!StartsWith(address, "file:")) return false;
    std::string path = address.substr(5);
    while (StartsWith(path, "//")) path.erase(0, 1);
    return StartsWith(path, book_ + "#zip:") && path.find("..") == std::string::npos;
  }
  std::string prefix_;
  std::string book_;
};

// One help window serves the program. Both pointers are set together and cleared together, and
// null means no window is up.
wxFrame* g_helpFrame = nullptr;
HelpPage* g_helpPage = nullptr;

}  // namespace

bool ShowHelpTopic(wxWindow* owner, const std::string& bookPath, const std::string& topic, std::string& error) {
  QV_UI_THREAD("the help window");
  struct stat st;
  // Checked before anything is touched, so a missing book leaves an open help window as it was.
  if (::stat(bookPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The help file \"" + bookPath + "\" was not found.";
    return false;
  }
  if (!g_helpFrame) {
    // The window belongs to the owner of the call that made it; later calls reuse it whatever
    // owner they pass.
    g_helpFrame = new wxFrame(owner ? wxGetTopLevelParent(owner) : nullptr, wxID_ANY, wxT("Help"), wxDefaultPosition,
                              wxSize(800, 600));
    g_helpPage = new HelpPage(g_helpFrame);
    // Escape closes the help as it closes the consoles' dialogs, wherever its focus is.
    g_helpFrame->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
      if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && g_helpFrame) {
        g_helpFrame->Close();
        return;
      }
      event.Skip();
    });
    g_helpFrame->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
      // Destroy events of child windows travel up to the frame too, so the pointers are cleared
      // just for the frame's own.
      if (event.GetEventObject() == g_helpFrame) {
        g_helpFrame = nullptr;
        g_helpPage = nullptr;
      }
      event.Skip();
    });
  }
  static_cast<HelpPage*>(g_helpPage)->ShowTopic(bookPath, topic);
  g_helpFrame->Show();
  g_helpFrame->Raise();
  g_helpPage->SetFocus();  // the keys (scrolling, Escape) go to the help that came up
  return true;
}

wxHtmlWindow* GetHelpWindowPage() { return g_helpPage; }

void CloseHelpWindow() {
  // Destroy() may delete the frame later, so the pointers are cleared at once and the next
  // ShowHelpTopic builds a new window. The old frame's late destroy event then no longer matches
  // g_helpFrame and leaves the new one alone.
  if (g_helpFrame) g_helpFrame->Destroy();
  g_helpFrame = nullptr;
  g_helpPage = nullptr;
}

}  // namespace ui
