#include "platform/archive/Archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

// The largest single allocation since the last reset: a reader that trusts a length from the
// file shows here even when the allocation itself would have succeeded.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testing_support::ListNames;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;
using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// `count` UTF-16LE units of 'x'.
Bytes Xs16(std::size_t count) {
  Bytes b;
  for (std::size_t i = 0; i < count; ++i) {
    b.push_back('x');
    b.push_back(0);
  }
  return b;
}

COleDateTime MakeDate(double dt, COleDateTime::DateTimeStatus status) {
  COleDateTime d(dt);
  d.SetStatus(status);
  return d;
}

const Bytes kSentinel = {0x44, 0x33, 0x22, 0x11};  // the int32 0x11223344 after the value under test

class ArchiveTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_ / "data.dat";

  Bytes Store(const std::function<void(CArchive&)>& write, std::size_t bufferSize = 4096) {
    CFile file(path_, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    CArchive ar(&file, CArchive::store, bufferSize);
    write(ar);
    ar.Close();
    file.Close();
    return ReadFileBytes(path_);
  }

  void Load(const Bytes& bytes, const std::function<void(CArchive&)>& read, std::size_t bufferSize = 4096) {
    WriteFileBytes(path_, bytes);
    CFile file(path_, CFile::modeRead | CFile::shareExclusive);
    CArchive ar(&file, CArchive::load, bufferSize);
    read(ar);
    ar.Close();
  }

  // The archive failure that reading `bytes` ends with; none when the read completes.
  std::optional<CArchiveException> LoadFailure(const Bytes& bytes, const std::function<void(CArchive&)>& read,
                                               std::size_t bufferSize = 4096) {
    try {
      Load(bytes, read, bufferSize);
    } catch (const CArchiveException& e) {
      return e;
    }
    return std::nullopt;
  }
};

struct StringCase {
  std::string name;
  std::string text;
  Bytes bytes;
};

// Every length form the writer uses, with the exact bytes; the reader must give the text back.
std::vector<StringCase> WrittenStringCases() {
  return {
      {"empty", "", {0xFF, 0xFE, 0xFF, 0x00}},
      {"one unit", "a", {0xFF, 0xFE, 0xFF, 0x01, 'a', 0}},
      {"254 units, last one-byte length", std::string(254, 'x'), Cat({{0xFF, 0xFE, 0xFF, 0xFE}, Xs16(254)})},
      {"255 units, first 16-bit length", std::string(255, 'x'), Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}, Xs16(255)})},
      {"300 units", std::string(300, 'x'), Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, Xs16(300)})},
      {"0xFFFD units, last 16-bit length", std::string(0xFFFD, 'x'),
       Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}, Xs16(0xFFFD)})},
      {"0xFFFE units, first 32-bit length", std::string(0xFFFE, 'x'),
       Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, Xs16(0xFFFE)})},
      {"non-ASCII", "é€", {0xFF, 0xFE, 0xFF, 0x02, 0xE9, 0x00, 0xAC, 0x20}},
      {"surrogate pair counts two units", "\xF0\x9F\x98\x80", {0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE}},
      // 254 characters in UTF-16 but 127 in code points: the length is counted in UTF-16 units.
      {"127 emoji are 254 units", [] {
         std::string s;
         for (int i = 0; i < 127; ++i) s += "\xF0\x9F\x98\x80";
         return s;
       }(),
       [] {
         Bytes b = {0xFF, 0xFE, 0xFF, 0xFE};
         for (int i = 0; i < 127; ++i) b.insert(b.end(), {0x3D, 0xD8, 0x00, 0xDE});
         return b;
       }()},
  };
}

TEST_F(ArchiveTest, StringsAreWrittenInTheUtf16FormAndReadBack) {
  for (const StringCase& c : WrittenStringCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Store([&](CArchive& ar) { ar << c.text; }), c.bytes);
    // Small buffers make every value straddle a refill.
    for (std::size_t bufferSize : {1u, 7u, 4096u}) {
      SCOPED_TRACE(bufferSize);
      std::string text;
      int32_t sentinel = 0;
      Load(Cat({c.bytes, kSentinel}), [&](CArchive& ar) { ar >> text >> sentinel; }, bufferSize);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(sentinel, 0x11223344);
    }
  }
}

