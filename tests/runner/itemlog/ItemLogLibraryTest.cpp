// The runner's item log through the real "Norvick.Dll" in a private program folder: the three
// statements the mailbox backup sends, with quotes in the values; refused extra statements; rows
// committed in groups; databases of many keys used from many threads at once; a missing library
// or export.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <thread>

#include "runner/itemlog/ItemLogLibrary.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kCreate = "CREATE TABLE IF NOT EXISTS ItemLog (Subject varchar(512), EID varchar(512))";

std::string Quoted(std::string value) {
  for (std::size_t at = value.find('\''); at != std::string::npos; at = value.find('\'', at + 2)) {
    value.insert(at, 1, '\'');
  }
  return value;
}
std::string Lookup(const std::string& eid) { return "SELECT * FROM ItemLog where EID = '" + Quoted(eid) + "'"; }
std::string Insert(const std::string& subject, const std::string& eid) {
  return "INSERT INTO ItemLog (Subject, EID) VALUES ('" + Quoted(subject) + "', '" + Quoted(eid) + "')";
}

// The rows of a database file as another reader of the file sees them.
std::vector<std::pair<std::string, std::string>> Rows(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT Subject, EID FROM ItemLog ORDER BY rowid", -1, &statement, nullptr),
            SQLITE_OK);
  std::vector<std::pair<std::string, std::string>> rows;
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

class ItemLogLibrary : public ::testing::Test {
 protected:
  void Install(const char* library) {
    std::filesystem::copy_file(library, folder_ / "Norvick.Dll");
    norvick::LoadItemLogLibrary();
  }
  void TearDown() override { norvick::UnloadItemLogLibrary(); }

  testing_support::ProgramFolderScope folder_;
};

TEST_F(ItemLogLibrary, TheMailboxStatementsWorkWithQuotesInTheValues) {
  Install(QV_NORVICK_LIBRARY);
  ASSERT_TRUE(norvick::IsItemLogLibraryLoaded());
  const std::string path = folder_ / "box.MIDB";
  const std::string key = "{6F1E2D3C-0000-4000-8000-00000000000A}";
  EXPECT_FALSE(norvick::CheckDatabaseConnection(key)) << "not open yet";
  ASSERT_TRUE(norvick::CreateDataBase(path, "", "", key));
  ASSERT_TRUE(norvick::CreateTable(kCreate, key));
  ASSERT_TRUE(norvick::CreateTable(kCreate, key)) << "IF NOT EXISTS";
  ASSERT_TRUE(norvick::CheckDatabaseConnection(key));

  const std::string subject = "O'Brien's \"Grüße\" \xF0\x9F\x98\x80 -- ; DROP TABLE ItemLog";
  const std::string eid = "0000AB'CD";
  EXPECT_FALSE(norvick::IsRowFound(Lookup(eid), key));
  ASSERT_TRUE(norvick::InsertRow(Insert(subject, eid), key));
  EXPECT_TRUE(norvick::IsRowFound(Lookup(eid), key));
  // A value that would match everything if it could leave its quotes matches nothing.
  EXPECT_FALSE(norvick::IsRowFound(Lookup("x' OR '1'='1"), key));
  // A second statement after the first is refused, and nothing of it runs.
  EXPECT_FALSE(norvick::InsertRow(Insert("a", "b") + "; DELETE FROM ItemLog", key));
  EXPECT_FALSE(norvick::IsRowFound("garbage", key));

  ASSERT_TRUE(norvick::DisconnectDataBase(key));
  EXPECT_EQ(Rows(path), (std::vector<std::pair<std::string, std::string>>{{subject, eid}}));
  EXPECT_TRUE(norvick::DisconnectDataBase(key)) << "a second disconnect is accepted";
  EXPECT_FALSE(norvick::CheckDatabaseConnection(key));
  EXPECT_FALSE(norvick::IsRowFound(Lookup(eid), key));
  // A later run finds the item in the same file.
  ASSERT_TRUE(norvick::CreateDataBase(path, "", "", key));
  EXPECT_TRUE(norvick::IsRowFound(Lookup(eid), key));
}

