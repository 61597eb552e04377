/*
 * Decides how the console starts, looks, fills its ribbon and reacts to commands, and leaves
 * windows and store work to panes, a source manager and callbacks. Startup takes the instance
 * guard before the host makes a window. A command reaches ExecuteCommand through the command table
 * and goes by its enable rule to the item list, the preview, the folder tree or a method here;
 * QueryCommand works out its state from the same rule number. The panes are borrowed and the
 * manager is owned; both must be set before OnStartup to take part in it.
 */
#include "restore_console/app/VexmoorLogic.h"

#include "platform/ui/logic/Looks.h"
#include "platform/win/Files.h"
#include "platform/win/Settings.h"

// ---- Application ---------------------------------------------------------------------------

std::string GetVexmoorWebSiteAddress() {
  win::SettingsFile settings(kVexmoorRegistryKey);
  return settings.GetString("Web", "WebSite", "https://www.ridado.example");
}

// The Visit Home Page command opens this address; the status link opens the web site address
// above.
std::string GetVexmoorProductPageAddress() {
  win::SettingsFile settings(kVexmoorRegistryKey);
  return settings.GetString("Web", "ProductPage", "https://www.ridado.example/pellorin");
}

std::string SetApplicationTitle() { return kVexmoorTitle; }

// One row drives three things: the Style menu, the lookup from command to look, and the handlers
// RegisterCommands sets. The rows stand in menu order, not by look number (12 follows 15). A new
// look also needs a place in PlanLook, which tests number ranges and does not read this table.
const std::vector<VexmoorLookEntry>& VexmoorLookTable() {
  static const std::vector<VexmoorLookEntry> table = {
      {5, 32831, "Office 2007 &Blue Theme"},
      {6, 32832, "Office 2007 B&lack Theme"},
      {7, 32833, "Office 2007 &Silver Theme"},
      {8, 32834, "Office 2007 &Aqua Theme"},
      {13, 32918, "Office 2010 Bl&ue Theme"},
      {14, 32919, "Office 2010 Blac&k Theme"},
      {15, 32920, "Office 2010 Sil&ver Theme"},
      {12, 32917, "Windows &7/8/10 Theme"},
      {19, 32925, "Office 2013 &White Theme"},
      {20, 32926, "Office 2013 &Light Gray Theme"},
      {21, 32931, "Office 2013 &Dark Gray Theme"},
      {25, 32927, "Office 2016 &Colorful"},
      {26, 32928, "Office 2016 &Dark Gray Theme"},
      {27, 32929, "Office 2016 &White Theme"},
      {28, 32930, "Office 2016 &Blac&k Gray Theme"},
      {kVexmoorCustomLook, 32932, nullptr},
  };
  return table;
}

// Command 32917 gives look 12, for example. A command that chooses no look gives -1, and
// QueryCommand and ExecuteCommand use that to tell looks from ordinary commands.
int VexmoorLookOfCommand(int command) {
  for (const auto& entry : VexmoorLookTable())
    if (entry.command == command) return entry.look;
  return -1;
}

// The look is set on construction, so it is already in force when InitInstance has the main window
// created.
VexmoorStartup::VexmoorStartup() { ui::SetCurrentLook(kVexmoorInitialLook); }

// The steps stop at the first one that refuses: a second console gets its message before leftover
// files are touched or a window is made, and a window that could not be created is never shown.
VexmoorStartup::Result VexmoorStartup::InitInstance(IVexmoorStartupHost& host) {
  host.SetApplicationName(SetApplicationTitle());
  // A guard that cannot be made at all lets the console run unguarded rather than not at all.
  if (!guard_.Acquire(kVexmoorInstanceMutexName, guardError_) && guard_.AnotherInstanceRuns()) {
    host.ShowMessage(kVexmoorAnotherInstanceText);
    return Result::AnotherInstance;
  }
  // Once the guard is held no other console can be using them.
  host.RemoveLeftWorkingFiles();
  if (!host.CreateMainWindow()) return Result::WindowFailed;
  host.ShowMainWindow();
  return Result::Running;
}

// ---- Looks ---------------------------------------------------------------------------------