TEST_F(ArchiveTest, ReaderAcceptsEveryLengthFormAndTheOneByteCharacters) {
  const std::vector<StringCase> cases = {
      {"one-byte characters are Windows-1252", "ca€", {0x03, 'c', 'a', 0x80}},
      {"one-byte, empty", "", {0x00}},
      {"one-byte, e acute", "é", {0x01, 0xE9}},
      {"one-byte, 16-bit length", "abc", {0xFF, 0x03, 0x00, 'a', 'b', 'c'}},
      {"one-byte, 32-bit length", "hi", {0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'h', 'i'}},
      {"one-byte, 64-bit length", "hi",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}},
      {"UTF-16, 16-bit length for a short text", "A", {0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'A', 0}},
      {"UTF-16, 32-bit length", "A", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 'A', 0}},
      {"UTF-16, 64-bit length", "A",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 'A', 0}},
      {"a second FFFE is the length itself", std::string(0xFFFE, 'x'),
       Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}, Xs16(0xFFFE)})},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    int32_t sentinel = 0;
    Load(Cat({c.bytes, kSentinel}), [&](CArchive& ar) { ar >> text >> sentinel; });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(sentinel, 0x11223344);
  }
}

TEST_F(ArchiveTest, ScalarsAreLittleEndianAndReadBack) {
  struct ScalarCase {
    const char* name;
    std::function<void(CArchive&)> write;
    Bytes bytes;
    std::function<void(CArchive&)> readAndCheck;
  };
  const std::vector<ScalarCase> cases = {
      {"int32", [](CArchive& ar) { ar << int32_t{-2}; }, {0xFE, 0xFF, 0xFF, 0xFF},
       [](CArchive& ar) { int32_t v = 0; ar >> v; EXPECT_EQ(v, -2); }},
      {"uint32", [](CArchive& ar) { ar << uint32_t{0x01020304}; }, {0x04, 0x03, 0x02, 0x01},
       [](CArchive& ar) { uint32_t v = 0; ar >> v; EXPECT_EQ(v, 0x01020304u); }},
      {"int64", [](CArchive& ar) { ar << int64_t{-0x0102030405060708}; },
       {0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE},
       [](CArchive& ar) { int64_t v = 0; ar >> v; EXPECT_EQ(v, -0x0102030405060708); }},
      {"uint64", [](CArchive& ar) { ar << uint64_t{0x8877665544332211}; },
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
       [](CArchive& ar) { uint64_t v = 0; ar >> v; EXPECT_EQ(v, 0x8877665544332211u); }},
      {"double", [](CArchive& ar) { ar << 1.5; }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
       [](CArchive& ar) { double v = 0; ar >> v; EXPECT_EQ(v, 1.5); }},
      {"byte", [](CArchive& ar) { ar << BYTE{0xAB}; }, {0xAB},
       [](CArchive& ar) { BYTE v = 0; ar >> v; EXPECT_EQ(v, 0xAB); }},
      {"flag true", [](CArchive& ar) { ar << true; }, {0x01},
       [](CArchive& ar) { bool v = false; ar >> v; EXPECT_TRUE(v); }},
      {"flag false", [](CArchive& ar) { ar << false; }, {0x00},
       [](CArchive& ar) { bool v = true; ar >> v; EXPECT_FALSE(v); }},
      {"count", [](CArchive& ar) { ar.WriteCount(3); }, {0x03, 0, 0, 0},
       [](CArchive& ar) { EXPECT_EQ(ar.ReadCount(), 3u); }},
      {"date with status", [](CArchive& ar) { ar << MakeDate(2.25, COleDateTime::invalid); },
       {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x40},
       [](CArchive& ar) {
         COleDateTime d;
         ar >> d;
         EXPECT_EQ(d.m_dt, 2.25);
         EXPECT_EQ(d.GetStatus(), COleDateTime::invalid);
       }},
      {"null date", [](CArchive& ar) { ar << MakeDate(0.0, COleDateTime::null); },
       {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](CArchive& ar) {
         COleDateTime d;
         ar >> d;
         EXPECT_EQ(d.GetStatus(), COleDateTime::null);
       }},
      {"a literal is a string, not a flag", [](CArchive& ar) { ar << "ab"; }, {0xFF, 0xFE, 0xFF, 0x02, 'a', 0, 'b', 0},
       [](CArchive& ar) { std::string v; ar >> v; EXPECT_EQ(v, "ab"); }},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Store(c.write), c.bytes);
    Load(Cat({c.bytes, kSentinel}), [&](CArchive& ar) {
      c.readAndCheck(ar);
      int32_t sentinel = 0;
      ar >> sentinel;
      EXPECT_EQ(sentinel, 0x11223344);
    });
  }
}

