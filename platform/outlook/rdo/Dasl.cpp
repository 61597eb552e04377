/*
 * Turns DASL property names into a DaslName and builds such names from tags and named properties.
 * ParseDasl tries the two DAV: names first, letter case included, then the three namespace
 * prefixes in any case, and hands what follows the prefix to the small helpers. Each branch sets
 * the kind only after its checks have passed, so a failed parse leaves the output at its defaults
 * with the problem in the error text.
 */
#include "platform/outlook/rdo/Dasl.h"

#include <cstdio>

#include "platform/win/Text.h"

namespace rdo {

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The limit of eight digits keeps the shifts within 32 bits. A bad digit part way leaves value
// half built, so it counts only when the result is true.
bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

std::string_view DropHexPrefix(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  return text;
}

// "{GUID}/rest": the set and the rest.
bool SplitSet(std::string_view text, win::Guid& set, std::string_view& rest) {
  // The slash must follow the closing brace at once. The rest may come back empty, which each
  // caller has to refuse itself.
  const std::size_t close = text.find('}');
  if (text.empty() || text[0] != '{' || close == std::string_view::npos || close + 1 >= text.size() ||
      text[close + 1] != '/') {
    return false;
  }
  if (!win::ParseGuidText(text.substr(0, close + 1), set)) return false;
  rest = text.substr(close + 2);
  return true;
}

}  // namespace

bool ParseDasl(std::string_view text, DaslName& out, std::string& error) {
  out = DaslName();
  if (text == kDaslEntryId) {
    out.kind = DaslName::Kind::EntryId;
    return true;
  }
  if (text == kDaslHasSubfolders) {
    out.kind = DaslName::Kind::HasSubfolders;
    return true;
  }
  if (StartsWithNoCase(text, kPropTagNamespace)) {
    std::string_view hex = text.substr(kPropTagNamespace.size());
    // Noted before the prefix is dropped, since the bare digits no longer show whether it was
    // there.
    const bool prefixed = hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X');
    hex = DropHexPrefix(hex);
    uint32_t tag = 0;
    if (!prefixed || hex.size() != 8 || !ParseHex(hex, tag)) {
      error = "a property-tag name needs \"0x\" and eight hexadecimal digits";
      return false;
    }
    out.kind = DaslName::Kind::Tag;
    out.tag = tag;
    return true;
  }
  if (StartsWithNoCase(text, kStringNamespace)) {
    std::string_view rest;
    win::Guid set{};
    if (!SplitSet(text.substr(kStringNamespace.size()), set, rest) || rest.empty()) {
      error = "a string-named property needs {property set}/name";
      return false;
    }
    out.kind = DaslName::Kind::Named;
    out.name = mapi::PropertyName::String(set, std::string(rest));
    return true;
  }
  if (StartsWithNoCase(text, kIdNamespace)) {
    std::string_view rest;
    win::Guid set{};
    uint32_t value = 0;
    if (!SplitSet(text.substr(kIdNamespace.size()), set, rest)) {
      error = "a number-named property needs {property set}/0xnumber";
      return false;
    }
    rest = DropHexPrefix(rest);
    if ((rest.size() != 4 && rest.size() != 8) || !ParseHex(rest, value)) {
      error = "a number-named property needs four or eight hexadecimal digits";
      return false;
    }
    out.kind = DaslName::Kind::Named;
    // Eight digits carry the number above the type: 0x8501000B gives number 0x8501 and type
    // 0x000B. With four digits the type stays 0, which leaves it open.
    if (rest.size() == 8) {
      out.name = mapi::PropertyName::Id(set, value >> 16);
      out.type = static_cast<uint16_t>(value & 0xFFFF);
    } else {
      out.name = mapi::PropertyName::Id(set, value);
    }
    return true;
  }
  error = "not a property name this layer knows";
  return false;
}

std::string PropTagDasl(uint32_t tag) {
  char hex[16];
  // Ten characters and the terminator fit the buffer.
  std::snprintf(hex, sizeof hex, "0x%08X", tag);
  return std::string(kPropTagNamespace) + hex;
}

std::string StringDasl(const win::Guid& set, std::string_view name) {
  return std::string(kStringNamespace) + win::GuidToText(set) + "/" + std::string(name);
}

}  // namespace rdo
