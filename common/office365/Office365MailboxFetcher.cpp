#include "common/office365/Office365MailboxFetcher.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/office365/OstervalProtocol.h"
#include "common/paths/PathFunctions.h"
#include "platform/win/Codec.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "platform/win/process/Process.h"

static_assert(std::string_view(kOstervalRequestFileName) == osterval::kRequestFileName);
static_assert(std::string_view(kOstervalReplyFileName) == osterval::kReplyFileName);
static_assert(kOstervalNamePairUnits == osterval::kNamePairUnits);

namespace {

// The program as the texts name it: its file name, without ".exe", as for every program of the suite.
constexpr const char* kExeName = kOstervalProgramName;

const std::string kBackupMissingProgramText = std::string("Cannot find \"") + kExeName + "\". (Please verify \"" +
                                              kExeName + "\" Exe in program file or reinstall the software)";
const std::string kRestoreMissingProgramText = std::string("\"") + kExeName + "\" not found. (Please verify \"" +
                                               kExeName + "\" Exe with program file or reinstall the software)";
const std::string kBackupNotFoundText = "Cannot find Office 365 Mailboxes.";
const std::string kRestoreNotFoundText = "Cannot find the Office 365 Mailboxes";
const std::string kNotRunningText = std::string("\"") + kExeName + "\" is not running.";
const std::string kOpenFailedText =
    "Failed to open PowerShell run space, Please verify internet connection or User Name and Password";
const std::string kAddFailedText = "Failed to Add delegate Rights, Please verify internet connection or User Name";
const std::string kRemoveFailedText =
    "Failed to Remove delegate Rights, Please verify internet connection or User Name";
const std::string kManualQuestionText =
    "Please be informed that fetching all mailbox list from Office 365 is time taken process.\n\r"
    "Rather, you can also add multiple mailbox using manual process in next step.\n\r"
    "You can add mailbox one by one or using CSV file.\n\r"
    "\n\r"
    "Would you wish to add mailbox manually?";
constexpr char kArchiveRowPrefix[] = "(Archive) - ";
constexpr char kOffice365EntryName[] = "Office 365";

constexpr uint32_t kStartPollMs = 100;
constexpr int kStartPollLooks = 19;

// The request file holds the password sealed, but it must still not outlive the open: it goes on
// every way out of the open.
struct RequestFileRemover {
  ~RequestFileRemover() { osterval::DeleteRequestFile(); }
};

std::unique_ptr<ST_EXCHANGE> NewOffice365Entry() {
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = kOffice365EntryName;
  return entry;
}

}  // namespace

void AddOstervalReplyLine(RecordList<ST_OFFICE365_MAILBOX>& blocks, ST_OFFICE365_MAILBOX*& current,
                          const std::string& line) {
  if (line.find("<<DATABASE>>") != std::string::npos || current == nullptr) {
    blocks.push_back(std::make_unique<ST_OFFICE365_MAILBOX>());
    current = blocks.back().get();
  }
  const size_t close = line.find(">>");
  if (close == 0) return;
  const size_t keyLength = close == std::string::npos ? 1 : close + 2;
  auto item = std::make_unique<ST_OFFICE365_DATA>();
  item->strKey = win::FoldCase(win::ReplaceAll(win::ReplaceAll(line.substr(0, keyLength), "<<", ""), ">>", ""));
  item->strValue = line.substr(std::min(keyLength, line.size()));
  current->items.push_back(std::move(item));
}

void FreeOstervalReplyPairs(RecordList<ST_OFFICE365_DATA>& pairs) { pairs.clear(); }

std::string GetOstervalReplyValue(const ST_OFFICE365_MAILBOX& block, const std::string& key) {
  const std::string wanted = win::Trim(key);
  for (const auto& item : block.items)
    if (win::EqualsNoCase(win::Trim(item->strKey), wanted)) return item->strValue;
  return std::string();
}

