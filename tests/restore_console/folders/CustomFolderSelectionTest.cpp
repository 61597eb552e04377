// The custom folder selection's rules and its file: the first run's built-in rows, adding and
// removing rows, the OK checks, the byte layout of EDBFolders.dat and its round trip, the damaged
// files that fall back to the built-in rows; and the new profile name against real profiles.
#include "restore_console/folders/CustomFolderSelection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/outlook/rdo/Rdo.h"
#include "restore_console/folders/MailAccount.h"
#include "restore_console/folders/NewProfileName.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace restore;

// Binary mode brings zero bytes and line ends back unchanged. A file that cannot be opened reads
// as an empty string, so the comparison with the expected bytes fails instead of throwing.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary: it is flushed and closed at the end of the statement, before a dialog
// opens the file. Opening truncates, so one path can serve several cases in turn.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// Four bytes, lowest first, whatever the byte order of the machine. The cast to unsigned makes the
// shift well defined for negative values: -4 becomes FC FF FF FF.
std::string Int(int32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
  return out;
}
// One row as the file holds it; `units` the name's ASCII text.
std::string Row(const std::string& units, int32_t checked, int32_t kind, std::optional<int32_t> bytes = std::nullopt) {
  // A zero byte after each ASCII character and two more at the end give a UTF-16LE string with its
  // terminator: "Inbox" takes 5 * 2 + 2 = 12 bytes.
  std::string text;
  for (char c : units) text += std::string{c, '\0'};
  text += std::string(2, '\0');
  // `bytes` replaces just the stated length and leaves the text alone. That is how a row of 12
  // text bytes can claim -4 or 400.
  return Int(bytes.value_or(static_cast<int32_t>(text.size()))) + Int(checked) + Int(kind) + text;
}

// The grids stand before `logic` because members are constructed in declaration order and the
// logic is handed both of them.
struct Dialog {
  ui::GridModel folders, mailboxes;
  CCustomFolderSelection logic{folders, mailboxes};
  ui::RowId FolderRow(const std::string& name) const {
    for (ui::RowId row : folders.GetRows())
      if (folders.GetText(row, 0) == name) return row;
    // 0 stands for "no such row"; callers pass the result straight on to the grid.
    return 0;
  }
};

// The expectation comes from the same function the console code offers, so the tests check that
// the built-in rows appear, not what each of them is called.
std::vector<CustomFolderRow> BuiltIns() {
  std::vector<CustomFolderRow> rows = BuiltInCustomFolderRows();
  return rows;
}

