#include "platform/outlook/rtf/CompressedRtf.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win/Codec.h"

namespace rtf {
namespace {

constexpr uint32_t kCompressed = 0x75465A4C;    // "LZFu"
constexpr uint32_t kUncompressed = 0x414C454D;  // "MELA"
constexpr std::size_t kHeaderSize = 16;
// COMPSIZE counts the three header fields that follow it.
constexpr uint32_t kHeaderAfterCompSize = 12;

constexpr std::size_t kDictionarySize = 4096;
constexpr std::size_t kDictionaryMask = kDictionarySize - 1;
constexpr std::size_t kMinMatch = 2;   // a reference's length field stores the length minus 2
constexpr std::size_t kMaxMatch = 17;  // ... in 4 bits
// A control byte and eight two-byte references give at most 8 * 17 bytes of output for 17 bytes
// of input: no honest stream expands by more than 8 times.
constexpr uint64_t kMaxExpansion = 8;

// The dictionary's initial content (MS-OXRTFCP 2.1.3.1.4); writing starts right after it.
constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n"
    "\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kInitialDictionary.size() == 207);

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

std::string Hex32(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", v);
  return buffer;
}

Bytes MakeStream(uint32_t type, uint32_t rawSize, uint32_t crc, Bytes contents) {
  Bytes out(kHeaderSize + contents.size());
  win::Put32(&out[0], static_cast<uint32_t>(contents.size() + kHeaderAfterCompSize));
  win::Put32(&out[4], rawSize);
  win::Put32(&out[8], type);
  win::Put32(&out[12], crc);
  if (!contents.empty()) std::memcpy(&out[kHeaderSize], contents.data(), contents.size());
  return out;
}

bool Fail(std::string& error, std::string text) {
  error = "compressed RTF: " + std::move(text);
  return false;
}

// Runs the LZFu token stream of `contents` into `out`, which must come to exactly rawSize bytes.
bool Inflate(const uint8_t* contents, std::size_t size, uint32_t rawSize, Bytes& out, std::string& error) {
  std::array<uint8_t, kDictionarySize> dictionary{};
  std::memcpy(dictionary.data(), kInitialDictionary.data(), kInitialDictionary.size());
  std::size_t writeOffset = kInitialDictionary.size();
  // Bytes of the dictionary ever written: until it wraps, offsets at or past this hold nothing a
  // writer could have matched, so a reference there is damage, not data.
  std::size_t filled = kInitialDictionary.size();
  out.reserve(rawSize);

  std::size_t pos = 0;
  while (true) {
    if (pos >= size) {
      return Fail(error, "data ends without the end marker after " + std::to_string(out.size()) + " bytes");
    }
    const uint8_t control = contents[pos++];
    for (int bit = 0; bit < 8; ++bit) {
      if ((control & (1u << bit)) == 0) {
        if (pos >= size) return Fail(error, "data ends inside a run (literal expected)");
        if (out.size() >= rawSize) return Fail(error, "data is longer than RAWSIZE " + std::to_string(rawSize));
        const uint8_t literal = contents[pos++];
        out.push_back(literal);
        dictionary[writeOffset] = literal;
        writeOffset = (writeOffset + 1) & kDictionaryMask;
        filled = std::min(filled + 1, kDictionarySize);
        continue;
      }
      if (size - pos < 2) return Fail(error, "data ends inside a dictionary reference");
      const uint16_t reference = static_cast<uint16_t>(contents[pos] << 8 | contents[pos + 1]);
      pos += 2;
      const std::size_t offset = reference >> 4;
      const std::size_t length = (reference & 0x0F) + kMinMatch;
      if (offset == writeOffset) {
        // The end marker (MS-OXRTFCP 2.1.3.1.5); anything after it is padding.
        if (out.size() != rawSize) {
          return Fail(error, "data ends after " + std::to_string(out.size()) + " bytes, RAWSIZE says " +
                                 std::to_string(rawSize));
        }
        return true;
      }
      if (filled < kDictionarySize && offset >= filled) {
        return Fail(error, "reference to dictionary offset " + std::to_string(offset) + " past the " +
                               std::to_string(filled) + " bytes written so far");
      }
      if (rawSize - out.size() < length) return Fail(error, "data is longer than RAWSIZE " + std::to_string(rawSize));
      // Byte by byte: a reference may run into the bytes it is itself writing.
      for (std::size_t i = 0; i < length; ++i) {
        const uint8_t value = dictionary[(offset + i) & kDictionaryMask];
        out.push_back(value);
        dictionary[writeOffset] = value;
        writeOffset = (writeOffset + 1) & kDictionaryMask;
      }
      filled = std::min(filled + length, kDictionarySize);
    }
  }
}

// Longest-match search over the dictionary window. Positions are indexes into the initial
// dictionary followed by the input, so position p sits at dictionary offset p mod 4096, and a
// match may start up to 4095 bytes back (4096 back is the write offset itself: the end marker).
// Positions are kept per two-byte key, oldest first, so that the search meets candidates in the
// order a scan of the dictionary does and can stop at the first match of the longest length.
class MatchFinder {
 public:
  explicit MatchFinder(const Bytes& stream)
      : stream_(stream), oldest_(65536, kNone), newest_(65536, kNone), next_(kDictionarySize, kNone) {}

