#pragma once
// The client of the delegate-rights program Osterval: finding or starting it, the commands it is
// sent as WM_COPYDATA, the request file that hands it the credentials, the reply file through
// which every answer comes back, and the mailbox records made from a mailbox reply.
//
// Both consoles use this one client. The backup console (project dialogs, delegate-rights dialog)
// fetches the mailbox list, opens sessions and grants or removes full access; the restore console
// (target mailbox list of the multi-mailbox restore) fetches the list, optionally granting full
// access to every mailbox (2071), with archive rows of their own, and ends each fetch with 2066
// and 2067. OstervalClientKind tells the two uses apart where they differ.
//
// Every command is a synchronous send: the answer is complete when the send returns. Errors come
// back as texts; the only box the client shows itself is the one for a missing program file, and
// the one question of a fetch ("add mailboxes manually?"), both through IOstervalPrompts.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records/MailboxDetail.h"
#include "common/records/RecordLists.h"

inline constexpr char kOstervalWindowTitle[] = "Office365MBDelegateRights1234Ridado";
inline constexpr char kOstervalProgramName[] = "Osterval";  // also in the texts that name it, as every program of the suite
inline constexpr char kOstervalRequestFileName[] = "RidadoOffice365.txt";
inline constexpr char kOstervalReplyFileName[] = "RidadoOffice365Output.txt";

// Command codes, carried both as dwData and as wParam of the WM_COPYDATA.
enum OstervalCommand : uint32_t {
  kOstervalFetchAllMailboxes = 2057,
  kOstervalAddFullAccess = 2064,
  kOstervalRemoveFullAccess = 2065,
  kOstervalRestoreReset = 2066,  // restore console: first of its two reset commands
  kOstervalEnd = 2067,
  kOstervalOpenSession = 2068,
  kOstervalStop = 2069,
  kOstervalReset = 2070,
  kOstervalFetchAndGrantAll = 2071,  // restore console: list and grant full access to every mailbox
};
// The 32-bit value every small command carries.
constexpr int32_t kOstervalSmallPayload = 10;
// The name pair of 2064 and 2065: 1024 UTF-16 units, mailbox address first, delegate second.
constexpr size_t kOstervalNamePairUnits = 1024;

// One key/value line of a mailbox reply; the key without angle brackets, case-folded.
struct ST_OFFICE365_DATA {
  std::string strValue;
  std::string strKey;
};
// One mailbox block of a reply.
struct ST_OFFICE365_MAILBOX {
  RecordList<ST_OFFICE365_DATA> items;
};

// What the client asks of the window that owns it. Calls may come from a worker thread: the
// implementation shows its boxes on the user-interface thread and waits for the answer.
class IOstervalPrompts {
 public:
  virtual ~IOstervalPrompts() = default;
  // An OK box with the text (the missing program file).
  virtual void ShowOstervalMessage(const std::string& text) = 0;
  // A Yes/No box captioned "Confirmation"; true for Yes.
  virtual bool AskOstervalConfirmation(const std::string& text) = 0;
};

enum class OstervalClientKind { BackupConsole, RestoreConsole };

// The reply parser's steps, shared by both kinds. A line holding "<<DATABASE>>" opens a new block
// (so does any line when there is no block yet); the key is the text up to the first ">>" with
// every "<<" and ">>" removed, case-folded; the value the rest of the line, untrimmed. A line
// beginning with ">>" adds nothing; a line without ">>" gives its first character as the key.
void AddOstervalReplyLine(RecordList<ST_OFFICE365_MAILBOX>& blocks, ST_OFFICE365_MAILBOX*& current,
                          const std::string& line);
// Frees every pair of a reply block and leaves its list empty.
void FreeOstervalReplyPairs(RecordList<ST_OFFICE365_DATA>& pairs);
// The value of the first item whose key, trimmed, equals the wanted key trimmed, case ignored.
std::string GetOstervalReplyValue(const ST_OFFICE365_MAILBOX& block, const std::string& key);
// ExchangeGuid with the domain part of the address: from its first "@" when that stands at
// position 2 or later, else "@" and the whole address.
std::string MakeOstervalGuidAddress(const std::string& exchangeGuid, const std::string& emailAddress);

class COffice365MailboxFetcher {
 public:
  // prompts: where the missing-program box goes (none: it is not shown).
  explicit COffice365MailboxFetcher(OstervalClientKind kind = OstervalClientKind::BackupConsole,
                                    IOstervalPrompts* prompts = nullptr);
  // Backup console: frees the records and sends 2067 when the program's window exists.
  // Restore console: ResetOffice365MailboxFetcher (2066, then 2067).
  ~COffice365MailboxFetcher();
  COffice365MailboxFetcher(const COffice365MailboxFetcher&) = delete;
  COffice365MailboxFetcher& operator=(const COffice365MailboxFetcher&) = delete;