TEST(CustomFolderSelectionTest, FirstRunAddRemoveOkAndTheNextRun) {
  // The expected path lies below this scope's folder, so the scope has to exist before the path is
  // asked for and until the second dialog has read the file.
  testing_support::ProgramFolderScope program;
  const std::string file = GetCustomFolderFilePath();
  EXPECT_EQ(file, program / "Setting/EDBFolders.dat");

  Dialog first;
  // Both lists are set before OnInitDialog, which fills the mailbox grid and its check marks from
  // them. "  BOB " checks Bob in row 1, so spaces around the name and its case do not matter;
  // Alice in row 0 stays clear.
  first.logic.allMailboxes = {"Alice", "Bob", "Carol"};
  first.logic.selectedMailboxes = {"  BOB "};
  first.logic.OnInitDialog(file);
  EXPECT_EQ(first.logic.FolderRows(), BuiltIns());
  EXPECT_EQ(first.logic.choice, kExcludeFolders);
  EXPECT_EQ(first.mailboxes.GetCheck(first.mailboxes.GetRowAt(1)), 1);
  EXPECT_EQ(first.mailboxes.GetCheck(first.mailboxes.GetRowAt(0)), 0);

  // Typing: leading spaces go, spaces alone leave Add off.
  EXPECT_EQ(CCustomFolderSelection::CleanEditText("   "), "");
  EXPECT_FALSE(CCustomFolderSelection::IsAddEnabled(CCustomFolderSelection::CleanEditText("  \t")));
  EXPECT_EQ(CCustomFolderSelection::CleanEditText("  Archiv 1 "), "Archiv 1 ");

  std::string edit = "Archiv";
  EXPECT_EQ(first.logic.OnAdd(edit), "");
  EXPECT_EQ(edit, "");
  // OnAdd changes the string it is given, hence the loop variable is a copy. The first two names
  // collide with the row just added, the third with a built-in one.
  for (std::string again : {"archiv", "  ARCHIV ", "sync issues"}) EXPECT_EQ(first.logic.OnAdd(again), kFolderAlreadyExist);
  edit = "Privat";
  first.logic.OnAdd(edit);
  edit = "Weg";
  first.logic.OnAdd(edit);

  // Remove: only a row the user added.
  first.folders.SetSelected(first.FolderRow("Search Root"), true);
  EXPECT_FALSE(first.logic.IsRemoveEnabled());
  // Called although the button would be off: OnRemove itself has to leave a built-in row alone.
  // The row count below would show a loss.
  first.logic.OnRemove();
  first.folders.ClearSelection();
  first.folders.SetSelected(first.FolderRow("Weg"), true);
  EXPECT_TRUE(first.logic.IsRemoveEnabled());
  first.logic.OnRemove();
  // The seven built-in rows plus Archiv, Privat and Weg make ten; removing Weg leaves nine.
  EXPECT_EQ(first.folders.GetRowCount(), 9u);

  // OK needs a folder and a mailbox; then it writes the file.
  bool close = true;
  // Bob is still checked from the start, so the missing folder is the one reason for this refusal.
  for (ui::RowId row : first.folders.GetRows()) first.folders.SetCheck(row, 0);
  EXPECT_EQ(first.logic.OnOK(file, close), kSelectOneFolder);
  EXPECT_FALSE(close);
  first.folders.SetCheck(first.FolderRow("Archiv"), 1);
  first.folders.SetCheck(first.FolderRow("IPM_VIEWS"), 1);
  // Now the folders are in order and the last checked mailbox goes, which leaves the mailbox rule
  // as the one that refuses.
  first.mailboxes.SetCheck(first.mailboxes.GetRowAt(1), 0);
  EXPECT_EQ(first.logic.OnOK(file, close), kSelectOneMailbox);
  EXPECT_FALSE(close);
  first.mailboxes.SetCheck(first.mailboxes.GetRowAt(2), 1);
  first.logic.choice = kIncludeFolders;
  EXPECT_EQ(first.logic.OnOK(file, close), "");
  EXPECT_TRUE(close);
  // The entry already in `folders` must survive: GetSelection appends. Names come in grid order,
  // so IPM_VIEWS precedes Archiv although it was checked later.
  std::vector<std::string> folders = {"kept"}, mailboxes;
  first.logic.GetSelection(folders, mailboxes);
  EXPECT_EQ(folders, (std::vector<std::string>{"kept", "IPM_VIEWS", "Archiv"}));
  EXPECT_EQ(mailboxes, (std::vector<std::string>{"Carol"}));

  // The bytes: count, choice, then each row; "Archiv" (six characters) takes B = 14.
  std::string expected = Int(9) + Int(kIncludeFolders);
  for (const CustomFolderRow& row : first.logic.FolderRows()) expected += Row(row.name, row.checked, row.kind);
  EXPECT_EQ(FileBytes(file), expected);
  // The expected bytes above are built from the dialog's own rows. This row is spelled out, so
  // checked = 1, kind = 11 and length = 14 are pinned independently of them.
  EXPECT_NE(expected.find(Row("Archiv", 1, 11, 14)), std::string::npos);

  Dialog next;
  next.logic.allMailboxes = {"Alice"};
  next.logic.OnInitDialog(file);
  // Names, check marks and kinds come back from the file. The mailboxes are not part of its
  // layout, so the second dialog can have a different list.
  EXPECT_EQ(next.logic.FolderRows(), first.logic.FolderRows());
  EXPECT_EQ(next.logic.choice, kIncludeFolders);
}