TEST_F(ArchiveTest, OutOfRangeFlagAndStatusBytesReadSafely) {
  bool a = false, b = false;
  COleDateTime date;
  Load({0x02, 0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, [&](CArchive& ar) { ar >> a >> b >> date; });
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(date.m_dt, 1.0);
}

TEST_F(ArchiveTest, LengthsBeyondTheFileFailWithoutAllocatingThem) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"one-byte, 32-bit length", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b'}},
      {"one-byte, 64-bit length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"UTF-16, 32-bit length", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 0}},
      {"UTF-16, 64-bit length",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F}},
      // Twice this length wraps around to 2, which the two bytes after it would satisfy.
      {"UTF-16, 64-bit length whose byte count wraps",
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0x80, 'A', 0}},
      {"UTF-16, 16-bit length of 300 with 10 bytes", Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, Xs16(5)})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    g_largestAllocation = 0;
    auto failure = LoadFailure(bytes, [](CArchive& ar) {
      std::string text;
      ar >> text;
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->m_cause, CArchiveException::endOfFile);
    EXPECT_EQ(failure->m_strFileName, path_);
    EXPECT_LT(g_largestAllocation.load(), 1u << 20);
  }
}

TEST_F(ArchiveTest, EveryTruncationOfARecordIsAnEndOfFileFailure) {
  const std::function<void(CArchive&)> write = [](CArchive& ar) {
    ar << int32_t{7} << std::string("héllo") << 2.5 << true;
    ar.WriteCount(2);
    ar << std::string(300, 'q') << uint64_t{9};
    ar << MakeDate(45000.5, COleDateTime::valid);
  };
  const Bytes full = Cat({Store(write), {0x05, 'a', 'n', 's', 'i', 0x80}});
  const std::function<void(CArchive&)> read = [](CArchive& ar) {
    int32_t i = 0;
    std::string s, longText, ansi;
    double d = 0;
    bool f = false;
    uint64_t u = 0;
    COleDateTime date(0.0);
    date.SetStatus(COleDateTime::null);
    ar >> i >> s >> d >> f;
    uint32_t count = ar.ReadCount();
    ar >> longText >> u;
    ar >> date;
    ar >> ansi;
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, "héllo");
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(f);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(longText, std::string(300, 'q'));
    EXPECT_EQ(u, 9u);
    EXPECT_EQ(date.m_dt, 45000.5);
    EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(ansi, "ansi€");
  };
  for (std::size_t bufferSize : {3u, 4096u}) {
    SCOPED_TRACE(bufferSize);
    EXPECT_FALSE(LoadFailure(full, read, bufferSize).has_value());
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
      SCOPED_TRACE(cut);
      auto failure = LoadFailure(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), read, bufferSize);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->m_cause, CArchiveException::endOfFile);
    }
  }
}

