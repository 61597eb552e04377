#include "platform/outlook/mime/MimePlainValues.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/OleDateTime.h"

namespace mime::detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a class, looked up by byte: the readers ask for every character of a field.
struct CharClass {
  bool in[256] = {};
  constexpr CharClass(bool (*member)(unsigned char)) {
    for (int c = 0; c < 256; ++c) in[c] = member(static_cast<unsigned char>(c));
  }
  constexpr bool operator()(char c) const { return in[static_cast<unsigned char>(c)]; }
};

constexpr bool InString(unsigned char c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (static_cast<unsigned char>(*set) == c) return true;
  }
  return false;
}

// RFC 5322 atext.
constexpr CharClass IsAtext([](unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || InString(c, "!#$%&'*+-/=?^_`{|}~");
});

// The text of an encoded word in a phrase (RFC 2047 5 (3)): letters, digits and "!*+-/=_". Any
// other character would end a token for GMime, or begin a comment.
constexpr CharClass IsPhraseWordChar([](unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || InString(c, "!*+-/=_");
});

// RFC 2045 token characters.
constexpr CharClass IsTokenChar([](unsigned char c) { return c > 0x20 && c < 0x7F && !InString(c, "()<>@,;:\\\"/[]?="); });

// Printable ASCII, blanks and line ends only.
bool IsAsciiText(std::string_view s) {
  for (const char c : s) {
    if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n')) return false;
  }
  return true;
}

// Printable ASCII, blanks and line ends only, and no encoded word.
bool IsPlainAscii(std::string_view s) { return IsAsciiText(s) && s.find("=?") == std::string_view::npos; }

bool HasEncodedWordMark(std::string_view s) {
  return s.find("=?") != std::string_view::npos || s.find("?=") != std::string_view::npos;
}

// The bytes of an RFC 2047 encoded word's text in UTF-8, Q or B encoded; false for a text that
// is not strictly of its encoding, or whose bytes are not UTF-8 or hold a control.
bool DecodeUtf8WordText(char encoding, std::string_view text, std::string& out) {
  out.clear();
  if (encoding == 'B' || encoding == 'b') {
    if (!win::Base64Decode(text, out)) return false;
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        out += ' ';
      } else if (c == '=') {
        if (i + 2 >= text.size()) return false;
        const int high = win::HexDigitValue(text[i + 1]), low = win::HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high << 4 | low);
        i += 2;
      } else {
        out += c;
      }
    }
  }
  for (const char c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return IsValidUtf8(out);
}

