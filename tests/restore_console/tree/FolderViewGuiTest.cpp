// The Backup List pane on screen: a catalogued backup directory with two PST files written by our
// engine is loaded, the Insert PST Files dialog runs for real and closes by itself, the tree shows
// the files, and the context menu of the root offers only what the root allows.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <wx/app.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/directories/AddBackupDirectoryDialog.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/ui/logic/UiThread.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/ui/wx/Kit.h"
#include "platform/ui/wx/Menus.h"
#include "restore_console/app/wx/BackupListDialogs.h"
#include "restore_console/directories/wx/RestoreDirectoryDialogs.h"
#include "restore_console/store/wx/PstPasswordDialog.h"
#include "restore_console/sources/SourceManager.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/tree/wx/FolderViewWindow.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/restore_console/tree/TreeFixture.h"

namespace {

using namespace restore;

void WritePst(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  auto store = pst::PstStore::Create(path, "Backup", error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Close(error)) << error;
}

// A tree with the root and one backup directory node, the directory's record and a session.
struct InsertWorld {
  explicit InsertWorld(const std::string& path) {
    const ui::TreeItem root = tree_test::Add(tree, 0, "Backup Directory", 16);
    directory.directory.strPath = path;
    SetNodeOfRecord(directory, tree_test::Add(tree, root, "Daily", 17));
  }
  ui::TreeModel tree;
  ST_INSERT_BACKUP_DIRECTORY_NAME directory;
  CBackupStoreSession session;
};

// Each default folder kind and any other folder has a picture of its own: a reader of the tree
// tells Inbox from Sent Items and a calendar from a task list by the picture alone.
TEST(FolderViewGuiTest, EachFolderKindHasAPictureOfItsOwn) {
  const std::vector<wxBitmap> images = FolderTreeImages();
  ASSERT_EQ(images.size(), 32u);
  const struct {
    int code;
    const char* kind;
  } kinds[] = {{1, "calendar"}, {2, "drafts"},  {3, "inbox"},       {4, "journal"},       {5, "notes"},
               {6, "outbox"},   {7, "sent"},    {8, "tasks"},       {9, "deleted items"}, {10, "any other folder"},
               {11, "contacts"}, {12, "store root"}, {25, "backup PST file"}};
  std::vector<std::string> pixels;
  for (const auto& k : kinds) {
    const wxImage image = images[static_cast<std::size_t>(k.code)].ConvertToImage();
    ASSERT_TRUE(image.IsOk()) << k.kind;
    EXPECT_EQ(image.GetSize(), wxSize(16, 16)) << k.kind;
    std::string bytes(reinterpret_cast<const char*>(image.GetData()), 16 * 16 * 3);
    if (image.HasAlpha()) bytes.append(reinterpret_cast<const char*>(image.GetAlpha()), 16 * 16);
    pixels.push_back(bytes);
  }
  for (std::size_t a = 0; a < pixels.size(); ++a)
    for (std::size_t b = a + 1; b < pixels.size(); ++b)
      EXPECT_NE(pixels[a], pixels[b]) << kinds[a].kind << " and " << kinds[b].kind << " look alike";

  // On screen, as the tree shows them.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Folder pictures");
  auto* tree = new CQZFoldersTree(frame);
  ui::TreeModel& model = tree->Model();
  const ui::TreeItem store = model.InsertItem("Backup", kNodeStoreRootFolder, kNodeStoreRootFolder, 0);
  for (const auto& k : kinds) model.InsertItem(k.kind, k.code, k.code, store);
  model.Expand(store, true);
  frame->SetSize(300, 360);
  frame->Show();
  gui_test::Settle();
  gui_test::Screenshot(frame, "pellorin-folder-pictures");
  frame->Destroy();
  gui_test::Settle();
}

// Backup files deep in a disk, in a pane as narrow as the console's at 1024 x 768: each row shows
// its file name (the path cut in its middle, within the pane), so that no two neighbouring rows
// read alike; the tree keeps the whole paths, and a wider pane shows more of them.
TEST(FolderViewGuiTest, BackupFilesShowTheirNamesInANarrowPane) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Backup files");
  auto* tree = new CQZFoldersTree(frame);
  ui::TreeModel& model = tree->Model();
  const ui::TreeItem root = model.InsertItem(kBackupRootText, kNodeBackupRoot, kNodeBackupRoot, 0);
  const std::string folder = "/srv/backups/tenant-contoso-corporation/2026/Nightly backup of every mailbox/";
  const ui::TreeItem directory = model.InsertItem("Nightly - (" + folder + ")", kNodeBackupDirectory,
                                                  kNodeBackupDirectory, root);
  std::vector<std::string> names;
  for (const char* user : {"anna", "bernd", "chloe", "dmitri", "emma", "frieda", "gustav", "hanna", "ivan", "jana"})
    names.push_back(std::string("Mailbox(") + user + "_contoso).pst");
  std::vector<ui::TreeItem> files;
  for (const std::string& name : names) files.push_back(model.InsertItem(folder + name, kNodeBackupPstFile, kNodeBackupPstFile, directory));
  model.Expand(root, true);
  model.Expand(directory, true);
  frame->SetSize(380, 420);
  frame->Show();
  gui_test::Settle();
  ASSERT_TRUE(gui_test::RunUntil([&] { return tree->ShownText(files[0]) != folder + names[0]; }))
      << "a path too long for the pane is shown whole";
  wxClientDC dc(tree);
  dc.SetFont(tree->GetFont());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string shown = tree->ShownText(files[i]);
    EXPECT_EQ(model.GetItemText(files[i]), folder + names[i]) << "the tree keeps the whole path";
    EXPECT_EQ(shown.substr(shown.size() - names[i].size()), names[i]) << shown;
    EXPECT_EQ(shown.rfind("/srv/", 0), 0u) << shown;
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(tree->WxItemOf(files[i]), rect, true));
    EXPECT_LE(rect.x + dc.GetTextExtent(ui::ToWx(shown)).GetWidth(), tree->GetClientSize().GetWidth()) << shown;
    if (i > 0) {
      EXPECT_NE(shown, tree->ShownText(files[i - 1]));
    }
  }
  gui_test::Screenshot(frame, "pellorin-backup-files-narrow");
  frame->SetSize(900, 420);
  gui_test::Settle();
  EXPECT_TRUE(gui_test::RunUntil([&] { return tree->ShownText(files[0]) == folder + names[0]; }))
      << "a pane wide enough shows the whole path: " << tree->ShownText(files[0]);
  frame->Destroy();
  gui_test::Settle();
}