  // Makes the window right for a search at `at`: positions too far back leave, every position
  // before `at` whose two-byte key is known enters.
  void MoveTo(std::size_t at) {
    // A position leaves before the one 4096 later enters: they share a slot of next_.
    for (; expired_ < inserted_ && at - expired_ >= kDictionarySize; ++expired_) {
      const uint16_t key = Key(expired_);
      oldest_[key] = next_[expired_ & kDictionaryMask];
      if (oldest_[key] == kNone) newest_[key] = kNone;
    }
    for (; inserted_ < at && inserted_ + 1 < stream_.size(); ++inserted_) {
      const uint16_t key = Key(inserted_);
      if (newest_[key] == kNone) {
        oldest_[key] = inserted_;
      } else {
        next_[newest_[key] & kDictionaryMask] = inserted_;
      }
      newest_[key] = inserted_;
      next_[inserted_ & kDictionaryMask] = kNone;
    }
  }

  // The longest match for the bytes at `at` (length 0 when none of at least 2 bytes); among
  // equally long matches the oldest.
  std::size_t Find(std::size_t at, std::size_t& matchPos) const {
    const std::size_t limit = std::min(kMaxMatch, stream_.size() - at);
    if (limit < kMinMatch) return 0;
    std::size_t best = 0;
    for (std::size_t p = oldest_[Key(at)]; p != kNone; p = next_[p & kDictionaryMask]) {
      std::size_t length = 0;
      while (length < limit && stream_[p + length] == stream_[at + length]) ++length;
      if (length > best) {
        best = length;
        matchPos = p;
        if (best == limit) break;
      }
    }
    return best >= kMinMatch ? best : 0;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  uint16_t Key(std::size_t p) const { return static_cast<uint16_t>(stream_[p] << 8 | stream_[p + 1]); }

  const Bytes& stream_;
  std::vector<std::size_t> oldest_;  // per key: the oldest position in the window
  std::vector<std::size_t> newest_;  // per key: the newest position in the window
  std::vector<std::size_t> next_;    // per position (by dictionary offset): the next one with its key
  std::size_t inserted_ = 0;
  std::size_t expired_ = 0;
};

// Writes runs: a control byte whose bits, lowest first, tell literal (0) from reference (1) for up
// to eight tokens that follow it.
class RunWriter {
 public:
  explicit RunWriter(Bytes& out) : out_(out) {}
  void Literal(uint8_t value) {
    StartToken(false);
    out_.push_back(value);
  }
  void Reference(std::size_t offset, std::size_t length) {
    StartToken(true);
    const uint16_t reference = static_cast<uint16_t>((offset & kDictionaryMask) << 4 | (length - kMinMatch));
    out_.push_back(static_cast<uint8_t>(reference >> 8));
    out_.push_back(static_cast<uint8_t>(reference));
  }

 private:
  void StartToken(bool reference) {
    if (tokens_ == 8) {
      control_ = out_.size();
      out_.push_back(0);
      tokens_ = 0;
    }
    if (reference) out_[control_] = static_cast<uint8_t>(out_[control_] | 1u << tokens_);
    ++tokens_;
  }