ui::Rgb ColourOfValue(int value) {
  // Red sits in the lowest byte, then green, then blue; the top byte is ignored. 12639937 is
  // 0xC0DEC1 and gives 193, 222, 192. The value goes through unsigned so that the shifts work on
  // plain bits for a negative number too; -1 would come out as white, which is why PlanLook tests
  // for it first.
  const auto v = static_cast<unsigned>(value);
  return ui::RGB(static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
                 static_cast<uint8_t>((v >> 16) & 0xFF));
}

LookPlan PlanLook(int look, const VexmoorLookSettings& settings, bool dark) {
  // Look 14 sets style2010Or2013 and styleClassic, look 20 sets style2010Or2013 and styleFlat, and
  // look 12 sets styleClassic alone. Classic and flat exclude each other.
  const bool office2010 = look >= 13 && look <= 15;
  const bool flat = (look >= 19 && look <= 21) || (look >= 25 && look <= 28);
  LookPlan plan;
  plan.style2010Or2013 = office2010 || flat;
  plan.styleClassic = !flat;
  plan.styleFlat = flat;
  if (look == kVexmoorCustomLook) {
    plan.customLook = true;
    // Without a colour of its own the look takes 193, 222, 192, the default look colour's shade as
    // the look handler names it.
    plan.customBase = settings.lookColour == -1 ? ui::RGB(193, 222, 192) : ColourOfValue(settings.lookColour);
    plan.settingName = "LookColor";
    // The setting is passed on as stored, so -1 stays -1 here although customBase has already been
    // given the fallback colour.
    plan.settingValue = settings.lookColour;
  } else if (office2010) {
    plan.captionBackground = ui::RGB(255, 236, 130);
    plan.captionText = ui::RGB(0, 0, 0);
    plan.settingName = "AppButtonColor";
    plan.settingValue = settings.appButtonColour;
  } else if (flat) {
    plan.setAccent = true;
    if (dark) {
      plan.captionBackground = ui::RGB(75, 75, 75);
      plan.captionText = ui::RGB(190, 190, 190);
    } else {
      // Among the flat looks, 26 alone gets the stronger yellow; the dark case above does not tell
      // the looks apart.
      plan.captionBackground = look == 26 ? ui::RGB(255, 223, 132) : ui::RGB(252, 247, 183);
      plan.captionText = ui::RGB(0, 0, 0);
    }
    plan.settingName = "AccentColorIndex";
    plan.settingValue = settings.accentColourIndex;
  }
  // Applies to looks that matched no branch as well, such as 5 to 8 and 12, which otherwise keep
  // LookPlan's defaults for caption colours and setting.
  plan.imageFactor = dark ? 1.25 : 1.0;
  return plan;
}

// ---- Ribbon --------------------------------------------------------------------------------

int EnableRuleOfCommand(int command) {
  using namespace vexmoor;
  // The two save menus use eight consecutive ids each, first to first + 7, the same span that
  // FormatItems and RegisterCommands count through. A ninth format has to be added in all of these
  // places.
  if (command >= kFolderSaveFirst && command < kFolderSaveFirst + 8) return 1;
  if (command >= kItemSaveFirst && command < kItemSaveFirst + 8) return 2;
  // The number returned does two jobs: Rule turns it into the enabled state, and ExecuteCommand
  // picks the receiver by it (2 and 3 the item list, 4 and 5 the preview). Moving a command to
  // another number can therefore change who carries it out. 0 means that no condition is tested.
  switch (command) {
    case kStyle:
    case kStatusLink:
    case kAddSource:
    case kHelp:
    case kVisitHomePage:
    case kAbout:
    case kMergePst:
      return 0;
    case kCloseSource:
    case kFolderSaveItem:
    case kFolderSaveAttachment:
    case 32886:
    case 32887:
    case 32888:
    case 32890:
    case 32891:
    case kExportMailbox:
    case kExportPublicFolder:
    case kExportArchive:
    case kExportMailboxes:
    case kSearch:
      return 1;
    case kItemOpen:
    case kSaveItem:
    case kSaveAttachment:
    case kExportItemsPst:
    case kExportItemsOffice365:
      return 2;
    case kItemSelectAll:
      return 3;
    case kAttachmentOpen:
    case kAttachmentSave:
      return 4;
    case kAttachmentSelectAll:
      return 5;
    case kCreateFolder:
      return 6;
    case kImportEml:
    case kImportMsg:
    case kRenameFolder:
    case kDeleteFolder:
      return 7;
    case kRefresh:
      // Refresh has a rule to itself because its text changes along with its enabled state.
      return 8;
    default:
      // kExit ends here too: QueryCommand treats -1 like 0 and gives the default state, and
      // ExecuteCommand has a case for it. An id without such a case does nothing when it is
      // executed.
      return -1;
  }
}