TEST(FolderViewGuiTest, InsertsTheFilesOfACataloguedDirectory) {
  testing_support::ProgramFolderScope program;
  testing_support::TempDir dir;
  rdo_test::EnvScope config("XDG_CONFIG_HOME", dir / "config");
  rdo::RegisterOutlookObjects();
  const std::string backups = dir / "backups";
  WritePst(backups + "/alice.pst");
  WritePst(backups + "/2025/bob.pst");
  {
    CBackupDirectoryCatalog catalog;
    auto entry = std::make_unique<ST_BACKUP_DIRECTORY_NAME>();
    entry->strName = "Mailboxes";
    entry->strPath = backups;
    catalog.AddEntry(std::move(entry));
    std::string error;
    ASSERT_TRUE(catalog.Save(error)) << error;
  }

  wxFrame* window = gui_test::TestFrame("Backup List", 480, 400);
  tree_test::FakeFrame frame;
  CSourceManager sources;
  auto* view = new CQZFolderViewWindow(window, &frame, &sources);
  ConnectBackupListDialogs(*view);  // the dialogs, as the console gives them
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  window->SetSizer(sizer);
  window->Layout();
  CQZFolderView& pane = view->Pane();
  sources.SetFolderView(&pane);
  frame.walks = &pane.Logic();

  ASSERT_EQ(pane.LoadBackupDirectories(), 1);
  pane.InsertAllDirectoryFiles();  // modal; closes by itself when every file was added
  const ui::TreeItem directory = pane.Tree().GetChildItem(pane.RootNode());
  std::vector<std::string> files;
  for (ui::TreeItem node : pane.Tree().GetChildren(directory)) files.push_back(pane.Tree().GetItemText(node));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{backups + "/2025/bob.pst", backups + "/alice.pst"}));
  EXPECT_EQ(view->TreeControl().GetCount(), 1u + 1u + 2u * 2u) << "the control mirrors root, directory, files, placeholders";
  gui_test::Settle();
  EXPECT_FALSE(gui_test::Screenshot(view, "restore-backup-list").empty());

  // The two dialogs the frame opens over this tree: Close Backup Directory lists the directory,
  // and the restore console's Add Backup Directory.
  {
    gui_test::Owned<CDlgCloseEdb> close(new CDlgCloseEdb(window, &pane.Tree()));
    close->Show();
    gui_test::Settle();
    EXPECT_EQ(close->Grid().GetRowCount(), 1u);
    EXPECT_FALSE(gui_test::Screenshot(close.get(), "restore-close-backup-directory").empty());
  }
  {
    gui_test::Owned<CDlgAddBackupDirectory> add(new CDlgAddBackupDirectory(window, RestoreConsoleAddTexts()));
    add->Show();
    gui_test::Settle();
    EXPECT_FALSE(gui_test::Screenshot(add.get(), "restore-add-backup-directory").empty());
  }

  std::vector<ui::ShownMenuItem> shown;
  ui::SetPopupMenuHook([&](const std::vector<ui::ShownMenuItem>& items) {
    shown = items;
    return 0;
  });
  // The root's menu: only what needs no backup file of the tree (Merge PST Files picks its files
  // on disk).
  pane.Tree().SelectItem(pane.RootNode());
  pane.OnContextMenu();
  ASSERT_FALSE(shown.empty());
  for (const ui::ShownMenuItem& item : shown) {
    if (item.separator || item.popup) continue;
    const bool allowed =
        item.id == kCmdAddBackupDirectory || item.id == kCmdRefresh || item.id == kCmdMergePstFiles;
    EXPECT_EQ(item.enabled, allowed) << item.id << " " << item.text;
    if (item.id == kCmdRefresh) {
      EXPECT_EQ(item.text, "Refresh Backup Directories");
    }
  }
  // A backup file's menu offers the exports into one live store of both kinds, enabled.
  pane.Tree().SelectItem(pane.Tree().GetChildItem(directory));
  shown.clear();
  pane.OnContextMenu();
  std::vector<int> liveExports;
  for (const ui::ShownMenuItem& item : shown) {
    if (ExportModeOfCommand(item.id) == 0) continue;
    EXPECT_TRUE(item.enabled) << item.id << " " << item.text;
    liveExports.push_back(item.id);
  }
  EXPECT_EQ(liveExports, (std::vector<int>{kCmdExportLiveMailbox, kCmdExportLivePublicFolder, kCmdExportLiveArchive,
                                           kCmdExportO365Mailbox, kCmdExportO365PublicFolder, kCmdExportO365Archive}));
  ui::SetPopupMenuHook(nullptr);
  EXPECT_TRUE(frame.calls.empty());
}

