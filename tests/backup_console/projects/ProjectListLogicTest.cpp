// The project list pane's logic: which projects are listed and kept in the file, the selection a
// refresh keeps, the create/edit/remove commands with the refusal of removing a project whose
// mailboxes a job still backs up, and the project property rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_console/projects/ProjectListLogic.h"
#include "common/jobs/JobList.h"
#include "tests/backup_console/projects/ProjectsTestWorld.h"

using namespace projects_test;

namespace {

// Checks the project list logic against real project, job and mailbox list files, with a scripted
// host in place of windows and dialogs. A command or direct call goes into the logic, which reads
// or rewrites the files and then tells the host what to show. The host writes messages, questions,
// dialogs and pane refreshes into one log, so their order can be compared. Later steps of a test
// work on the list, selection and files left by the earlier ones and cannot be moved freely.
const std::string kId1 = "{00000000-0000-0000-0000-000000000001}";
const std::string kId2 = "{00000000-0000-0000-0000-000000000002}";
const std::string kId3 = "{00000000-0000-0000-0000-000000000003}";
// Joins a mailbox list to the job file: removing a project is refused while its list names this
// identifier and a job with it exists.
const std::string kJobId = "{10000000-0000-0000-0000-00000000000A}";

class FakeHost : public IProjectListHost {
 public:
  void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
  bool AskConfirmation(const std::string& text) override {
    log.push_back("ask " + text);
    return answerYes;
  }
  // Without a prepared project the dialog counts as cancelled. A prepared one is copied and stays
  // set, so it would be created again by the next call.
  bool RunCreateDialog(ST_PROJECT_NAME& project) override {
    log.push_back("create dialog");
    if (!created) return false;
    project = *created;
    return true;
  }
  // An empty new name plays Cancel and leaves the project as it was.
  bool RunEditDialog(ST_PROJECT_NAME& project) override {
    log.push_back("edit dialog " + project.strProjectName);
    if (newName.empty()) return false;
    project.strProjectName = newName;
    return true;
  }
  void ListChanged() override {}
  // Kept as a state and not logged, so comparisons of the whole log do not depend on how often the
  // button is updated.
  void SetRemoveEnabled(bool enabled) override { removeEnabled = enabled; }
  // A null pointer means that no project is selected, and is logged as "pane none".
  void RefreshProjectMailboxPane(ST_PROJECT_NAME* project) override {
    log.push_back(project ? "pane " + project->strProjectName : "pane none");
  }
  void RefreshMailboxes() override { log.push_back("refresh mailboxes"); }
  void ShowHelp(const std::string& topic) override { log.push_back("help " + topic); }

  std::vector<std::string> log;
  bool answerYes = true;
  std::unique_ptr<ST_PROJECT_NAME> created;
  std::string newName;
  bool removeEnabled = false;
};

class ProjectListTest : public ProjectsWorld {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const ST_PROJECT_NAME* project : logic_.Items()) names.push_back(project->strProjectName);
    return names;
  }
  // Gives an empty text for no selection. It cannot be mistaken for a project, because projects
  // without a name are not listed.
  std::string Selected() {
    const ST_PROJECT_NAME* project = logic_.GetSelectedProject();
    return project ? project->strProjectName : "";
  }
  // With false it still writes a job file, one that holds no jobs, so an earlier job is gone from
  // disk.
  void WriteJobs(bool withJob) {
    JobList jobs;
    if (withJob) {
      auto job = std::make_unique<ST_JOB_NAME>();
      job->strJobName = "Nightly";
      job->strJobId = kJobId;
      jobs.m_jobs.push_back(std::move(job));
    }
    std::string error;
    ASSERT_TRUE(SaveJobListFile(GetJobListFilePath(), jobs, error)) << error;
  }

  FakeHost host_;
  ui::PropertyListModel properties_;
  int schedulerChecks_ = 0;
  // Must stay the last member: it takes references to the host and the properties, and its
  // callback counts in schedulerChecks_. Members are built in order and destroyed in reverse, so
  // these exist for its whole life.
  CProjectListLogic logic_{host_, properties_, [this] { ++schedulerChecks_; }};
};