namespace {

std::vector<ui::MenuItemSpec> FormatItems(int first) {
  static const char* const kNames[8] = {"MSG Unicode", "MSG", "EML", "HTML", "RTF", "Cal", "VCal", "VCard"};
  std::vector<ui::MenuItemSpec> items;
  // The command is the position in kNames added to the first id, so "EML" at position 2 is first +
  // 2. The order of the names must match the order of the command ids in both save menus.
  for (int i = 0; i < 8; ++i) items.push_back({first + i, kNames[i], {}, false, restore::CommandPrompt(first + i)});
  return items;
}

}  // namespace

const RibbonLayout& VexmoorRibbon() {
  using namespace vexmoor;
  // The layout is built on the first call and kept until the program ends, so the reference stays
  // valid and the prompts are looked up just once.
  static const RibbonLayout layout = [] {
    RibbonLayout s;
    s.applicationMenu = {{kAddSource, "Add Source", {}, false},
                         {kCloseSource, "Close Source", {}, false},
                         ui::MenuItemSpec::Separator(),
                         {kHelp, "Help", {}, false},
                         {kAbout, "About Pellorin...", {}, false},
                         {kVisitHomePage, "Visit Home Page", {}, false},
                         ui::MenuItemSpec::Separator(),
                         {kExit, "Exit", {}, false}};
    s.categories = {
        {"Folder",
         {{"Actions", {{kAddSource, "Add Backup Directory"}, {kRefresh, "Refresh Folders"}}},
          {"Export Multiple", {{kExportMailboxes, "Office 365 Mailboxes"}}},
          {"Export Selected",
           {{kExportMailbox, "Office 365 Mailbox"},
            {kExportPublicFolder, "Office 365 Public Folder"},
            {kExportArchive, "Office 365 Archive Mailbox"}}},
          {"Save Folders",
           {{kFolderSaveItem, "Item", FormatItems(kFolderSaveFirst)}, {kFolderSaveAttachment, "Attchment"}}},
          {"Tools", {{kSearch, "Search"}, {kMergePst, "Merge PST"}}},
          {"Exit", {{kExit, "Exit"}}}}},
        {"View",
         {{"Actions", {{kItemOpen, "Open"}, {kRefresh, "Refresh Folders"}}},
          {"Export",
           {{kExportItemsPst, "PST"},
            {kExportItemsOffice365, "Office 365", {}, "Office 365",
             "Export Items in Office 365 Mailbox, Public Folder and Archive Mailbox"}}},
          {"Save", {{kSaveItem, "Save Item", FormatItems(kItemSaveFirst)}, {kSaveAttachment, "Save Attachment"}}},
          {"Select Items", {{kItemSelectAll, "Select All"}}}}},
        {"Attachment",
         {{"Attachment", {{kAttachmentOpen, "Open"}, {kAttachmentSave, "Save"}, {kAttachmentSelectAll, "Select All"}}}}},
        {"Tools",
         {{"Actions", {{kSearch, "Search"}, {kMergePst, "Merge PST"}}},
          {"Actions in Live",
           {{kImportEml, "Import EML", {}, ui::PromptTooltip(restore::CommandPrompt(kImportEml)),
             ui::PromptStatusText(restore::CommandPrompt(kImportEml))},
            {kImportMsg, "Import MSG", {}, ui::PromptTooltip(restore::CommandPrompt(kImportMsg)),
             ui::PromptStatusText(restore::CommandPrompt(kImportMsg))},
            {kCreateFolder, "Create Folder"},
            {kRenameFolder, "Rename Folder"},
            {kDeleteFolder, "Delete Folder"}}}}},
        {"Help", {{"Help", {{kHelp, "Help"}, {kAbout, "About Pellorin"}}}}},
    };
    s.tabRow = {{kAbout, "About"},
                {kHelp, "Help"},
                {kStyle, "Style", StyleMenu(), "Modify Visual Style",
                 "Choose one of the following looks:\r\nBlue, Black, Silver or Aqua"}};
    return s;
  }();
  return layout;
}