TEST(FolderViewGuiTest, AFileThatFailsKeepsTheInsertDialogOpenWithItsRow) {
  testing_support::TempDir dir;
  rdo_test::EnvScope config("XDG_CONFIG_HOME", dir / "config");
  rdo::RegisterOutlookObjects();
  WritePst(dir / "daily/good.pst");
  std::ofstream(dir / "daily/broken.pst") << "not a PST file";

  InsertWorld world(dir / "daily");
  ui::TreeModel& tree = world.tree;
  ST_INSERT_BACKUP_DIRECTORY_NAME& directory = world.directory;

  wxFrame* window = gui_test::TestFrame("Insert", 300, 200);
  CDlgInsertBackupDirectoryFiles dialog(window, &world.session, tree, {&directory});
  std::vector<std::string> said;
  auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    said.push_back(request.text);
    // The user reads the rows and closes the dialog with OK.
    ui::PostToUiThread([&] {
      EXPECT_TRUE(dialog.IsFinished());
      EXPECT_FALSE(dialog.IsRunning());
      dialog.EndModal(wxID_OK);
    });
    return int{ui::IDOK};
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  ui::SetMessageBoxHook(previous);
  EXPECT_EQ(said, std::vector<std::string>{"Process completed with errors: 1 PST file added, 1 failed."});
  ASSERT_EQ(dialog.Grid().GetRowCount(), 2u);
  EXPECT_EQ(tree.GetChildCount(NodeOfRecord(directory)), 1u) << "only the good file has a node";
}

