// The message class picker: the rows it shows from the built-in list, the file and the caller's
// text, what OK answers and saves, and the file's form (UTF-8 without a signature; ASCII files
// byte for byte as before; the old one-byte form read).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/filter/MessageClassPicker.h"
#include "tests/backup_console/wizards/WizardsTestWorld.h"

namespace {

using wizards_test::RecordingView;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Own(const CMessageClassPickerLogic& picker) {
  std::vector<std::string> names;
  for (const auto& row : picker.Rows())
    if (row.kind == kClassKindOwn) names.push_back(row.name + (row.checked ? "+" : ""));
  return names;
}

class MessageClassPicker : public wizards_test::WizardsWorld {
 protected:
  CMessageClassPickerLogic::Tell Tell() {
    return [this](const std::string& text) { view_.ShowMessage(text); };
  }
  RecordingView view_;
};

TEST_F(MessageClassPicker, WithoutAFileTheBuiltInRowsAndTheCallersClassesShow) {
  CMessageClassPickerLogic picker;
  picker.m_strSelectedClasses = " ipm.note ;IPM.Custom;";
  picker.Init();
  ASSERT_EQ(picker.Rows().size(), 12u);
  EXPECT_EQ(picker.Rows()[0].name, "IPM.Activity");
  EXPECT_EQ(picker.Rows()[10].name, "IPM.OLE.Class");
  EXPECT_TRUE(picker.Rows()[4].checked);  // IPM.Note, as the row writes it
  EXPECT_EQ(Own(picker), std::vector<std::string>{"IPM.Custom+"});
  EXPECT_FALSE(picker.CanRemove(4));
  EXPECT_TRUE(picker.CanRemove(11));

  // The answer follows the grid, not the caller's order; the own class is saved.
  ASSERT_TRUE(picker.Ok(Tell()));
  EXPECT_EQ(picker.m_strSelectedClasses, "IPM.Note;IPM.Custom");
  EXPECT_EQ(FileBytes(GetMessageClassFilePath()), "IPM.Custom");
}

// What is no class file (a folder, a FIFO, a device behind a link, a file past the bound) gives the
// built-in rows at once, and Init says why; nothing is waited for and nothing unbounded is read.
TEST_F(MessageClassPicker, WhatIsNoClassFileIsRefusedWithAReason) {
  const std::string path = GetMessageClassFilePath();
  for (const auto& c : testing_support::NotAFileCases(kMaxMessageClassFileBytes)) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.make(path);
    CMessageClassPickerLogic picker;
    picker.Init();
    EXPECT_EQ(picker.Rows().size(), 11u);
    EXPECT_NE(picker.FileProblem().find(c.said), std::string::npos) << picker.FileProblem();
    std::string line, problem;
    EXPECT_FALSE(ReadMessageClassLine(path, line, &problem));
    EXPECT_EQ(problem, picker.FileProblem());
  }
  std::filesystem::remove_all(path);
  CMessageClassPickerLogic picker;
  picker.Init();
  EXPECT_EQ(picker.FileProblem(), "") << "a missing file is no problem";
}

TEST_F(MessageClassPicker, AddRemoveAndOkFollowTheirRules) {
  CMessageClassPickerLogic picker;
  picker.Init();
  EXPECT_FALSE(picker.Ok(Tell()));
  EXPECT_EQ(view_.Last(), kSelectMessageClassText);

  EXPECT_EQ(CMessageClassPickerLogic::CleanClassText("   IPM.Mine "), "IPM.Mine ");
  EXPECT_TRUE(picker.AddClass("IPM.Mine ", Tell()));
  EXPECT_FALSE(picker.AddClass(" ipm.MINE", Tell()));
  EXPECT_EQ(view_.Last(), kMessageClassExistsText);
  EXPECT_FALSE(picker.AddClass("IPM.TASK", Tell()));
  EXPECT_EQ(Own(picker), std::vector<std::string>{"IPM.Mine+"});

  picker.RemoveClass(3);  // a built-in row is never removed
  EXPECT_EQ(picker.Rows().size(), 12u);
  picker.SetChecked(0, true);
  picker.RemoveClass(11);
  ASSERT_TRUE(picker.Ok(Tell()));
  EXPECT_EQ(picker.m_strSelectedClasses, "IPM.Activity");
  EXPECT_EQ(FileBytes(GetMessageClassFilePath()), "");  // every own row removed: an empty file
}

TEST_F(MessageClassPicker, TheFileRoundTripsInItsFormsAndOnlyItsFirstLineCounts) {
  struct Case {
    const char* name;
    std::string bytes;                // the file before
    std::vector<std::string> shown;   // own rows
    std::string saved;                // the file after OK
  };
  const Case cases[] = {
      {"ascii, several lines", "IPM.A;IPM.B;IPM.A\r\nIPM.Lost", {"IPM.A", "IPM.B", "IPM.A"}, "IPM.A;IPM.B;IPM.A"},
      {"old one-byte form", "IPM.Caf\xE9", {"IPM.Café"}, "IPM.Caf\xC3\xA9"},
      {"utf-8 with a signature", "\xEF\xBB\xBFIPM.\xC3\x9C", {"IPM.Ü"}, "IPM.\xC3\x9C"},
      {"utf-8", "IPM.\xE6\x97\xA5", {"IPM.日"}, "IPM.\xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutBytes(GetMessageClassFilePath(), c.bytes);
    CMessageClassPickerLogic picker;
    picker.m_strSelectedClasses = "IPM.Note";
    picker.Init();
    EXPECT_EQ(Own(picker), c.shown);
    ASSERT_TRUE(picker.Ok(Tell()));
    EXPECT_EQ(FileBytes(GetMessageClassFilePath()), c.saved);
  }
  // An ASCII file is written back byte for byte.
  const std::string ascii = "IPM.Note.Custom;IPM.Schedule.Meeting.Request";
  PutBytes(GetMessageClassFilePath(), ascii);
  CMessageClassPickerLogic picker;
  picker.m_strSelectedClasses = "IPM.Note";
  picker.Init();
  ASSERT_TRUE(picker.Ok(Tell()));
  EXPECT_EQ(FileBytes(GetMessageClassFilePath()), ascii);
}

}  // namespace
