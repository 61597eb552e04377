/*
 * Moves typed values between a program and a byte stream, which is a CFile, a caller's vector or a
 * copy of bytes in memory. The stream operators and the string and count calls go through WriteLE
 * or ReadLE, and those through Write or ReadExact, so buffering and end-of-data checks sit in one
 * place. Both directions share m_buffer with m_cur and m_lim: storing fills it up to m_cur,
 * loading consumes it from m_cur to m_lim. A storing archive on a file should end with Close,
 * since only there does a failure to write the last buffered bytes reach the caller.
 */
#include "platform/archive/Archive.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kDefaultBufferSize = 4096;

}  // namespace

CArchive::CArchive(CFile* file, unsigned mode, std::size_t bufferSize)
    : m_pFile(file),
      m_nMode(mode),
      m_buffer(bufferSize == 0 ? kDefaultBufferSize : bufferSize),
      m_uncaught(std::uncaught_exceptions()) {}

// Keeps only the address of the sink, so the vector must outlive the archive or be detached by
// Close or Abort. m_buffer stays empty because Write appends at once, which leaves Flush nothing
// to do.
CArchive::CArchive(std::vector<uint8_t>& sink)
    : m_pFile(nullptr), m_pSink(&sink), m_nMode(store), m_uncaught(std::uncaught_exceptions()) {}

// The bytes are copied, so the view may end after construction. They count as a buffer already
// filled, with m_lim at their end.
CArchive::CArchive(std::string_view bytes)
    : m_pFile(nullptr),
      m_nMode(load),
      m_buffer(bytes.begin(), bytes.end()),
      m_lim(bytes.size()),
      m_uncaught(std::uncaught_exceptions()) {
  m_fromMemory = true;
}

bool CArchive::IsAtEnd() {
  // Must come first: BytesRemaining uses m_pFile untested when the archive does not load from
  // memory.
  CheckLoading();
  return BytesRemaining() == 0;
}

CArchive::~CArchive() {
  // Comparing counts, rather than asking whether any exception is in flight, lets an archive made
  // and finished inside a cleanup that runs during unwinding still flush: the count is 1 at both
  // ends.
  if (m_pFile && IsStoring() && !(m_nMode & bNoFlushOnDelete) && std::uncaught_exceptions() == m_uncaught) {
    try {
      Flush();
    } catch (...) {
      // A destructor cannot report; callers that care call Close().
    }
  }
  Abort();
}

void CArchive::ThrowArchive(int cause) const {
  throw CArchiveException(cause, m_pFile ? m_pFile->GetFilePath() : std::string());
}

void CArchive::CheckLoading() {
  // The missing source is tested before the direction, so a detached archive reports
  // genericException. So does a read from an archive that stores into a vector, which never had a
  // file.
  if (!m_pFile && !m_fromMemory) ThrowArchive(CArchiveException::genericException);
  if (!IsLoading()) ThrowArchive(CArchiveException::writeOnly);
}

void CArchive::CheckStoring() {
  if (!m_pFile && !m_pSink) ThrowArchive(CArchiveException::genericException);
  if (!IsStoring()) ThrowArchive(CArchiveException::readOnly);
}

void CArchive::Flush() {
  if (!m_pFile) return;
  if (IsLoading()) {
    // The file position is ahead of the reader by the unread bytes. With 4096 bytes buffered and
    // 100 consumed, it moves back by 3996.
    if (m_lim > m_cur) m_pFile->Seek(-static_cast<int64_t>(m_lim - m_cur), CFile::current);
    m_cur = m_lim = 0;
  } else {
    if (m_cur > 0) m_pFile->Write(m_buffer.data(), m_cur);
    m_cur = 0;
  }
}

void CArchive::Close() {
  m_pSink = nullptr;
  if (!m_pFile) return;
  // Needs m_pFile still set, as Flush does nothing without it. A loading archive is not flushed
  // here, so its file stays positioned after the bytes read ahead unless the caller calls Flush
  // first.
  if (IsStoring()) Flush();
  m_pFile = nullptr;
  m_cur = m_lim = 0;
}

void CArchive::Abort() {
  m_pFile = nullptr;
  m_pSink = nullptr;
  m_fromMemory = false;
  m_cur = m_lim = 0;
}

std::size_t CArchive::Read(void* buffer, std::size_t count) {
  CheckLoading();
  auto* out = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (m_cur < m_lim) {
      std::size_t n = std::min(count - done, m_lim - m_cur);
      std::memcpy(out + done, m_buffer.data() + m_cur, n);
      m_cur += n;
      done += n;
      continue;
    }
    if (m_fromMemory) break;  // all there is lies in the buffer
    // Large reads bypass the buffer; small ones refill it.
    std::size_t want = count - done;
    // The buffer is used up here, so the file stands exactly at the next wanted byte. CFile::Read
    // itself loops until the count is met or the data ends, so one call is enough and a short
    // result means the end.
    if (want >= m_buffer.size()) {
      std::size_t n = m_pFile->Read(out + done, want);
      done += n;
      break;
    }
    m_cur = 0;
    m_lim = m_pFile->Read(m_buffer.data(), m_buffer.size());
    if (m_lim == 0) break;
  }
  return done;
}

