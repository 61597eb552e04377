#pragma once
// What the runner tells the report manager of its job: a WM_COPYDATA with code 1796 when the run
// failed before its mailboxes could end (the text says why) or 1797 when the run ended, and a
// 6,148-byte payload: job identifier, text and run folder as 1024 UTF-16 units each (at most 1023
// used, zero-filled), then a signed 32-bit value; little-endian.
// Code 1798, in the same payload, says that records of a mailbox wait in the run's progress folder
// (the text is the mailbox key; the value says nothing): the runner sends it with every 50th item
// file and after every write of a mailbox's state, so that the report manager takes them in then
// rather than at its next tick. The records stay the only carrier of progress: a report manager
// that misses the message, or an older one that ignores it, takes them in at its tick.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kRunFailedCode = 1796;
constexpr uint32_t kRunEndedCode = 1797;
constexpr uint32_t kRecordsWaitingCode = 1798;
constexpr std::size_t kRunMessageSize = 6148;

struct ReportManagerMessage {
  std::string jobId;
  std::string text;
  std::string runFolder;
  int32_t value = 0;

  // The payload. A zero inside a text is sent as a blank: a block ends at its first zero, and the
  // reader must get what follows it too. Longer texts are cut at 1023 units, never inside a character.
  std::string ToBytes() const;
  // False unless the payload is a whole message of kRunMessageSize bytes.
  static bool FromBytes(const void* data, std::size_t size, ReportManagerMessage& message);
};