std::string MakeOstervalGuidAddress(const std::string& exchangeGuid, const std::string& emailAddress) {
  const size_t at = emailAddress.find('@');
  if (at != std::string::npos && at > 1) return exchangeGuid + emailAddress.substr(at);
  return exchangeGuid + "@" + emailAddress;
}

COffice365MailboxFetcher::COffice365MailboxFetcher(OstervalClientKind kind, IOstervalPrompts* prompts)
    : m_kind(kind), m_prompts(prompts) {}

COffice365MailboxFetcher::~COffice365MailboxFetcher() {
  if (m_kind == OstervalClientKind::RestoreConsole) {
    ResetOffice365MailboxFetcher();
  } else {
    ClearOstervalRecords();
    SendSmallCommand(kOstervalEnd);
  }
}

bool COffice365MailboxFetcher::FindOstervalWindow() {
  return static_cast<bool>(win::FindWindowByTitle(kOstervalWindowTitle));
}

namespace {

// Every command carries its code twice, as the message's wParam and as dwData.
bool SendCommandTo(win::HWND hwnd, uint32_t code, const void* data, uint32_t size) {
  win::LRESULT result = 0;
  return hwnd && win::SendCopyData(hwnd, win::WPARAM{code}, code, data, size, &result);
}

bool SendSmallCommandTo(win::HWND hwnd, uint32_t code) {
  uint8_t payload[4];
  win::Put32(payload, static_cast<uint32_t>(kOstervalSmallPayload));
  return SendCommandTo(hwnd, code, payload, sizeof payload);
}

}  // namespace

bool COffice365MailboxFetcher::SendCommand(uint32_t code, const void* data, uint32_t size) {
  return SendCommandTo(win::FindWindowByTitle(kOstervalWindowTitle), code, data, size);
}

bool COffice365MailboxFetcher::SendSmallCommand(uint32_t code) {
  return SendSmallCommandTo(win::FindWindowByTitle(kOstervalWindowTitle), code);
}

bool COffice365MailboxFetcher::SendOstervalReset() {
  return SendSmallCommandTo(win::FindWindowByTitle(kOstervalWindowTitle), kOstervalReset);
}

const std::string& COffice365MailboxFetcher::NotFoundText() const {
  return m_kind == OstervalClientKind::RestoreConsole ? kRestoreNotFoundText : kBackupNotFoundText;
}

bool COffice365MailboxFetcher::OstervalProgramFileExists() const {
  win::FileAttributes attributes;
  return win::GetFileAttributes(win::JoinPath(GetExeFolderPath(), kOstervalProgramName), attributes) &&
         !attributes.isDirectory;
}

void COffice365MailboxFetcher::ShowMissingProgram() {
  if (m_prompts)
    m_prompts->ShowOstervalMessage(m_kind == OstervalClientKind::RestoreConsole ? kRestoreMissingProgramText
                                                                                : kBackupMissingProgramText);
}

bool COffice365MailboxFetcher::EnsureOstervalRunning() {
  if (FindOstervalWindow()) return true;
  if (!OstervalProgramFileExists()) {
    ShowMissingProgram();
    return false;
  }
  std::string startError;
  if (!win::StartSuiteProgram(kOstervalProgramName, {}, nullptr, startError)) return false;
  win::PumpingSleep(kStartPollMs);
  for (int look = 0; look < kStartPollLooks; ++look) {
    if (FindOstervalWindow()) return true;
    win::PumpingSleep(kStartPollMs);
  }
  return false;
}

void COffice365MailboxFetcher::DeleteOstervalReplyFile() { osterval::DeleteReplyFile(); }

bool COffice365MailboxFetcher::ReadOstervalStatusReply(std::string& errorText) {
  std::vector<std::string> lines;
  const win::Status read = osterval::ReadReplyFile(lines);
  if (!read) {
    // A reply that is there but cannot be taken (too large, not a file) must not be met by the next command.
    if (read.failure != win::Failure::NotFound) DeleteOstervalReplyFile();
    return false;
  }
  for (const std::string& line : lines) errorText += line;
  DeleteOstervalReplyFile();
  return errorText.empty();
}