TEST_F(ProjectListTest, UnusableProjectsVanishFromListAndFileButAListReadInPartIsNotRewritten) {
  // Two of the four are unusable, one for lack of a mailbox list and one for its empty name.
  WriteProjects({MakeProject("Contoso", kId1, true), MakeProject("No cache", kId2, false),
                 MakeProject("", kId3, true), MakeProject("Fabrikam", kId3, true)});
  logic_.LoadProjects(nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Contoso", "Fabrikam"}));
  EXPECT_EQ(Selected(), "Contoso");
  EXPECT_TRUE(host_.removeEnabled);
  // Loading alone has rewritten the file without the two unusable projects.
  EXPECT_EQ(ProjectNamesOnDisk(), (std::vector<std::string>{"Contoso", "Fabrikam"}));

  // The file breaks off in its last project: what was read is listed, the file stays as it was,
  // and a new project is refused rather than written over the projects that were not read.
  WriteProjects({MakeProject("Contoso", kId1, true), MakeProject("No cache", kId2, false),
                 MakeProject("Fabrikam", kId3, true)});
  auto bytes = testing_support::ReadFileBytes(GetProjectListFilePath());
  // Cutting ten bytes off the end breaks only the last project, Fabrikam; the two before it can
  // still be read.
  bytes.resize(bytes.size() - 10);
  testing_support::WriteFileBytes(GetProjectListFilePath(), bytes);
  logic_.LoadProjects(nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Contoso"}));
  // "No cache" was dropped from the list, which would normally cause a rewrite. Here that would
  // lose Fabrikam for good, so the bytes must be the same.
  EXPECT_EQ(testing_support::ReadFileBytes(GetProjectListFilePath()), bytes);

  // This project is usable in itself, so the refusal below can only come from the incomplete file.
  host_.created = std::make_unique<ST_PROJECT_NAME>(MakeProject("Northwind", kId2, true));
  host_.log.clear();
  logic_.OnNewProject();
  ASSERT_GE(host_.log.size(), 2u);
  // Entry 0 is the create dialog, so the refusal comes after it has ended with OK.
  EXPECT_EQ(host_.log[1].rfind("message The project list could not be read completely, so it was not changed", 0), 0u)
      << host_.log[1];
  EXPECT_EQ(testing_support::ReadFileBytes(GetProjectListFilePath()), bytes);
}

TEST_F(ProjectListTest, RefreshKeepsTheSelectedProjectAndTheLaterOfTwoWithItsIdentifier) {
  WriteProjects({MakeProject("Contoso", kId1, true), MakeProject("Fabrikam", kId2, true),
                 MakeProject("Fabrikam copy", kId2, true)});
  logic_.LoadProjects(nullptr);
  EXPECT_EQ(Selected(), "Contoso");
  logic_.OnSelectionChanged(1);
  EXPECT_EQ(Selected(), "Fabrikam");
  // Reads the file again and looks for the selected identifier. Rows 1 and 2 both have kId2 and
  // the later one wins, so the selection moves from 1 to 2.
  logic_.OnCommand(kCmdRefreshProject);
  EXPECT_EQ(Selected(), "Fabrikam copy");
  EXPECT_EQ(logic_.GetSelection(), 2);
  EXPECT_EQ(host_.log.back(), "pane Fabrikam copy");
  // One check in all for the load, the selection change and the refresh.
  EXPECT_EQ(schedulerChecks_, 1);
}

TEST_F(ProjectListTest, RemovalIsRefusedWhileAJobBacksUpAMailboxAndAllowedOnceItIsGone) {
  WriteProjects({MakeProject("Contoso", kId1, true, kJobId), MakeProject("Fabrikam", kId2, true)});
  WriteJobs(true);
  logic_.LoadProjects(nullptr);
  // Copied as text, because the project behind the pointer is gone after the removal.
  const std::string cache = logic_.GetSelectedProject()->strMailboxListPath;
  host_.log.clear();
  logic_.OnCommand(kCmdRemoveProject);
  // The whole log is one message: the refusal comes before any question and refreshes no pane.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"message " + std::string(project_list_text::kRemoveRefused)}));
  EXPECT_EQ(ProjectNamesOnDisk(), (std::vector<std::string>{"Contoso", "Fabrikam"}));

  // The job was deleted: its identifier still stands in the mailbox list, but no job exists.
  WriteJobs(false);
  host_.answerYes = false;
  host_.log.clear();
  // Answered No, so the question is the only entry and both projects stay in the file.
  logic_.RemoveProject();
  EXPECT_EQ(host_.log, (std::vector<std::string>{"ask Do you want to remove the project \"Contoso\"?"}));
  EXPECT_EQ(ProjectNamesOnDisk().size(), 2u);

  host_.answerYes = true;
  logic_.RemoveProject();
  EXPECT_EQ(ProjectNamesOnDisk(), (std::vector<std::string>{"Fabrikam"}));
  // The removed project's mailbox list file goes with it.
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Fabrikam"}));

  // No selection is made in between: after Contoso is removed, Fabrikam is the selected project
  // and goes next.
  logic_.RemoveProject();
  EXPECT_TRUE(ProjectNamesOnDisk().empty());
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(host_.removeEnabled);
  EXPECT_EQ(host_.log.back(), "pane none");
}

TEST_F(ProjectListTest, ActivationCreatesTheFirstProjectAndEditRenamesInListAndFile) {
  logic_.LoadProjects(nullptr);
  EXPECT_FALSE(host_.removeEnabled);
  logic_.OnPageActivated();  // no project file: the create dialog opens, and is cancelled
  EXPECT_EQ(host_.log.back(), "create dialog");
  // A cancelled dialog must not leave an empty project file behind.
  EXPECT_FALSE(std::filesystem::exists(GetProjectListFilePath()));

  // A dialog that ends with OK but leaves no mailbox list creates nothing.
  host_.created = std::make_unique<ST_PROJECT_NAME>(MakeProject("No list", kId2, false));
  // The host returns OK here; the logic itself checks the result and drops a project that has no
  // mailbox list.
  logic_.OnNewProject();
  EXPECT_TRUE(Names().empty());

  host_.created = std::make_unique<ST_PROJECT_NAME>(MakeProject("Contoso", kId1, true));
  // The connect command takes the same way as OnNewProject and selects the project it made.
  logic_.OnCommand(kCmdConnectOffice365);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Contoso"}));
  EXPECT_EQ(Selected(), "Contoso");
  EXPECT_TRUE(host_.removeEnabled);
  EXPECT_EQ(ProjectNamesOnDisk(), (std::vector<std::string>{"Contoso"}));

  host_.newName = "Contoso West";
  // The fake dialog changes only the name; the logic then has to bring list, file and pane up to
  // date.
  logic_.OnCommand(kCmdEditProject);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Contoso West"}));
  EXPECT_EQ(ProjectNamesOnDisk(), (std::vector<std::string>{"Contoso West"}));
  EXPECT_EQ(host_.log.back(), "pane Contoso West");

  host_.log.clear();
  // With a project in the list, activating the page refreshes the mailboxes instead of opening the
  // create dialog.
  logic_.OnPageActivated();
  logic_.OnCommand(kCmdProjectHelp);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"refresh mailboxes", "help connect_to_office.htm"}));
}