void CArchive::Write(const void* buffer, std::size_t count) {
  CheckStoring();
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (m_pSink) {
    m_pSink->insert(m_pSink->end(), in, in + count);
    return;
  }
  while (count > 0) {
    // Going straight to the file is allowed only with an empty buffer, or the bytes would overtake
    // earlier ones. With a 4096-byte buffer holding 4000, a write of 5000 first fills the last 96
    // and sends the buffer out, then writes the other 4904 directly.
    if (m_cur == 0 && count >= m_buffer.size()) {
      m_pFile->Write(in, count);
      return;
    }
    std::size_t n = std::min(count, m_buffer.size() - m_cur);
    std::memcpy(m_buffer.data() + m_cur, in, n);
    m_cur += n;
    in += n;
    count -= n;
    if (m_cur == m_buffer.size()) {
      m_pFile->Write(m_buffer.data(), m_cur);
      m_cur = 0;
    }
  }
}

void CArchive::ReadExact(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count) ThrowArchive(CArchiveException::endOfFile);
}

uint64_t CArchive::BytesRemaining() {
  if (m_fromMemory) return m_lim - m_cur;
  const uint64_t length = m_pFile->GetLength();
  const uint64_t position = m_pFile->GetPosition();
  // The file position already counts what was read ahead, so the unread part is added back: length
  // 10000, position 4096 and 100 bytes consumed give 3996 + 5904 = 9900. A position past the end
  // counts as nothing left instead of wrapping round.
  return (m_lim - m_cur) + (length > position ? length - position : 0);
}

void CArchive::RequireBytes(uint64_t units, unsigned unitSize) {
  const uint64_t buffered = m_lim - m_cur;
  if (units <= buffered / unitSize) return;  // already in memory: no need to ask the file
  // The division comes first so that the product cannot wrap to a small number and let a huge
  // count through.
  if (units > std::numeric_limits<uint64_t>::max() / unitSize || units * unitSize > BytesRemaining())
    ThrowArchive(CArchiveException::endOfFile);
  // Where size_t is narrower than 64 bits, a length the file really holds may still be too large
  // for memory, and the callers' casts would cut it short.
  if constexpr (sizeof(std::size_t) < sizeof(uint64_t)) {
    if (units * unitSize > std::numeric_limits<std::size_t>::max()) ThrowArchive(CArchiveException::endOfFile);
  }
}

template <typename T>
void CArchive::WriteLE(T value) {
  uint8_t bytes[8];
  uint64_t bits = 0;
  // Copies the value's bit pattern, doubles included, into the low-addressed bytes of bits, which
  // relies on a little-endian host. Of the eight bytes made, the first sizeof(T) are written: a
  // 16-bit 0x1234 becomes 34 12.
  std::memcpy(&bits, &value, sizeof(T));
  win::Put64(bytes, bits);
  Write(bytes, sizeof(T));
}

