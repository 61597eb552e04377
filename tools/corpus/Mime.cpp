#include "tools/corpus/Mime.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/win/Codec.h"

namespace corpus {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Length of the UTF-8 sequence that starts with `lead` (1 for stray bytes, so that splitting
// never loops).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string Hex2(unsigned char c) { return win::ToHex(std::string_view(reinterpret_cast<const char*>(&c), 1), true); }

bool IsAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsTokenChar(char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Characters that stand for themselves in a Q-encoded word anywhere, phrases included.
bool IsQSafe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
}

// Splits UTF-8 text into encoded words of at most 75 characters, never inside a character.
std::vector<std::string> EncodedWords(std::string_view utf8, char encoding) {
  const size_t maxPayload = 75 - 12;  // "=?UTF-8?B?" and "?="
  std::vector<std::string> words;
  size_t i = 0;
  while (i < utf8.size()) {
    std::string raw;
    size_t payload = 0;
    while (i < utf8.size()) {
      size_t len = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
      size_t cost = 0;
      if (encoding == 'B') {
        cost = ((raw.size() + len + 2) / 3) * 4 - payload;
      } else {
        for (size_t k = 0; k < len; ++k) cost += (IsQSafe(utf8[i + k]) || utf8[i + k] == ' ') ? 1 : 3;
      }
      if (!raw.empty() && payload + cost > maxPayload) break;
      raw.append(utf8.substr(i, len));
      payload += cost;
      i += len;
    }
    std::string word = std::string("=?UTF-8?") + encoding + "?";
    if (encoding == 'B') {
      word += EncodeBase64(raw, 0);
    } else {
      for (char c : raw) {
        if (c == ' ') word += '_';
        else if (IsQSafe(c)) word += c;
        else word += "=" + Hex2(static_cast<unsigned char>(c));
      }
    }
    word += "?=";
    words.push_back(std::move(word));
  }
  return words;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> SplitSpaces(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    size_t end = text.find(' ', start);
    words.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return words;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

struct LocalTime {
  int year, month, day, hour, minute, second, weekday;
};

LocalTime ToLocal(int64_t unixSeconds, int zoneMinutes) {
  int64_t t = unixSeconds + int64_t(zoneMinutes) * 60;
  int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t rest = t - days * 86400;
  LocalTime lt{};
  CivilFromDays(days, lt.year, lt.month, lt.day);
  lt.hour = static_cast<int>(rest / 3600);
  lt.minute = static_cast<int>(rest / 60 % 60);
  lt.second = static_cast<int>(rest % 60);
  lt.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return lt;
}

std::string Zone(int zoneMinutes) {
  char buf[8];
  int a = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
  std::snprintf(buf, sizeof buf, "%c%02d%02d", zoneMinutes < 0 ? '-' : '+', a / 60 % 100, a % 60);
  return buf;
}

// A sextet of the base64 alphabet, as modified UTF-7 spells its runs (without padding), or -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes, size_t lineLength) {
  const std::string symbols = win::Base64Encode(bytes);
  if (!lineLength) return symbols;
  // Attachments of several megabytes pass here: the lines go into a text of the final size.
  std::string out;
  out.reserve(symbols.size() + 2 * ((symbols.size() + lineLength - 1) / lineLength));
  for (size_t i = 0; i < symbols.size(); i += lineLength) {
    out.append(symbols, i, lineLength);
    out += "\r\n";
  }
  return out;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
  return win::Base64Decode(text, bytes, win::Base64Input::Mime);
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  size_t column = 0;
  auto emit = [&](std::string_view piece) {
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    bool lineEnd = i + 1 == text.size() || text[i + 1] == '\r';
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 33 && u <= 126 && c != '=') || (c == ' ' && !lineEnd) || (c == '\t' && !lineEnd)) {
      emit(std::string_view(&text[i], 1));
    } else {
      emit("=" + Hex2(u));
    }
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string EncodeUnstructured(std::string_view utf8, char encoding) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::vector<std::string> words = SplitSpaces(utf8);
  size_t first = words.size(), last = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!IsAscii(words[i])) {
      if (first == words.size()) first = i;
      last = i;
    }
  }
  std::vector<std::string> out(words.begin(), words.begin() + first);
  std::vector<std::string> run(words.begin() + first, words.begin() + last + 1);
  // The spaces inside the run go into the encoded text: spaces between encoded words vanish.
  for (auto& w : EncodedWords(Join(run, " "), encoding)) out.push_back(std::move(w));
  out.insert(out.end(), words.begin() + last + 1, words.end());
  return Join(out, " ");
}

