#pragma once
// The gallery of the user-interface kit: one frame that shows every control of the kit with sample
// data, the way the consoles use them (ribbon with command states, docking panes, tab pages, report
// grid, property list, trees, small controls, item preview, wizard and tabbed sheet). The GUI
// tests drive it through the controls' own interfaces; the program saves a picture of each page.
#include <wx/frame.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/wx/Frame.h"
#include "platform/ui/wx/HtmlPreview.h"
#include "platform/ui/wx/PropertyList.h"
#include "platform/ui/wx/ReportGrid.h"
#include "platform/ui/wx/Ribbon.h"
#include "platform/ui/wx/Sheets.h"
#include "platform/ui/wx/SmallControls.h"
#include "platform/ui/wx/TabView.h"
#include "platform/ui/wx/TreeView.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"

namespace gallery {

// Commands of the gallery's ribbon and menus.
enum Command : int {
  kRefresh = 32870,
  kSelectAll = 32860,
  kSaveItem = 32861,
  kSaveMsgUnicode = 32902,
  kSaveEml = 32904,
  kOpenWizard = 33001,
  kOpenSheet = 33002,
  kFillFromWorker = 33003,
  kAbout = 32882,
  kHelp = 32879,
  kLookMenu = 106,
  kExit = 57665,
  kLookFirst = 31000,  // kLookFirst + look number
};

// The wizard: a name page that refuses an empty name, an options page, and a status page whose
// worker fills a lent grid and label while Cancel reads "Stop".
class NamePage : public ui::KitPage {
 public:
  void OnCreate() override;
  void OnSetActive() override;
  ui::WizardMove OnWizardNext() override;
  wxTextCtrl* name = nullptr;
};

class OptionsPage : public ui::KitPage {
 public:
  void OnCreate() override;
  ui::CheckCombo* months = nullptr;
  ui::NumSpin* threads = nullptr;
};

class StatusPage : public ui::KitPage {
 public:
  ~StatusPage() override;
  void OnCreate() override;
  void OnSetActive() override;
  // The worker's rows and status text; the run ends with a posted notice to the page.
  void RunWorker(int rows);
  bool IsFinished() const { return finished_; }
  ui::ReportGrid* grid = nullptr;
  std::shared_ptr<ui::SharedText> status = std::make_shared<ui::SharedText>("Process 0 of 0 Item");
  ui::SharedLabel* label = nullptr;

 private:
  void Finish();
  std::unique_ptr<std::thread> worker_;
  bool finished_ = false;
  // The worker's end is posted; a page that is gone by then must not be reached.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A tabbed sheet whose tabs are made when first shown; the second refuses OK while its number is 0.
class PlainTab : public ui::KitPage {
 public:
  explicit PlainTab(std::string text) : text_(std::move(text)) {}
  void OnCreate() override;

 private:
  std::string text_;
};

class NumberTab : public ui::KitPage {
 public:
  void OnCreate() override;
  bool OnApply() override;
  ui::NumSpin* number = nullptr;
};

// A message window on the user-interface thread, reached by posted messages and timers, as the
// consoles' windows are by the other programs and by their own workers.
class ClockWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
  int ticks = 0;
  int posted = 0;
  std::function<void()> onTick;
};

class GalleryFrame : public wxFrame {
 public:
  GalleryFrame();
  ~GalleryFrame() override;

  // The pages of the centre tab view, in order.
  enum Page { kGridPage, kPropertiesPage, kControlsPage, kTreePage, kPreviewPage, kPageCount };

  ui::CommandTable commands;
  ui::Ribbon* ribbon = nullptr;
  std::unique_ptr<ui::DockManager> docking;
  ui::StatusBar* status = nullptr;
  ui::CaptionBar* caption = nullptr;
  ui::TabView* tabs = nullptr;
  ui::TreeView* folders = nullptr;      // docked "Backup List": folders loaded on demand
  ui::HtmlPreview* preview = nullptr;   // docked "Item Preview"
  ui::ReportGrid* grid = nullptr;
  ui::ReportGrid* checkGrid = nullptr;  // mailboxes with row checks and a three-state header
  ui::PropertyList* properties = nullptr;
  ui::CheckCombo* combo = nullptr;
  ui::NumSpin* spin = nullptr;
  ui::DatePicker* date = nullptr;
  ui::TimePicker* time = nullptr;
  wxCheckBox* groupCheck = nullptr;
  ui::LinkButton* link = nullptr;
  ui::LinkButton* mail = nullptr;
  std::shared_ptr<ui::SharedText> workerText = std::make_shared<ui::SharedText>("Idle");
  ui::SharedLabel* workerLabel = nullptr;
  ui::TreeView* checkTree = nullptr;    // the source-folder check tree
  ui::HtmlPreview* pagePreview = nullptr;
  ClockWindow clock;

  // Loads the sub-folders of an item that still holds its placeholder (counts the loads).
  void LoadFolder(ui::TreeItem item);
  int folderLoads = 0;
  // Makes and runs (without a modal loop) the wizard and the tabbed sheet.
  ui::WizardSheet* OpenWizard();
  ui::TabbedSheet* OpenSheet();
  ui::WizardSheet* wizard = nullptr;
  ui::TabbedSheet* sheet = nullptr;
  // A worker thread adds rows to the grid and folders to the tree through the user-interface thread.
  void FillFromWorker(int rows);
  void SwitchLook(int look);
  // Saves a picture of every page, the wizard and the sheet into the folder; the file names.
  std::vector<std::string> SaveScreenshots(const std::string& folder);

 private:
  void BuildRibbon();
  wxWindow* BuildGridPage(wxWindow* parent);
  wxWindow* BuildPropertiesPage(wxWindow* parent);
  wxWindow* BuildControlsPage(wxWindow* parent);
  wxWindow* BuildTreePage(wxWindow* parent);
  wxWindow* BuildPreviewPage(wxWindow* parent);
  void FillFolders();
  // A worker that sends to the user-interface thread is waited for while its sends are served.
  std::unique_ptr<win::CWinThread> filler_;
};

// The sample web archive the previews show: a page with a picture of its own and a remote one.
std::string SampleArchive();

}  // namespace gallery