bool COffice365MailboxFetcher::OpenOstervalSession(const std::string& userName, const std::string& password,
                                                   std::string& errorText, const std::string& serverText,
                                                   bool basicAuth) {
  m_nSkipFetch.store(0);
  SendSmallCommand(kOstervalReset);
  // Only the emptiness test trims: a password with blanks around it is sent as typed.
  if (win::Trim(userName).empty() || win::Trim(password).empty() || win::Trim(serverText).empty()) {
    if (m_kind == OstervalClientKind::BackupConsole) errorText = kOpenFailedText;
    return false;
  }
  DeleteOstervalReplyFile();
  if (!OstervalProgramFileExists()) {
    ShowMissingProgram();
    return false;
  }
  RequestFileRemover remover;
  const win::Status written = osterval::WriteRequestFile({userName, password, serverText, basicAuth});
  if (!written) {
    // A refused value or request folder says what to mend; any other failure is the suite's text.
    errorText = written.failure == win::Failure::Refused ? written.text : NotFoundText();
    return false;
  }
  const win::HWND hwnd = win::FindWindowByTitle(kOstervalWindowTitle);
  if (!hwnd) {
    errorText = kNotRunningText;
    return false;
  }
  SendSmallCommandTo(hwnd, kOstervalOpenSession);
  osterval::DeleteRequestFile();
  const bool opened = ReadOstervalStatusReply(errorText);
  if (!opened && errorText.empty()) errorText = kOpenFailedText;
  return opened;
}

bool COffice365MailboxFetcher::ChangeFullAccess(uint32_t code, const std::string& delegate,
                                                const std::string& mailboxAddress, std::string& errorText,
                                                const std::string& failureText) {
  DeleteOstervalReplyFile();
  if (!delegate.empty() && !mailboxAddress.empty()) {
    if (!FindOstervalWindow()) {
      errorText = kNotRunningText;
      return false;
    }
    std::vector<uint8_t> pair;
    const win::Status encoded = osterval::EncodeNamePair(mailboxAddress, delegate, pair);
    if (!encoded) {
      errorText = encoded.text;
      return false;
    }
    SendCommand(code, pair.data(), static_cast<uint32_t>(pair.size()));
    if (ReadOstervalStatusReply(errorText)) return true;
  }
  if (errorText.empty()) errorText = failureText;
  return false;
}

bool COffice365MailboxFetcher::AddFullAccessRights(const std::string& delegate, const std::string& mailboxAddress,
                                                   std::string& errorText) {
  return ChangeFullAccess(kOstervalAddFullAccess, delegate, mailboxAddress, errorText, kAddFailedText);
}

bool COffice365MailboxFetcher::RemoveFullAccessRights(const std::string& delegate, const std::string& mailboxAddress,
                                                      std::string& errorText) {
  return ChangeFullAccess(kOstervalRemoveFullAccess, delegate, mailboxAddress, errorText, kRemoveFailedText);
}

bool COffice365MailboxFetcher::SendOstervalRequest2069() {
  m_nSkipFetch.store(1);
  return SendSmallCommand(kOstervalStop);
}

bool COffice365MailboxFetcher::RequestAllMailboxes(IOstervalPrompts* owner) {
  return RequestOffice365MailboxList(owner, 0);
}

bool COffice365MailboxFetcher::RequestOffice365MailboxList(IOstervalPrompts* owner, int32_t grantFlag) {
  if (!FindOstervalWindow()) return false;
  if (owner) {
    if (m_nSkipFetch.load() == 1) return true;
    if (owner->AskOstervalConfirmation(kManualQuestionText)) {
      m_nSkipFetch.store(1);
      return true;
    }
  }
  SendSmallCommand(grantFlag == 1 ? kOstervalFetchAndGrantAll : kOstervalFetchAllMailboxes);
  return true;
}

