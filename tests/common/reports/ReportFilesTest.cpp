// The report files byte for byte, what a reader keeps of a file cut short, the lookups the report
// windows rely on, and the command line and run folders the report manager accepts.
#include "common/reports/ReportFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/records/MailboxDetail.h"
#include "platform/archive/File.h"
#include "platform/win/Files.h"
#include "common/reports/ReportManagerMessage.h"
#include "common/reports/RunRecords.h"
#include "common/paths/PathFunctions.h"
#include "tests/support/ArchiveBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ArchiveByteWriter;
using testing_support::ReadFileBytes;
using Bytes = std::vector<uint8_t>;

constexpr char kJobId[] = "{0F0E0D0C-1111-4222-8333-444455556666}";
constexpr char kKey[] = "{AAAAAAAA-0000-4000-8000-000000000001}";

std::unique_ptr<ST_MAILBOX_REPORT_DETAIL> FullMailboxRecord(const std::string& key) {
  auto r = std::make_unique<ST_MAILBOX_REPORT_DETAIL>();
  for (int i = 0; i < 8; ++i) r->strMailbox[i] = "s" + std::to_string(i + 1);
  r->strMailbox[0] = "Jörg Müller";
  r->nMailboxValue = 1;
  r->strMailbox9 = "{J1}";
  r->strMailbox10 = "{J2}";
  r->strMailboxKey = key;
  r->dtStart = 46000.25;
  r->dtEnd = 46000.5;
  r->nExported = 10;
  r->nFailed = 2;
  r->nFiltered = 3;
  r->nAlreadyExported = 4;
  r->nStatus = kReportStatusFailed;
  r->strMessage = "Netzwerkfehler";
  r->backupFiles = {"/b/Mailbox(a).pst", "/b/Mailbox(a)_1.pst"};
  return r;
}

void ExpectFullMailboxRecord(ArchiveByteWriter& w, const std::string& key) {
  w.Str("Jörg Müller");
  for (int i = 2; i <= 8; ++i) w.Str("s" + std::to_string(i));
  w.I32(1).Str("{J1}").Str("{J2}").Str(key);
  w.F64(46000.25).F64(46000.5).I32(10).I32(2).I32(3).I32(4).I32(kReportStatusFailed).Str("Netzwerkfehler");
  w.I32(2).Str("/b/Mailbox(a).pst").Str("/b/Mailbox(a)_1.pst");
}

struct FileCase {
  const char* name;
  std::function<bool(const std::string& path, std::string& error)> save;
  Bytes expected;
  // Loads the file and saves what was read to a second path; the two files must be equal.
  std::function<bool(const std::string& from, const std::string& to)> roundTrip;
  // Records a load of the file keeps when it is cut at `size`.
  std::function<std::size_t(const std::string& path)> recordsKept;
};