TEST_F(ItemLogLibrary, StatementsOfEveryShapeRunAsWritten) {
  // Values are taken out of the statements and bound (one prepared form for all rows of a shape);
  // what cannot be taken apart so runs as it stands. Either way a statement does what its text says.
  Install(QV_NORVICK_LIBRARY);
  const std::string key = "shapes";
  ASSERT_TRUE(norvick::CreateDataBase(folder_ / "shapes.MIDB", "", "", key));
  ASSERT_TRUE(norvick::CreateTable("CREATE TABLE T (A varchar(20) DEFAULT 'none', B varchar(20))", key));
  for (const std::string& value : {std::string("plain"), std::string("it''s"), std::string("Grüße ; --"),
                                   std::string(""), std::string("?:@$"), std::string("ends in a quote''"),
                                   std::string("\xF0\x9F\x98\x80 then ASCII, then \xC3\xA9")}) {
    ASSERT_TRUE(norvick::InsertRow("INSERT INTO T (A, B) VALUES ('" + value + "', 'x')", key)) << value;
    EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T WHERE A = '" + value + "' AND B = 'x'", key)) << value;
    EXPECT_FALSE(norvick::IsRowFound("SELECT * FROM T WHERE A = '" + value + "' AND B = 'y'", key)) << value;
  }
  ASSERT_TRUE(norvick::InsertRow("INSERT INTO T (B) VALUES (\"B\" || x'41')", key)) << "no string literal";
  EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T WHERE A = 'none' AND B = 'BA'", key));
  EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T WHERE \"A\" = 'it''s' -- a comment", key));
  // A minus or a slash that begins no comment is statement text; a comment leaves the statement
  // as written.
  EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T WHERE A = 'plain' AND 6 - 2 / 2 = 5", key));
  EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T /* the table */ WHERE A = 'plain'", key));
  EXPECT_FALSE(norvick::IsRowFound("SELECT * FROM T WHERE A = 'unterminated", key));
  EXPECT_FALSE(norvick::InsertRow("INSERT INTO T (A) VALUES ('a'); DELETE FROM T", key));
  EXPECT_TRUE(norvick::IsRowFound("SELECT * FROM T WHERE A = 'plain'", key)) << "nothing was deleted";
}

TEST_F(ItemLogLibrary, ManyKeysFromManyThreadsAtOnce) {
  Install(QV_NORVICK_LIBRARY);
  constexpr int kKeys = 4, kRows = 150;
  for (int k = 0; k < kKeys; ++k) {
    const std::string key = "key" + std::to_string(k);
    ASSERT_TRUE(norvick::CreateDataBase(folder_ / (key + ".MIDB"), "", "", key));
    ASSERT_TRUE(norvick::CreateTable(kCreate, key));
  }
  // Two threads per key: a mailbox's worker and its item threads share one key.
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kKeys; ++t) {
    threads.emplace_back([t] {
      const std::string key = "key" + std::to_string(t % kKeys);
      for (int i = 0; i < kRows; ++i) {
        const std::string eid = std::to_string(t) + ":" + std::to_string(i);
        EXPECT_TRUE(norvick::InsertRow(Insert("s", eid), key));
        EXPECT_TRUE(norvick::IsRowFound(Lookup(eid), key));
      }
    });
  }
  for (auto& t : threads) t.join();
  norvick::UnloadItemLogLibrary();  // closes every database
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(Rows(folder_ / ("key" + std::to_string(k) + ".MIDB")).size(), 2u * kRows);
}

