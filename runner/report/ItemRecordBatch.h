#pragma once
// The item records of a mailbox on their way to the report manager, a batch to a file: each record
// is appended at once to the batch's file, which stays hidden (".<GUID>.item.tmp") and locked while
// it is written, and is given its name ("<GUID>.item") when the batch is full (the runner's check
// on the report manager, every 50 records), a second old, or before a folder's or the mailbox's
// own record is written, so that no folder record overtakes the items it counts. One file of a
// few dozen records costs what one record's file cost (the folder's lock, a new inode, a rename),
// where a file per item made those the biggest share of the runner's system time.
// A runner killed meanwhile leaves the hidden file with the records it had appended, unlocked by
// the kill: the report manager takes such a file as it takes a named one (TakeUnlockedFile), and
// leaves one whose writer still holds it.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/win/Files.h"
#include "platform/win/SpinLock.h"
#include "platform/win/UniqueFd.h"

class CItemRecordBatch {
 public:
  // A batch this old is named at its next record.
  static constexpr std::chrono::milliseconds kMaxAge{1000};

  CItemRecordBatch() = default;
  // Names what is left.
  ~CItemRecordBatch();
  CItemRecordBatch(const CItemRecordBatch&) = delete;
  CItemRecordBatch& operator=(const CItemRecordBatch&) = delete;

  // Adds a record's bytes for the mailbox's progress folder of the run, making the folder and the
  // batch's file when there are none. True when the batch was named now (`publishNow`, or it had
  // grown old): the report manager may be told.
  bool Add(const std::string& runFolder, const std::string& mailboxKey, std::string_view record, bool publishNow);
  // Names the batch's file; true when it held records.
  bool Publish();

 private:
  bool PublishLocked();
  void OpenLocked();
  // The folder of the run's mailbox, made again when it has gone.
  bool OpenFolderLocked();
  bool WriteAgainLocked();

  // Every item thread adds its record here, a write of a few hundred bytes: a waiter spins first.
  win::CAdaptiveRecursiveMutex m_lock;
  std::string m_runFolder;
  std::string m_mailboxKey;
  win::FolderHandle m_folder;
  win::UniqueFd m_file;     // the hidden file being written, locked
  std::string m_name;       // its name once published
  std::string m_bytes;      // what it holds, for a file that has to be written again
  int m_records = 0;
  bool m_writeFailed = false;
  std::chrono::steady_clock::time_point m_started{};
};
