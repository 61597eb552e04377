#include "platform/outlook/rtf/RtfBody.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace rtf {
namespace {

// ---------------------------------------------------------------------------------------------
// Reading RTF: tokens.

enum class TokenKind { End, Open, Close, Word, Symbol, Hex, Char, Binary };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string_view word;  // Word: the letters of the control word
  bool hasParam = false;  // Word: a numeric parameter follows the letters
  int32_t param = 0;      // Word: the parameter, clamped to 32 bits
  uint8_t value = 0;      // Symbol: the character; Hex: the byte; Char: the byte
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view text, std::size_t start) : text_(text), pos_(start) {}

  Token Next() {
    Token token;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\r' || c == '\n') {  // line breaks in RTF source carry no meaning
        ++pos_;
        continue;
      }
      if (c == '{' || c == '}') {
        ++pos_;
        token.kind = c == '{' ? TokenKind::Open : TokenKind::Close;
        return token;
      }
      if (c != '\\') {
        ++pos_;
        token.kind = TokenKind::Char;
        token.value = static_cast<uint8_t>(c);
        return token;
      }
      return Control();
    }
    return token;
  }

 private:
  Token Control() {
    Token token;
    if (pos_ + 1 >= text_.size()) {  // a backslash as the last byte: nothing follows it
      pos_ = text_.size();
      return token;
    }
    const char c = text_[pos_ + 1];
    if (IsLetter(c)) return Word();
    if (c == '\'') {
      const int high = pos_ + 2 < text_.size() ? win::HexDigitValue(text_[pos_ + 2]) : -1;
      const int low = pos_ + 3 < text_.size() ? win::HexDigitValue(text_[pos_ + 3]) : -1;
      if (high >= 0 && low >= 0) {
        pos_ += 4;
        token.kind = TokenKind::Hex;
        token.value = static_cast<uint8_t>(high << 4 | low);
        return token;
      }
    }
    pos_ += 2;
    if (c == '\r' || c == '\n') {  // a backslash before a line break stands for \par
      token.kind = TokenKind::Word;
      token.word = "par";
      return token;
    }
    token.kind = TokenKind::Symbol;
    token.value = static_cast<uint8_t>(c);
    return token;
  }

  Token Word() {
    Token token;
    token.kind = TokenKind::Word;
    const std::size_t start = ++pos_;
    while (pos_ < text_.size() && IsLetter(text_[pos_])) ++pos_;
    token.word = text_.substr(start, pos_ - start);
    bool negative = false;
    if (pos_ + 1 < text_.size() && text_[pos_] == '-' && IsDigit(text_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    if (pos_ < text_.size() && IsDigit(text_[pos_])) {
      token.hasParam = true;
      int64_t value = 0;
      for (; pos_ < text_.size() && IsDigit(text_[pos_]); ++pos_) {
        value = std::min<int64_t>(value * 10 + (text_[pos_] - '0'), int64_t{1} << 31);
      }
      if (negative) value = -value;
      token.param = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
    if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;  // the delimiting space belongs to the word
    if (token.word == "bin" && token.hasParam) {
      // Binary data: never text, and it may hold braces and backslashes.
      const std::size_t length = token.param > 0 ? static_cast<std::size_t>(token.param) : 0;
      pos_ += std::min(length, text_.size() - pos_);
      token.kind = TokenKind::Binary;
    }
    return token;
  }

  std::string_view text_;
  std::size_t pos_;
};

// Where the RTF's opening "{\rtf" is, or npos when the text does not start with it.
std::size_t FindRtfStart(std::string_view text) {
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size() && win::IsWhiteSpace(text[pos])) ++pos;
  if (text.substr(pos, 5) != "{\\rtf") return std::string_view::npos;
  return pos;
}

// ---------------------------------------------------------------------------------------------
// Code pages.

// The code page behind an \fcharset value, or 0 where the document's own code page applies
// (ANSI, default and symbol charsets).
int CharsetCodePage(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 437;
    default: return 0;
  }
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Bytes in a Windows code page to UTF-8. Windows-1252 and UTF-8 are done directly; other code
// pages through ICU; a code page ICU does not know is read as Windows-1252.
class CodePageDecoder {
 public:
  std::string Decode(const std::string& bytes, int codePage) {
    if (codePage == 65001) return win::Utf16ToUtf8(win::Utf8ToUtf16(bytes));
    UConverter* converter = codePage == 1252 ? nullptr : Converter(codePage);
    if (converter == nullptr) return win::Windows1252ToUtf8(bytes);
    std::u16string units(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return win::Windows1252ToUtf8(bytes);
    units.resize(static_cast<std::size_t>(length));
    return win::Utf16ToUtf8(units);
  }

 private:
  UConverter* Converter(int codePage) {
    auto found = converters_.find(codePage);
    if (found != converters_.end()) return found->second.get();
    UConverter* converter = nullptr;
    // Code pages whose characters are not byte sequences (UTF-16, UTF-32) make no sense here.
    if (codePage > 0 && codePage != 1200 && codePage != 1201 && codePage != 12000 && codePage != 12001) {
      const std::string number = std::to_string(codePage);
      for (const std::string& name : {"windows-" + number, "cp" + number, "ibm-" + number}) {
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(name.c_str(), &status);
        if (U_SUCCESS(status) && converter != nullptr) break;
        if (converter != nullptr) ucnv_close(converter);
        converter = nullptr;
      }
    }
    converters_[codePage].reset(converter);
    return converter;
  }

  std::map<int, std::unique_ptr<UConverter, ConverterCloser>> converters_;
};

// ---------------------------------------------------------------------------------------------
// Output: bytes in a code page and UTF-16 units from \uN, gathered into UTF-8.

class Output {
 public:
  explicit Output(CodePageDecoder& decoder) : decoder_(decoder) {}

  void Byte(uint8_t value, int codePage) {
    DropHighSurrogate();
    if (!pending_.empty() && codePage != pendingCodePage_) FlushBytes();
    pendingCodePage_ = codePage;
    pending_.push_back(static_cast<char>(value));
  }

  void Unit(uint32_t unit) {
    FlushBytes();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      DropHighSurrogate();
      high_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_ == 0) {
        AppendCodePoint(0xFFFD);
      } else {
        AppendCodePoint(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
      }
      return;
    }
    DropHighSurrogate();
    AppendCodePoint(unit);
  }

  void Ascii(std::string_view text) {
    FlushBytes();
    DropHighSurrogate();
    text_ += text;
  }

  std::string Finish() {
    FlushBytes();
    DropHighSurrogate();
    return std::move(text_);
  }

 private:
  void FlushBytes() {
    if (pending_.empty()) return;
    text_ += decoder_.Decode(pending_, pendingCodePage_);
    pending_.clear();
  }

  // A high surrogate not followed by a low one stands for nothing: it becomes U+FFFD.
  void DropHighSurrogate() {
    if (high_ == 0) return;
    high_ = 0;
    AppendCodePoint(0xFFFD);
  }

  void AppendCodePoint(uint32_t c) {
    if (c < 0x80) {
      text_ += static_cast<char>(c);
    } else if (c < 0x800) {
      text_ += static_cast<char>(0xC0 | c >> 6);
      text_ += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text_ += static_cast<char>(0xE0 | c >> 12);
      text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | c >> 18);
      text_ += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  CodePageDecoder& decoder_;
  std::string text_;
  std::string pending_;
  int pendingCodePage_ = 1252;
  uint32_t high_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Interpreting RTF.

enum class Mode { Html, Text };

// Destinations whose content is no part of the document's text. Every \*\ destination is ignored
// as well (except \htmltag when reading HTML).
bool IsIgnoredDestination(std::string_view word) {
  static constexpr std::string_view kIgnored[] = {
      "aftncn",    "aftnsep",   "aftnsepc",   "annotation",  "atnauthor",         "atndate",  "atnicn",
      "atnid",     "atnparent", "atnref",     "atntime",     "atrfend",           "atrfstart", "author",
      "bkmkend",   "bkmkstart", "buptim",     "category",    "colorschememapping", "colortbl", "comment",
      "company",   "creatim",   "datafield",  "datastore",   "do",                "doccomm",  "docvar",
      "falt",      "fldinst",   "fonttbl",    "footer",      "footerf",           "footerl",  "footerr",
      "footnote",  "ftncn",     "ftnsep",     "ftnsepc",     "generator",         "header",   "headerf",
      "headerl",   "headerr",   "info",       "keywords",    "latentstyles",      "listoverridetable",
      "listtable", "nonshppict", "objclass",  "objdata",     "objname",           "operator", "pgdsctbl",
      "pict",      "printim",   "private",    "revtbl",      "revtim",            "rsidtbl",  "rxe",
      "sn",        "sp",        "stylesheet", "subject",     "sv",                "tc",       "template",
      "themedata", "title",     "txe",        "userprops",   "xe",                "xmlnstbl", "filetbl"};
  return std::find(std::begin(kIgnored), std::end(kIgnored), word) != std::end(kIgnored);
}

// Control words that stand for one character of text.
uint32_t SpecialCharacter(std::string_view word) {
  struct Entry {
    std::string_view word;
    uint32_t character;
  };
  static constexpr Entry kSpecial[] = {
      {"emdash", 0x2014},    {"endash", 0x2013},  {"lquote", 0x2018},  {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}, {"emspace", 0x2003},
      {"enspace", 0x2002},   {"qmspace", 0x2005}, {"zwj", 0x200D},     {"zwnj", 0x200C},
      {"ltrmark", 0x200E},   {"rtlmark", 0x200F}, {"zwbo", 0x200B}};
  for (const Entry& entry : kSpecial) {
    if (entry.word == word) return entry.character;
  }
  return 0;
}

struct FontInfo {
  int charset = -1;
  int codePage = 0;
};

struct GroupState {
  bool ignored = false;    // inside a destination whose content is dropped
  bool htmlRtf = false;    // inside an \htmlrtf area (RTF that was not in the HTML)
  bool fontTable = false;  // inside \fonttbl: \f, \fcharset and \cpg describe fonts
  int unicodeSkip = 1;     // \ucN: fallback characters after each \uN
  int font = -1;           // \fN in effect; -1 for the default font
  int fontEntry = -1;      // in the font table: the font being described
};

bool IsHeaderEnd(std::string_view word) {
  return word == "pard" || word == "plain" || word == "par" || word == "sectd" || word == "u";
}

Encapsulation ScanHeader(std::string_view rtf, std::size_t start) {
  Lexer lexer(rtf, start);
  int depth = 0;
  for (Token token = lexer.Next(); token.kind != TokenKind::End; token = lexer.Next()) {
    switch (token.kind) {
      case TokenKind::Open:
        if (++depth > kMaxRtfGroupDepth) return Encapsulation::None;
        break;
      case TokenKind::Close:
        if (--depth <= 0) return Encapsulation::None;
        break;
      case TokenKind::Word:
        if (depth != 1) break;
        if (token.word == "fromhtml" && (!token.hasParam || token.param == 1)) return Encapsulation::Html;
        if (token.word == "fromtext") return Encapsulation::Text;
        if (IsHeaderEnd(token.word)) return Encapsulation::None;
        break;
      case TokenKind::Char:
        if (token.value == ' ') break;  // stray spaces between header words are no text yet
        [[fallthrough]];
      case TokenKind::Hex:
        if (depth == 1) return Encapsulation::None;  // the document's text has begun
        break;
      default:
        break;
    }
  }
  return Encapsulation::None;
}

class Interpreter {
 public:
  Interpreter(std::string_view rtf, std::size_t start, Mode mode)
      : lexer_(rtf, start), mode_(mode), output_(decoder_) {}

  bool Run(std::string& result, std::string& error) {
    for (Token token = lexer_.Next();; token = lexer_.Next()) {
      switch (token.kind) {
        case TokenKind::End:
          error = "RTF ends with " + std::to_string(stack_.size()) + " group(s) not closed";
          return false;
        case TokenKind::Open:
          if (static_cast<int>(stack_.size()) >= kMaxRtfGroupDepth) {
            error = "RTF groups nest deeper than " + std::to_string(kMaxRtfGroupDepth);
            return false;
          }
          fallbackLeft_ = 0;  // braces end the fallback text of a \uN
          ignorableNext_ = false;
          stack_.push_back(stack_.empty() ? GroupState{} : stack_.back());
          break;
        case TokenKind::Close:
          fallbackLeft_ = 0;
          ignorableNext_ = false;
          stack_.pop_back();
          if (stack_.empty()) {  // the document's group has ended; what follows is padding
            result = output_.Finish();
            return true;
          }
          break;
        case TokenKind::Word:
          OnWord(token);
          break;
        case TokenKind::Symbol:
          OnSymbol(token.value);
          break;
        case TokenKind::Hex:
        case TokenKind::Char:
          ignorableNext_ = false;
          if (ConsumeFallback()) break;
          if (Visible() && !(token.kind == TokenKind::Char && token.value == 0)) {
            output_.Byte(token.value, CodePage());
          }
          break;
        case TokenKind::Binary:
          ignorableNext_ = false;
          ConsumeFallback();
          break;
      }
    }
  }

 private:
  GroupState& State() { return stack_.back(); }

  bool Visible() {
    const GroupState& state = State();
    return !state.ignored && (mode_ == Mode::Text || !state.htmlRtf);
  }

  // After \uN the next N characters (a text byte, an \'hh, a control word or symbol) are the
  // fallback for readers without Unicode and are not part of the text.
  bool ConsumeFallback() {
    if (fallbackLeft_ == 0) return false;
    --fallbackLeft_;
    return true;
  }

  int CodePage() {
    const GroupState& state = State();
    const int font = state.font >= 0 ? state.font : defaultFont_;
    auto found = fonts_.find(font);
    if (found != fonts_.end()) {
      if (found->second.codePage > 0) return found->second.codePage;
      const int fromCharset = CharsetCodePage(found->second.charset);
      if (fromCharset > 0) return fromCharset;
    }
    return codePage_;
  }

  void OnSymbol(uint8_t symbol) {
    if (symbol == '*') {
      ignorableNext_ = true;
      return;
    }
    ignorableNext_ = false;
    if (ConsumeFallback() || !Visible()) return;
    switch (symbol) {
      case '\\':
      case '{':
      case '}':
        output_.Byte(symbol, CodePage());
        break;
      case '~':
        output_.Unit(0x00A0);  // non-breaking space
        break;
      case '_':
        output_.Unit(0x2011);  // non-breaking hyphen
        break;
      default:  // \- (optional hyphen), \| and \: (formula and index marks) show nothing
        break;
    }
  }

  void OnWord(const Token& token) {
    const bool ignorable = ignorableNext_;
    ignorableNext_ = false;
    if (ConsumeFallback()) return;
    GroupState& state = State();
    const std::string_view word = token.word;
    if (state.fontTable) {
      if (word == "f") state.fontEntry = token.param;
      if (word == "fcharset") fonts_[state.fontEntry].charset = token.param;
      if (word == "cpg") fonts_[state.fontEntry].codePage = token.param;
    }
    if (state.ignored) return;

    if (ignorable) {
      if (mode_ == Mode::Html && word == "htmltag") {
        // A tag group is HTML by definition, whatever \htmlrtf area it sits in.
        state.htmlRtf = false;
      } else {
        state.ignored = true;
      }
      return;
    }
    if (IsIgnoredDestination(word)) {
      state.ignored = true;
      if (word == "fonttbl") state.fontTable = true;
      return;
    }

    if (word == "htmlrtf") {
      if (mode_ == Mode::Html) state.htmlRtf = !(token.hasParam && token.param == 0);
    } else if (word == "ansicpg") {
      if (token.param > 0) codePage_ = token.param;
    } else if (word == "ansi") {
      codePage_ = 1252;
    } else if (word == "mac") {
      codePage_ = 10000;
    } else if (word == "pc") {
      codePage_ = 437;
    } else if (word == "pca") {
      codePage_ = 850;
    } else if (word == "deff") {
      defaultFont_ = token.param;
    } else if (word == "f") {
      state.font = token.param;
    } else if (word == "plain") {
      state.font = -1;
    } else if (word == "uc") {
      state.unicodeSkip = std::clamp(token.param, 0, 1000);
    } else if (word == "u" && token.hasParam) {
      // A signed 16-bit UTF-16 unit: \u-10179 is 0xD83D.
      if (Visible()) output_.Unit(static_cast<uint32_t>(token.param) & 0xFFFF);
      fallbackLeft_ = state.unicodeSkip;
    } else if (Visible()) {
      if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
        output_.Ascii("\r\n");
      } else if (word == "tab" || word == "cell") {
        output_.Ascii("\t");
      } else if (const uint32_t character = SpecialCharacter(word); character != 0) {
        output_.Unit(character);
      }
    }
  }

  Lexer lexer_;
  Mode mode_;
  CodePageDecoder decoder_;
  Output output_;
  std::vector<GroupState> stack_;
  std::map<int, FontInfo> fonts_;
  int codePage_ = 1252;
  int defaultFont_ = 0;
  int fallbackLeft_ = 0;
  bool ignorableNext_ = false;
};

bool Extract(const std::string& rtf, Mode mode, std::string& result, std::string& error) {
  result.clear();
  error.clear();
  const std::size_t start = FindRtfStart(rtf);
  if (start == std::string_view::npos) {
    error = "not RTF: the text does not start with {\\rtf";
    return false;
  }
  if (mode == Mode::Html && ScanHeader(rtf, start) != Encapsulation::Html) {
    error = "the RTF does not encapsulate HTML (no \\fromhtml1 in its header)";
    return false;
  }
  Interpreter interpreter(rtf, start, mode);
  if (!interpreter.Run(result, error)) {
    result.clear();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing RTF.

// The text as RTF text: CRLF as \par (with a CRLF in the source for readability), a lone CR or
// LF and other controls as \'hh, TAB as \tab, non-ASCII as \uN with the Windows-1252 byte (or
// "?") as the fallback for readers without Unicode. Every control word ends in a delimiter, so the
// text that follows is never taken for part of it.
void AppendEscaped(std::string& out, std::string_view text) {
  const std::u16string units = win::Utf8ToUtf16(text);
  char buffer[32];
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') {
      out += "\\par\r\n";
      ++i;
    } else if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\'%02x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%d", c > 0x7FFF ? static_cast<int>(c) - 0x10000 : static_cast<int>(c));
      out += buffer;
      std::string fallback = "?";
      if (c < 0xD800 || c > 0xDFFF) {
        const std::string ansi = win::Utf8ToWindows1252(win::Utf16ToUtf8(std::u16string(1, c)));
        if (ansi.size() == 1 && ansi != "?") {
          std::snprintf(buffer, sizeof buffer, "\\'%02x", static_cast<unsigned char>(ansi[0]));
          fallback = buffer;
        }
      }
      out += fallback;
    }
  }
}

constexpr std::string_view kFontTable = "\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
constexpr std::string_view kBodyStart = "\\uc1\\pard\\plain\\f0\\fs20 ";

void AppendHtmlTag(std::string& out, std::string_view html) {
  out += "{\\*\\htmltag ";
  AppendEscaped(out, html);
  out += '}';
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[at + i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The lower-case name of the tag that starts at `at` ("<p ...>" gives "p", "</div>" gives "/div").
std::string TagName(std::string_view html, std::size_t at) {
  std::string name;
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '/') {
    name += '/';
    ++i;
  }
  for (; i < html.size() && (IsLetter(html[i]) || IsDigit(html[i])); ++i) {
    name += static_cast<char>(html[i] >= 'A' && html[i] <= 'Z' ? html[i] - 'A' + 'a' : html[i]);
  }
  return name;
}

// Tags after which an RTF reader should start a new line.
bool EndsLine(const std::string& name) {
  static constexpr std::string_view kBreaking[] = {"br", "/p", "/div", "/li", "/tr", "/h1", "/h2", "/h3",
                                                   "/h4", "/h5", "/h6", "/table", "/blockquote", "/pre", "hr"};
  return std::find(std::begin(kBreaking), std::end(kBreaking), name) != std::end(kBreaking);
}

}  // namespace

Encapsulation GetEncapsulation(const std::string& rtf) {
  const std::size_t start = FindRtfStart(rtf);
  if (start == std::string_view::npos) return Encapsulation::None;
  return ScanHeader(rtf, start);
}

bool ExtractHtmlFromRtf(const std::string& rtf, std::string& html, std::string& error) {
  return Extract(rtf, Mode::Html, html, error);
}

bool ExtractHtmlFromRtf(const std::string& rtf, std::string& html) {
  std::string error;
  return Extract(rtf, Mode::Html, html, error);
}

bool ExtractTextFromRtf(const std::string& rtf, std::string& text, std::string& error) {
  return Extract(rtf, Mode::Text, text, error);
}

bool ExtractTextFromRtf(const std::string& rtf, std::string& text) {
  std::string error;
  return Extract(rtf, Mode::Text, text, error);
}

std::string EncapsulateTextInRtf(const std::string& text) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromtext ";
  out += kFontTable;
  out += kBodyStart;
  AppendEscaped(out, text);
  out += '}';
  return out;
}