  Bytes& out_;
  std::size_t control_ = 0;
  int tokens_ = 8;
};

}  // namespace

uint32_t CompressedRtfCrc(const uint8_t* data, std::size_t size) {
  // CRC-32's table, but started at zero and not inverted at the end.
  uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

bool DecompressRtf(const Bytes& compressed, Bytes& rtf, std::string& error) {
  rtf.clear();
  error.clear();
  if (compressed.size() < kHeaderSize) {
    return Fail(error, "only " + std::to_string(compressed.size()) + " bytes, shorter than the 16-byte header");
  }
  const uint32_t compSize = win::Get32(&compressed[0]);
  const uint32_t rawSize = win::Get32(&compressed[4]);
  const uint32_t compType = win::Get32(&compressed[8]);
  const uint32_t crc = win::Get32(&compressed[12]);
  if (compSize < kHeaderAfterCompSize) {
    return Fail(error, "COMPSIZE " + std::to_string(compSize) + " is smaller than the 12 header bytes it counts");
  }
  if (compSize > compressed.size() - 4) {
    return Fail(error, "COMPSIZE says " + std::to_string(compSize) + " bytes follow it, only " +
                           std::to_string(compressed.size() - 4) + " do");
  }
  if (rawSize > kMaxRtfSize) {
    return Fail(error, "RAWSIZE " + std::to_string(rawSize) + " is over the " + std::to_string(kMaxRtfSize) +
                           "-byte limit");
  }
  const uint8_t* contents = compressed.data() + kHeaderSize;
  const std::size_t contentsSize = compSize - kHeaderAfterCompSize;

  if (compType == kUncompressed) {
    if (rawSize > contentsSize) {
      return Fail(error, "RAWSIZE " + std::to_string(rawSize) + " is larger than the " +
                             std::to_string(contentsSize) + " bytes of uncompressed data");
    }
    rtf.assign(contents, contents + rawSize);
    return true;
  }
  if (compType != kCompressed) return Fail(error, "unknown COMPTYPE " + Hex32(compType));

  const uint32_t actualCrc = CompressedRtfCrc(contents, contentsSize);
  if (actualCrc != crc) return Fail(error, "CRC mismatch: header " + Hex32(crc) + ", data " + Hex32(actualCrc));
  if (rawSize > kMaxExpansion * contentsSize) {
    return Fail(error, "RAWSIZE " + std::to_string(rawSize) + " cannot come from " + std::to_string(contentsSize) +
                           " bytes of compressed data");
  }
  if (!Inflate(contents, contentsSize, rawSize, rtf, error)) {
    rtf.clear();
    return false;
  }
  return true;
}

Bytes CompressRtf(const Bytes& rtf) {
  if (rtf.size() > kMaxRtfSize) return {};
  const std::size_t prologue = kInitialDictionary.size();
  Bytes stream(prologue + rtf.size());
  std::memcpy(stream.data(), kInitialDictionary.data(), prologue);
  if (!rtf.empty()) std::memcpy(stream.data() + prologue, rtf.data(), rtf.size());

  Bytes contents;
  contents.reserve(rtf.size() + rtf.size() / 8 + 4);
  RunWriter writer(contents);
  MatchFinder finder(stream);
  std::size_t at = prologue;
  while (at < stream.size()) {
    finder.MoveTo(at);
    std::size_t matchPos = 0;
    const std::size_t length = finder.Find(at, matchPos);
    if (length == 0) {
      writer.Literal(stream[at]);
      ++at;
    } else {
      writer.Reference(matchPos, length);
      at += length;
    }
  }
  writer.Reference(at, kMinMatch);  // the end marker: the write offset, length field 0
  const uint32_t crc = CompressedRtfCrc(contents.data(), contents.size());
  return MakeStream(kCompressed, static_cast<uint32_t>(rtf.size()), crc, std::move(contents));
}

Bytes StoreRtfUncompressed(const Bytes& rtf) {
  if (rtf.size() > kMaxRtfSize) return {};
  return MakeStream(kUncompressed, static_cast<uint32_t>(rtf.size()), 0, rtf);
}

}  // namespace rtf