// The custom look has no menu text and is left out here, yet its command still works, because
// RegisterCommands and VexmoorLookOfCommand go through the whole table.
std::vector<ui::MenuItemSpec> StyleMenu() {
  std::vector<ui::MenuItemSpec> items;
  for (const auto& entry : VexmoorLookTable())
    if (entry.menuText) items.push_back({entry.command, entry.menuText, {}, false});
  return items;
}

// Pane 0 belongs to category 1 and pane 1 to category 2; SetFocusedPane uses this to bring up the
// category that suits the pane.
int CategoryOfPane(int pane) { return pane + 1; }

// ---- Main frame ----------------------------------------------------------------------------

std::string OutlookMissingText() {
  return std::string("Seems like Outlook is not installed in your system before installing Ridado Software.") +
         "\n\rPlease install any version of Outlook 32 or 64 bit." +
         "\n\r\n\rIn case if outlook is installed after Ridado Software installation, please reinstall Ridado "
         "Software." +
         "\n\rIf the problem remains, please contact " + kVexmoorSupportMail + ".";
}

CRestoreFrameLogic::CRestoreFrameLogic(RestoreFrameDesktop desktop, RestoreFrameHooks hooks)
    : desktop_(std::move(desktop)), hooks_(std::move(hooks)) {
  // The handlers registered here keep a pointer to this object, so it must stay at its address
  // while the command table is in use. No pane is set yet; until SetPanes is called, the rules
  // that need a pane report their commands as disabled.
  RegisterCommands();
}

// The manager goes before the panes it knows.
CRestoreFrameLogic::~CRestoreFrameLogic() { manager_.reset(); }

void CRestoreFrameLogic::SetPanes(restore::IBackupListPane* backupList, restore::IItemListPane* itemList,
                                  restore::IPreviewPane* preview) {
  // The panes are not owned, and each may be null: the methods below test a pane before they use
  // it.
  backupList_ = backupList;
  itemList_ = itemList;
  preview_ = preview;
}

void CRestoreFrameLogic::SetSourceManager(std::unique_ptr<restore::ISourceManager> manager) {
  // An earlier manager is destroyed by this. OnStartup is where the manager gets its folder view,
  // so one set afterwards does not receive it from there.
  manager_ = std::move(manager);
}

void CRestoreFrameLogic::RegisterCommands() {
  using namespace vexmoor;
  // A ribbon button works only if its id gets a handler here, so a new command belongs in this
  // list as well as in VexmoorRibbon and EnableRuleOfCommand.
  std::vector<int> ids = {kStatusLink,  kAttachmentOpen, kAttachmentSave, kAttachmentSelectAll, kItemOpen,
                          kItemSelectAll, kSaveItem,     kSaveAttachment, kAddSource,           kCloseSource,
                          kFolderSaveItem, kFolderSaveAttachment, kRefresh, kHelp,             kVisitHomePage,
                          kAbout,       32886,           32887,           32888,                32890,
                          32891,        kExportMailbox,  kExportPublicFolder, kExportArchive,   kExportMailboxes,
                          kSearch,      kImportEml,      kImportMsg,      kCreateFolder,        kDeleteFolder,
                          kRenameFolder, kExportItemsPst, kExportItemsOffice365, kExit,
                          kMergePst};
  for (int i = 0; i < 8; ++i) {
    ids.push_back(kFolderSaveFirst + i);
    ids.push_back(kItemSaveFirst + i);
  }
  for (const auto& entry : VexmoorLookTable()) ids.push_back(entry.command);
  // The Style button only opens its menu of looks; the kit shows it.
  commands_.SetHandler(kStyle, [] {});
  for (int id : ids) {
    // The id is captured by value because the loop variable is gone by the time the command runs.
    commands_.SetHandler(id, [this, id] { ExecuteCommand(id); });
    commands_.SetUpdateHandler(id, [this, id](ui::CommandUi& ui) { ui = QueryCommand(id); });
  }
}