std::string EncapsulateHtmlInRtf(const std::string& html) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 ";
  out += kFontTable;
  out += kBodyStart;
  const std::string_view source = html;
  bool inHead = false;
  std::size_t i = 0;
  while (i < source.size()) {
    if (source[i] != '<') {
      std::size_t end = source.find('<', i);
      if (end == std::string_view::npos) end = source.size();
      const std::string_view text = source.substr(i, end - i);
      // Text of the head, and layout white space between tags, is no part of what readers show.
      if (inHead || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        AppendHtmlTag(out, text);
      } else {
        AppendEscaped(out, text);
      }
      i = end;
      continue;
    }
    std::size_t end;
    if (StartsWithNoCase(source, i, "<!--")) {
      end = source.find("-->", i + 4);
      end = end == std::string_view::npos ? source.size() : end + 3;
    } else {
      end = source.find('>', i + 1);
      end = end == std::string_view::npos ? source.size() : end + 1;
    }
    const std::string name = TagName(source, i);
    AppendHtmlTag(out, source.substr(i, end - i));
    i = end;
    if (name == "head") inHead = true;
    if (name == "/head" || name == "body") inHead = false;
    if (name == "style" || name == "script" || name == "title") {
      // Raw text up to the closing tag, which may hold "<" of its own: all of it is HTML only.
      std::size_t close = i;
      while (close < source.size() && !StartsWithNoCase(source, close, "</" + name)) ++close;
      if (close > i) AppendHtmlTag(out, source.substr(i, close - i));
      i = close;
    }
    if (EndsLine(name)) out += "\\htmlrtf\\par\\htmlrtf0 ";
  }
  out += '}';
  return out;
}

}  // namespace rtf
