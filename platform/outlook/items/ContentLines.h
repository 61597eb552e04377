#pragma once
// Content lines of the text directory formats (vCard, vCalendar, iCalendar): "NAME;PARAM=x:value",
// escaped and folded.
#include <string>
#include <string_view>

namespace items::detail {

// A text value with "\" "," ";" and line ends escaped (RFC 6350 3.4, RFC 5545 3.3.11): CRLF, CR
// and LF become "\n".
inline std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default:
        // Other control characters are not allowed in a value (RFC 5545 3.3.11 TSAFE-CHAR).
        if (static_cast<unsigned char>(c) < 32 && c != '\t') break;
        out += c;
    }
  }
  return out;
}

// A parameter value: quoted when it holds ":" ";" or ",", and without the characters a
// parameter cannot hold at all (RFC 6350 3.3, RFC 5545 3.2: no DQUOTE, no control characters).
inline std::string ParamValue(std::string_view text) {
  std::string clean;
  bool quote = false;
  for (char c : text) {
    if (c == '"' || (static_cast<unsigned char>(c) < 32 && c != '\t')) continue;
    if (c == ':' || c == ';' || c == ',') quote = true;
    clean += c;
  }
  return quote ? "\"" + clean + "\"" : clean;
}

// One content line, folded after at most 75 octets with CRLF and a space, never inside a UTF-8
// sequence (RFC 6350 3.2, RFC 5545 3.1), and ended with CRLF.
inline std::string FoldLine(std::string_view line) {
  std::string out;
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    if (i + n > line.size()) n = line.size() - i;
    if (width + n > 75) {
      out += "\r\n ";
      width = 1;
    }
    out.append(line.substr(i, n));
    width += n;
    i += n;
  }
  out += "\r\n";
  return out;
}

}  // namespace items::detail
