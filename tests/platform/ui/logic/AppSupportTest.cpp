/*
 * Exercises three pieces of UI logic that need no window: the guard that lets one copy run per
 * name, a text that worker threads write and a listener hears about, and the rules for a chooser's
 * filter, title and start folder. The tests share no state. The chooser rules run as tables of
 * input and expected result, and a failing row prints its input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ui/logic/ChooserRules.h"
#include "platform/ui/logic/SharedText.h"
#include "platform/ui/logic/SingleInstance.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(SingleInstance, OnlyTheFirstCopyRunsUntilItEnds) {
  // The process id keeps two runs of this test at the same moment from refusing each other the
  // name.
  const std::string name = "qv-ui-test-instance-" + std::to_string(::getpid());
  std::string error;
  auto first = std::make_unique<ui::SingleInstanceGuard>();
  ASSERT_TRUE(first->Acquire(name, error)) << error;
  {
    ui::SingleInstanceGuard second;  // ends at once, as a second console does
    // Being refused because another guard holds the name is not an error: Acquire returns false,
    // AnotherInstanceRuns says why, and the error text stays empty.
    EXPECT_FALSE(second.Acquire(name, error));
    EXPECT_TRUE(second.AnotherInstanceRuns());
    EXPECT_TRUE(error.empty());
  }
  // Destroying the guard gives the name back, so a third one can take it while this process still
  // lives.
  first.reset();
  ui::SingleInstanceGuard third;
  EXPECT_TRUE(third.Acquire(name, error));
}

TEST(SharedText, WritersOnOtherThreadsReachTheListener) {
  ui::SharedText text("Process 0 of 0 Item");
  std::atomic<int> calls{0};
  // The counter is atomic because Set calls the listener on the worker thread while the test owns
  // the variable.
  text.SetListener([&] { ++calls; });
  text.Set("Process 0 of 0 Item");  // unchanged: nobody is told
  EXPECT_EQ(calls, 0);
  std::thread worker([&] {
    for (int i = 1; i <= 100; ++i) text.Set("Process " + std::to_string(i) + " of 100 Item");
  });
  // Joining first settles both values. Each of the 100 texts differs from the one before it, so
  // each must cause its own call, with none merged.
  worker.join();
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(text.Get(), "Process 100 of 100 Item");
}

}  // namespace

namespace {

TEST(Choosers, FiltersMatchAnyLetterCase) {
  const struct {
    const char* filter;
    ui::ChooserKind kind;
    const char* shown;
  } cases[] = {
      {"*.PST|*.PST", ui::ChooserKind::OpenFile, "*.PST|*.[pP][sS][tT]"},
      {"PST Files (*.pst)|*.pst;*.ost|All Files (*.*)|*.*", ui::ChooserKind::OpenFile,
       "PST Files (*.pst)|*.[pP][sS][tT];*.[oO][sS][tT]|All Files (*.*)|*.*"},
      {"*.eml", ui::ChooserKind::OpenFile, "*.[eE][mM][lL]"},  // a lone pattern list
      {"Mail|*.m[sS]g", ui::ChooserKind::OpenFile, "Mail|*.[mM][sS][gG]"},  // its own class kept
      // A save chooser names the file by its pattern's extension: the cases stand beside it.
      {"HTML File(*.html)|*.html", ui::ChooserKind::SaveFile, "HTML File(*.html)|*.html;*.HTML"},
      {"*.CSV|*.CSV;*.csv", ui::ChooserKind::SaveFile, "*.CSV|*.CSV;*.csv"},
      {"", ui::ChooserKind::OpenFile, ""},
  };
  // Captions and patterns alternate between the bars, and only patterns change: in "*.PST|*.PST"
  // the first half stays and the second becomes "*.[pP][sS][tT]".
  for (const auto& c : cases) EXPECT_EQ(ui::AnyCaseFilter(c.filter, c.kind), c.shown) << c.filter;
}

TEST(Choosers, TitlesAndTheFolderTheyStartIn) {
  EXPECT_EQ(ui::ChooserTitle(ui::ChooserKind::OpenFile, ""), "Open");
  EXPECT_EQ(ui::ChooserTitle(ui::ChooserKind::SaveFile, ""), "Save As");
  EXPECT_EQ(ui::ChooserTitle(ui::ChooserKind::Folder, ""), "Select Folder");
  EXPECT_EQ(ui::ChooserTitle(ui::ChooserKind::Folder, "Please select the target folder"),
            "Please select the target folder");

  testing_support::TempDir dir;
  testing_support::FolderVariableScope home("HOME");
  ASSERT_TRUE(win::CreateDirectory(dir / "backups"));
  testing_support::WriteFileText(dir / "backups/a.pst", "!BDN");
  // A path that does not exist is climbed until a folder does: "backups/new/deeper" gives
  // "backups", and "/no/such/place" ends at "/".
  const struct {
    std::string folder;
    std::string path;
    bool pathIsFolder;
    std::string start;
  } cases[] = {
      {"", "", true, home.path()},                                       // an empty field: the home
      {"", dir / "backups", true, dir / "backups"},                      // the folder the field holds
      {"", dir / "backups/new/deeper", true, dir / "backups"},           // a folder not made yet
      {"", dir / "backups/a.pst", false, dir / "backups"},               // a file's folder
      {dir.path(), dir / "backups/a.pst", false, dir.path()},            // the request's own folder
      {"/no/such/place", "", true, "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::ChooserStartFolder(c.folder, c.path, c.pathIsFolder), c.start) << c.folder << " " << c.path;
}

}  // namespace