bool COffice365MailboxFetcher::RunFetch(const std::string& userName, const std::string& password,
                                        std::string& errorText, ExchangeList& list, IOstervalPrompts* owner,
                                        int32_t grantFlag, const std::string& serverText, bool basicAuth) {
  const bool restore = m_kind == OstervalClientKind::RestoreConsole;
  if (EnsureOstervalRunning() && OpenOstervalSession(userName, password, errorText, serverText, basicAuth) &&
      (restore ? RequestOffice365MailboxList(owner, grantFlag) : RequestAllMailboxes(owner))) {
    const int count = restore ? ParseOffice365MailboxReply(userName, errorText, list)
                              : ParseOstervalMailboxReply(userName, errorText, list);
    m_nSkipFetch.store(0);
    return count > 0;
  }
  if (errorText.empty()) errorText = NotFoundText();
  m_nSkipFetch.store(0);
  return false;
}

bool COffice365MailboxFetcher::FetchOffice365Mailboxes(const std::string& userName, const std::string& password,
                                                       std::string& errorText, ExchangeList& list,
                                                       IOstervalPrompts* owner, const std::string& serverText) {
  return RunFetch(userName, password, errorText, list, owner, 0, serverText, true);
}

bool COffice365MailboxFetcher::FetchOffice365Mailboxes(const std::string& userName, const std::string& password,
                                                       std::string& errorText, ExchangeList& list,
                                                       IOstervalPrompts* owner, int32_t grantFlag,
                                                       const std::string& serverText, bool basicAuth) {
  return RunFetch(userName, password, errorText, list, owner, grantFlag, serverText, basicAuth);
}

bool COffice365MailboxFetcher::ReadMailboxReplyRecords(std::string& errorText) {
  std::vector<std::string> lines;
  const win::Status read = osterval::ReadReplyFile(lines);
  if (!read) {
    if (read.failure != win::Failure::NotFound) DeleteOstervalReplyFile();
    errorText = NotFoundText();
    return false;
  }
  const bool recordMode = !lines.empty() && lines.front().find("<<DATABASE>>") != std::string::npos;
  for (const std::string& line : lines) {
    if (recordMode)
      AddOstervalReplyLine(m_records, m_pCurrent, line);
    else
      errorText += line;
  }
  DeleteOstervalReplyFile();
  return true;
}

namespace {

// The mailbox row of one reply block; none when the block names no mailbox at all.
std::unique_ptr<ST_MAILBOX_DETAIL> MakeReplyMailboxRow(const ST_OFFICE365_MAILBOX& block) {
  const std::string displayName = GetOstervalReplyValue(block, "DisplayName");
  const std::string legacyDN = GetOstervalReplyValue(block, "LegacyExchangeDN");
  const std::string email = GetOstervalReplyValue(block, "WindowsEmailAddress");
  if (displayName.empty() && legacyDN.empty() && email.empty()) return nullptr;
  auto mailbox = std::make_unique<ST_MAILBOX_DETAIL>();
  mailbox->strDisplayName = displayName;
  mailbox->strLegacyDN = legacyDN;
  mailbox->strEmailAddress = email;
  mailbox->strGuidAddress = MakeOstervalGuidAddress(GetOstervalReplyValue(block, "ExchangeGuid"), email);
  return mailbox;
}

bool ReplyBlockHasArchive(const ST_OFFICE365_MAILBOX& block) {
  return !GetOstervalReplyValue(block, "ArchiveDatabase").empty();
}

}  // namespace

int COffice365MailboxFetcher::ParseOstervalMailboxReply(const std::string& userName, std::string& errorText,
                                                        ExchangeList& list) {
  if (!ReadMailboxReplyRecords(errorText)) return AddOwnMailboxOnly(userName, list);
  if (!errorText.empty()) {
    ClearOstervalRecords();
    return 0;
  }
  std::unique_ptr<ST_EXCHANGE> entry = NewOffice365Entry();
  int count = 0;
  for (const auto& block : m_records) {
    std::unique_ptr<ST_MAILBOX_DETAIL> mailbox = MakeReplyMailboxRow(*block);
    if (!mailbox) continue;
    mailbox->nHasArchive = ReplyBlockHasArchive(*block) ? 1 : 0;
    entry->mailboxes.push_back(std::move(mailbox));
    ++count;
  }
  if (count > 0)
    list.push_back(std::move(entry));
  else
    count = AddOwnMailboxOnly(userName, list);
  ClearOstervalRecords();
  if (count == 0 && errorText.empty()) errorText = NotFoundText();
  return count;
}