std::vector<FileCase> Cases() {
  std::vector<FileCase> cases;
  {
    ArchiveByteWriter w;
    w.Str("").I64(0).I64(0).I32(0);
    cases.push_back({"empty job report",
                     [](const std::string& path, std::string& error) {
                       ST_JOB_MAILBOXES_REPORT_DETAIL report;
                       return SaveJobReportFile(path, report, error);
                     },
                     w.bytes(), nullptr, nullptr});
  }
  auto jobRoundTrip = [](const std::string& from, const std::string& to) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    return LoadJobReportFile(from, report, error) && SaveJobReportFile(to, report, error);
  };
  auto jobRecords = [](const std::string& path) {
    ST_JOB_MAILBOXES_REPORT_DETAIL report;
    std::string error;
    LoadJobReportFile(path, report, error);
    return report.mailboxes.size();
  };
  {
    ArchiveByteWriter w;
    w.Str("Kopf").I64(0x0123456789ABCDEF).I64(-2).I32(2);
    ExpectFullMailboxRecord(w, kKey);
    w.EmptyStrings(8).I32(0).EmptyStrings(2).Str("{K2}");
    w.F64(0).F64(0).I32(0).I32(0).I32(0).I32(0).I32(kReportStatusWaiting).Str("").I32(0);
    cases.push_back({"job report with two mailboxes",
                     [](const std::string& path, std::string& error) {
                       ST_JOB_MAILBOXES_REPORT_DETAIL report;
                       report.strHeader = "Kopf";
                       report.llHeaderValue1 = 0x0123456789ABCDEF;
                       report.llHeaderValue2 = -2;
                       report.mailboxes.push_back(FullMailboxRecord(kKey));
                       report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
                       report.mailboxes.back()->strMailboxKey = "{K2}";
                       return SaveJobReportFile(path, report, error);
                     },
                     w.bytes(), jobRoundTrip, jobRecords});
  }
  {
    ArchiveByteWriter w;
    w.I32(2);
    w.Str("Posteingang<<VSFOLDERTag>>Privat").Str("/b/a.pst").I32(5).I32(1).I32(0).I32(7).I32(3).Str("Completed");
    w.Str("Gesendet").Str("/b/a_1.pst").I32(0).I32(0).I32(0).I32(0).I32(kReportStatusRunning).Str("");
    cases.push_back({"folder report",
                     [](const std::string& path, std::string& error) {
                       FolderReportList list;
                       list.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
                       auto& a = *list.back();
                       a.strFolderPath = "Posteingang<<VSFOLDERTag>>Privat";
                       a.strBackupFile = "/b/a.pst";
                       a.nExported = 5;
                       a.nFailed = 1;
                       a.nAlreadyExported = 7;
                       a.nStatus = kReportStatusCompleted;
                       a.strMessage = "Completed";
                       list.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
                       list.back()->strFolderPath = "Gesendet";
                       list.back()->strBackupFile = "/b/a_1.pst";
                       return SaveFolderReportFile(path, list, error);
                     },
                     w.bytes(),
                     [](const std::string& from, const std::string& to) {
                       FolderReportList list;
                       std::string error;
                       return LoadFolderReportFile(from, list, error) && SaveFolderReportFile(to, list, error);
                     },
                     [](const std::string& path) {
                       FolderReportList list;
                       std::string error;
                       LoadFolderReportFile(path, list, error);
                       return list.size();
                     }});
  }
  auto failedRoundTrip = [](const std::string& from, const std::string& to) {
    FailedItemList list;
    std::string error;
    return LoadFailedItemList(from, list, error) && SaveFailedItemList(to, list, error);
  };
  auto failedRecords = [](const std::string& path) {
    FailedItemList list;
    std::string error;
    LoadFailedItemList(path, list, error);
    return list.size();
  };
  {
    ArchiveByteWriter w;
    w.I32(2);
    w.Str("Posteingang").Str("/r/{11111111-2222-4333-8444-555555555555}.if").EmptyStrings(2).Zeros(4 + 4 + 8 + 8 + 4 + 4);
    w.Str("Entwürfe").Str("/r/{11111111-2222-4333-8444-666666666666}.if").EmptyStrings(2).Zeros(32);
    cases.push_back({"failed-item index",
                     [](const std::string& path, std::string& error) {
                       FailedItemList list;
                       for (auto [folder, log] : {std::pair{"Posteingang", "/r/{11111111-2222-4333-8444-555555555555}.if"},
                                                  std::pair{"Entwürfe", "/r/{11111111-2222-4333-8444-666666666666}.if"}}) {
                         list.push_back(std::make_unique<ST_FAILED_ITEMS_PATH_DETAIL>());
                         list.back()->strText1 = folder;
                         list.back()->strText2 = log;
                       }
                       return SaveFailedItemList(path, list, error);
                     },
                     w.bytes(), failedRoundTrip, failedRecords});
  }
  {
    ArchiveByteWriter w;
    w.I32(2);
    w.Str("Angebot").Str("Network Error").Str("c").Str("d").I32(1).I32(2).I64(3).I64(4).I32(5).I32(6);
    w.Str("Rechnung").Str("MAPI_E_NOT_FOUND").EmptyStrings(2).Zeros(32);
    cases.push_back({"failed-item log, other fields carried",
                     [](const std::string& path, std::string& error) {
                       FailedItemList list;
                       list.push_back(std::make_unique<ST_FAILED_ITEMS_LOG_DETAIL>(
                           ST_FAILED_ITEMS_LOG_DETAIL{"Angebot", "Network Error", "c", "d", 1, 2, 3, 4, 5, 6}));
                       list.push_back(std::make_unique<ST_FAILED_ITEMS_LOG_DETAIL>());
                       list.back()->strText1 = "Rechnung";
                       list.back()->strText2 = "MAPI_E_NOT_FOUND";
                       return SaveFailedItemList(path, list, error);
                     },
                     w.bytes(), failedRoundTrip, failedRecords});
  }
  return cases;
}

