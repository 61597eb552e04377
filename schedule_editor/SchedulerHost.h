#pragma once
// The schedule editor's hidden host window without a display: the look table, the look command,
// the edit request and which schedule files the editor agrees to write. The wx program
// (main.cpp, SchedulerHostWindow.h) gives it the window services below.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/schedule/ScheduleEditRequest.h"

// The look a look command id selects, or -1 for an id outside the table.
int LookOfScheduleEditorCommand(int32_t commandId);
// The editor's own look before any look command.
inline constexpr int kScheduleEditorStartLook = 27;

// True only for "<program folder>/SchData/<name>.dat": an absolute path whose folder is the
// program's schedule folder itself (no link in the way leads elsewhere) and whose file, when it is
// there already, is a plain file and not a link. The request comes from another program and the
// editor writes where it points, so nothing else is ever written.
bool IsEditableSchedulePath(const std::string& path, const std::string& programFolder);

// What the host window does for an edit request.
class ISchedulerHostServices {
 public:
  virtual ~ISchedulerHostServices() = default;
  virtual void SetWindowTitle(const std::string& title) = 0;
  virtual void SetApplicationName(const std::string& name) = 0;
  // Runs the schedule dialog on the file, owned by the window of that title when there is one.
  virtual void RunScheduleDialog(const std::string& path, const std::string& ownerTitle) = 0;
  // Posts the close message (1432) to the host window.
  virtual void PostClose() = 0;
};

enum class EditRequestOutcome {
  Ignored,        // no payload, or not an edit request: the program stays
  NoEdit,         // empty application name: no dialog, the program ends
  PathRefused,    // a schedule file outside the schedule folder: no dialog, the program ends
  Edited,         // the dialog ran; the program ends
};

// The edit request as the host window serves it, from the payload as it came.
EditRequestOutcome ServeEditRequest(const void* data, std::size_t size, const std::string& programFolder,
                                    ISchedulerHostServices& services);
