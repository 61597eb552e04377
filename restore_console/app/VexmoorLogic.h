#pragma once
// The restore console's shell without a display: the start-up order with its single-instance
// guard, the look table and the looks' caption-bar colours, the ribbon's layout and command table
// with its enable rules, and the main frame's operations (CRestoreFrameLogic implements the frame
// seam the panes see). The wx windows (VexmoorWindows.h) only bind these to widgets.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/logic/Colour.h"
#include "platform/ui/logic/CommandTable.h"
#include "platform/ui/logic/SingleInstance.h"
#include "restore_console/shell/RestoreShell.h"

// ---- Application ---------------------------------------------------------------------------

inline constexpr const char* kVexmoorTitle = "Ridado Pellorin";
// The registry key: the settings file is "<configuration folder>/<key>.ini"; the kit keeps the
// windows' layout and the look's values in it under the settings base.
inline constexpr const char* kVexmoorRegistryKey = "Ridado Pellorin 1805";
inline constexpr const char* kVexmoorSettingsBase = "PellorinSettings1805";
// One fixed name of this console's own, so that any two copies exclude each other and neither
// meets the backup console's guard.
inline constexpr const char* kVexmoorInstanceMutexName = "Ridado Pellorin Console Instance";
inline constexpr const char* kVexmoorAnotherInstanceText = "Another instance running.";
inline constexpr const char* kVexmoorVersionText = "Version: 19.4";
inline constexpr const char* kVexmoorCopyright = "Copyright \u00a9 Ridado Software. All rights reserved.";
inline constexpr const char* kVexmoorSupportMail = "support@ridado.example";
inline constexpr const char* kVexmoorSalesMail = "sales@ridado.example";
// The maker's web site (status-bar link, About box) and the product page ("Visit Home Page"):
// entries "WebSite" and "ProductPage" of section "Web" of the settings file, else these.
std::string GetVexmoorWebSiteAddress();
std::string GetVexmoorProductPageAddress();

// CVexmoorApp::SetApplicationTitle's text.
std::string SetApplicationTitle();

// The Style menu (183): a look of the kit, its command and menu text (none for the custom look).
struct VexmoorLookEntry {
  int look;
  int command;
  const char* menuText;
};
const std::vector<VexmoorLookEntry>& VexmoorLookTable();
// The look of a Style command, or -1.
int VexmoorLookOfCommand(int command);
inline constexpr int kVexmoorInitialLook = 27;
inline constexpr int kVexmoorCustomLook = 9999;

// The application's look colour values, read and written by the frame's look handler.
struct VexmoorLookSettings {
  int defaultLookColour = 12640193;  // RGB 193, 222, 192 as a Windows colour value
  int lookColour = -1;               // -1: the default
  int appButtonColour = -1;
  int accentColourIndex = 0;
};

// What the start-up needs of the desktop.
class IVexmoorStartupHost {
 public:
  virtual ~IVexmoorStartupHost() = default;
  virtual void SetApplicationName(const std::string& name) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Makes the frame with its panes; false when it cannot be made.
  virtual bool CreateMainWindow() = 0;
  // Shows the main window and, about half a second later, hands it the start-up message.
  virtual void ShowMainWindow() = 0;
  // Removes the working files a console that was killed left behind (no other console runs now).
  virtual void RemoveLeftWorkingFiles() = 0;
};

// CVexmoorApp::InitInstance's order. The guard is held for the life of the object.
class VexmoorStartup {
 public:
  enum class Result { Running, AnotherInstance, WindowFailed };
  // Makes look 27 current, as the application object's construction does.
  VexmoorStartup();
  Result InitInstance(IVexmoorStartupHost& host);
  const std::string& GuardErrorText() const { return guardError_; }

 private:
  ui::SingleInstanceGuard guard_;
  std::string guardError_;
};

// ---- Looks ---------------------------------------------------------------------------------

// What CMainFrame::ApplyLook does for a look: the ribbon's three style values, the caption bar's
// colours, the value written to the settings base (name empty: none) and the ribbon's image factor.
struct LookPlan {
  bool style2010Or2013 = false;  // looks 13 to 15, 19 to 21, 25 to 28
  bool styleClassic = false;     // every look outside 19 to 21 and 25 to 28
  bool styleFlat = false;        // looks 19 to 21 and 25 to 28
  bool customLook = false;       // 9999: the kit's custom look on customBase
  ui::Rgb customBase;
  bool setAccent = false;        // the kit's accent colour from the accent index
  ui::OptionalRgb captionBackground;  // none: the kit's defaults
  ui::OptionalRgb captionText;
  std::string settingName;
  int settingValue = 0;
  double imageFactor = 1.0;
};
// dark: the frame's dark flag (look 28 when the frame was made, unless the kit overrides it).
LookPlan PlanLook(int look, const VexmoorLookSettings& settings, bool dark);
// A Windows colour value (0x00BBGGRR) as red, green and blue.
ui::Rgb ColourOfValue(int value);

// ---- Ribbon --------------------------------------------------------------------------------