std::string EncodePhrase(std::string_view utf8, char encoding) {
  if (!IsAscii(utf8)) return Join(EncodedWords(utf8, encoding), " ");
  bool atoms = !utf8.empty();
  for (char c : utf8)
    if (c != ' ' && !IsAtext(c)) atoms = false;
  if (atoms) return std::string(utf8);
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FormatAddress(std::string_view displayName, std::string_view address, char encoding) {
  if (displayName.empty()) return "<" + std::string(address) + ">";
  return EncodePhrase(displayName, encoding) + " <" + std::string(address) + ">";
}

std::string FormatParameter(std::string_view name, std::string_view utf8Value) {
  std::string n(name);
  if (IsAscii(utf8Value)) {
    bool token = !utf8Value.empty();
    for (char c : utf8Value)
      if (!IsTokenChar(c)) token = false;
    if (token) return "; " + n + "=" + std::string(utf8Value);
    std::string quoted = "\"";
    for (char c : utf8Value) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "; " + n + "=" + quoted + "\"";
  }
  // Percent-encoded pieces, each one character's octets together so no piece splits an escape.
  std::vector<std::string> pieces;
  for (char c : utf8Value) {
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (u < 0x80) && (std::isalnum(u) || std::string_view("!#$&+-.^_`|~").find(c) !=
                                                       std::string_view::npos);
    pieces.push_back(plain ? std::string(1, c) : "%" + Hex2(u));
  }
  std::string whole;
  for (auto& p : pieces) whole += p;
  if (whole.size() + n.size() <= 60) return "; " + n + "*=UTF-8''" + whole;
  std::string out;
  std::string chunk = "UTF-8''";
  int index = 0;
  auto flush = [&] {
    out += "; " + n + "*" + std::to_string(index++) + "*=" + chunk;
    chunk.clear();
  };
  for (auto& p : pieces) {
    if (chunk.size() + p.size() > 50) flush();
    chunk += p;
  }
  if (!chunk.empty()) flush();
  return out;
}

std::string FoldHeader(std::string_view name, std::string_view value) {
  std::string out(name);
  out += ":";
  size_t lineLength = out.size();
  bool first = true;
  for (const std::string& word : SplitSpaces(value)) {
    if (!first && lineLength + 1 + word.size() > 78 && lineLength > 1) {
      out += "\r\n ";
      lineLength = 1;
    } else {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    first = false;
  }
  return out + "\r\n";
}

std::string FormatMailDate(int64_t unixSeconds, int zoneMinutes) {
  LocalTime t = ToLocal(unixSeconds, zoneMinutes);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d ", kWeekdays[t.weekday], t.day,
                kMonths[t.month - 1], t.year, t.hour, t.minute, t.second);
  return buf + Zone(zoneMinutes);
}

std::string FormatImapDate(int64_t unixSeconds, int zoneMinutes) {
  LocalTime t = ToLocal(unixSeconds, zoneMinutes);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d ", t.day, kMonths[t.month - 1],
                t.year, t.hour, t.minute, t.second);
  return buf + Zone(zoneMinutes);
}

std::string FormatCalendarDate(int64_t unixSeconds) {
  LocalTime t = ToLocal(unixSeconds, 0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string EncodeModifiedUtf7(std::string_view utf8) {
  std::string out;
  std::vector<uint16_t> units;
  auto flush = [&] {
    if (units.empty()) return;
    std::string bytes;
    for (uint16_t u : units) {
      bytes += char(u >> 8);
      bytes += char(u & 0xFF);
    }
    std::string b64 = EncodeBase64(bytes, 0);
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    for (char& c : b64)
      if (c == '/') c = ',';
    out += "&" + b64 + "-";
    units.clear();
  };
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    size_t len = std::min(Utf8Length(lead), utf8.size() - i);
    uint32_t cp = len == 1 ? lead : lead & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x20 && cp <= 0x7E) {
      flush();
      out += cp == '&' ? std::string("&-") : std::string(1, char(cp));
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(uint16_t(0xD800 + (cp >> 10)));
      units.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(uint16_t(cp));
    }
  }
  flush();
  return out;
}

bool DecodeModifiedUtf7(std::string_view text, std::string& utf8) {
  utf8.clear();
  auto putCodePoint = [&](uint32_t cp) {
    if (cp < 0x80) {
      utf8 += char(cp);
    } else if (cp < 0x800) {
      utf8 += char(0xC0 | (cp >> 6));
      utf8 += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      utf8 += char(0xE0 | (cp >> 12));
      utf8 += char(0x80 | ((cp >> 6) & 0x3F));
      utf8 += char(0x80 | (cp & 0x3F));
    } else {
      utf8 += char(0xF0 | (cp >> 18));
      utf8 += char(0x80 | ((cp >> 12) & 0x3F));
      utf8 += char(0x80 | ((cp >> 6) & 0x3F));
      utf8 += char(0x80 | (cp & 0x3F));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '&') {
      if (c < 0x20 || c > 0x7E) return false;
      utf8 += c;
      continue;
    }
    size_t end = text.find('-', i + 1);
    if (end == std::string_view::npos) return false;
    if (end == i + 1) {
      utf8 += '&';
      i = end;
      continue;
    }
    uint32_t acc = 0;
    int bits = 0;
    uint32_t high = 0;
    for (size_t k = i + 1; k < end; ++k) {
      char d = text[k] == ',' ? '/' : text[k];
      int v = Base64Value(d);
      if (v < 0) return false;
      acc = (acc << 6) | uint32_t(v);
      bits += 6;
      if (bits >= 16) {
        bits -= 16;
        uint32_t unit = (acc >> bits) & 0xFFFF;
        if (unit >= 0xD800 && unit < 0xDC00) {
          high = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
          if (!high) return false;
          putCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
        } else {
          putCodePoint(unit);
        }
      }
    }
    if (high) return false;
    i = end;
  }
  return true;
}

}  // namespace corpus
