#pragma once
// The header strip on the screen, and the console's image button.
//
// An owner fills a CDlgRidadoInfoBox (InfoBox.h) — style, texts, page id, buttons — and then makes
// the strip's window from it as a child of itself:
//
//   CDlgRidadoInfoBox box;
//   box.SetPageStyle(PostToOwner(this, [this](auto cmd, auto page) { OnInfoBoxCommand(cmd, page); }),
//                    ui::RGB(73, 220, 117), "Heading", "Sub heading");
//   box.AddButton(32873, 248, 249, "Create a Job", "Click to Create New Backup Job");
//   auto* strip = new InfoBoxPanel(this, std::move(box));
//   strip->SetSize(0, 0, width, strip->GetStripHeight());
//
// A button click reaches the owner later on the user-interface thread, never inside the click.
#include <wx/control.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "backup_console/shell/ImageButtonState.h"
#include "backup_console/shell/InfoBox.h"

// The console's image button (header strips, tool box, main dashboard): flat without borders, the
// hand cursor, the parent's background, a normal and a hot (mouse-over) picture and a tooltip of a
// text and a description. A click sends wxEVT_BUTTON with the button's command id. The Tab key
// reaches it as any button: it shows the focus with a dotted rectangle, and Space there is a click
// (Enter stays the window's default button's). Command ids may lie beyond wx's window ids (the strips' 32872 to 32881): such a
// button gets a window id of wx's choosing and keeps its command id apart. The look follows
// ImageButtonState; after a modal dialog (the one its click opened, or any other) and when its
// window is enabled again, it looks afresh where the pointer is.
class CRidadoImageButton : public wxControl {
 public:
  CRidadoImageButton(wxWindow* parent, int commandId, const wxPoint& pos = wxDefaultPosition);
  int GetCommandId() const { return commandId_; }

  // The image-button look with the pictures of two resource ids (ConsoleImages.h); the button
  // takes the pictures' size.
  void SetImageButtonLook(int image, int hotImage);
  // Shown as the text with the description under it.
  void SetTooltip(const std::string& text, const std::string& description);

  int GetImage() const { return image_; }
  int GetHotImage() const { return hotImage_; }
  const std::string& GetTooltipText() const { return tooltipText_; }
  const std::string& GetTooltipDescription() const { return tooltipDescription_; }
  bool IsHot() const { return state_.IsHot(); }
  bool IsPressed() const { return state_.IsPressed(); }

  bool AcceptsFocus() const override { return true; }
  bool AcceptsFocusFromKeyboard() const override { return IsEnabled(); }

 protected:
  wxSize DoGetBestClientSize() const override;
  // Called for its own Enable and for its window's (a modal dialog disables the windows behind it).
  void DoEnable(bool enable) override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnKey(wxKeyEvent& event);
  void SendClick();
  bool PointerInside(const wxPoint& position) const;
  void LookAgainWherePointerIs();
  void RepaintIfChanged(ImageButtonState::Look before);
  int commandId_ = 0;
  int image_ = 0;
  int hotImage_ = 0;
  wxBitmap normal_;
  wxBitmap hotBitmap_;
  wxBitmap disabled_;
  std::string tooltipText_;
  std::string tooltipDescription_;
  ImageButtonState state_;
};

// The header strip's window: shows a CDlgRidadoInfoBox and hands its clicks to the owner.
class InfoBoxPanel : public wxPanel {
 public:
  // Makes the help button, the two texts and the eight command buttons; the buttons the owner
  // added are shown with their pictures and tooltips, the others stay hidden. The strip is laid
  // out on every size change from then on.
  InfoBoxPanel(wxWindow* parent, CDlgRidadoInfoBox box, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxSize(-1, 70));

  const CDlgRidadoInfoBox& Box() const { return box_; }
  void SetPageId(int32_t pageId) { box_.SetPageId(pageId); }

  // One of the nine buttons by command id (32872 is the help button); null for another id.
  CRidadoImageButton* GetButton(int commandId) const;
  CRidadoImageButton* GetHelpButton() const { return help_; }
  wxStaticText* GetHeadingText() const { return heading_; }
  wxStaticText* GetSubHeadingText() const { return subHeading_; }

  // The height owners give the strip when they make it `width` pixels wide: the one they asked
  // for, or more where the texts need it to show whole in the desktop's fonts, the sub heading
  // broken into lines between words as it is shown at that width. In a sizer the strip keeps its
  // least height at this for its width, and asks its parent to lay out again when that changes.
  int GetStripHeight(int width) const;

  // Places the controls for the current client size (done on every size change).
  void LayoutStrip();

 private:
  void OnPaint(wxPaintEvent& event);
  void OnButton(int commandId);
  InfoBoxGeometry CurrentGeometry() const;
  // The sub heading's text broken between words to lines no wider than `width`.
  wxString WrappedSubHeading(int width) const;

  CDlgRidadoInfoBox box_;
  CRidadoImageButton* help_ = nullptr;
  wxStaticText* heading_ = nullptr;
  wxStaticText* subHeading_ = nullptr;
  std::map<int, CRidadoImageButton*> buttons_;  // the eight command buttons and the help button
  wxString subHeadingText_;  // as given, before it is broken to the strip's width
  int askedHeight_ = 0;
  int headingHeight_ = 0;
  int leastHeight_ = 0;  // the least height the strip has given itself for its width
};

// A sink that posts each command to the owner: the handler runs later on the user-interface
// thread, and not at all once the owner is destroyed.
InfoBoxCommandSink PostToOwner(wxEvtHandler* owner, std::function<void(std::intptr_t, std::intptr_t)> handler);

// Texts as the console writes them ("\n\r" between lines) with plain line breaks.
std::string InfoBoxLines(const std::string& text);
