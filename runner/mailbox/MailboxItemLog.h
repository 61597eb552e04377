#pragma once
// The item log of one mailbox of a job: the table "ItemLog" (Subject, EID) of the database
// "MMReports/<job id>/ExportDB/<mailbox key>.MIDB", reached through the item-log library under the
// mailbox key. A row means "copied into a backup PST of this job"; values reach SQL only as
// literals with every quote doubled.
//
// Beside it stands the marker "<item log>.running" while the mailbox copies items. A run that
// finds the marker knows that the run before it was killed, and catches the log up with the
// newest items of the PST file that run was writing (each copy carries its source's entry
// identifier in a named property), so that what the PST holds is not copied again.
#include <functional>
#include <string>

#include "platform/com/DispatchDriver.h"

// "<program folder>/MMReports/<job id>/ExportDB/<mailbox key>.MIDB", each level made when missing.
std::string BuildItemLogDatabasePath(const std::string& jobId, const std::string& mailboxKey);

// The item-log statements with their values as SQL string literals (every "'" doubled), so that
// no subject or identifier can change the statement.
std::string BuildItemLogCreateStatement();
std::string BuildItemLogIndexStatement();
std::string BuildItemLogLookupStatement(const std::string& entryId);
std::string BuildItemLogInsertStatement(const std::string& subject, const std::string& entryId);

// The named property every copied item carries: the entry identifier of the item it was copied
// from. After a run that was killed, the newest items of the current PST are looked up by it and
// entered into the item log, so that what the PST holds is not copied again.
std::string SourceEntryIdPropertyName();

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
  // Made before the first copy, removed when the walk has ended.
  void SetMarker();
  void RemoveMarker();

  // Enters into the log the newest items (the last 60 rows, twice the most item threads) of every
  // folder below `root` of a PST that carry their source's entry identifier and are not logged.
  void CatchUpWithPst(COleDispatchDriver& root);

 private:
  void CatchUpWithFolder(COleDispatchDriver& folder, int depth);

  std::string m_strJobId;
  std::string m_strMailboxKey;
  std::function<bool()> m_holdOrStop;
};
