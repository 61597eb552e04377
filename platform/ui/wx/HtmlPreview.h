#pragma once
// The item body preview: a wxHtmlWindow fed by the kit's own reader of web archives, HTML pages
// and text. It runs no scripts, loads nothing from the network and follows no links: pictures come
// from the archive's own parts and the page's data: URIs (or, for an HTML file, from its own
// folder), every other address is refused. Links the user clicks are handed to the owner, who may open them elsewhere.
#include <wx/html/htmlwin.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/logic/BodyDocument.h"

namespace ui {

class HtmlPreview : public wxHtmlWindow {
 public:
  HtmlPreview(wxWindow* parent, wxWindowID id = wxID_ANY);
  ~HtmlPreview() override;

  // False (with an error text, and an empty page shown) when the file cannot be read.
  bool ShowBodyFile(const std::string& path, std::string& error);
  void ShowDocument(BodyDocument document);
  void ShowText(const std::string& text);
  void Clear();

  // Addresses refused, and the document's own pictures handed to the window, since the last page
  // was shown (for the tests).
  int GetRefusedCount() const { return refused_; }
  int GetShownPartCount() const { return shownParts_; }
  // The page's text as shown, without markup.
  std::string GetShownText();

  std::function<void(const std::string& href)> onLinkClicked;
  // A click on a link: handed to onLinkClicked, never followed here.
  void OnLinkClicked(const wxHtmlLinkInfo& link) override;

 protected:
  wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString& url, wxString* redirect) const override;

 private:
  std::shared_ptr<BodyDocument> document_;
  std::string token_;
  mutable int refused_ = 0;
  mutable int shownParts_ = 0;
};

// Opens a help topic in the kit's help window: the help book is a ZIP archive of HTML pages (the
// help file in the program folder). False, with nothing opened, when the book does not exist;
// the console then shows its own "help file not found" text. Only pages of the book are shown;
// web and mail links open with the desktop's handler.
bool ShowHelpTopic(wxWindow* owner, const std::string& bookPath, const std::string& topic, std::string& error);
// The help window, when one is open (for the tests).
wxHtmlWindow* GetHelpWindowPage();
void CloseHelpWindow();

}  // namespace ui
