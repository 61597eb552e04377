#include "outside/Norvick/Norvick.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// UTF-16 to UTF-8 by hand: the library links nothing of the suite but SQLite. Unpaired
// surrogates become U+FFFD.
std::string ToUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  std::size_t units = 0;
  while (text[units]) ++units;
  // A unit gives at most three bytes, a surrogate pair four for its two: written in place, the
  // text sized once (a statement's text is converted on every call).
  out.resize(units * 3);
  char* o = out.data();
  const char16_t* const end = text + units;
  for (const char16_t* p = text; p < end; ++p) {
    // Statements are nearly all ASCII: four such units at a time.
    while (end - p >= 4) {
      uint64_t four;
      std::memcpy(&four, p, sizeof four);
      if ((four & 0xFF80FF80FF80FF80ull) != 0) break;
      o[0] = static_cast<char>(p[0]);
      o[1] = static_cast<char>(p[1]);
      o[2] = static_cast<char>(p[2]);
      o[3] = static_cast<char>(p[3]);
      o += 4;
      p += 4;
    }
    if (p >= end) break;
    uint32_t c = *p;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Moves the write-ahead log's content into the database on a thread and a connection of its
// own. Done by the writing connection itself (SQLite's default: every thousand pages of log),
// the copy and its syncs would hold the writer, and every caller waiting for the database, each
// time. The thread's copy runs beside the writers (a passive checkpoint), so it never quite
// catches up with a writer that keeps writing, and the log can start over only after a
// checkpoint that caught up: the writer makes one itself now and then, which finds most of the
// log copied already.
class Checkpointer {
 public:
  static constexpr int kStartPages = 1000;  // SQLite's own autocheckpoint size
  static constexpr int kWriterPages = 4000;  // about 16 MB of log

  explicit Checkpointer(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void Request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }

  // The log hook of the writing connection: called after each commit with the number of pages
  // in the log since it last started over. The thread is asked for a checkpoint at every
  // kStartPages new pages, and rests in between.
  static int AfterCommit(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (pages < checkpointer->requestedAt_) checkpointer->requestedAt_ = 0;  // the log started over
    if (pages >= kWriterPages) {
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= checkpointer->requestedAt_ + kStartPages) {
      checkpointer->requestedAt_ = pages;
      checkpointer->Request();
    }
    return SQLITE_OK;
  }

 private:
  void Run() {
    sqlite3* db = nullptr;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || requested_; });
      if (stop_) break;
      requested_ = false;
      lock.unlock();
      if (!db && sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
      }
      if (db) {
        sqlite3_busy_timeout(db, 10000);
        // A new connection learns that the file keeps a log when it first reads the file.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }
      lock.lock();
    }
    if (db) sqlite3_close_v2(db);
  }

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stop_ = false;
  int requestedAt_ = 0;  // log pages at the last request; only the writer's hook uses it
  std::thread thread_;
};

// Rows added one by one are committed in groups: a commit of its own per row wrote the row's
// pages into the log, took and gave back the file's locks and woke the checkpoint, some 100 µs of
// processor time a row, while every caller of the database waited. A commit writes every page its
// rows changed into the log, and rows that come one after the other seldom share an index page:
// the runner's entry identifiers, in the index's order, begin with the low byte of the item's
// number, so the rows of a folder fall into some 256 places of the index. Only a group of some
// thousands shares its pages: at 50,000 rows a row cost about 25 µs in groups of 16, 13 µs in
// groups of 1,024 and 9 µs in groups of 4,096 (5 µs with no commit at all). The rows of an open
// group are found by every statement of the connection at once; other readers of the file, and
// the file after a kill, have the rows up to the last commit.
constexpr int kRowsPerCommit = 4096;

struct Connection {
  std::mutex mutex;  // one statement at a time on one database
  sqlite3* db = nullptr;
  std::unique_ptr<Checkpointer> checkpointer;
  // Prepared statements by their text with the values taken out (see Parameterized).
  std::map<std::string, sqlite3_stmt*> prepared;
  int waitingRows = 0;  // rows added since the group's transaction began

