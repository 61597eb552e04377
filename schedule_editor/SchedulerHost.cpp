/*
 * Answers what reaches the editor's hidden window, with no display of its own. A look command is a
 * plain table lookup. An edit request is decoded first, then its schedule path is checked against
 * the program's schedule folder, and the effects go out through the services interface in a fixed
 * order: title, application name, dialog, close. Nothing is remembered between calls.
 */
#include "schedule_editor/SchedulerHost.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/win/Text.h"

namespace {

struct LookRow {
  int32_t commandId;
  int look;
};

// This program's own numbering of the looks; the console sends these ids.
constexpr LookRow kLookTable[] = {
    {32825, 5},  {32826, 6},  {32827, 7},  {32828, 8},  {32930, 13}, {32931, 14}, {32932, 15}, {32933, 12},
    {32938, 19}, {32939, 20}, {32944, 21}, {32940, 25}, {32941, 26}, {32942, 27}, {32943, 28}, {32945, 9999},
};

// Links and dot segments are resolved here. An empty result means the path could not be resolved,
// so callers must test for empty before they compare two results.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// More than four characters are wanted, so a file named just ".dat" is refused, while "a.dat" and
// "A.DAT" both pass.
bool EndsWithDat(const std::string& name) {
  return name.size() > 4 && win::CompareNoCase(name.substr(name.size() - 4), ".dat") == 0;
}

}  // namespace

int LookOfScheduleEditorCommand(int32_t commandId) {
  for (const LookRow& row : kLookTable) {
    if (row.commandId == commandId) return row.look;
  }
  return -1;
}

bool IsEditableSchedulePath(const std::string& path, const std::string& programFolder) {
  if (path.empty() || path.front() != '/' || programFolder.empty()) return false;
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (!EndsWithDat(name)) return false;
  const std::string folder = RealPath(path.substr(0, slash));
  const std::string scheduleFolder = RealPath(win::TrimRightChars(programFolder, "/") + "/SchData");
  // Two folders that both fail to resolve would compare equal as empty strings; the empty test
  // refuses that case.
  if (folder.empty() || folder != scheduleFolder) return false;
  struct stat info {};
  // lstat describes a link itself and not its target, so the test below refuses links. A file that
  // is not there yet is accepted; another error refuses the path.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

EditRequestOutcome ServeEditRequest(const void* data, std::size_t size, const std::string& programFolder,
                                    ISchedulerHostServices& services) {
  ScheduleEditRequest request;
  // Nothing may happen before the decoding succeeds: a payload that is no edit request must
  // neither change the title nor close the window.
  if (!ScheduleEditRequest::FromBytes(data, size, request)) return EditRequestOutcome::Ignored;
  services.SetWindowTitle(request.newTitle);
  EditRequestOutcome outcome = EditRequestOutcome::NoEdit;
  if (!request.applicationName.empty()) {
    // The caption of every box holds 255 units at most.
    services.SetApplicationName(win::Utf16Left(request.applicationName, 255));
    if (IsEditableSchedulePath(request.schedulePath, programFolder)) {
      services.RunScheduleDialog(request.schedulePath, request.ownerTitle);
      outcome = EditRequestOutcome::Edited;
    } else {
      outcome = EditRequestOutcome::PathRefused;
    }
  }
  services.PostClose();
  return outcome;
}