TEST(ReportFiles, AreWrittenByteForByteAndReadBackWhole) {
  testing_support::ProgramFolderScope program;
  for (const FileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = program / "report.dat";
    std::string error;
    ASSERT_TRUE(c.save(path, error)) << error;
    EXPECT_EQ(ReadFileBytes(path), c.expected);
    if (!c.roundTrip) continue;
    const std::string again = program / "again.dat";
    ASSERT_TRUE(c.roundTrip(path, again));
    EXPECT_EQ(ReadFileBytes(again), c.expected) << "every field survives a load and a save";
  }
  EXPECT_EQ(testing_support::ListNames(program / "TempRW"), std::vector<std::string>{}) << "read copies are gone";
}

TEST(ReportFiles, ACutFileKeepsTheRecordsBeforeTheCut) {
  testing_support::ProgramFolderScope program;
  for (const FileCase& c : Cases()) {
    if (!c.recordsKept) continue;
    SCOPED_TRACE(c.name);
    const std::string path = program / "report.dat";
    std::string error;
    ASSERT_TRUE(c.save(path, error)) << error;
    const Bytes whole = ReadFileBytes(path);
    EXPECT_EQ(c.recordsKept(path), 2u);
    // The last byte belongs to the second record; the first record ends well before the end.
    for (std::size_t cut : {whole.size() - 1, whole.size() - 9}) {
      testing_support::WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
      EXPECT_EQ(c.recordsKept(path), 1u) << "cut at " << cut;
    }
    testing_support::WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + 2));
    EXPECT_EQ(c.recordsKept(path), 0u);
  }
}

TEST(ReportFiles, AMissingFileIsNoErrorAndAFailedLoadSaysWhy) {
  testing_support::ProgramFolderScope program;
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  std::string error = "old";
  EXPECT_FALSE(LoadJobReportFile(program / "none.dat", report, error));
  EXPECT_EQ(error, "");
  testing_support::WriteFileBytes(program / "short.dat", {0xFF, 0xFE, 0xFF, 0x01});
  EXPECT_FALSE(LoadJobReportFile(program / "short.dat", report, error));
  EXPECT_TRUE(report.mailboxes.empty());
}

TEST(ReportFiles, ASaveThatFailsLeavesTheOldFile) {
  testing_support::ProgramFolderScope program;
  FolderReportList folders;
  folders.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
  folders.back()->strFolderPath = "Posteingang";
  std::string error;
  const std::string path = program / (std::string(kKey) + ".dat");
  ASSERT_TRUE(SaveFolderReportFile(path, folders, error));
  const Bytes before = ReadFileBytes(path);
  // A folder report has two writers (the report manager and the console): while one holds it, the
  // other's save is refused as a sharing violation and the file stays.
  CFile holder;
  ASSERT_TRUE(holder.Open(path, CFile::modeRead | CFile::shareExclusive));
  folders.clear();
  EXPECT_FALSE(SaveFolderReportFile(path, folders, error));
  EXPECT_FALSE(error.empty());
  holder.Close();
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(testing_support::ListNames(program.path()), std::vector<std::string>{std::string(kKey) + ".dat"})
      << "no temporary file";
}

