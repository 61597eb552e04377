#include "runner/report/ItemRecordBatch.h"

#include "common/paths/PathFunctions.h"
#include "common/reports/RunRecords.h"

CItemRecordBatch::~CItemRecordBatch() { Publish(); }

bool CItemRecordBatch::Add(const std::string& runFolder, const std::string& mailboxKey, std::string_view record,
                           bool publishNow) {
  std::lock_guard lock(m_lock);
  if (runFolder != m_runFolder || mailboxKey != m_mailboxKey) {
    PublishLocked();
    m_runFolder = runFolder;
    m_mailboxKey = mailboxKey;
    m_folder.Close();
  }
  if (m_records == 0) OpenLocked();
  if (m_file && !m_writeFailed) m_writeFailed = win::WriteAll(m_file.get(), record) != 0;
  m_bytes.append(record);
  ++m_records;
  if (publishNow || std::chrono::steady_clock::now() - m_started >= kMaxAge) return PublishLocked();
  return false;
}

bool CItemRecordBatch::Publish() {
  std::lock_guard lock(m_lock);
  return PublishLocked();
}

bool CItemRecordBatch::OpenFolderLocked() {
  if (m_runFolder.empty() || m_mailboxKey.empty()) return false;
  return m_folder.Open(GetItemLogMailboxFolder(m_runFolder, m_mailboxKey)) == 0;
}

void CItemRecordBatch::OpenLocked() {
  m_started = std::chrono::steady_clock::now();
  m_writeFailed = false;
  m_name = CreateGUIDText() + ".item";
  if (!m_folder.IsOpen() && !OpenFolderLocked()) return;
  int error = 0;
  m_file.reset(m_folder.CreateLockedFile(win::HiddenNewFileName(m_name), win::kCreatedFileMode, error));
  if (!m_file && error == ENOENT && OpenFolderLocked())  // the folder was taken away: made again
    m_file.reset(m_folder.CreateLockedFile(win::HiddenNewFileName(m_name), win::kCreatedFileMode, error));
}

bool CItemRecordBatch::WriteAgainLocked() {
  // A new file in the folder as it is now (made again when it has gone), under a new name.
  if (!OpenFolderLocked()) return false;
  m_name = CreateGUIDText() + ".item";
  int error = 0;
  win::UniqueFd file(m_folder.CreateLockedFile(win::HiddenNewFileName(m_name), win::kCreatedFileMode, error));
  if (!file) return false;
  if (win::WriteAll(file.get(), m_bytes) != 0 || m_folder.Rename(win::HiddenNewFileName(m_name), m_name) != 0) {
    m_folder.Remove(win::HiddenNewFileName(m_name));
    return false;
  }
  return true;
}

bool CItemRecordBatch::PublishLocked() {
  if (m_records == 0) return false;
  bool done = false;
  if (m_file) {
    done = !m_writeFailed && m_folder.Rename(win::HiddenNewFileName(m_name), m_name) == 0;
    if (!done) m_folder.Remove(win::HiddenNewFileName(m_name));
    m_file.reset();  // the lock goes with the descriptor, after the name is there
  }
  // The file could not be made, written or named (the folder went away meanwhile): the records go
  // into a file of their own now. A failure here loses them, as a failed record file always did.
  if (!done) WriteAgainLocked();
  m_bytes.clear();
  m_records = 0;
  m_name.clear();
  return true;
}
