#pragma once
// The rows of the job property list: every setting of one job, read-only, in sections. Built
// from a loaded job definition into the kit's property model; the property pane and the
// create-job wizard's last page show them.
#include "platform/ui/logic/PropertyListModel.h"

struct JobDefinition;
struct ST_JOB_NAME;

// The section captions, in the order they are added.
namespace job_property_groups {
inline constexpr char kGeneral[] = "General";
inline constexpr char kProject[] = "Project Details";
inline constexpr char kBackupDirectory[] = "Backup Directory Details";
inline constexpr char kFilter[] = "Filter Details";
inline constexpr char kMailboxes[] = "Backup Mailboxe's List";
inline constexpr char kSchedule[] = "Backup Scheduler Details";
inline constexpr char kThreadCount[] = "Backup Thread Count";
}  // namespace job_property_groups

// Empties the model and adds the job's sections. The schedule section is there only when the
// job has a schedule file that can be read and described.
void FillJobProperties(ui::PropertyListModel& model, const JobDefinition& job);
// Empties the model; for an entry, loads its job file and shows it (a job file that cannot be
// read shows the values of an empty job).
void ShowJobProperties(ui::PropertyListModel& model, const ST_JOB_NAME* entry);

// Each section on its own, added at the end of the model.
void AddGeneralSection(ui::PropertyListModel& model, const JobDefinition& job);
void AddProjectSection(ui::PropertyListModel& model, const JobDefinition& job);
void AddBackupDirectorySection(ui::PropertyListModel& model, const JobDefinition& job);
void AddFilterSection(ui::PropertyListModel& model, const JobDefinition& job);
void AddMailboxSection(ui::PropertyListModel& model, const JobDefinition& job);
void AddScheduleSection(ui::PropertyListModel& model, const JobDefinition& job);
void AddThreadCountSection(ui::PropertyListModel& model, const JobDefinition& job);
