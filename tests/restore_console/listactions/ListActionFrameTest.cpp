// The frame of the item-list action dialogs: the progress texts, and the stop question during a
// real run (the worker held at its first item until the question is answered), with the states it
// goes through and what the run wrote by then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/restore_console/listactions/ListActionWorld.h"

namespace {

using disk_test::FilesBelow;
using disk_test::Note;

TEST(ListActionFrame, ProgressTextsAndBar) {
  const struct {
    int32_t done, total;
    int pos;
    const char* text;
  } cases[] = {
      {0, 0, 0, "Process 0 of 0 Item"}, {0, 4, 0, "Process 0 of 4 Item"},   {1, 4, 25, "Process 1 of 4 Item"},
      {2, 3, 66, "Process 2 of 3 Item"}, {4, 4, 0, "Process 4 of 4 Item"}, {1, 1000000, 0, "Process 1 of 1000000 Item"},
      {999999, 1000000, 99, "Process 999999 of 1000000 Item"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListProgressPos(c.done, c.total), c.pos) << c.done << "/" << c.total;
    EXPECT_EQ(FormatListProgressText(c.done, c.total), c.text);
  }
}

// An item save whose worker waits after its first item until the test lets it go.
class HeldItemSave : public CListItemSaveLogic {
 public:
  using CListItemSaveLogic::CListItemSaveLogic;
  win::CEvent atFirst{true, false};
  win::CEvent release{true, false};

 protected:
  bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) override {
    const bool written = CListItemSaveLogic::WriteItem(item, header, row);
    if (++m_written == 1) {
      atFirst.SetEvent();
      win::WaitForEvent(release, 30000, false);
    }
    return written;
  }

 private:
  int m_written = 0;
};

class ListActionStop : public listactions_test::ListActionWorld {};

TEST_F(ListActionStop, CancelPausesAsksAndStopsOrGoesOn) {
  frame_.pst = WriteBackup("Mailbox.pst", "Backup", {{{"Inbox"}, {Note("A"), Note("B"), Note("C"), Note("D")}}});
  AddRows(frame_.pst, {"Inbox"});
  const struct {
    bool stop;
    std::size_t files;
    const char* end;
  } cases[] = {{false, 4, kListEndDone}, {true, 1, kListEndStopped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    const std::string target = out_ + (c.stop ? "/stopped" : "/resumed");
    HeldItemSave dialog(Request(restore::ListActionKind::kItemSave, false, 2), &frame_);
    dialog.m_strTargetFolder = target;
    std::vector<int32_t> statesWhileAsked;
    dialog.m_hooks.askStop = [&] {
      statesWhileAsked.push_back(dialog.GetStopState());
      return c.stop;
    };
    dialog.m_hooks.showMessage = [this](const std::string& text) { messages_.push_back(text); };
    dialog.InitDialog();
    EXPECT_TRUE(dialog.Cancel()) << "no run: Cancel closes";
    ASSERT_TRUE(dialog.Start());
    EXPECT_EQ(dialog.GetStopState(), kListRunGoing);
    EXPECT_FALSE(dialog.ControlsEnabled());
    EXPECT_FALSE(dialog.Start()) << "one run at a time";
    ASSERT_EQ(win::WaitForEvent(dialog.atFirst, 30000, true), 0u);

    EXPECT_FALSE(dialog.Cancel()) << "a run keeps the dialog open";
    EXPECT_EQ(statesWhileAsked, std::vector<int32_t>{kListRunPaused});
    EXPECT_EQ(dialog.GetStopState(), c.stop ? kListRunIdle : kListRunGoing);
    // After Yes the worker is stopping: a second Cancel neither asks again nor closes.
    EXPECT_FALSE(dialog.Cancel());
    EXPECT_EQ(statesWhileAsked.size(), c.stop ? 1u : 2u);
    if (!c.stop) {
      EXPECT_EQ(dialog.GetStopState(), kListRunGoing);
    }

    dialog.release.SetEvent();
    while (!dialog.RunEndedEvent().IsSet()) win::WaitForEvent(dialog.RunEndedEvent(), 1000, true);
    EXPECT_EQ(dialog.GetEndText(), c.end);
    EXPECT_EQ(messages_.back(), c.end);
    EXPECT_EQ(FilesBelow(target).size(), c.files);
    EXPECT_EQ(dialog.GetStopState(), kListRunIdle);
    EXPECT_TRUE(dialog.ControlsEnabled());
    EXPECT_EQ(dialog.GetProgressPos(), 0);
    EXPECT_TRUE(dialog.Cancel()) << "after the run Cancel closes";
  }
}

}  // namespace
