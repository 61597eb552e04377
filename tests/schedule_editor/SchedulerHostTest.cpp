// The editor's host window without a display: the look table, the edit request's layout, which
// schedule files the editor agrees to write, and what it does with each kind of request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/schedule/ScheduleEditRequest.h"
#include "platform/win/Codec.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "schedule_editor/SchedulerHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Follows an edit request from its bytes to the calls it causes. ToBytes packs the request into a
// block of fixed size, and FromBytes accepts a block only at that size and with its texts ended.
// IsEditableSchedulePath judges a path against the program folder on disk, links included.
// ServeEditRequest takes such a block and acts through a services interface, so the recorded calls
// show what a request leads to and in which order. The command table stands apart and gives -1 for
// an id it does not hold.
TEST(ScheduleEditorLooks, CommandIdsSelectTheirLooksAndNothingElse) {
  const std::pair<int32_t, int> cases[] = {{32825, 5}, {32933, 12}, {32944, 21}, {32942, 27}, {32945, 9999},
                                           // the console's own start-up id is not in the table
                                           {32849, -1}, {0, -1}, {-1, -1}};
  for (const auto& [id, look] : cases) EXPECT_EQ(LookOfScheduleEditorCommand(id), look) << id;
}

TEST(ScheduleEditRequestLayout, FieldsSitAtTheirOffsetsAndOtherPayloadsAreRefused) {
  ScheduleEditRequest request;
  request.applicationName = "Ridado Quorvast";
  request.newTitle = "{TITLE}";
  request.ownerTitle = "{OWNER}";
  request.schedulePath = "/p/SchData/{X}.dat";
  const auto bytes = request.ToBytes();
  // Four leading bytes and four texts of 1024 two-byte units make 4 + 4 * 2048 = 8196, which puts
  // the texts at 4, 2052, 4100 and 6148.
  ASSERT_EQ(bytes.size(), 8196u);
  EXPECT_EQ(win::Get32(bytes.data()), 0u);
  EXPECT_EQ(win::GetUtf16Field(bytes.data() + 4, 1024), "Ridado Quorvast");
  EXPECT_EQ(win::GetUtf16Field(bytes.data() + 2052, 1024), "{TITLE}");
  EXPECT_EQ(win::GetUtf16Field(bytes.data() + 4100, 1024), "{OWNER}");
  EXPECT_EQ(win::GetUtf16Field(bytes.data() + 6148, 1024), "/p/SchData/{X}.dat");
  ScheduleEditRequest read;
  ASSERT_TRUE(ScheduleEditRequest::FromBytes(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read.schedulePath, request.schedulePath);

  // A text as long as the field keeps its ending zero.
  request.schedulePath = std::string(5000, 'a');
  const auto cut = request.ToBytes();
  // Of the 5000 letters at most 1023 fit: unit 1023, the field's last, starts at byte 6148 + 2046
  // = 8194 and must stay zero.
  EXPECT_EQ(win::Get16(cut.data() + 6148 + 2 * 1023), 0u);

  std::vector<uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  EXPECT_FALSE(ScheduleEditRequest::FromBytes(longer.data(), longer.size(), read));
  EXPECT_FALSE(ScheduleEditRequest::FromBytes(bytes.data(), bytes.size() - 1, read));
  EXPECT_FALSE(ScheduleEditRequest::FromBytes(nullptr, 8196, read));
  std::vector<uint8_t> unended(bytes.begin(), bytes.end());
  // Fills the whole second text, bytes 2052 to 4099, so that it has no ending zero. Reading on
  // would run into the owner's title, so the block is refused.
  for (std::size_t i = 2052; i < 4100; ++i) unended[i] = 'x';
  EXPECT_FALSE(ScheduleEditRequest::FromBytes(unended.data(), unended.size(), read));
}

class SchedulePaths : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(win::CreateDirectory(program.path() + "/SchData")); }
  testing_support::ProgramFolderScope program;
  testing_support::TempDir elsewhere;
};