bool ContainsAsciiNoCase(std::string_view text, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsAsciiNoCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

// The value without the line end its field ends with.
std::string_view WithoutLineEnd(std::string_view raw) {
  if (raw.ends_with("\r\n")) raw.remove_suffix(2);
  else if (raw.ends_with('\n')) raw.remove_suffix(1);
  return raw;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  void Next() { ++i_; }
  std::size_t Pos() const { return i_; }
  void Seek(std::size_t at) { i_ = at; }
  std::string_view Slice(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[i_])) ++i_;
  }
  // At a line end that folds the value: CRLF or LF before a blank.
  bool Folds() const {
    const std::string_view rest = s_.substr(i_);
    const std::size_t end = rest.starts_with("\r\n") ? 2 : rest.starts_with('\n') ? 1 : 0;
    return end != 0 && rest.size() > end && (rest[end] == ' ' || rest[end] == '\t');
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  // A run of characters the predicate takes; false when there is none.
  template <typename Pred>
  bool Run(const Pred& pred, std::string_view& out) {
    const std::size_t from = i_;
    while (!AtEnd() && pred(s_[i_])) ++i_;
    out = Slice(from, i_);
    return i_ > from;
  }
  // atext runs joined by single dots.
  bool DotAtom() {
    std::string_view part;
    do {
      if (!Run(IsAtext, part)) return false;
    } while (Take('.'));
    return true;
  }
  // GMime gives an internationalised domain ("xn--") decoded: left to it.
  bool AddrSpec(std::string& address) {
    const std::size_t from = i_;
    if (!DotAtom() || !Take('@') || !DotAtom()) return false;
    address.assign(Slice(from, i_));
    return !ContainsAsciiNoCase(address, "xn--");
  }
  bool AngleAddr(std::string& address) { return Take('<') && AddrSpec(address) && Take('>'); }
  // "=?utf-8?Q?text?=" or "=?utf-8?B?text?=", the charset's name in any case, decoded.
  bool Utf8EncodedWord(std::string& decoded) {
    static constexpr std::string_view kCharset = "utf-8";
    const std::string_view rest = s_.substr(i_);
    if (!rest.starts_with("=?") || rest.size() < 2 + kCharset.size() + 3 ||
        !EqualsAsciiNoCase(rest.substr(2, kCharset.size()), kCharset)) {
      return false;
    }
    std::size_t at = 2 + kCharset.size();
    if (rest[at] != '?') return false;
    const char encoding = rest[at + 1];
    if (std::strchr("QqBb", encoding) == nullptr || rest[at + 2] != '?') return false;
    at += 3;
    const std::size_t end = rest.find("?=", at);
    if (end == std::string_view::npos) return false;
    const std::string_view text = rest.substr(at, end - at);
    if (!std::all_of(text.begin(), text.end(), IsPhraseWordChar) || !DecodeUtf8WordText(encoding, text, decoded)) {
      return false;
    }
    i_ += end + 2;
    return true;
  }
  // Digits, at least `least` and at most `most` of them and no digit after them.
  bool Number(std::size_t least, std::size_t most, int& value) {
    const std::size_t from = i_;
    value = 0;
    while (!AtEnd() && i_ - from < most && IsDigit(s_[i_])) value = value * 10 + (s_[i_++] - '0');
    return i_ - from >= least && !IsDigit(Peek());
  }
  // One of the three-letter words, as written; `index` gets its place.
  bool Word(std::span<const std::string_view> words, int& index) {
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (s_.substr(i_, 3) == words[w]) {
        i_ += 3;
        index = static_cast<int>(w);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool ReadMailbox(Scanner& in, PlainMailbox& mailbox) {
  if (in.Peek() == '"') {
    // A quoted display name, then the address in angle brackets.
    in.Next();
    std::string name;
    for (;;) {
      if (in.AtEnd()) return false;
      char c = in.Peek();
      if (c == '"') break;
      if (c == '\\') {
        in.Next();
        c = in.Peek();
        if (in.AtEnd() || c == '\r' || c == '\n') return false;
      } else if (c == '\r' || c == '\n') {
        return false;
      }
      name += c;
      in.Next();
    }
    in.Next();
    in.SkipBlanks();
    if (HasEncodedWordMark(name)) return false;  // GMime may decode an encoded word in quotes
    mailbox.name.assign(TrimBlanks(name));        // GMime drops the blanks around a quoted name
    return in.AngleAddr(mailbox.address) && !HasEncodedWordMark(mailbox.address);
  }
  if (in.Peek() == '<') return in.AngleAddr(mailbox.address) && !HasEncodedWordMark(mailbox.address);
  // A bare address, or a display name of words, the blanks between them kept as written: plain
  // words, each beginning with an atext character (dots may follow), and UTF-8 encoded words,
  // between two of which the blanks go.
  const std::size_t from = in.Pos();
  if (in.AddrSpec(mailbox.address) && (in.AtEnd() || IsBlank(in.Peek()) || in.Peek() == ',')) {
    return !HasEncodedWordMark(mailbox.address);
  }
  mailbox.address.clear();
  in.Seek(from);
  std::string name, decoded;
  std::size_t blanksFrom = from;
  bool lastEncoded = false, lastPadded = false;
  while (!in.AtEnd() && in.Peek() != '<') {
    const char c = in.Peek();
    if (c == ' ' || c == '\t' || in.Folds()) {
      in.Next();
      continue;
    }
    const std::string_view blanks = in.Slice(blanksFrom, in.Pos());
    const std::size_t wordAt = in.Pos();
    if (in.Utf8EncodedWord(decoded)) {
      // GMime decodes the texts of neighbouring encoded words as one: base64 padding in the
      // middle of that ends it.
      if (lastEncoded && lastPadded) return false;
      if (!lastEncoded) name.append(blanks);
      name += decoded;
      lastEncoded = true;
      lastPadded = in.Slice(wordAt, in.Pos()).ends_with("=?=");
    } else if (IsAtext(c)) {
      const std::size_t wordFrom = in.Pos();
      while (!in.AtEnd() && (IsAtext(in.Peek()) || in.Peek() == '.')) in.Next();
      const std::string_view word = in.Slice(wordFrom, in.Pos());
      if (HasEncodedWordMark(word)) return false;
      name.append(blanks).append(word);
      lastEncoded = false;
    } else {
      return false;
    }
    if (!in.AtEnd() && in.Peek() != ' ' && in.Peek() != '\t' && in.Peek() != '<' && !in.Folds()) return false;
    blanksFrom = in.Pos();
  }
  // GMime drops the blanks and line ends around a name.
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  mailbox.name = name.substr(first, name.find_last_not_of(" \t\r\n") + 1 - first);
  return in.AngleAddr(mailbox.address) && !HasEncodedWordMark(mailbox.address);
}

}  // namespace

bool ReadPlainAddressList(std::string_view raw, std::vector<PlainMailbox>& mailboxes) {
  if (!IsAsciiText(raw)) return false;
  Scanner in(raw);
  std::vector<PlainMailbox> found;
  in.SkipBlanks();
  if (in.AtEnd()) return false;
  for (;;) {
    PlainMailbox mailbox;
    if (!ReadMailbox(in, mailbox)) return false;
    found.push_back(std::move(mailbox));
    in.SkipBlanks();
    if (in.AtEnd()) break;
    if (!in.Take(',')) return false;
    in.SkipBlanks();
    if (in.AtEnd()) return false;
  }
  for (PlainMailbox& mailbox : found) mailboxes.push_back(std::move(mailbox));
  return true;
}

bool ReadPlainContentType(std::string_view raw, PlainContentType& out) {
  if (!IsPlainAscii(raw)) return false;
  Scanner in(raw);
  PlainContentType read;
  std::string_view type, subtype;
  in.SkipBlanks();
  if (!in.Run(IsTokenChar, type) || !in.Take('/') || !in.Run(IsTokenChar, subtype)) return false;
  read.type.assign(type);
  read.subtype.assign(subtype);
  for (;;) {
    in.SkipBlanks();
    if (in.AtEnd()) break;
    if (!in.Take(';')) return false;
    in.SkipBlanks();
    if (in.AtEnd()) return false;
    std::string_view name, value;
    if (!in.Run(IsTokenChar, name) || name.find('*') != std::string_view::npos || !in.Take('=')) return false;
    if (in.Take('"')) {
      if (!in.Run([](char c) { return c != '"' && c != '\\' && c != '\r' && c != '\n'; }, value) || !in.Take('"')) {
        return false;
      }
    } else if (!in.Run(IsTokenChar, value)) {
      return false;
    }
    for (const auto& [seen, ignored] : read.parameters) {
      if (EqualsAsciiNoCase(seen, name)) return false;
    }
    read.parameters.emplace_back(std::string(name), std::string(value));
  }
  out = std::move(read);
  return true;
}

bool ReadPlainText(std::string_view raw, std::string& value) {
  // One line: its line end is the only one.
  raw = WithoutLineEnd(raw);
  if (!IsPlainAscii(raw) || raw.find_first_of("\r\n") != std::string_view::npos) return false;
  value.assign(TrimBlanks(raw));  // GMime's unfolding drops the blanks around the value
  return true;
}

bool ReadPlainDate(std::string_view raw, int64_t& unixSeconds) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Scanner in(TrimBlanks(WithoutLineEnd(raw)));
  int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  if (in.Word(kDays, weekday) && !(in.Take(',') && in.Take(' '))) return false;
  if (!in.Number(1, 2, day) || !in.Take(' ') || !in.Word(kMonths, month) || !in.Take(' ') ||
      !in.Number(4, 4, year) || !in.Take(' ') || !in.Number(2, 2, hour) || !in.Take(':') ||
      !in.Number(2, 2, minute)) {
    return false;
  }
  if (in.Take(':') && !in.Number(2, 2, second)) return false;
  if (!in.Take(' ') || (in.Peek() != '+' && in.Peek() != '-')) return false;
  const int sign = in.Peek() == '-' ? -1 : 1;
  in.Next();
  if (!in.Number(4, 4, zone) || !in.AtEnd()) return false;
  ++month;
  if (year < 1969 || year > 9998 || day < 1 || day > win::DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59 || zone / 100 > 23 || zone % 100 > 59) {
    return false;
  }
  const int64_t local = win::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second;
  unixSeconds = local - sign * (zone / 100 * 3600 + zone % 100 * 60);
  return true;
}

}  // namespace mime::detail