template <typename T>
T CArchive::ReadLE() {
  CheckLoading();
  // Zeroed because Get64 takes all eight bytes while a narrower type fills only the first few.
  uint8_t bytes[8] = {};
  ReadExact(bytes, sizeof(T));
  const uint64_t bits = win::Get64(bytes);
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

void CArchive::WriteCount(uint32_t count) { WriteLE(count); }
uint32_t CArchive::ReadCount() { return ReadLE<uint32_t>(); }

CArchive& CArchive::operator<<(const COleDateTime& value) {
  WriteLE(static_cast<int32_t>(value.m_status));
  WriteLE(value.m_dt);
  return *this;
}

CArchive& CArchive::operator>>(COleDateTime& value) {
  // Both parts are read before the target changes, so data ending between them leaves the caller's
  // date as it was. An unknown status still consumes its double, which keeps the following values
  // aligned.
  const int32_t status = ReadLE<int32_t>();
  const double date = ReadLE<double>();
  // The status comes from the file: only the three known values may become the enumeration.
  switch (status) {
    case COleDateTime::valid:
    case COleDateTime::null:
      value.m_status = static_cast<COleDateTime::DateTimeStatus>(status);
      break;
    default:
      value.m_status = COleDateTime::invalid;
      break;
  }
  value.m_dt = date;
  return *this;
}

void CArchive::WriteString(const std::string& text) {
  CheckStoring();
  // Converted straight into its little-endian bytes: at most two a byte of the text.
  std::vector<uint8_t> bytes(text.size() * 2);
  const std::size_t byteCount = win::Utf8ToUtf16Le(text, bytes.data());
  const uint64_t length = byteCount / 2;
  static const uint8_t kUnicodeMark[3] = {0xFF, 0xFE, 0xFF};
  Write(kUnicodeMark, sizeof(kUnicodeMark));
  // Length 254 is the single byte FE, 255 becomes FF FF 00, and an empty text ends after the mark
  // with 00.
  if (length < 0xFF) {
    WriteLE(static_cast<uint8_t>(length));
  } else {
    WriteLE(uint8_t{0xFF});
    // The limit is 0xFFFE, not 0xFFFF, because the reader takes a 16-bit 0xFFFE for the Unicode
    // mark. A length of 65534 therefore goes out in the 32-bit form.
    if (length < 0xFFFE) {
      WriteLE(static_cast<uint16_t>(length));
    } else {
      WriteLE(uint16_t{0xFFFF});
      if (length < 0xFFFFFFFFu) {
        WriteLE(static_cast<uint32_t>(length));
      } else {
        WriteLE(uint32_t{0xFFFFFFFFu});
        WriteLE(length);
      }
    }
  }
  Write(bytes.data(), byteCount);
}

// Returns the length in characters and sets unitSize to the bytes of each: 05 gives 5 of one byte,
// FF FE FF 05 gives 5 of two. After the mark a second 0xFFFE is a plain length.
uint64_t CArchive::ReadStringLength(unsigned& unitSize) {
  unitSize = 1;
  uint8_t b = ReadLE<uint8_t>();
  if (b < 0xFF) return b;
  uint16_t w = ReadLE<uint16_t>();
  if (w == 0xFFFE) {
    // The Unicode mark: the length prefix starts over, once.
    unitSize = 2;
    b = ReadLE<uint8_t>();
    if (b < 0xFF) return b;
    w = ReadLE<uint16_t>();
  }
  if (w < 0xFFFF) return w;
  uint32_t d = ReadLE<uint32_t>();
  if (d < 0xFFFFFFFFu) return d;
  return ReadLE<uint64_t>();
}

std::string CArchive::ReadString() {
  CheckLoading();
  unsigned unitSize = 1;
  const uint64_t length = ReadStringLength(unitSize);
  // Must precede the allocations below, or a damaged length could ask for gigabytes. It also
  // ensures that count * 2 fits in size_t.
  RequireBytes(length, unitSize);
  const auto count = static_cast<std::size_t>(length);
  if (unitSize == 1) {
    std::string bytes(count, '\0');
    ReadExact(bytes.data(), count);
    return win::Windows1252ToUtf8(bytes);
  }
  std::vector<uint8_t> bytes(count * 2);
  ReadExact(bytes.data(), bytes.size());
  std::u16string units(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    units[i] = win::Get16(&bytes[2 * i]);
  return win::Utf16ToUtf8(units);
}

CArchive& CArchive::operator<<(int32_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(uint32_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(int64_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(uint64_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(int16_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(uint16_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(uint8_t value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(double value) { WriteLE(value); return *this; }
CArchive& CArchive::operator<<(bool value) { WriteLE(static_cast<uint8_t>(value ? 1 : 0)); return *this; }
CArchive& CArchive::operator<<(const std::string& value) { WriteString(value); return *this; }
// A null pointer is stored as an empty string.
CArchive& CArchive::operator<<(const char* value) { WriteString(value ? std::string(value) : std::string()); return *this; }

// The extractions assign only after the read has succeeded, so a throw leaves the target
// unchanged.
CArchive& CArchive::operator>>(int32_t& value) { value = ReadLE<int32_t>(); return *this; }
CArchive& CArchive::operator>>(uint32_t& value) { value = ReadLE<uint32_t>(); return *this; }
CArchive& CArchive::operator>>(int64_t& value) { value = ReadLE<int64_t>(); return *this; }
CArchive& CArchive::operator>>(uint64_t& value) { value = ReadLE<uint64_t>(); return *this; }
CArchive& CArchive::operator>>(int16_t& value) { value = ReadLE<int16_t>(); return *this; }
CArchive& CArchive::operator>>(uint16_t& value) { value = ReadLE<uint16_t>(); return *this; }
CArchive& CArchive::operator>>(uint8_t& value) { value = ReadLE<uint8_t>(); return *this; }
CArchive& CArchive::operator>>(double& value) { value = ReadLE<double>(); return *this; }
CArchive& CArchive::operator>>(bool& value) { value = ReadLE<uint8_t>() != 0; return *this; }
CArchive& CArchive::operator>>(std::string& value) { value = ReadString(); return *this; }