TEST(CustomFolderSelectionTest, AFileThatCannotBeWrittenKeepsTheDialogOpenAndSaysWhy) {
  testing_support::TempDir dir;
  const std::string file = dir / "EDBFolders.dat";
  Dialog dialog;
  dialog.logic.allMailboxes = {"Alice"};
  dialog.logic.OnInitDialog(file);
  // With a folder and a mailbox checked, OnOK passes both selection checks and gets as far as
  // writing.
  dialog.folders.SetCheck(dialog.folders.GetRowAt(0), 1);
  dialog.mailboxes.SetCheck(dialog.mailboxes.GetRowAt(0), 1);
  // A folder where the file should be: it can be neither replaced nor written.
  std::filesystem::create_directory(file);
  bool close = true;
  const std::string message = dialog.logic.OnOK(file, close);
  EXPECT_FALSE(close);
  // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
  // test.
  EXPECT_EQ(message.rfind(kFolderListNotSaved, 0), 0u) << message;
  EXPECT_GT(message.size(), std::string(kFolderListNotSaved).size()) << "the cause follows";
  EXPECT_TRUE(std::filesystem::is_directory(file)) << "nothing was put in its place";
}

TEST(CustomFolderSelectionTest, DamagedFilesShowTheBuiltInRows) {
  testing_support::TempDir dir;
  const std::string file = dir / "EDBFolders.dat";
  // A sound row placed ahead of the damage in two cases: the rows already read must be dropped
  // too, not shown as a partial list.
  const std::string good = Row("Inbox", 1, 11);
  struct Case {
    const char* what;
    std::string bytes;
    // Refusing the rows does not reset the choice: where the row count is above zero, the 0 read
    // as second integer stays. A count of zero or a file without bytes ends with kExcludeFolders.
    int32_t choice;  // what the dialog ends with
  } cases[] = {
      {"kind 12", Int(2) + Int(0) + good + Row("Bad", 0, 12), 0},
      {"checked 2", Int(1) + Int(0) + Row("Bad", 2, 10), 0},
      {"no rows", Int(0) + Int(0), kExcludeFolders},
      {"empty name", Int(1) + Int(0) + Row("", 0, 10), 0},
      {"negative length", Int(1) + Int(0) + Row("Inbox", 0, 10, -4), 0},
      {"length past the end", Int(1) + Int(0) + Row("Inbox", 0, 10, 400), 0},
      {"ends inside a row", Int(2) + Int(0) + good + Int(12), 0},
      {"empty file", "", kExcludeFolders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file, c.bytes);
    Dialog dialog;
    dialog.logic.OnInitDialog(file);
    EXPECT_EQ(dialog.logic.FolderRows(), BuiltIns());
    EXPECT_EQ(dialog.logic.choice, c.choice);
  }
  // The counter-check: the same row in an undamaged file loads, so the cases above fail through
  // their damage and not through the way Row builds bytes.
  WriteBytes(file, Int(1) + Int(0) + good);
  Dialog dialog;
  dialog.logic.OnInitDialog(file);
  EXPECT_EQ(dialog.logic.FolderRows(), (std::vector<CustomFolderRow>{{"Inbox", true, kFolderRowAdded}}));
  EXPECT_EQ(dialog.folders.GetText(dialog.folders.GetRowAt(0), 1), "11");
}