// Works out the state behind a number from EnableRuleOfCommand. The command itself matters just
// for rules 2 and 3, which may have to find its previous state; an unknown rule leaves the default
// state.
ui::CommandUi CRestoreFrameLogic::Rule(int rule, int command) {
  ui::CommandUi state;
  switch (rule) {
    case 1:
      // All four must hold: a tree, a selected node, a directory with files, and a selection that
      // is not a source node. The null test has to come first, as the others go through the pane.
      state.enabled = backupList_ && backupList_->Tree().GetSelectedItem() != 0 && backupList_->AnyDirectoryHasFiles() &&
                      backupList_->IsNotSourceNode();
      break;
    case 2:
    case 3: {
      // While the tree's search dialog is open the item-list commands stay as they were.
      if (backupList_ && backupList_->IsSearchOpen()) {
        // QueryCommand stores whatever is returned here again, so the state from before the search
        // survives any number of queries. A command that has not been queried yet gets the default
        // state.
        const auto last = lastState_.find(command);
        return last != lastState_.end() ? last->second : state;
      }
      if (!itemList_) {
        state.enabled = false;
        break;
      }
      const ui::GridModel& grid = itemList_->Grid();
      // Rule 2 needs a selected row; rule 3 (Select All) needs one that is not selected. With 3 of
      // 10 rows selected both hold, with 10 of 10 just rule 2, and in an empty grid neither, since
      // 0 equals 0.
      state.enabled = rule == 2 ? grid.GetSelectedCount() > 0 : grid.GetSelectedCount() != grid.GetRowCount();
      break;
    }
    case 4:
      state.enabled = preview_ && preview_->HasCheckedAttachment();
      break;
    case 5: {
      int selected = 0;
      state.enabled = preview_ && preview_->CountCheckedAttachments(selected) != selected;
      break;
    }
    case 6:
      state.enabled = backupList_ && (backupList_->IsStoreRootFolder() || backupList_->IsFolderNode());
      break;
    case 7:
      state.enabled = backupList_ && backupList_->IsFolderNode();
      break;
    case 8: {
      // "Refresh" stands unless the pane puts another text in its place; the text is set even when
      // the command is disabled.
      std::string text = "Refresh";
      state.enabled = backupList_ && backupList_->GetRefreshText(text);
      state.text = text;
      break;
    }
    default:
      break;
  }
  return state;
}

ui::CommandUi CRestoreFrameLogic::QueryCommand(int command) {
  // Looks are never disabled, only ticked when current, and they return before lastState_ is
  // touched.
  if (VexmoorLookOfCommand(command) != -1) {
    ui::CommandUi state;
    state.checked = VexmoorLookOfCommand(command) == ui::GetCurrentLook();
    return state;
  }
  const int rule = EnableRuleOfCommand(command);
  ui::CommandUi state = rule <= 0 ? ui::CommandUi{} : Rule(rule, command);
  // This record is what Rule answers from while the tree's search dialog is open; without it the
  // item-list commands would fall back to the default state then.
  lastState_[command] = state;
  return state;
}

// Tries the looks first, then the receivers chosen by rule number, then the commands named one by
// one. Whether the command is enabled is not tested again here; that is left to the update
// handlers and to the receivers.
void CRestoreFrameLogic::ExecuteCommand(int command) {
  using namespace vexmoor;
  if (const int look = VexmoorLookOfCommand(command); look != -1) {
    ui::SetCurrentLook(look);  // the frame hears of it and applies the look
    return;
  }
  std::string error;
  // Rules 2 to 5 return even when their pane is missing, so such a command never reaches the
  // folder tree by way of the default case below.
  switch (EnableRuleOfCommand(command)) {
    case 2:
    case 3:
      if (itemList_) itemList_->ExecuteListCommand(command);
      return;
    case 4:
    case 5:
      if (preview_) preview_->ExecuteAttachmentCommand(command);
      return;
    default:
      break;
  }
  // Commands with rule 0, 1, 6, 7, 8 or -1 come this far. Those without a case of their own go to
  // the folder tree if their rule is above 0, which is how the export, search, import and folder
  // commands get there.
  switch (command) {
    case kStatusLink:
      if (desktop_.openDocument) desktop_.openDocument(GetVexmoorWebSiteAddress(), error);
      break;
    case kVisitHomePage:
      if (desktop_.openDocument) desktop_.openDocument(GetVexmoorProductPageAddress(), error);
      break;
    case kAddSource:
      if (backupList_) backupList_->AddBackupDirectory();
      break;
    case kCloseSource:
      OnCloseSource();
      break;
    case kRefresh:
      OnRefresh();
      break;
    case kHelp:
      OnHelp();
      break;
    case kAbout:
      if (desktop_.showAbout) desktop_.showAbout();
      break;
    case kExit:
      if (desktop_.exit) desktop_.exit();
      break;
    case kMergePst:
      OpenMergeWizard();
      break;
    default:
      // The folder tree's commands: the wizards, search, import and folder dialogs.
      if (EnableRuleOfCommand(command) > 0 && backupList_) backupList_->ExecuteTreeCommand(command);
      break;
  }
}

