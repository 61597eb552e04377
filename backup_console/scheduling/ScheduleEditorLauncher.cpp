/*
 * Run finds the schedule editor's window by title or starts the program, then sends it the
 * schedule file and blocks until the send returns. The steps share the two titles, the window and
 * the error text: each search resets the text, and a failed search or start leaves the message
 * that Run shows. The application name must be set before SendScheduleRequest, which copies it
 * into the request.
 */
#include "backup_console/scheduling/ScheduleEditorLauncher.h"

#include <utility>

#include "common/paths/PathFunctions.h"
#include "common/schedule/ScheduleEditRequest.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"

namespace {

constexpr uint32_t kStartPollMs = 300;
// With the one wait before the loop this makes at most 20 waits of 300 ms, 6 seconds.
constexpr int kStartPolls = 19;

std::string ExeText(const char* text) { return win::ReplaceAll(text, "<<EXE_NAME>>", kScheduleEditorProgram); }

}  // namespace

ScheduleEditorLauncher::ScheduleEditorLauncher(int32_t lookId, std::string searchTitle, std::string schedulePath,
                                               Services services)
    : lookId_(lookId),
      searchTitle_(std::move(searchTitle)),
      schedulePath_(std::move(schedulePath)),
      services_(std::move(services)) {}

win::HWND ScheduleEditorLauncher::FindScheduleEditorWindow() {
  errorText_.clear();
  const std::string title = searchTitle_.empty() ? std::string(kScheduleEditorWindowTitle) : searchTitle_;
  win::HWND window = win::FindWindowByTitle(title);
  if (!window) errorText_ = ExeText("\"<<EXE_NAME>>\" is not running. Please add NSF Files again.");
  return window;
}

win::HWND ScheduleEditorLauncher::FindOrStartScheduleEditor(bool allowStart) {
  if (win::HWND window = FindScheduleEditorWindow()) return window;
  if (!allowStart) return win::HWND{};
  // Dropping the title makes SendScheduleRequest create a new one and publish it for the freshly
  // started editor.
  ownTitle_.clear();
  const std::string program = win::JoinPath(GetExeFolderPath(), kScheduleEditorProgram);
  const std::string missing = ExeText("Can not find \"<<EXE_NAME>>\". Please reinstall the software");
  if (!win::PathExists(program)) {
    errorText_ = missing;
    return win::HWND{};
  }
  int pid = 0;
  std::string ignored;
  if (!win::StartSuiteProgram(kScheduleEditorProgram, {}, &pid, ignored)) {
    errorText_ = missing;
    return win::HWND{};
  }
  // The fresh editor shows its window within a few seconds; one that ended already never will.
  win::WaitForProcess(pid, kStartPollMs);
  for (int round = 0; round < kStartPolls && !FindScheduleEditorWindow(); ++round) {
    if (win::WaitForProcess(pid, kStartPollMs) == win::ProcessWaitResult::Exited) break;
  }
  // One more search follows even when the program has exited, and its result decides. If it fails,
  // its "is not running" text is the error left behind.
  editorWindow_ = FindScheduleEditorWindow();
  if (editorWindow_) {
    const auto look = MakeScheduleLookCommand(lookId_);
    win::LRESULT unused = 0;
    win::SendCopyData(editorWindow_, kScheduleEditorLookCode, look.data(), static_cast<uint32_t>(look.size()), &unused);
  }
  return editorWindow_;
}

bool ScheduleEditorLauncher::SendScheduleRequest() {
  editorWindow_ = FindOrStartScheduleEditor(true);
  if (!editorWindow_) return false;
  // This must follow the search above, which still needs the old title. The editor gets the new
  // one as newTitle, and later searches by this object use it.
  if (searchTitle_.empty()) searchTitle_ = CreateGUIDText();
  if (ownTitle_.empty()) {
    ownTitle_ = CreateGUIDText();
    // The window must carry the title before the request goes out, because the editor looks up its
    // dialog's owner by it.
    if (services_.setOwnTitle) services_.setOwnTitle(ownTitle_);
  }
  ScheduleEditRequest request;
  request.applicationName = applicationName_;
  request.newTitle = searchTitle_;
  request.ownerTitle = ownTitle_;
  request.schedulePath = schedulePath_;
  const auto bytes = request.ToBytes();
  // No time limit: the editor answers when the user closes its dialog. A send to an editor whose
  // program ends, or whose window goes, returns then.
  win::LRESULT unused = 0;
  return win::SendCopyData(editorWindow_, kScheduleEditRequestCode, bytes.data(), static_cast<uint32_t>(bytes.size()),
                           &unused);
}

bool ScheduleEditorLauncher::Run() {
  if (FindOrStartScheduleEditor(true)) {
    applicationName_ = services_.applicationName ? services_.applicationName() : std::string();
    return SendScheduleRequest();
  }
  if (services_.showError) services_.showError(errorText_);
  return false;
}