  // Commits the open group, if any (connection lock held). A commit that failed leaves the group
  // open, to be committed with the next rows.
  void CommitRows() {
    if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Connection() {
    CommitRows();
    for (auto& [text, statement] : prepared) sqlite3_finalize(statement);
    checkpointer.reset();  // its connection goes first: the last one to close ends the log
    if (db) sqlite3_close_v2(db);
  }
};

// The callers send whole statements with their values written in as string literals, so no two
// look alike. The same statement with each string literal replaced by a parameter is prepared once
// per connection and run with the values bound, as text, which is what the literals were. False
// for a statement this does not take apart (comments, parameters of its own, a literal that does
// not end): it is then prepared as it stands.
bool Parameterized(const std::string& sql, std::string& shape, std::vector<std::string>& values) {
  shape.clear();
  values.clear();
  shape.reserve(sql.size());
  // The bytes that begin something other than plain statement text; everything between them is
  // copied across in one piece (a statement runs for every copied item).
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : std::string_view("'\"`[?:@$-/")) special[c] = true;
    return special;
  }();
  const std::size_t n = sql.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t plain = i;
    while (plain < n && !kSpecial[static_cast<unsigned char>(sql[plain])]) ++plain;
    shape.append(sql, i, plain - i);
    i = plain;
    if (i >= n) break;
    const char c = sql[i];
    if (c == '\'') {
      std::string value;
      std::size_t j = i + 1;
      for (;;) {
        const std::size_t quote = sql.find('\'', j);
        if (quote == std::string::npos) return false;
        value.append(sql, j, quote - j);
        if (quote + 1 < n && sql[quote + 1] == '\'') {
          value += '\'';
          j = quote + 2;
          continue;
        }
        j = quote;
        break;
      }
      shape += '?';
      values.push_back(std::move(value));
      i = j + 1;
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {  // a quoted name, passed through whole
      const std::size_t end = sql.find(c == '[' ? ']' : c, i + 1);
      if (end == std::string::npos) return false;
      shape.append(sql, i, end - i + 1);
      i = end + 1;
      continue;
    }
    if (c == '?' || c == ':' || c == '@' || c == '$') return false;
    if (i + 1 < n && sql[i + 1] == (c == '-' ? '-' : '*')) return false;  // a comment
    shape += c;
    ++i;
  }
  return !values.empty();
}

// Connections by key. The map's lock is held only to find, add or remove an entry; a statement
// runs under its connection's own lock, so databases of different keys work side by side.
std::mutex& MapMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::shared_ptr<Connection>>& Connections() {
  static auto* connections = new std::map<std::string, std::shared_ptr<Connection>>();
  return *connections;
}

std::shared_ptr<Connection> Find(const char16_t* key) {
  std::lock_guard lock(MapMutex());
  auto it = Connections().find(ToUtf8(key));
  return it == Connections().end() ? nullptr : it->second;
}

// Prepares exactly one statement: anything after it but blanks and a final semicolon is refused.
sqlite3_stmt* PrepareOne(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) != SQLITE_OK ||
      !statement) {
    if (statement) sqlite3_finalize(statement);
    return nullptr;
  }
  for (const char* p = tail; p && *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
      sqlite3_finalize(statement);
      return nullptr;
    }
  }
  return statement;
}

// The prepared form of a statement whose values were taken out, kept on the connection; null when
// that form does not prepare (a literal where SQLite takes no parameter, as in a table definition).
sqlite3_stmt* PreparedShape(Connection& connection, const std::string& shape) {
  constexpr std::size_t kMaxPrepared = 32;
  if (auto it = connection.prepared.find(shape); it != connection.prepared.end()) return it->second;
  sqlite3_stmt* statement = PrepareOne(connection.db, shape);
  if (!statement) return nullptr;
  if (connection.prepared.size() >= kMaxPrepared) {
    for (auto& [text, old] : connection.prepared) sqlite3_finalize(old);
    connection.prepared.clear();
  }
  connection.prepared.emplace(shape, statement);
  return statement;
}

// Runs one statement as it is (connection lock held).
bool RunLocked(Connection& connection, const std::string& sql, bool* rows) {
  std::string shape;
  std::vector<std::string> values;
  if (Parameterized(sql, shape, values)) {
    if (sqlite3_stmt* statement = PreparedShape(connection, shape);
        statement && sqlite3_bind_parameter_count(statement) == static_cast<int>(values.size())) {
      bool bound = true;
      for (std::size_t i = 0; i < values.size() && bound; ++i) {
        // Bound without a copy: the values outlive the step and the reset below.
        bound = sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                                  static_cast<int>(values[i].size()), SQLITE_STATIC) == SQLITE_OK;
      }
      const int step = bound ? sqlite3_step(statement) : SQLITE_ERROR;
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
      if (rows) *rows = step == SQLITE_ROW;
      return step == SQLITE_ROW || step == SQLITE_DONE;
    }
  }
  sqlite3_stmt* statement = PrepareOne(connection.db, sql);
  if (!statement) return false;
  const int step = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rows) *rows = step == SQLITE_ROW;
  return step == SQLITE_ROW || step == SQLITE_DONE;
}