namespace vexmoor {
enum Command : int {
  kStyle = 106,
  kStatusLink = 1282,
  kStatusPane = 1285,
  kAttachmentOpen = 32853,
  kAttachmentSave = 32854,
  kAttachmentSelectAll = 32855,
  kItemOpen = 32856,
  kItemSelectAll = 32860,
  kSaveItem = 32861,
  kSaveAttachment = 32862,
  kAddSource = 32863,
  kCloseSource = 32864,
  kFolderSaveItem = 32868,
  kFolderSaveAttachment = 32869,
  kRefresh = 32870,
  kHelp = 32879,
  kVisitHomePage = 32880,
  kAbout = 32882,
  kFolderSaveFirst = 32894,   // 32894-32901: the Folder "Item" formats
  kItemSaveFirst = 32902,     // 32902-32909: the View "Save Item" formats
  kExportMailbox = 32910,
  kExportPublicFolder = 32911,
  kExportArchive = 32912,
  kExportMailboxes = 32913,
  kSearch = 32914,
  kImportEml = 32943,
  kImportMsg = 32944,
  kCreateFolder = 32945,
  kDeleteFolder = 32947,
  kRenameFolder = 32949,
  kExportItemsPst = 32962,
  kMergePst = 32957,
  kExportItemsOffice365 = 32963,
  kExit = 57665,
  kAppAbout = 57664,
};
}  // namespace vexmoor

using restore::SaveTypeOfCommand;

// The enable rule of a command: 0 always; 1 tree command; 2 item-list command; 3 item-list Select
// All; 4 attachment Open and Save; 5 attachment Select All; 6 Create Folder; 7 folder commands;
// 8 Refresh; -1 none of the frame's (the kit or the framework decide).
int EnableRuleOfCommand(int command);

struct RibbonCommandLayout {
  RibbonCommandLayout(int id_, std::string label_, std::vector<ui::MenuItemSpec> dropdown_ = {},
                    std::string tooltip_ = {}, std::string description_ = {})
      : id(id_), label(std::move(label_)), dropdown(std::move(dropdown_)), tooltip(std::move(tooltip_)),
        description(std::move(description_)) {}
  int id = 0;
  std::string label;
  std::vector<ui::MenuItemSpec> dropdown;
  std::string tooltip;
  std::string description;
};
struct RibbonPanelLayout {
  std::string name;
  std::vector<RibbonCommandLayout> commands;
};
struct RibbonCategoryLayout {
  std::string name;
  std::vector<RibbonPanelLayout> panels;
};
struct RibbonLayout {
  std::vector<ui::MenuItemSpec> applicationMenu;
  std::vector<RibbonCategoryLayout> categories;  // "Folder", "View", "Attachment", "Tools", "Help"
  std::vector<RibbonCommandLayout> tabRow;       // About, Help and the Style button
};
const RibbonLayout& VexmoorRibbon();
// The Style menu 183: the looks' items.
std::vector<ui::MenuItemSpec> StyleMenu();
// The category that a focused pane brings to the front: the frame keeps the second to fifth
// categories and activates the one at position pane+1 of the ribbon's order.
int CategoryOfPane(int pane);

// ---- Main frame ----------------------------------------------------------------------------

inline constexpr const char* kVexmoorHelpFile = "Quorvast.chm";
inline constexpr const char* kVexmoorHelpTopic = "Restore_Office_365_Mailboxes.htm";
inline constexpr const char* kVexmoorHelpMissing = "Help file not found please reinstall the software.";
inline constexpr const char* kVexmoorCloseQuestion = "Are you sure, you want to close the application?";
inline constexpr const char* kNotInThisBuild = " is not part of this build yet.";
// The four parts of the start-up's text when the PST session fails without a text of its own.
std::string OutlookMissingText();

// The operations of the panes' own libraries that the frame runs; empty ones do nothing.
struct RestoreFrameHooks {
  // Kind 17: the folders of the backup PST file at or above the item (LoadBackupStoreFolders).
  std::function<void(restore::IRestoreFrame& frame, ui::TreeItem item, const std::string& text, bool reportErrors)>
      loadBackupStoreFolders;
  std::function<void(restore::IRestoreFrame& frame, ui::TreeItem item)> fillItemList;
  std::function<void(restore::IRestoreFrame& frame, restore::ListRowRef row)> previewItem;
  std::function<void(restore::IRestoreFrame& frame, restore::ListRowRef row)> openListItem;
  std::function<void(restore::IRestoreFrame& frame, restore::ListRowRef row)> openSearchItem;
  // The merge wizard, shown modally (command 32957).
  std::function<void(restore::IRestoreFrame& frame)> openMergeWizard;
  std::function<void(restore::IRestoreFrame& frame, const std::string& name, int rowIndex)> openAttachment;
  // The console's working files (previewed bodies, opened items and attachments) and what killed
  // programs of the suite left of their temporary profiles: removed when the console starts and
  // when it ends.
  std::function<void()> removeWorkingFiles;
  // The close-sources dialog: true on OK with the chosen nodes and the type codes it gives them.
  std::function<bool(restore::IRestoreFrame& frame, std::vector<std::pair<ui::TreeItem, int>>& chosen)>
      chooseSourcesToClose;
};

