#pragma once
// The PST files of one mailbox and their rotation: "<backup directory>/<job name>/<base name>.pst",
// the next ones "<base name>1.pst", "<base name>2.pst", ... (the first free name). The base name is
// the name of the file the mailbox entry holds (so that a run goes on in the newest file: an entry
// holding "X1.pst" goes on in "X1.pst", then "X11.pst"), else one made from the address. A file is
// full at the job's split size; the next item then goes into the next file.
//
// Names that come from outside become exactly one path step: the job name is cleaned as a folder
// name, the base name as a file name, and of a name read from the job file only the last step
// counts.
#include <cstdint>
#include <string>

#include "common/jobs/JobDefinition.h"
#include "common/records/MailboxDetail.h"
#include "common/targets/PSTTarget.h"

// The base name of the mailbox's PST files (without ".pst"): the file name the entry holds (only
// its last path step, cleaned), else one made from the e-mail address and the entry's kind:
// "Mailbox(first_last_corp)", "ArchiveMailbox(...)", "PublicFolder(...)". Never a path and never
// "." or "..".
std::string GetMailboxPstBaseName(const ST_MAILBOX_DETAIL& mailbox);
// Stores the file name part of `path` in the entry; true when it differs from the one held before.
// Held under the job lock, as the job re-save reads every entry.
bool SetMailboxPstFileName(ST_MAILBOX_DETAIL& mailbox, const std::string& path);
// The size in bytes at which a PST file is full: the split size in megabytes, or gigabytes for
// unit 1.
int64_t GetPstSplitLimit(const JobSettings& settings);

class CPstRotation {
 public:
  // The files are opened as `target`; both the target and the job outlive the rotation.
  CPstRotation(CPSTTarget& target, const JobDefinition& job) : m_target(target), m_job(job) {}

  enum class Opened { Yes, Full, No };
  // Opens the mailbox's current file, made when missing: the one its entry names, else the first
  // of its base name. Full when that file has reached the split size (nothing is opened; the next
  // file is for the caller to open). The job's folder of the backup directory is made when missing.
  Opened OpenFirst(const ST_MAILBOX_DETAIL& mailbox, std::string& error);
  // Opens the next file: the first free name "<base name><n>.pst" in the job's folder.
  bool OpenNext(std::string& error);
  // Whether the current file can take the next item: open, still there, and below the split size
  // with `waiting` bytes more (of items handed on and not copied yet).
  bool HasRoom(uint64_t waiting = 0) const;
  // Whether the last open failed for want of disk space (by the failure's code).
  bool MetFullDisk() const { return m_bFullDisk; }

  const std::string& BaseName() const { return m_strBaseName; }
  // The file being written (or the one that was to be opened last).
  const std::string& CurrentPath() const { return m_strCurrentPath; }
  // The file the entry named at the start, before any rotation.
  const std::string& StartPath() const { return m_strStartPath; }

 private:
  bool Open(const std::string& path, std::string& error);

  CPSTTarget& m_target;
  const JobDefinition& m_job;
  std::string m_strBaseName;
  std::string m_strCurrentPath;
  std::string m_strStartPath;
  bool m_bFullDisk = false;
};