int COffice365MailboxFetcher::ParseOffice365MailboxReply(const std::string& userName, std::string& errorText,
                                                         ExchangeList& list) {
  if (!ReadMailboxReplyRecords(errorText)) return AddManualOffice365Mailboxes(userName, list);
  if (!errorText.empty()) {
    ClearOstervalRecords();
    return 0;
  }
  std::unique_ptr<ST_EXCHANGE> entry = NewOffice365Entry();
  int count = 0;
  for (const auto& block : m_records) {
    std::unique_ptr<ST_MAILBOX_DETAIL> mailbox = MakeReplyMailboxRow(*block);
    if (!mailbox) continue;
    // The restore console lists an archive as a target of its own, before its mailbox.
    if (ReplyBlockHasArchive(*block)) {
      auto archive = std::make_unique<ST_MAILBOX_DETAIL>(*mailbox);
      archive->strDisplayName = kArchiveRowPrefix + mailbox->strDisplayName;
      archive->strMailboxKind = mailbox->strEmailAddress;
      entry->mailboxes.push_back(std::move(archive));
      ++count;
    }
    entry->mailboxes.push_back(std::move(mailbox));
    ++count;
  }
  if (count > 0)
    list.push_back(std::move(entry));
  else
    count = AddManualOffice365Mailboxes(userName, list);
  ClearOstervalRecords();
  if (count == 0 && errorText.empty()) errorText = NotFoundText();
  return count;
}

int COffice365MailboxFetcher::AddOwnMailboxOnly(const std::string& userName, ExchangeList& list) {
  if (m_nSkipFetch.load() == 0) return 0;
  std::unique_ptr<ST_EXCHANGE> entry = NewOffice365Entry();
  auto own = std::make_unique<ST_MAILBOX_DETAIL>();
  own->strDisplayName = userName;
  own->strEmailAddress = userName;
  own->nHasArchive = 1;
  entry->mailboxes.push_back(std::move(own));
  list.push_back(std::move(entry));
  return 1;
}

int COffice365MailboxFetcher::AddManualOffice365Mailboxes(const std::string& userName, ExchangeList& list) {
  if (m_nSkipFetch.load() == 0) return 0;
  std::unique_ptr<ST_EXCHANGE> entry = NewOffice365Entry();
  auto own = std::make_unique<ST_MAILBOX_DETAIL>();
  own->strDisplayName = userName;
  own->strEmailAddress = userName;
  auto archive = std::make_unique<ST_MAILBOX_DETAIL>();
  archive->strDisplayName = kArchiveRowPrefix + userName;
  archive->strEmailAddress = userName;
  // The archive's owner, as a fetched archive row has it: the target opens the archive only for
  // a row that names one, and the lists of users leave such a row out.
  archive->strMailboxKind = userName;
  entry->mailboxes.push_back(std::move(own));
  entry->mailboxes.push_back(std::move(archive));
  list.push_back(std::move(entry));
  return 1;
}

bool COffice365MailboxFetcher::ResetOffice365MailboxFetcher() {
  ClearOstervalRecords();
  SendSmallCommand(kOstervalRestoreReset);
  if (!FindOstervalWindow()) return false;
  SendSmallCommand(kOstervalEnd);
  return true;
}

void COffice365MailboxFetcher::ClearOstervalRecords() {
  m_pCurrent = nullptr;
  for (auto& block : m_records) FreeOstervalReplyPairs(block->items);
  m_records.clear();
}