TEST_F(SchedulePaths, OnlyDatFilesDirectlyInTheProgramsScheduleFolder) {
  const std::string folder = program.path() + "/SchData";
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (program.path() + "/Linked").c_str()), 0);
  // The target is not created: a link is refused even while it leads to nothing, because a write
  // through it could create a file there.
  ASSERT_EQ(::symlink((elsewhere.path() + "/target.dat").c_str(), (folder + "/link.dat").c_str()), 0);
  ASSERT_TRUE(win::CreateDirectory(folder + "/sub"));
  testing_support::WriteFileText(folder + "/present.DAT", "x");
  // The file need not exist, as {A}.dat shows, but the path must be absolute, have a name before
  // the extension and, once resolved, lie directly in the schedule folder. The extension may be in
  // capitals.
  const std::pair<std::string, bool> cases[] = {
      {folder + "/{A}.dat", true},
      {folder + "/present.DAT", true},
      {folder + "/../SchData/{A}.dat", true},  // the same folder, however it is spelled
      {folder + "/{A}.txt", false},
      {folder + "/.dat", false},
      {folder + "/sub/{A}.dat", false},
      {folder + "/../{A}.dat", false},
      {folder + "/link.dat", false},  // a link would lead the write elsewhere
      {program.path() + "/Linked/{A}.dat", false},
      {elsewhere.path() + "/{A}.dat", false},
      {"SchData/{A}.dat", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(IsEditableSchedulePath(path, program.path()), allowed) << path;
}

// Turns each call into one text with its arguments, so comparing the list checks order and values
// at once.
class RecordingServices : public ISchedulerHostServices {
 public:
  void SetWindowTitle(const std::string& title) override { calls.push_back("title|" + title); }
  void SetApplicationName(const std::string& name) override { calls.push_back("name|" + name); }
  void RunScheduleDialog(const std::string& path, const std::string& owner) override {
    calls.push_back("dialog|" + path + "|" + owner);
  }
  void PostClose() override { calls.push_back("close"); }
  std::vector<std::string> calls;
};

TEST_F(SchedulePaths, EachRequestEndsTheProgramExceptOneThatIsNoRequest) {
  ScheduleEditRequest request;
  request.applicationName = "Ridado Quorvast";
  request.newTitle = "{NEW}";
  request.ownerTitle = "{OWNER}";
  request.schedulePath = program.path() + "/SchData/{S}.dat";
  struct Case {
    const char* name;
    std::string applicationName;
    std::string path;
    std::size_t size;
    EditRequestOutcome outcome;
    std::vector<std::string> calls;
  };
  const std::string good = request.schedulePath;
  // The title changes first, and the application name is set before the path is judged, so a
  // refused path still leaves both changed. Without a name there is no dialog, but the program
  // closes. A short payload causes no call at all, not even the close.
  const Case cases[] = {
      {"edit", "Ridado Quorvast", good, 8196, EditRequestOutcome::Edited,
       {"title|{NEW}", "name|Ridado Quorvast", "dialog|" + good + "|{OWNER}", "close"}},
      {"no application name", "", good, 8196, EditRequestOutcome::NoEdit, {"title|{NEW}", "close"}},
      {"path outside", "Ridado Quorvast", "/etc/{S}.dat", 8196, EditRequestOutcome::PathRefused,
       {"title|{NEW}", "name|Ridado Quorvast", "close"}},
      {"short payload", "Ridado Quorvast", good, 8195, EditRequestOutcome::Ignored, {}},
  };
  for (const Case& c : cases) {
    request.applicationName = c.applicationName;
    request.schedulePath = c.path;
    const auto bytes = request.ToBytes();
    RecordingServices services;
    // The block itself is full size here; c.size alone makes it one byte short.
    EXPECT_EQ(ServeEditRequest(bytes.data(), c.size, program.path(), services), c.outcome) << c.name;
    EXPECT_EQ(services.calls, c.calls) << c.name;
  }
}

}  // namespace