TEST(NewProfileNameTest, RefusesEmptyAndTakenNamesOfTheRealProfileList) {
  testing_support::TempDir dir;
  // Profiles are kept below this configuration folder, so the list starts empty and the profiles
  // of whoever runs the test stay out of it.
  rdo_test::EnvScope config("XDG_CONFIG_HOME", dir / "config");
  rdo::RegisterOutlookObjects();
  EXPECT_TRUE(ListMAPIProfileNames().empty());
  std::string name = "  Outlook ";
  EXPECT_EQ(NewProfileNameOnOK(name, ListMAPIProfileNames()), "") << "no profiles: any name";
  {
    COleDispatchDriver profiles = rdo_test::Create(rdo::kProfilesProgId);
    LPDISPATCH added = nullptr;
    profiles.InvokeHelper(rdo::Profiles::Add, DISPATCH_METHOD, VT_DISPATCH, &added,
                          {"Outlook", false, false, int32_t{0}});
    // Takes over the reference that Add returned and releases it at the end of the block, before
    // the profile list is read again.
    COleDispatchDriver release(added);
  }
  const std::list<std::string> profiles = ListMAPIProfileNames();
  EXPECT_EQ(profiles, (std::list<std::string>{"Outlook"}));
  for (std::string taken : {"outlook", "OUTLOOK", "  Outlook  "}) EXPECT_EQ(NewProfileNameOnOK(taken, profiles), kProfileNameExists);
  name = " \t ";
  EXPECT_EQ(NewProfileNameOnOK(name, profiles), kEnterProfileName);
  name = "  Restore Ziel ";
  EXPECT_EQ(NewProfileNameOnOK(name, profiles), "");
  EXPECT_EQ(name, "Restore Ziel");
  // A name of the temporary profiles' form would make a profile no list shows.
  name = " {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0} ";
  // The name is in no list, so the check for taken names would let it pass; its braced form is
  // refused by itself, after the spaces are trimmed.
  EXPECT_EQ(NewProfileNameOnOK(name, profiles), kProfileNameReserved);
}

// The account dialog of a new profile or of a profile's settings: the first refusal of what was
// typed, the texts trimmed (never the password).
TEST(MailAccountTest, RefusesAnAccountWithoutAnAddressAServerThatIsNoHostOrANewOneWithoutPassword) {
  const struct {
    // The texts stand in the order server, mailbox, logon user, password.
    rdo::MailAccount typed;
    // Decides whether an empty password is refused: the same typed account fails when added and
    // passes when an existing one is changed.
    bool adding;
    const char* refusal;
  } cases[] = {
      {{"", " ", "", "pw"}, true, kEnterMailboxAddress},
      {{"", "dmitri", "", "pw"}, true, kMailboxAddressLike},
      {{"https://mail.qv.test", "dmitri@qv.test", "", "pw"}, true, kAccountServerForm},
      {{"mail qv.test", "dmitri@qv.test", "", "pw"}, true, kAccountServerForm},
      {{"mail.qv.test:99999", "dmitri@qv.test", "", "pw"}, true, kAccountServerForm},
      {{"mail.qv.test", "dmitri@qv.test", "", ""}, true, kEnterAccountPassword},
      {{"mail.qv.test", "dmitri@qv.test", "", ""}, false, ""},  // the stored password stays
      {{" 127.0.0.1:993 ", " dmitri@qv.test ", " admin@qv.test ", " pw "}, true, ""},
      {{"", "dmitri@qv.test", "", "pw"}, true, ""},  // the server is found for the address
  };
  for (const auto& c : cases) {
    // MailAccountOnOK trims its argument in place, so it works on a copy and the failure text
    // still shows what was typed.
    rdo::MailAccount account = c.typed;
    EXPECT_EQ(MailAccountOnOK(account, c.adding), c.refusal) << c.typed.server << " / " << c.typed.mailbox;
  }
  rdo::MailAccount account{" 127.0.0.1:993 ", " dmitri@qv.test ", " admin@qv.test ", " pw "};
  ASSERT_EQ(MailAccountOnOK(account, true), "");
  EXPECT_EQ(account.server, "127.0.0.1:993");
  EXPECT_EQ(account.mailbox, "dmitri@qv.test");
  EXPECT_EQ(account.logonUser, "admin@qv.test");
  EXPECT_EQ(account.password, " pw ");
}

}  // namespace