void CRestoreFrameLogic::OnStartup() {
  std::string error;
  // A missing callback counts as a failed opening with no error text, which leads to the Outlook
  // message on the next line. A text supplied by the callback is shown as it is. Either way
  // startup goes on, so the console can be used without a session.
  const bool opened = desktop_.openPstSession && desktop_.openPstSession(error);
  if (!opened && error.empty()) error = OutlookMissingText();
  if (!opened && desktop_.message) desktop_.message(error);
  // The manager gets its view before directories are loaded below, since filling the tree may
  // already lead to questions about its nodes.
  if (manager_) manager_->SetFolderView(backupList_);
  ResetPreview();
  if (desktop_.setTitle) desktop_.setTitle(SetApplicationTitle());
  if (!backupList_) return;
  // With no directory loaded the user is taken straight to adding one instead of facing an empty
  // tree.
  if (backupList_->LoadBackupDirectories() > 0)
    backupList_->InsertAllDirectoryFiles();
  else
    backupList_->AddBackupDirectory();
}

void CRestoreFrameLogic::OnCloseSource() {
  if (!backupList_ || backupList_->CountSourceChildren() == 0) return;
  if (!hooks_.chooseSourcesToClose) {
    ShowNotAvailable("Close Source");
    return;
  }
  ui::TreeItem storeNode = 0;
  // The selected store is noted before the dialog runs, because closing sources can remove its
  // node and the selection with it. Without a manager the node is 0, and the tests below then
  // leave the preview and the item list alone.
  GetSelectedStoreNode(storeNode);
  std::vector<std::pair<ui::TreeItem, int>> chosen;
  // False from the dialog ends the command with nothing closed.
  if (!hooks_.chooseSourcesToClose(*this, chosen)) return;
  // A directory's close takes its PST file nodes with it: the selected store may go that way too.
  const bool storeHadNode = storeNode != 0 && backupList_->Tree().Exists(storeNode);
  bool closedSelected = false;
  for (const auto& [node, code] : chosen) {
    if (node == storeNode && storeNode != 0) closedSelected = true;
    // The dialog gives each node its top-level node's code, 16 for a backup directory under the
    // root, which no back end closes: the node's own source kind says which back end holds it.
    int kind = code;
    // Code 18 is used as it comes; code 16 is outside 17 to 23, so the manager is asked about the
    // node itself. This must happen before the close, while the node still exists.
    if (kind < 17 || kind > 23) kind = GetSourceNodeType(node);
    CloseSourceOfKind(node, kind);
  }
  if (closedSelected || (storeHadNode && !backupList_->Tree().Exists(storeNode))) {
    // The preview and the item list may still show content of the store that has just gone.
    ResetPreview();
    ResetItemList();
  }
}

void CRestoreFrameLogic::CloseSourceOfKind(ui::TreeItem item, int kind) {
  // A node whose kind the manager does not know either arrives with a number outside the range and
  // is dropped here without a message.
  if (!manager_ || item == 0 || kind < 17 || kind > 23) return;
  manager_->CloseSourceOfKind(item, kind);
}