TEST_F(ProjectListTest, PropertyRowsShowTheServerOfEveryProjectAndNeverThePassword) {
  const struct Case {
    uint8_t kind;
    // Counts days from 30 December 1899, with the time as a fraction: 0.0 is that midnight, and
    // 46000.5 is noon on 9 December 2025.
    double created;
    std::vector<std::string> rows;
  } cases[] = {
      // An administrator's project shows its server as a single user's does.
      {0, 0.0, {"Project Name=Contoso", "Office 365 User Name=admin@contoso.example",
                "Connection URL=https://outlook.office365.com", "Creation Date=Sat 12/30/1899 12:00 AM",
                "Modify Date=Sat 12/13/2025 06:00 AM"}},
      {1, 46000.5, {"Project Name=Contoso", "Office 365 User Name=admin@contoso.example",
                    "Connection URL=https://outlook.office365.com", "Creation Date=Tue 12/09/2025 12:00 PM",
                    "Modify Date=Sat 12/13/2025 06:00 AM"}},
  };
  for (const auto& c : cases) {
    ST_PROJECT_NAME project = MakeProject("Contoso", kId1, false);
    project.nAccountKind = c.kind;
    project.dtCreated = c.created;
    // A quarter of a day is six hours, hence 06:00 AM, four days after day 46000.
    project.dtModified = 46004.25;
    ui::PropertyListModel model;
    std::string error;
    ASSERT_TRUE(ShowProjectProperties(model, project, error));
    ASSERT_EQ(model.GetGroups().size(), 1u);
    EXPECT_EQ(model.GetGroups()[0].caption, "General");
    std::vector<std::string> rows;
    for (const auto& row : model.GetGroups()[0].rows) {
      // Label and value are joined so that one comparison covers the texts, their order and the
      // number of rows.
      rows.push_back(row.label + "=" + ui::PropertyText(row.value));
      EXPECT_FALSE(row.editable);
      // Needs a project with a password: an empty text is found at position 0 of every string and
      // would fail each row.
      EXPECT_EQ(ui::PropertyText(row.value).find(project.strPassword), std::string::npos);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
