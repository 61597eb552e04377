#pragma once
// How the backup console drives the schedule editor Tandrel: the editor's window title, the look
// command (1431), the edit request (1433) and the editor's own close message (1432). Both sides
// build and read the messages here, so their layout exists once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* kScheduleEditorProgram = "Tandrel";
// The title of a fresh editor's hidden window, until an edit request gives it another one.
inline constexpr const char* kScheduleEditorWindowTitle = "Pzphid_Lpunnxksv_focjlu507_Xzwlsq";

inline constexpr uint32_t kScheduleEditorLookCode = 1431;
inline constexpr uint32_t kScheduleEditorCloseMessage = 1432;  // WM_USER + 408, the editor's own
inline constexpr uint32_t kScheduleEditRequestCode = 1433;

// The look command: one little-endian signed 32-bit look command id, exactly 4 bytes. False for any
// other size.
std::array<uint8_t, 4> MakeScheduleLookCommand(int32_t lookCommandId);
bool ReadScheduleLookCommand(const void* data, std::size_t size, int32_t& lookCommandId);

// The edit request: a 32-bit value the editor does not read, then four fields of 1024 UTF-16 units,
// each ended by a zero unit inside its field and zero-filled after it.
struct ScheduleEditRequest {
  static constexpr std::size_t kSize = 8196;
  static constexpr std::size_t kTextUnits = 1024;

  int32_t value = 0;
  std::string applicationName;  // empty: no edit, the editor just ends
  std::string newTitle;         // the editor's window title from now on
  std::string ownerTitle;       // the window that is to own the schedule dialog
  std::string schedulePath;     // the schedule file to edit

  // Texts longer than 1023 units are cut between characters.
  std::array<uint8_t, kSize> ToBytes() const;
  // False unless the payload is exactly kSize bytes and every field holds its ending zero unit.
  static bool FromBytes(const void* data, std::size_t size, ScheduleEditRequest& request);
};