// Whether the statement adds rows: its first word is INSERT.
bool AddsRows(const std::string& sql) {
  std::size_t at = 0;
  while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  static constexpr char kInsert[] = "INSERT";
  for (std::size_t i = 0; kInsert[i] != '\0'; ++i, ++at) {
    if (at >= sql.size() || std::toupper(static_cast<unsigned char>(sql[at])) != kInsert[i]) return false;
  }
  return at >= sql.size() || !std::isalnum(static_cast<unsigned char>(sql[at]));
}

// Runs one statement; `rows` tells whether it yielded a row. Only the first row is stepped to.
// Rows added join the open group (one is begun when none is open), which is committed once it
// holds kRowsPerCommit rows; a query runs inside it; any other statement (a table made) commits
// the group first.
bool Run(const char16_t* text, const char16_t* key, bool* rows) {
  auto connection = Find(key);
  if (!connection || !text) return false;
  std::lock_guard lock(connection->mutex);
  if (!connection->db) return false;
  const std::string sql = ToUtf8(text);
  const bool adds = !rows && AddsRows(sql);
  if (!adds) {
    if (!rows) connection->CommitRows();
    return RunLocked(*connection, sql, rows);
  }
  // A group begins where no transaction is open: after a commit, or a failure that ended the
  // transaction and took its rows with it.
  if (sqlite3_get_autocommit(connection->db)) {
    connection->waitingRows = 0;
    sqlite3_exec(connection->db, "BEGIN", nullptr, nullptr, nullptr);
  }
  const bool added = RunLocked(*connection, sql, rows);
  if (added && !sqlite3_get_autocommit(connection->db) && ++connection->waitingRows >= kRowsPerCommit) {
    connection->CommitRows();
  }
  return added;
}

}  // namespace

uint8_t CreateDataBase(const char16_t* path, const char16_t*, const char16_t*, const char16_t* key) {
  if (!path || !key) return 0;
  auto connection = std::make_shared<Connection>();
  // The log names the user's mail: a new file is the user's alone. SQLite gives its write-ahead
  // log and index the database file's mode, so they follow; an existing file keeps its mode.
  const int made = ::open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (made >= 0) ::close(made);
  if (sqlite3_open_v2(ToUtf8(path).c_str(), &connection->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    return 0;
  }
  // Another program (a second runner, the console's report) may read the file meanwhile: a
  // write-ahead log lets it, and a busy wait rides out its short locks.
  sqlite3_busy_timeout(connection->db, 10000);
  sqlite3_exec(connection->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // A write reaches the disk at the log's checkpoints, not at every row: a sync per copied item
  // would hold every item thread of a backup behind the disk. The PST files the rows speak of are
  // not synced per item either; after a power loss, or a kill that takes the open group of rows
  // with it, the runner finds its last copies in the PST again (docs/mailbox-backup.md).
  sqlite3_exec(connection->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  connection->checkpointer = std::make_unique<Checkpointer>(ToUtf8(path));
  sqlite3_wal_hook(connection->db, &Checkpointer::AfterCommit, connection->checkpointer.get());
  std::shared_ptr<Connection> old;
  {
    std::lock_guard lock(MapMutex());
    auto& slot = Connections()[ToUtf8(key)];
    old = std::move(slot);
    slot = std::move(connection);
  }
  return 1;  // `old`, if any, closes here once no statement of it runs any more
}

uint8_t CreateTable(const char16_t* statement, const char16_t* key) { return Run(statement, key, nullptr) ? 1 : 0; }

uint8_t CheckDatabaseConnection(const char16_t* key) {
  static const char16_t kProbe[] = u"SELECT 1";
  bool rows = false;
  return Run(kProbe, key, &rows) && rows ? 1 : 0;
}

uint8_t IsRowFound(const char16_t* statement, const char16_t* key) {
  bool rows = false;
  return Run(statement, key, &rows) && rows ? 1 : 0;
}

uint8_t InsertRow(const char16_t* statement, const char16_t* key) { return Run(statement, key, nullptr) ? 1 : 0; }

uint8_t DisconnectDataBase(const char16_t* key) {
  std::shared_ptr<Connection> gone;
  {
    std::lock_guard lock(MapMutex());
    auto it = Connections().find(ToUtf8(key));
    if (it == Connections().end()) return 1;
    gone = std::move(it->second);
    Connections().erase(it);
  }
  return 1;
}

void DisConnectAllDatabase() {
  std::map<std::string, std::shared_ptr<Connection>> all;
  {
    std::lock_guard lock(MapMutex());
    all.swap(Connections());
  }
}
