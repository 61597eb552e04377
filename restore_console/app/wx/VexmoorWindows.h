#pragma once
// The restore console's windows: the frame CMainFrame with its ribbon, status bar, caption bar and
// the two docking panes around the item view, the About box and the support dialog. The decisions
// live in VexmoorLogic.h; these classes bind them to wx widgets.
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>

#include "common/ui/AboutBox.h"
#include "restore_console/app/VexmoorLogic.h"
#include "restore_console/controls/wx/RidadoControls.h"

namespace ui {
class CaptionBar;
class DockManager;
class Ribbon;
class StatusBar;
}  // namespace ui

// A pane window and its seam; the seam lives as long as the window (the window owns it, or is it).
template <class Seam>
struct RestorePane {
  wxWindow* window = nullptr;
  Seam* pane = nullptr;
};

// The panes and the source manager come from their own libraries; an empty factory leaves a plain
// pane saying that it is not part of this build, and the frame's steps that need it are left out.
struct RestorePaneFactories {
  std::function<RestorePane<restore::IBackupListPane>(wxWindow* parent, restore::IRestoreFrame& frame)> backupList;
  std::function<RestorePane<restore::IItemListPane>(wxWindow* parent, restore::IRestoreFrame& frame)> itemList;
  std::function<RestorePane<restore::IPreviewPane>(wxWindow* parent, restore::IRestoreFrame& frame)> preview;
  std::function<std::unique_ptr<restore::ISourceManager>(restore::IRestoreFrame& frame)> sourceManager;
};

// What the frame needs of the application object.
struct VexmoorAppServices {
  std::function<bool(std::string& error)> openPstSession;  // the Kelbrin binding's session
  VexmoorLookSettings* lookSettings = nullptr;
};

// The About box of the restore console (dialog 205).
AboutBoxTexts VexmoorAboutBox();

// The support dialog (227), opened by Ctrl+T: its OK never closes it.
class CDebugEDBDataAutentication : public wxDialog {
 public:
  explicit CDebugEDBDataAutentication(wxWindow* parent);

 private:
  void OnOk(wxCommandEvent& event);
};

class CMainFrame : public wxFrame {
 public:
  CMainFrame(const RestorePaneFactories& factories, RestoreFrameHooks hooks, VexmoorAppServices services);
  ~CMainFrame() override;

  CRestoreFrameLogic& Logic() { return *logic_; }
  // WM_USER+16: the start-up message.
  void OnStartup();
  // CMainFrame::ApplyLook: the caption bar's colours, the written setting, the ribbon's pictures.
  void ApplyLook(int look);

  ui::Ribbon* GetRibbon() const { return ribbon_; }
  ui::CaptionBar* GetCaptionBar() const { return caption_; }
  ui::StatusBar* GetStatus() const { return status_; }
  ui::DockManager* GetDocking() const { return docking_.get(); }
  // Closes without the question (the screenshot run and the tests that end the program).
  void CloseWithoutAsking();

 private:
  class KeyFilter;
  void OnClose(wxCloseEvent& event);
  RestoreFrameDesktop Desktop();

  VexmoorAppServices services_;
  std::unique_ptr<CRestoreFrameLogic> logic_;
  ui::Ribbon* ribbon_ = nullptr;
  ui::StatusBar* status_ = nullptr;
  ui::CaptionBar* caption_ = nullptr;
  std::unique_ptr<ui::DockManager> docking_;
  std::unique_ptr<KeyFilter> keys_;
  // The frame's lockable splitter. The panes are laid out by the docking manager, so its window
  // is never made.
  CUsefulSplitterWnd m_wndSplitter;
  bool dark_ = false;
  int lookListener_ = 0;
  bool asked_ = false;
};