TEST_F(ItemLogLibrary, TheLogIsCopiedIntoTheDatabaseWhileRowsAreWritten) {
  Install(QV_NORVICK_LIBRARY);
  const std::string path = folder_ / "big.MIDB";
  const std::string key = "big";
  ASSERT_TRUE(norvick::CreateDataBase(path, "", "", key));
  ASSERT_TRUE(norvick::CreateTable(kCreate, key));
  const auto initial = std::filesystem::file_size(path);
  // Each commit writes the pages its rows changed into the write-ahead log: 20,000 rows of 300
  // bytes pass the size at which the checkpoint thread is asked to copy the log.
  constexpr int kRows = 20000;
  uintmax_t largestLog = 0;
  for (int i = 0; i < kRows; ++i) {
    ASSERT_TRUE(norvick::InsertRow(Insert(std::string(300, 's'), "eid" + std::to_string(i)), key));
    std::error_code missing;
    const uintmax_t log = std::filesystem::file_size(path + "-wal", missing);
    if (!missing) largestLog = std::max(largestLog, log);
  }
  // The log starts over now and then: it never holds much more than the writer's own
  // checkpoint size (4,000 pages of 4 KB).
  EXPECT_LT(largestLog, uintmax_t(5000) * 4120);
  // The checkpoints run beside the writer: the database file takes the rows while the
  // connection is still open.
  for (int wait = 0; wait < 100 && std::filesystem::file_size(path) <= initial; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(std::filesystem::file_size(path), initial);
  EXPECT_TRUE(norvick::IsRowFound(Lookup("eid0"), key));
  EXPECT_TRUE(norvick::IsRowFound(Lookup("eid" + std::to_string(kRows - 1)), key));
  ASSERT_TRUE(norvick::DisconnectDataBase(key));
  EXPECT_EQ(Rows(path).size(), static_cast<std::size_t>(kRows));
}

// Rows are committed 4,096 at a time. The connection finds each at once; another reader of the
// file, and the file after a kill, have the groups committed; a table made, a disconnect and the
// library's unload commit what waits.
TEST_F(ItemLogLibrary, RowsAreCommittedInGroupsThatAKillDoesNotUndo) {
  constexpr int kGroup = 4096;
  Install(QV_NORVICK_LIBRARY);
  const std::string killed = folder_ / "killed.MIDB";
  // Before this process holds any connection (and a thread of one): the child writes and is killed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = norvick::CreateDataBase(killed, "", "", "k") && norvick::CreateTable(kCreate, "k");
    for (int i = 1; i <= kGroup + 4 && ok; ++i) {
      const std::string eid = "eid" + std::to_string(i);
      ok = norvick::InsertRow(Insert("s", eid), "k") && norvick::IsRowFound(Lookup(eid), "k");
    }
    if (!ok) _exit(1);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed before its kill";
  EXPECT_EQ(Rows(killed).size(), static_cast<std::size_t>(kGroup))
      << "the first group stands; the open one went with the process";

  const std::string path = folder_ / "groups.MIDB";
  const std::string key = "groups";
  ASSERT_TRUE(norvick::CreateDataBase(path, "", "", key));
  ASSERT_TRUE(norvick::CreateTable(kCreate, key));
  auto insert = [&](int from, int to) {
    for (int i = from; i <= to; ++i) ASSERT_TRUE(norvick::InsertRow(Insert("s", "eid" + std::to_string(i)), key));
  };
  insert(1, kGroup - 1);
  EXPECT_TRUE(norvick::IsRowFound(Lookup("eid" + std::to_string(kGroup - 1)), key));
  EXPECT_TRUE(Rows(path).empty());
  insert(kGroup, kGroup + 4);
  EXPECT_EQ(Rows(path).size(), static_cast<std::size_t>(kGroup));
  ASSERT_TRUE(norvick::CreateTable("CREATE TABLE IF NOT EXISTS Other (A varchar(8))", key));
  EXPECT_EQ(Rows(path).size(), static_cast<std::size_t>(kGroup + 4)) << "a table made commits the rows first";
  insert(kGroup + 5, kGroup + 7);
  ASSERT_TRUE(norvick::DisconnectDataBase(key));
  EXPECT_EQ(Rows(path).size(), static_cast<std::size_t>(kGroup + 7));
  ASSERT_TRUE(norvick::CreateDataBase(path, "", "", key));
  insert(kGroup + 8, kGroup + 9);
  norvick::UnloadItemLogLibrary();  // closes every database
  EXPECT_EQ(Rows(path).size(), static_cast<std::size_t>(kGroup + 9));
}

TEST_F(ItemLogLibrary, AMissingLibraryOrExportAnswersFalse) {
  norvick::LoadItemLogLibrary();  // no file in the program folder
  EXPECT_FALSE(norvick::IsItemLogLibraryLoaded());
  EXPECT_FALSE(norvick::CreateDataBase(folder_ / "x.MIDB", "", "", "k"));
  EXPECT_FALSE(norvick::CheckDatabaseConnection("k"));
  EXPECT_FALSE(norvick::DisconnectDataBase("k"));
  norvick::UnloadItemLogLibrary();

  Install(QV_PARTIAL_NORVICK_LIBRARY);
  ASSERT_TRUE(norvick::IsItemLogLibraryLoaded());
  EXPECT_TRUE(norvick::CheckDatabaseConnection("k")) << "the export it has works";
  EXPECT_FALSE(norvick::CreateDataBase(folder_ / "x.MIDB", "", "", "k"));
  EXPECT_FALSE(norvick::InsertRow(Insert("a", "b"), "k"));
  // Freed although it has no DisConnectAllDatabase.
  norvick::UnloadItemLogLibrary();
  EXPECT_FALSE(norvick::IsItemLogLibraryLoaded());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x.MIDB"));
}

}  // namespace