void CRestoreFrameLogic::OnRefresh() {
  if (!backupList_) return;
  const ui::TreeItem selected = backupList_->Tree().GetSelectedItem();
  if (selected == 0) return;
  // 16 reloads the list of backup directories and 17 the files of the selected one; other nodes
  // are left to the tree. The default case calls the pane directly, because going through
  // ExecuteCommand would lead back into this method.
  switch (backupList_->Tree().GetItemData(selected)) {
    case 16:
      RefreshBackupList();
      break;
    case 17:
      RefreshBackupDirectory();
      break;
    default:
      backupList_->ExecuteTreeCommand(vexmoor::kRefresh);
      break;
  }
}

void CRestoreFrameLogic::OnHelp() {
  // The help file is expected in the program folder. A missing file, a missing callback and a
  // failed opening all end in the same message.
  const std::string book = win::JoinPath(win::GetProgramFolder(), kVexmoorHelpFile);
  std::string error;
  // A book that went missing between the check and the opening gives the same message.
  if (!win::PathExists(book) || !desktop_.showHelp || !desktop_.showHelp(book, kVexmoorHelpTopic, error)) {
    if (desktop_.message) desktop_.message(kVexmoorHelpMissing);
  }
}

bool CRestoreFrameLogic::OnControlKeyUp(int virtualKey) {
  if (virtualKey == 'D') {
    GetSourceNodeType(0);  // computed and dropped
    return true;
  }
  // For letters the virtual key code equals the capital letter. 'T' returns false even after the
  // support dialog has been shown.
  if (virtualKey == 'T' && desktop_.showSupportDialog) desktop_.showSupportDialog();
  return false;
}

bool CRestoreFrameLogic::ConfirmClose() {
  // Without a confirm callback the close goes ahead unasked. A refusal leaves the manager in
  // place, so the console carries on as before.
  if (desktop_.confirm && !desktop_.confirm(kVexmoorCloseQuestion)) return false;
  // From here on the lookups below answer 0, null or an empty path, as they do when no manager was
  // ever set.
  manager_.reset();
  return true;
}

void CRestoreFrameLogic::SetFocusedPane(int pane) {
  focusedPane_ = pane;
  if (desktop_.activateCategory) desktop_.activateCategory(CategoryOfPane(pane));
}

int CRestoreFrameLogic::GetSourceNodeType(ui::TreeItem item) {
  return manager_ ? manager_->GetSourceNodeType(item) : 0;
}

CBackupStoreSession* CRestoreFrameLogic::GetStoreSessionOfItem(ui::TreeItem item) {
  return manager_ ? manager_->GetStoreSessionOfItem(item) : nullptr;
}

CAddSourceExchMailboxManeger* CRestoreFrameLogic::GetMailboxSourceOfItem(ui::TreeItem& item, ui::TreeItem& topFolder,
                                                                         ui::TreeItem& storeNode, int& storeCode) {
  // Without a manager the reference parameters keep what the caller put in them, so the returned
  // pointer has to be tested before they are used.
  return manager_ ? manager_->GetMailboxSourceOfItem(item, topFolder, storeNode, storeCode) : nullptr;
}

int CRestoreFrameLogic::GetSelectedStoreNode(ui::TreeItem& storeNode) {
  if (!manager_) {
    // Cleared here, unlike in the lookup above, so that a caller can rely on 0 meaning no store.
    storeNode = 0;
    return 0;
  }
  return manager_->GetSelectedStoreNode(storeNode);
}

std::string CRestoreFrameLogic::GetSelectedFolderPath() {
  if (!manager_) return {};
  // A relative disk path: "/" between the folder names where the tree's path has its tag.
  static const std::string kTag = "<<VSFOLDERTag>>";
  std::string path = manager_->GetSelectedFolderPath();
  // "Inbox<<VSFOLDERTag>>2019" has its tag at 5 and becomes "Inbox/2019"; the search resumes at 6,
  // just behind the slash, so two tags in a row are both replaced.
  for (std::size_t at = path.find(kTag); at != std::string::npos; at = path.find(kTag, at + 1))
    path.replace(at, kTag.size(), "/");
  return path;
}

void CRestoreFrameLogic::ResetPreview() {
  if (preview_) preview_->ShowDefaultPage();
}

