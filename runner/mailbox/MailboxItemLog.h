#pragma once
// The item log of one mailbox of a job: the table "ItemLog" (Subject, EID) of the database
// "MMReports/<job id>/ExportDB/<mailbox key>.MIDB", reached through the item-log library under the
// mailbox key. A row means "copied into a backup PST of this job"; values reach SQL only as
// literals with every quote doubled.
//
// Beside it stands the marker "<item log>.running" while the mailbox copies items; it names, a line
// each, the PST files the run has copied into. A run that finds the marker knows that the run
// before it was killed, and catches the log up with the items of those files (each copy carries
// its source's entry identifier in a named property), so that what the PST holds is not copied
// again: the copies saved but not logged yet, and the rows the item-log library had not committed
// yet (it commits them in groups of thousands).
#include <functional>
#include <string>
#include <vector>

#include "platform/com/DispatchDriver.h"

// "<program folder>/MMReports/<job id>/ExportDB/<mailbox key>.MIDB", each level made when missing.
std::string BuildItemLogDatabasePath(const std::string& jobId, const std::string& mailboxKey);

// The item-log statements with their values as SQL string literals (every "'" doubled), so that
// no subject or identifier can change the statement.
std::string BuildItemLogCreateStatement();
std::string BuildItemLogIndexStatement();
std::string BuildItemLogLookupStatement(const std::string& entryId);
std::string BuildItemLogInsertStatement(const std::string& subject, const std::string& entryId);

// Every copied item carries the entry identifier of the item it was copied from
// (SourceEntryIdDaslName, common/session/TargetCopy.h). After a run that was killed, the newest
// items of the current PST are looked up by it and entered into the item log, so that what the
// PST holds is not copied again.

class CMailboxItemLog {
 public:
  // `holdOrStop` is asked before every lookup: it holds while the run is paused and answers
  // whether a stop is asked for; a lookup during a stop finds nothing and runs no query.
  CMailboxItemLog(std::string jobId, std::string mailboxKey, std::function<bool()> holdOrStop);

  // Makes (or opens) the database, its table and its index; true when the connection stands.
  bool Open();
  void Disconnect();

  // Whether the entry identifier is logged: looked up trimmed and cut to 511 characters; a blank
  // one is never found.
  bool Contains(const std::string& entryId);
  // Logs a copy, subject and identifier each cut to 511 characters.
  void Add(const std::string& subject, const std::string& entryId);

  std::string MarkerPath() const;
  bool MarkerFound() const;
  // Made before the first copy, naming the file being copied into; removed when the walk has ended.
  void SetMarker(const std::string& pstPath);
  // Adds a file the copies go on in, before any copy goes into it (nothing while no marker is set).
  void AddToMarker(const std::string& pstPath);
  // The files a marker names, each once, in its order.
  std::vector<std::string> MarkedFiles() const;
  void RemoveMarker();

  // Enters into the log every item of every folder below `root` of a PST that carries its source's
  // entry identifier and is not logged: the newest copies of each folder are the ones a kill can
  // leave unlogged (the item threads' last copies and the item-log library's open group of rows,
  // which can span folders and files), and after a power loss the log may lack more of them.
  void CatchUpWithPst(COleDispatchDriver& root);

 private:
  void CatchUpWithFolder(COleDispatchDriver& folder, int depth);
  void WriteMarker() const;

  std::string m_strJobId;
  std::string m_strMailboxKey;
  std::function<bool()> m_holdOrStop;
  std::vector<std::string> m_markedFiles;  // what the marker this log set names; empty: none set
};