  // True when the program's window can be found.
  static bool FindOstervalWindow();
  // The window exists, or is found after starting "<program folder>/Osterval" (about 2 s).
  bool EnsureOstervalRunning();
  // Resets the program (2070), writes the request file, sends 2068, deletes the request file and
  // reads the status reply. A value with CR, LF or NUL, or a server that is neither a host name nor an
  // https address, is refused with a text naming the field before anything is written. basicAuth selects the
  // "/PowerShell-LiveID" + "Basic" request lines (the backup console always uses it) over "/PowerShell" + "Default".
  bool OpenOstervalSession(const std::string& userName, const std::string& password, std::string& errorText,
                           const std::string& serverText, bool basicAuth = true);
  // A pair too long for the 1024-unit name pair is refused with a text and nothing is sent.
  bool AddFullAccessRights(const std::string& delegate, const std::string& mailboxAddress, std::string& errorText);
  bool RemoveFullAccessRights(const std::string& delegate, const std::string& mailboxAddress, std::string& errorText);
  // Stop: sets the skip-fetch flag, sends 2069 when the window exists (false when it does not).
  bool SendOstervalRequest2069();
  // Sends 2070 when the window exists (the project dialog's worker does so when a check ends).
  static bool SendOstervalReset();

  // Backup console fetch: ensure, open, ask (owner: the question's box; none: no question), parse.
  // True when at least one mailbox record was appended to the list (one "Office 365" entry).
  bool FetchOffice365Mailboxes(const std::string& userName, const std::string& password, std::string& errorText,
                               ExchangeList& list, IOstervalPrompts* owner, const std::string& serverText);
  bool RequestAllMailboxes(IOstervalPrompts* owner);
  int ParseOstervalMailboxReply(const std::string& userName, std::string& errorText, ExchangeList& list);
  int AddOwnMailboxOnly(const std::string& userName, ExchangeList& list);

  // Restore console fetch: as above with the grant flag (2071 in place of 2057), the
  // authentication choice, archive rows of their own and the restore console's texts.
  bool FetchOffice365Mailboxes(const std::string& userName, const std::string& password, std::string& errorText,
                               ExchangeList& list, IOstervalPrompts* owner, int32_t grantFlag,
                               const std::string& serverText, bool basicAuth);
  bool ResetOffice365MailboxFetcher();
  bool RequestOffice365MailboxList(IOstervalPrompts* owner, int32_t grantFlag);
  int ParseOffice365MailboxReply(const std::string& userName, std::string& errorText, ExchangeList& list);
  int AddManualOffice365Mailboxes(const std::string& userName, ExchangeList& list);

  // The reply-file steps of the commands. The status reply: its lines up to the first empty one,
  // run together onto the error text; the file is deleted; true when the text is empty then. False,
  // the text untouched, when there is no reply.
  bool ReadOstervalStatusReply(std::string& errorText);
  // Deletes the reply file when it is there; a failure is ignored.
  void DeleteOstervalReplyFile();
  // Forgets the current block and frees every reply block with its pairs.
  void ClearOstervalRecords();

  int32_t GetSkipFetch() const { return m_nSkipFetch.load(); }
  void SetSkipFetch(int32_t value) { m_nSkipFetch.store(value); }

 private:
  bool SendCommand(uint32_t code, const void* data, uint32_t size);
  bool SendSmallCommand(uint32_t code);
  void ShowMissingProgram();
  bool OstervalProgramFileExists() const;
  const std::string& NotFoundText() const;
  bool ChangeFullAccess(uint32_t code, const std::string& delegate, const std::string& mailboxAddress,
                        std::string& errorText, const std::string& failureText);
  bool RunFetch(const std::string& userName, const std::string& password, std::string& errorText, ExchangeList& list,
                IOstervalPrompts* owner, int32_t grantFlag, const std::string& serverText, bool basicAuth);
  // The reply file's first steps for both parsers: its lines become reply blocks (a mailbox reply)
  // or the error text (any other reply), and the file goes. False, with the not-found text, when
  // there is no reply to read.
  bool ReadMailboxReplyRecords(std::string& errorText);

  OstervalClientKind m_kind;
  IOstervalPrompts* m_prompts;
  std::atomic<int32_t> m_nSkipFetch{0};        // written by the UI thread (stop), read by the worker
  ST_OFFICE365_MAILBOX* m_pCurrent = nullptr;  // in m_records
  RecordList<ST_OFFICE365_MAILBOX> m_records;
};