// A backup directory that holds a PST protected by a password: Insert PST Files asks for it in a
// dialog of its own, the user types a wrong one (the question comes again and says so) and then
// the right one, and the file is added; the insert dialog closes by itself.
TEST(FolderViewGuiTest, APasswordedFileIsAskedForAndAddedWithThePasswordTheUserTypes) {
  testing_support::TempDir dir;
  rdo_test::EnvScope config("XDG_CONFIG_HOME", dir / "config");
  rdo::RegisterOutlookObjects();
  const std::string locked = dir / "daily/locked.pst";
  WritePst(locked);
  {
    std::string error;
    auto store = pst::PstStore::Open(locked, true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->SetPassword("geheim42", error)) << error;
    ASSERT_TRUE(store->Close(error)) << error;
  }
  InsertWorld world(dir / "daily");
  wxFrame* window = gui_test::TestFrame("Insert", 300, 200);
  CDlgInsertBackupDirectoryFiles dialog(window, &world.session, world.tree, {&world.directory});
  const std::vector<std::string> typed = {"falsch", "geheim42"};
  std::vector<std::string> questions;
  const ui::ModalHook previousModal = ui::SetModalHook([&](wxDialog& asking) -> int {
    if (ui::FromWx(asking.GetTitle()) != kPstPasswordCaption || questions.size() >= typed.size()) return wxID_CANCEL;
    std::string question;
    for (wxWindow* child : asking.GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child)) question += ui::FromWx(text->GetLabel());
    }
    std::replace(question.begin(), question.end(), '\n', ' ');  // the label's own line breaks
    questions.push_back(question);
    const std::string word = typed[questions.size() - 1];
    // The dialog itself, shown as the program shows it, worked with the keyboard.
    const ui::ModalHook self = ui::SetModalHook({});
    const int result = gui_test::ShowModalAndWork(asking, [&](wxWindow* focused) {
      EXPECT_EQ(focused ? focused->GetId() : 0, kPstPasswordField);
      if (questions.size() == 2) {
        EXPECT_FALSE(gui_test::Screenshot(&asking, "restore-pst-password-again").empty());
      }
      for (char c : word) EXPECT_TRUE(gui_test::PressKey(std::toupper(static_cast<unsigned char>(c))));
      EXPECT_TRUE(gui_test::PressKey(WXK_RETURN));
    });
    ui::SetModalHook(self);
    return result;
  });
  std::vector<std::string> said;
  auto previousBoxes = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
    said.push_back(request.text);
    ui::PostToUiThread([&] { dialog.EndModal(wxID_OK); });
    return int{ui::IDOK};
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  ui::SetMessageBoxHook(previousBoxes);
  ui::SetModalHook(previousModal);
  EXPECT_TRUE(said.empty()) << said.front();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], PstPasswordQuestion(locked, false));
  EXPECT_EQ(questions[1], PstPasswordQuestion(locked, true));
  EXPECT_EQ(questions[1].rfind("The password is not correct.", 0), 0u);
  ASSERT_EQ(dialog.Grid().GetRowCount(), 1u);
  EXPECT_EQ(dialog.Grid().GetText(dialog.Grid().GetRows()[0], 1), kRowAdded);
  EXPECT_EQ(world.tree.GetChildCount(NodeOfRecord(world.directory)), 1u);
}

// Stop while files are being added: the question holds the worker; No lets the run finish (the
// dialog then closes by itself), Yes ends it with the stopped text and leaves the rows to read.
TEST(FolderViewGuiTest, StopAsksFirstAndOnlyYesEndsTheInsertRun) {
  testing_support::TempDir dir;
  rdo_test::EnvScope config("XDG_CONFIG_HOME", dir / "config");
  rdo::RegisterOutlookObjects();
  constexpr int kFiles = 40;  // enough work left when the click, waiting before the run, arrives
  for (int i = 0; i < kFiles; ++i) WritePst(dir / ("daily/f" + std::to_string(i) + ".pst"));
  wxFrame* window = gui_test::TestFrame("Insert", 300, 200);

  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    InsertWorld world(dir / "daily");
    ui::TreeModel& tree = world.tree;
    ST_INSERT_BACKUP_DIRECTORY_NAME& directory = world.directory;
    CDlgInsertBackupDirectoryFiles dialog(window, &world.session, tree, {&directory});
    std::vector<std::string> said;
    auto previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& request) {
      said.push_back(request.text);
      if (request.text == kStopQuestion) {
        EXPECT_TRUE(dialog.IsRunning());
        if (!yes) {
          EXPECT_FALSE(gui_test::Screenshot(&dialog, "restore-insert-pst-files-stop").empty());
        }
        return int{yes ? ui::IDYES : ui::IDNO};
      }
      ui::PostToUiThread([&] { dialog.EndModal(wxID_OK); });
      return int{ui::IDOK};
    });
    // The click is waiting before the dialog runs, so it comes while the worker has work left.
    ui::PostToUiThread([&] {
      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
      dialog.FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(click);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ui::SetMessageBoxHook(previous);
    if (yes) {
      EXPECT_EQ(said, (std::vector<std::string>{kStopQuestion, kInsertStopped}));
      EXPECT_TRUE(dialog.IsFinished());
      EXPECT_LE(tree.GetChildCount(NodeOfRecord(directory)), static_cast<std::size_t>(kFiles));
    } else {
      EXPECT_EQ(said, std::vector<std::string>{kStopQuestion}) << "a run that went on closes by itself";
      EXPECT_EQ(dialog.Grid().GetRowCount(), static_cast<std::size_t>(kFiles)) << "No skips nothing";
      EXPECT_EQ(tree.GetChildCount(NodeOfRecord(directory)), static_cast<std::size_t>(kFiles));
    }
  }
}

}  // namespace