void CRestoreFrameLogic::ResetItemList() {
  if (!itemList_) return;
  itemList_->SetCaption(kItemListCaption);
  itemList_->Grid().RemoveAllRows();
  itemList_->SelectFirstRow();
  // The text is read back from the pane, so the caption bar shows what the pane holds now.
  SetCaptionBarText(itemList_->GetCaption());
  itemList_->SelectFirstRow();
}

void CRestoreFrameLogic::SetCaptionBarText(const std::string& text) {
  // Must be worked out before caption_ is overwritten. Going from no text to "Inbox" or back asks
  // for a redraw; going from "Inbox" to "Sent" does not.
  const bool redraw = text.empty() || caption_.empty();
  caption_ = text;
  if (desktop_.setCaptionBar) desktop_.setCaptionBar(text, redraw);
}

restore::ListRowRef CRestoreFrameLogic::GetSelectedListRow() {
  if (!itemList_) return {};
  const ui::GridModel& grid = itemList_->Grid();
  // The result points into the pane's live grid and holds a row index, so it should be used before
  // rows are added or removed.
  return {&grid, grid.GetFirstSelectedRow()};
}

void CRestoreFrameLogic::RefreshBackupList() {
  if (backupList_) backupList_->RefreshBackupDirectories();
}

void CRestoreFrameLogic::RefreshBackupDirectory() {
  if (backupList_) backupList_->InsertSelectedDirectoryFiles();
}

void CRestoreFrameLogic::LoadSubFolders(ui::TreeItem item, std::string text, bool reportErrors) {
  if (!backupList_ || item == 0) return;
  ui::TreeModel& tree = backupList_->Tree();
  if (const ui::TreeItem child = tree.GetChildItem(item)) {
    // The first child tells the state of the node: one with text means the folders are there, one
    // without text is the placeholder and makes way for the real ones.
    if (!tree.GetItemText(child).empty()) return;  // loaded already
    tree.DeleteItem(child);                          // the placeholder of an unopened node
  }
  // The placeholder has been deleted by now, so a node of another kind, or any node while the hook
  // is empty, is left without children.
  if (GetSourceNodeType(item) != 17) return;  // no other kind lives below the root
  if (hooks_.loadBackupStoreFolders) hooks_.loadBackupStoreFolders(*this, item, text, reportErrors);
}

void CRestoreFrameLogic::FillItemList(ui::TreeItem item) {
  // An empty hook makes this call do nothing, without a message; the preview and open calls below
  // behave the same way.
  if (hooks_.fillItemList) hooks_.fillItemList(*this, item);
}

void CRestoreFrameLogic::PreviewItem(restore::ListRowRef row) {
  if (hooks_.previewItem) hooks_.previewItem(*this, row);
}

void CRestoreFrameLogic::OpenListItemInDefaultProgram(restore::ListRowRef row) {
  if (hooks_.openListItem) hooks_.openListItem(*this, row);
}

void CRestoreFrameLogic::OpenItemInDefaultProgram(restore::ListRowRef row) {
  // Rows from the search go to a hook of their own, apart from the rows of the item list above.
  if (hooks_.openSearchItem) hooks_.openSearchItem(*this, row);
}

void CRestoreFrameLogic::OpenAttachment(const std::string& name, int rowIndex) {
  if (hooks_.openAttachment) hooks_.openAttachment(*this, name, rowIndex);
}

void CRestoreFrameLogic::OpenMergeWizard() {
  if (hooks_.openMergeWizard) hooks_.openMergeWizard(*this);
  else ShowNotAvailable("Merge PST Files");
}

void CRestoreFrameLogic::ShowNotAvailable(const std::string& what) {
  // The name of the feature comes first and the fixed text is appended to it, so callers pass the
  // bare name, as in "Close Source".
  if (desktop_.message) desktop_.message(what + kNotInThisBuild);
}

// ---- Support dialog ------------------------------------------------------------------------

const char* SupportDialogRefusal(const std::string& userId, const std::string& password) {
  // Null means there is nothing to refuse. With both fields empty just the user ID is asked for.
  // The texts are string literals, so the caller must not free them.
  if (userId.empty()) return "Please enter User ID";
  if (password.empty()) return "Please Enter Password";
  return nullptr;
}