TEST_F(ArchiveTest, WrongDirectionIsAnArchiveFailure) {
  WriteFileBytes(path_, {1, 2, 3, 4});
  CFile file(path_, CFile::modeReadWrite);
  CArchive loading(&file, CArchive::load);
  try {
    loading << int32_t{1};
    FAIL() << "a loading archive took a value";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
  loading.Abort();
  CArchive storing(&file, CArchive::store | CArchive::bNoFlushOnDelete);
  int32_t v = 0;
  try {
    storing >> v;
    FAIL() << "a storing archive gave a value";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
}

TEST_F(ArchiveTest, LoadFlushGivesBackTheUnreadBytes) {
  WriteFileBytes(path_, {1, 0, 0, 0, 2, 0, 0, 0});
  CFile file(path_, CFile::modeRead);
  CArchive ar(&file, CArchive::load);
  int32_t v = 0;
  ar >> v;
  ar.Flush();
  EXPECT_EQ(file.GetPosition(), 4u);
  ar >> v;
  EXPECT_EQ(v, 2);
}

TEST_F(ArchiveTest, AnArchiveDyingInAnExceptionWritesNothing) {
  {
    CFile file(path_, CFile::modeCreate | CFile::modeWrite);
    try {
      CArchive ar(&file, CArchive::store);
      ar << int32_t{1};
      throw std::runtime_error("serializer failed");
    } catch (const std::runtime_error&) {
    }
    file.Close();
  }
  EXPECT_TRUE(ReadFileBytes(path_).empty());
  {
    CFile file(path_, CFile::modeCreate | CFile::modeWrite);
    {
      CArchive ar(&file, CArchive::store);
      ar << int32_t{1};
    }
    file.Close();
  }
  EXPECT_EQ(ReadFileBytes(path_), (Bytes{1, 0, 0, 0}));
}

// --- CFile -------------------------------------------------------------------------------------

TEST_F(ArchiveTest, SharingRulesBetweenTwoOpens) {
  struct SharingCase {
    const char* name;
    unsigned first;
    unsigned second;
    bool secondOpens;
  };
  const std::vector<SharingCase> cases = {
      {"exclusive, exclusive", CFile::modeRead | CFile::shareExclusive, CFile::modeRead | CFile::shareExclusive, false},
      {"compatibility counts as exclusive", CFile::modeReadWrite, CFile::modeRead | CFile::shareDenyWrite, false},
      {"exclusive, deny write", CFile::modeReadWrite | CFile::shareExclusive, CFile::modeRead | CFile::shareDenyWrite,
       false},
      {"deny write, exclusive", CFile::modeRead | CFile::shareDenyWrite, CFile::modeWrite | CFile::shareExclusive, false},
      {"deny write, deny write", CFile::modeRead | CFile::shareDenyWrite, CFile::modeRead | CFile::shareDenyWrite, true},
      {"deny none, exclusive", CFile::modeRead | CFile::shareDenyNone, CFile::modeRead | CFile::shareExclusive, true},
  };
  WriteFileText(path_, "abc");
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFile first;
    ASSERT_TRUE(first.Open(path_, c.first));
    CFile second;
    CFileException error;
    EXPECT_EQ(second.Open(path_, c.second, &error), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
      EXPECT_EQ(error.m_strFileName, path_);
    }
  }
}

TEST_F(ArchiveTest, ARefusedCreatingOpenDoesNotTruncateTheHeldFile) {
  WriteFileText(path_, "abc");
  CFile holder(path_, CFile::modeRead | CFile::shareExclusive);
  CFile writer;
  CFileException error;
  EXPECT_FALSE(writer.Open(path_, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(ReadFileBytes(path_), (Bytes{'a', 'b', 'c'}));
  holder.Close();
  // The lock goes with the close.
  EXPECT_TRUE(writer.Open(path_, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
  EXPECT_EQ(writer.GetLength(), 0u);
}

TEST_F(ArchiveTest, FailedOpensNameTheirCause) {
  struct OpenCase {
    const char* name;
    std::string path;
    unsigned flags;
    int cause;
  };
  const std::string missing = dir_ / "missing.dat";
  // A FIFO under a file's name is no file, to read or to write: refused at once, never waited for.
  const std::string fifo = dir_ / "fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<OpenCase> cases = {
      {"a FIFO to read", fifo, CFile::modeRead | CFile::shareExclusive, CFileException::genericException},
      {"a FIFO to write", fifo, CFile::modeWrite | CFile::shareDenyNone, CFileException::genericException},
      {"missing file", missing, CFile::modeRead, CFileException::fileNotFound},
      {"missing folder", dir_ / "no/such.dat", CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
      {"a folder", dir_.path(), CFile::modeRead, CFileException::accessDenied},
      {"through a file", path_ + "/x", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
  };
  WriteFileText(path_, "abc");
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path, c.flags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_strFileName, c.path);
  }
  try {
    CFile file(missing, CFile::modeRead);
    FAIL() << "the constructor opened a missing file";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.GetErrorMessage(), "The file \"" + missing + "\" was not found.");
  }
}

TEST_F(ArchiveTest, WriteToAFullDiskIsDiskFull) {
  if (!win::PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  CFile file("/dev/full", CFile::modeWrite | CFile::shareDenyNone);
  try {
    file.Write("abc", 3);
    FAIL() << "a write to a full disk succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
    EXPECT_EQ(e.m_lOsError, ENOSPC);
    EXPECT_NE(e.GetErrorMessage().find("\"/dev/full\""), std::string::npos);
  }
}

TEST_F(ArchiveTest, LengthAndPositionAre64Bit) {
  CFile file(path_, CFile::modeCreate | CFile::modeReadWrite);
  const uint64_t big = 5ull << 30;  // sparse: no disk space is used
  file.SetLength(big);
  EXPECT_EQ(file.GetLength(), big);
  EXPECT_EQ(file.SeekToEnd(), big);
  EXPECT_EQ(file.GetPosition(), big);
  try {
    file.Seek(-1, CFile::begin);
    FAIL() << "a seek before the start succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::badSeek);
  }
}

TEST_F(ArchiveTest, EveryFailureTextNamesItsFileAndDiffersByCause) {
  const std::string name = "/x/y.dat";
  std::vector<std::string> texts;
  for (int cause = CFileException::none; cause <= CFileException::endOfFile; ++cause)
    texts.push_back(CFileException(cause, 0, name).GetErrorMessage());
  for (int cause = CArchiveException::none; cause <= CArchiveException::badSchema; ++cause)
    texts.push_back(CArchiveException(cause, name).GetErrorMessage());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_NE(texts[i].find("\"/x/y.dat\""), std::string::npos);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(texts[i], texts[j]);
  }
  EXPECT_FALSE(CMemoryException().GetErrorMessage().empty());
  EXPECT_TRUE(CException().GetErrorMessage().empty());
}

// --- Atomic replacement -----------------------------------------------------------------------

constexpr unsigned kReplace = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::modeAtomicReplace;

TEST_F(ArchiveTest, AtomicReplaceSwapsInTheNewContentAndKeepsTheMode) {
  WriteFileText(path_, "old content");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  CFile file(path_, kReplace);
  file.Write("new", 3);
  EXPECT_EQ(ReadFileBytes(path_).size(), 11u) << "the target changed before Close";
  file.Close();
  EXPECT_EQ(ReadFileBytes(path_), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"data.dat"});
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ArchiveTest, ANewFileIsTheUsersAloneWhateverTheUmask) {
  // Store files, records and reports hold mail and its traces: 0600 even where the umask would
  // let others read, written directly or through the atomic replacement.
  const mode_t mask = ::umask(0);
  for (const unsigned flags : {CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, kReplace}) {
    SCOPED_TRACE(flags);
    ::unlink(path_.c_str());
    CFile file(path_, flags);
    file.Write("x", 1);
    file.Close();
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ::umask(mask);
}

TEST_F(ArchiveTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporaryFile) {
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
      {"Abort", [](const std::string& p) {
         CFile file(p, kReplace);
         file.Write("partial", 7);
         file.Abort();
       }},
      {"destroyed without Close", [](const std::string& p) {
         CFile file(p, kReplace);
         file.Write("partial", 7);
       }},
      {"serializer fails", [](const std::string& p) {
         try {
           CFile file(p, kReplace);
           CArchive ar(&file, CArchive::store, 4);
           ar << std::string("partial record");
           throw CArchiveException(CArchiveException::genericException, p);
         } catch (const CArchiveException&) {
         }
       }},
  };
  for (const auto& [name, abandon] : cases) {
    SCOPED_TRACE(name);
    WriteFileText(path_, "old");
    abandon(path_);
    EXPECT_EQ(ReadFileBytes(path_), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"data.dat"});
  }
}

TEST_F(ArchiveTest, AReplacementThatCannotBeRenamedFailsOnCloseAndCleansUp) {
  CFile file(path_, kReplace);
  file.Write("new", 3);
  // A non-empty folder now stands where the file goes: the rename must fail.
  ASSERT_TRUE(win::CreateDirectory(path_));
  WriteFileText(path_ + "/inside", "x");
  try {
    file.Close();
    FAIL() << "the replacement reported success";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_strFileName, path_);
  }
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"data.dat"});
}

TEST_F(ArchiveTest, AReplacementOfAHeldFileIsASharingViolation) {
  WriteFileText(path_, "old");
  CFile holder(path_, CFile::modeRead | CFile::shareExclusive);
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(path_, kReplace, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(ListNames(dir_.path()), std::vector<std::string>{"data.dat"});
}

}  // namespace