// The runner's mailbox record, the job report and the failed-item lists have one writer each, and
// the others read them through a copy, holding the file meanwhile: a save at that moment goes
// through (a refused save of the mailbox's last record lost its end, and the report manager closed
// a completed mailbox), and the reader still has the whole old file.
TEST(ReportFiles, AFileOfOneWriterIsSavedWhileAReaderCopiesIt) {
  testing_support::ProgramFolderScope program;
  const std::string mailboxPath = program / "ItemLog.mb";
  const std::string jobPath = program / "JobReport.dat";
  const std::string failedPath = program / (std::string(kKey) + ".if");
  struct Case {
    const char* name;
    std::string path;
    std::function<bool(int status, std::string& error)> save;
  };
  const Case cases[] = {
      {"mailbox record", mailboxPath,
       [&](int status, std::string& error) {
         ST_MAILBOX_RUN_RECORD record;
         record.status = status;
         return SaveRunRecordFile(mailboxPath, record, error);
       }},
      {"job report", jobPath,
       [&](int status, std::string& error) {
         ST_JOB_MAILBOXES_REPORT_DETAIL report;
         report.mailboxes.push_back(FullMailboxRecord(kKey));
         report.mailboxes.back()->nStatus = status;
         return SaveJobReportFile(jobPath, report, error);
       }},
      {"failed-item list", failedPath,
       [&](int status, std::string& error) {
         FailedItemList list;
         list.push_back(std::make_unique<ST_FAILED_ITEMS_DETAIL>());
         list.back()->strText1 = "Angebot " + std::to_string(status);
         return SaveFailedItemList(failedPath, list, error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(c.save(kReportStatusRunning, error)) << error;
    const Bytes running = ReadFileBytes(c.path);
    CFile reader;  // as a copy holds it: shared
    ASSERT_TRUE(reader.Open(c.path, CFile::modeRead | CFile::shareDenyWrite));
    EXPECT_TRUE(c.save(kReportStatusCompleted, error)) << error;
    Bytes held(running.size() + 1);
    held.resize(reader.Read(held.data(), held.size()));
    reader.Close();
    EXPECT_EQ(held, running) << "the reader keeps the whole old file";
    EXPECT_NE(ReadFileBytes(c.path), running) << "the new one is in place";
  }
}

TEST(ReportLookups, CompareTrimmedAndWithoutCase) {
  ST_JOB_MAILBOXES_REPORT_DETAIL report;
  report.mailboxes.push_back(std::make_unique<ST_MAILBOX_REPORT_DETAIL>());
  report.mailboxes.back()->strMailboxKey = " {aaaaaaaa-0000-4000-8000-000000000001}\t";
  EXPECT_EQ(FindMailboxReportByKey(report, kKey), report.mailboxes.back().get());
  EXPECT_EQ(FindMailboxReportByKey(report, "{AAAAAAAA-0000-4000-8000-000000000002}"), nullptr);

  ST_MAILBOX_DETAIL entry;
  entry.strDisplayName = "Anna";
  entry.strEmailAddress = "anna@example.org";
  entry.strMailboxKind = "Archive Mailbox";
  entry.nHasArchive = 1;
  entry.strMailboxJobs = "{J}";
  entry.strArchiveJobs = "{A}";
  entry.strMailboxKey = kKey;
  ST_MAILBOX_REPORT_DETAIL* found = AddMailboxReportFromDetail(report, &entry);
  EXPECT_EQ(found, report.mailboxes.back().get()) << "the existing record is updated, not doubled";
  EXPECT_EQ(report.mailboxes.size(), 1u);
  EXPECT_EQ(found->strMailbox[0], "Anna");
  EXPECT_EQ(found->strMailbox[3], "anna@example.org");
  EXPECT_EQ(found->strMailbox[6], "Archive Mailbox");
  EXPECT_EQ(found->nMailboxValue, 1);
  EXPECT_EQ(found->strMailbox9, "{J}");
  EXPECT_EQ(found->strMailbox10, "{A}");
  entry.strMailboxKey = "{AAAAAAAA-0000-4000-8000-000000000002}";
  ST_MAILBOX_REPORT_DETAIL* added = AddMailboxReportFromDetail(report, &entry);
  EXPECT_EQ(report.mailboxes.size(), 2u);
  EXPECT_EQ(added->nStatus, kReportStatusWaiting);
  EXPECT_EQ(AddMailboxReportFromDetail(report, nullptr), nullptr);

  // The same file in another case or with blanks is listed once, as first met.
  ST_MAILBOX_REPORT_DETAIL record;
  for (const char* name : {" /b/A.pst ", "/b/a.PST", "", "  ", "/b/B.pst"}) AddBackupFileName(record, name);
  EXPECT_EQ(record.backupFiles, (std::vector<std::string>{"/b/A.pst", "/b/B.pst"}));

  FolderReportList folders;
  for (const char* file : {"/b/a.pst", "/b/a_1.pst"}) {
    folders.push_back(std::make_unique<ST_FOLDER_REPORT_DETAIL>());
    folders.back()->strFolderPath = "Posteingang";
    folders.back()->strBackupFile = file;
  }
  EXPECT_EQ(FindFolderReport(folders, " POSTEINGANG", "/B/A_1.pst "), folders.back().get());
  EXPECT_EQ(FindFolderReport(folders, "Posteingang", "/b/a_2.pst"), nullptr);
}

TEST(ReportPaths, RunFoldersAreTheJobsOwn) {
  testing_support::ProgramFolderScope program;
  const std::string jobFolder = program.path() + "/MMReports/" + kJobId;
  EXPECT_TRUE(IsRunFolderOfJob(jobFolder + "/01-02-25 10_00_00", kJobId));
  EXPECT_TRUE(IsRunFolderOfJob(jobFolder + "/a,b/", kJobId));
  for (const std::string& bad :
       {jobFolder, jobFolder + "/", jobFolder + "/..", jobFolder + "/.", jobFolder + "/a/b", jobFolder + "/../x",
        program.path() + "/MMReports/{0F0E0D0C-1111-4222-8333-444455556667}/r", std::string("/tmp/r"),
        std::string("temp"), "relative/MMReports/" + std::string(kJobId) + "/r"}) {
    EXPECT_FALSE(IsRunFolderOfJob(bad, kJobId)) << bad;
  }
  EXPECT_FALSE(IsRunFolderOfJob(jobFolder + "/r", "../../x"));
  EXPECT_EQ(GetReportFolderOfJob("../x"), "");
  EXPECT_FALSE(win::PathExists(program / "MMReports")) << "a refused identifier makes no folder";

  EXPECT_EQ(GetJobReportFilePath("/r//"), "/r/JobReport.dat");
  EXPECT_EQ(GetFailedItemPathFile("/r/", kKey), std::string("/r/") + kKey + "IFR.if");
  win::CreateDirectory(program / "r");
  EXPECT_EQ(GetMailboxProgressFilePath(program / "r", kKey), program.path() + "/r/ItemLog/" + kKey + ".mb");
  EXPECT_TRUE(win::IsExistingDirectory(program / "r/ItemLog"));
  const std::string log = NewFailedItemLogPath("/r/");
  EXPECT_EQ(log.size(), 3 + 38 + 3u);
  EXPECT_EQ(log.substr(log.size() - 3), ".if");

  // Run folders: sub-folders only, never ExportDB, in the order the folder lists them.
  CreateFolderChain(GetReportFolderOfJob(kJobId), "r1");
  CreateFolderChain(jobFolder, "ExportDB");
  CreateFolderChain(jobFolder, "r2");
  testing_support::WriteFileText(jobFolder + "/file", "x");
  std::vector<std::string> names;
  EXPECT_EQ(ListRunFolders(kJobId, names), jobFolder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2"}));
}


TEST(ReportManagerMessages, AreReadFromTheRunnersPayload) {
  const std::string bytes = ReportManagerMessage{kJobId, std::string(1100, 'x'), "/p/r", -7}.ToBytes();
  ReportManagerMessage message;
  ASSERT_TRUE(ReportManagerMessage::FromBytes(bytes.data(), bytes.size(), message));
  EXPECT_EQ(message.jobId, kJobId);
  EXPECT_EQ(message.text, std::string(1023, 'x'));
  EXPECT_EQ(message.runFolder, "/p/r");
  EXPECT_EQ(message.value, -7);
  EXPECT_FALSE(ReportManagerMessage::FromBytes(bytes.data(), bytes.size() - 1, message));
  EXPECT_FALSE(ReportManagerMessage::FromBytes(nullptr, bytes.size(), message));

  // A block ends at its first zero: one inside a text is sent as a blank, and what follows stays.
  const std::string zero = ReportManagerMessage{kJobId, std::string("Anmeldung\0abgelehnt", 19), "/p/r", 2}.ToBytes();
  ASSERT_TRUE(ReportManagerMessage::FromBytes(zero.data(), zero.size(), message));
  EXPECT_EQ(message.text, "Anmeldung abgelehnt");
}

}  // namespace
