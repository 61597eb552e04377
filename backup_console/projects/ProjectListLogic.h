#pragma once
// The project list pane of the Connect Office 365 page without a display: the projects of
// "MMProjects/ProjectList.dat" that can be used, the selected one, and the page's commands
// (create, edit, remove, refresh), with the refusal of removing a project whose mailboxes are
// still backed up by a job.
//
// Lives on the user-interface thread. The pane's window shows Items() and the selection after
// every ListChanged() of the host.
#include <functional>
#include <string>
#include <vector>

#include "common/records/ProjectList.h"
#include "platform/ui/logic/PropertyListModel.h"

// Header-strip commands of the page and of the pane's "Project List" strip.
inline constexpr int kCmdProjectHelp = 32872;
inline constexpr int kCmdConnectOffice365 = 32873;
inline constexpr int kCmdEditProject = 32874;
inline constexpr int kCmdRemoveProject = 32876;
inline constexpr int kCmdRefreshProject = 32877;

namespace project_list_text {
inline constexpr char kRemoveRefused[] = "Some Mailboxes are Associated with the job, so you cannot remove this project";
// "Do you want to remove the project "<PN>"?"
std::string RemoveQuestion(const std::string& projectName);
}  // namespace project_list_text

// What the pane's logic asks of the windows around it.
class IProjectListHost {
 public:
  virtual ~IProjectListHost() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // Yes/No under "Confirmation"; true for Yes.
  virtual bool AskConfirmation(const std::string& text) = 0;
  // The modal "Create Project" dialog on a new record; true when it ended with OK.
  virtual bool RunCreateDialog(ST_PROJECT_NAME& project) = 0;
  // The modal "Edit Project" dialog on the selected record; true when it ended with OK.
  virtual bool RunEditDialog(ST_PROJECT_NAME& project) = 0;
  // The list's items or its selection changed: the list box shows them again.
  virtual void ListChanged() = 0;
  // "Remove Project" of the "Project List" strip.
  virtual void SetRemoveEnabled(bool enabled) = 0;
  // The mailbox pane shows this project's mailboxes (none: it empties). The project stays owned
  // by the list.
  virtual void RefreshProjectMailboxPane(ST_PROJECT_NAME* project) = 0;
  // The mailbox pane refreshes its grid for its current project.
  virtual void RefreshMailboxes() = 0;
  virtual void ShowHelp(const std::string& topic) = 0;
};

// A project the list shows: a name, and a mailbox-list file that exists.
bool IsUsableProject(const ST_PROJECT_NAME& project);
// Whether ProjectList.dat holds a usable project.
bool HasUsableProject();
// Whether a mailbox or archive of the project is backed up by a job that still exists. A job list
// that cannot be read completely counts as holding such a job: removal is then refused rather
// than allowed on a partial view.
bool ProjectHasJobMailboxes(const ST_PROJECT_NAME& project);

// The rows of the project property list ("General": name, user name, the connection URL of a
// single-user project, creation and modify dates), added at the end of the model. The password is
// never shown.
bool ShowProjectProperties(ui::PropertyListModel& model, const ST_PROJECT_NAME& project, std::string& errorText);

class CProjectListLogic {
 public:
  // properties: the property list's rows, filled for the selected project. ensureScheduler: called
  // first by every header-strip command.
  CProjectListLogic(IProjectListHost& host, ui::PropertyListModel& properties, std::function<void()> ensureScheduler);
  CProjectListLogic(const CProjectListLogic&) = delete;
  CProjectListLogic& operator=(const CProjectListLogic&) = delete;

  // The page became the active tab: with a usable project the mailbox pane refreshes; without one
  // the create dialog opens.
  void OnPageActivated();
  // A command of the page's strip or of the pane's "Project List" strip.
  void OnCommand(int command);

  // Reloads the list from the file and selects the project with this identifier (the later of
  // two), else the first.
  void LoadProjects(const ST_PROJECT_NAME* project);
  // The list box's selection changed (-1: none).
  void OnSelectionChanged(int index);
  void OnNewProject();
  void EditProject();
  void RemoveProject();

  // The names shown, in list order, and the records behind them (owned by the holder).
  const std::vector<ST_PROJECT_NAME*>& Items() const { return items_; }
  int GetSelection() const { return selection_; }
  ST_PROJECT_NAME* GetSelectedProject() const;
  ui::PropertyListModel& Properties() { return properties_; }
  bool IsRemoveEnabled() const { return removeEnabled_; }

 private:
  void ShowProject(ST_PROJECT_NAME* project);
  void SetRemoveEnabled(bool enabled);
  // Saves the holder; a failure is shown with its text. A holder read only in part is never
  // written: that would drop the projects that were not read.
  bool SaveHolder();

  IProjectListHost& host_;
  std::function<void()> ensureScheduler_;
  ProjectList holder_;
  bool holderComplete_ = true;  // the last load read the whole file (or found none)
  std::string loadError_;
  std::vector<ST_PROJECT_NAME*> items_;
  int selection_ = -1;
  ui::PropertyListModel& properties_;
  bool removeEnabled_ = false;
};