// The desktop as the frame uses it; the wx frame fills it with the kit's windows.
struct RestoreFrameDesktop {
  std::function<void(const std::string& text)> message;  // OK box with the application's caption
  std::function<bool(const std::string& text)> confirm;  // Yes/No "Confirmation"; true for Yes
  std::function<bool(const std::string& book, const std::string& topic, std::string& error)> showHelp;
  std::function<bool(const std::string& target, std::string& error)> openDocument;
  // The caption bar's text; redraw: at once (the text became or stopped being empty).
  std::function<void(const std::string& text, bool redraw)> setCaptionBar;
  std::function<void(int category)> activateCategory;
  std::function<void(const std::string& title)> setTitle;
  std::function<void()> showAbout;
  std::function<void()> showSupportDialog;
  std::function<void()> exit;
  // The PST session of the application's Kelbrin binding (start-up step 1).
  std::function<bool(std::string& error)> openPstSession;
};

// The frame's logic: the seam the panes, dialogs and wizards see, the command table with its
// enable rules, the start-up message, Close Source, folder loading, Refresh, keys, help and the
// close question. A pane that this build lacks is null, and every step that needs it is left out.
class CRestoreFrameLogic : public restore::IRestoreFrame {
 public:
  explicit CRestoreFrameLogic(RestoreFrameDesktop desktop, RestoreFrameHooks hooks = {});
  ~CRestoreFrameLogic() override;

  void SetPanes(restore::IBackupListPane* backupList, restore::IItemListPane* itemList,
                restore::IPreviewPane* preview);
  void SetSourceManager(std::unique_ptr<restore::ISourceManager> manager);
  restore::ISourceManager* GetSourceManager() const { return manager_.get(); }
  void DestroySourceManager() { manager_.reset(); }

  // The ribbon's and menus' commands: handlers and update handlers for every command of the table.
  ui::CommandTable& Commands() { return commands_; }
  // The state of a command now (the rule's answer; "left unchanged" keeps the last state).
  ui::CommandUi QueryCommand(int command);
  void ExecuteCommand(int command);

  // WM_USER+16.
  void OnStartup();
  void OnCloseSource();
  void OnRefresh();
  void OnHelp();
  // A key released with Control down: true when the frame consumed it (Ctrl+D).
  bool OnControlKeyUp(int virtualKey);
  // WM_CLOSE's question; on Yes the source manager is destroyed and true returned.
  bool ConfirmClose();
  void CloseSourceOfKind(ui::TreeItem item, int kind);

  // IRestoreFrame
  int GetFocusedPane() const override { return focusedPane_; }
  void SetFocusedPane(int pane) override;
  int GetSourceNodeType(ui::TreeItem item) override;
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem item) override;
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                      ui::TreeItem& storeNode, int& storeCode) override;
  int GetSelectedStoreNode(ui::TreeItem& storeNode) override;
  std::string GetSelectedFolderPath() override;
  void ResetPreview() override;
  void ResetItemList() override;
  void SetCaptionBarText(const std::string& text) override;
  restore::ListRowRef GetSelectedListRow() override;
  void RefreshBackupList() override;
  void RefreshBackupDirectory() override;
  void LoadSubFolders(ui::TreeItem item, std::string text, bool reportErrors) override;
  void FillItemList(ui::TreeItem item) override;
  void PreviewItem(restore::ListRowRef row) override;
  void OpenListItemInDefaultProgram(restore::ListRowRef row) override;
  void OpenItemInDefaultProgram(restore::ListRowRef row) override;
  void OpenAttachment(const std::string& name, int rowIndex) override;
  void ShowNotAvailable(const std::string& what) override;
  void OpenMergeWizard() override;

  const std::string& GetCaptionBarText() const { return caption_; }

 private:
  ui::CommandUi Rule(int rule, int command);
  void RegisterCommands();

  RestoreFrameDesktop desktop_;
  RestoreFrameHooks hooks_;
  restore::IBackupListPane* backupList_ = nullptr;
  restore::IItemListPane* itemList_ = nullptr;
  restore::IPreviewPane* preview_ = nullptr;
  std::unique_ptr<restore::ISourceManager> manager_;
  ui::CommandTable commands_;
  std::map<int, ui::CommandUi> lastState_;
  int focusedPane_ = restore::kPaneFolderTree;
  std::string caption_;
};

// ---- Support dialog ------------------------------------------------------------------------

inline constexpr const char* kSupportDialogCaption = "Use by Ridado only";
inline constexpr const char* kSupportDialogNote =
    "Note: Unauthorized access. Module is only for Ridado sales and support team.";
// CDebugEDBDataAutentication's OK: the refusal to show ("Please enter User ID", "Please Enter
// Password"), or null. The dialog stays open either way; the values are neither kept nor compared.
const char* SupportDialogRefusal(const std::string& userId, const std::string& password);

// The empty document of the single-document program: its modified flag only.
class CVexmoorDoc {
 public:
  bool IsModified() const { return modified_ != 0; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified ? 1 : 0; }

 private:
  int modified_ = 0;
};
