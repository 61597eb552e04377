#include "platform/ui/logic/BodyDocument.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace ui {
namespace {

constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxParts = 2000;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

// A header value and its parameters: "multipart/related; boundary=\"x\"; type=text/html".
struct HeaderValue {
  std::string value;  // lower case for types
  std::map<std::string, std::string> params;
};

HeaderValue ParseHeaderValue(std::string_view text) {
  HeaderValue h;
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipSpace();
  std::size_t start = i;
  while (i < text.size() && text[i] != ';') ++i;
  h.value = win::Trim(text.substr(start, i - start));
  while (i < text.size()) {
    ++i;  // ';'
    skipSpace();
    start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
    std::string name = Lower(win::Trim(text.substr(start, i - start)));
    if (i >= text.size() || text[i] == ';') continue;
    ++i;  // '='
    skipSpace();
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      if (i < text.size()) ++i;
      while (i < text.size() && text[i] != ';') ++i;
    } else {
      start = i;
      while (i < text.size() && text[i] != ';') ++i;
      value = win::Trim(text.substr(start, i - start));
    }
    if (!name.empty()) h.params[name] = value;
  }
  return h;
}

struct Entity {
  std::map<std::string, std::string> headers;  // lower-case names, unfolded values
  std::string_view body;
};

// Splits headers from body at the first empty line. False when the text does not start with a
// header line.
bool SplitEntity(std::string_view data, Entity& entity) {
  std::size_t pos = 0;
  std::string lastName;
  bool any = false;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end < data.size() ? end + 1 : end;
    if (line.empty()) {
      entity.body = data.substr(pos);
      return true;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !lastName.empty()) {
      entity.headers[lastName] += " " + win::Trim(line);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      if (!any) return false;
      continue;  // a damaged header line is passed over
    }
    std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) {
      if (!any) return false;
      continue;
    }
    lastName = Lower(name);
    entity.headers[lastName] = win::Trim(line.substr(colon + 1));
    any = true;
  }
  entity.body = std::string_view();
  return any;
}

std::string DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '=') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 1 < in.size() && (in[i + 1] == '\n' || in[i + 1] == '\r')) {  // soft line break
      ++i;
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      continue;
    }
    if (i + 2 < in.size() && win::HexDigitValue(in[i + 1]) >= 0 && win::HexDigitValue(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(win::HexDigitValue(in[i + 1]) * 16 + win::HexDigitValue(in[i + 2])));
      i += 2;
      continue;
    }
    out.push_back('=');  // a stray "=" stays as it is
  }
  return out;
}

std::string DecodeBody(const Entity& entity) {
  auto it = entity.headers.find("content-transfer-encoding");
  const std::string encoding = it == entity.headers.end() ? std::string() : Lower(it->second);
  if (encoding == "base64") {
    // A preview shows what it can of damaged mail rather than nothing.
    std::string decoded;
    win::Base64Decode(entity.body, decoded, win::Base64Input::Lenient);
    return decoded;
  }
  if (encoding == "quoted-printable") return DecodeQuotedPrintable(entity.body);
  return std::string(entity.body);
}

struct Leaf {
  HeaderValue type;
  std::string contentId;
  std::string contentLocation;
  std::string data;
};

std::string StripAngles(std::string id) {
  id = win::Trim(id);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// The parts between the boundary lines of a multipart body.
std::vector<std::string_view> SplitMultipart(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> parts;
  const std::string delimiter = "--" + boundary;
  std::size_t pos = 0;
  std::size_t partStart = std::string_view::npos;
  while (pos <= body.size()) {
    std::size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = line.substr(0, line.find_last_not_of(" \t") + 1);
    if (trimmed.size() >= delimiter.size() && trimmed.substr(0, delimiter.size()) == delimiter) {
      const std::string_view rest = trimmed.substr(delimiter.size());
      if (rest.empty() || rest == "--") {
        if (partStart != std::string_view::npos) {
          // The line break before a delimiter belongs to the delimiter.
          std::size_t partEnd = pos;
          if (partEnd > partStart && body[partEnd - 1] == '\n') --partEnd;
          if (partEnd > partStart && body[partEnd - 1] == '\r') --partEnd;
          parts.push_back(body.substr(partStart, partEnd - partStart));
        }
        if (rest == "--") return parts;
        partStart = end < body.size() ? end + 1 : body.size();
      }
    }
    if (end >= body.size()) break;
    pos = end + 1;
  }
  if (partStart != std::string_view::npos && partStart < body.size()) parts.push_back(body.substr(partStart));
  return parts;
}

void CollectLeaves(std::string_view data, int depth, std::vector<Leaf>& leaves, std::string& startId) {
  if (depth > kMaxDepth || leaves.size() >= kMaxParts) return;
  Entity entity;
  if (!SplitEntity(data, entity)) return;
  auto header = [&](const char* name) {
    auto it = entity.headers.find(name);
    return it == entity.headers.end() ? std::string() : it->second;
  };
  HeaderValue type = ParseHeaderValue(header("content-type"));
  type.value = Lower(type.value);
  if (type.value.empty()) type.value = "text/plain";
  if (StartsWithNoCase(type.value, "multipart/")) {
    auto boundary = type.params.find("boundary");
    if (boundary == type.params.end() || boundary->second.empty()) return;
    if (depth == 0 && type.params.count("start")) startId = StripAngles(type.params["start"]);
    for (std::string_view part : SplitMultipart(entity.body, boundary->second))
      CollectLeaves(part, depth + 1, leaves, startId);
    return;
  }
  Leaf leaf;
  leaf.type = type;
  leaf.contentId = StripAngles(header("content-id"));
  leaf.contentLocation = win::Trim(header("content-location"));
  leaf.data = DecodeBody(entity);
  leaves.push_back(std::move(leaf));
}

bool IsValidUtf8(std::string_view bytes) { return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr); }

// The charset a page names in its own <meta> tag, or empty.
std::string MetaCharset(std::string_view html) {
  const std::string head = Lower(html.substr(0, std::min<std::size_t>(html.size(), 4096)));
  std::size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    std::size_t end = head.find('>', pos);
    if (end == std::string::npos) break;
    const std::string tag = head.substr(pos, end - pos);
    std::size_t cs = tag.find("charset=");
    if (cs != std::string::npos) {
      cs += 8;
      while (cs < tag.size() && (tag[cs] == '"' || tag[cs] == '\'' || tag[cs] == ' ')) ++cs;
      std::size_t stop = cs;
      while (stop < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[stop])) || tag[stop] == '-' ||
                                   tag[stop] == '_' || tag[stop] == ':' || tag[stop] == '.'))
        ++stop;
      return tag.substr(cs, stop - cs);
    }
    pos = end;
  }
  return std::string();
}

bool LooksLikeHtml(std::string_view bytes) {
  const std::string head = Lower(bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024)));
  for (const char* mark : {"<!doctype html", "<html", "<head", "<body", "<div", "<p>", "<table", "<br"})
    if (head.find(mark) != std::string::npos) return true;
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::string WithoutFragment(const std::string& url) {
  std::size_t hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}


bool HasScheme(const std::string& url) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A relative reference resolved against an absolute base ("http://host/dir/page.htm").
std::string Resolve(const std::string& base, const std::string& url) {
  if (base.empty() || HasScheme(url)) return url;
  const std::size_t schemeEnd = base.find("://");
  if (url.rfind("//", 0) == 0) return schemeEnd == std::string::npos ? url : base.substr(0, base.find(':') + 1) + url;
  if (!url.empty() && url[0] == '/') {
    if (schemeEnd == std::string::npos) return url;
    const std::size_t pathStart = base.find('/', schemeEnd + 3);
    return (pathStart == std::string::npos ? base : base.substr(0, pathStart)) + url;
  }
  const std::size_t lastSlash = base.rfind('/');
  return (lastSlash == std::string::npos ? std::string() : base.substr(0, lastSlash + 1)) + url;
}

}  // namespace

std::string ToUtf8(std::string_view bytes, const std::string& charset) {
  const std::string cs = Lower(win::Trim(charset));
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii" || cs == "ascii") {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return win::Windows1252ToUtf8(bytes);  // mail that claims ASCII but is not is most often 1252
  }
  if (cs == "windows-1252" || cs == "iso-8859-1" || cs == "latin1" || cs == "cp1252")
    return win::Windows1252ToUtf8(bytes);
  gsize written = 0;
  GError* error = nullptr;
  gchar* converted = g_convert_with_fallback(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", cs.c_str(),
                                             "\xEF\xBF\xBD", nullptr, &written, &error);
  if (!converted) {
    if (error) g_error_free(error);
    return IsValidUtf8(bytes) ? std::string(bytes) : win::Windows1252ToUtf8(bytes);
  }
  std::string out(converted, written);
  g_free(converted);
  return out;
}

std::string StripActiveContent(std::string_view html) {
  static const char* const kElements[] = {"script", "style", "object", "embed", "applet", "iframe", "frame", "frameset"};
  const std::string lower = Lower(html);
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t open = lower.find('<', pos);
    if (open == std::string::npos) break;
    std::size_t nameEnd = open + 1;
    while (nameEnd < lower.size() && std::isalpha(static_cast<unsigned char>(lower[nameEnd]))) ++nameEnd;
    const std::string name = lower.substr(open + 1, nameEnd - open - 1);
    const bool active = std::find(std::begin(kElements), std::end(kElements), name) != std::end(kElements);
    if (!active) {
      out.append(html.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(html.substr(pos, open - pos));
    // Everything up to the matching end tag goes; an element never closed takes the rest.
    const std::size_t close = lower.find("</" + name, nameEnd);
    if (close == std::string::npos) {
      const std::size_t tagEnd = lower.find('>', nameEnd);
      pos = (name == "embed" || name == "frame") && tagEnd != std::string::npos ? tagEnd + 1 : html.size();
      continue;
    }
    const std::size_t closeEnd = lower.find('>', close);
    pos = closeEnd == std::string::npos ? html.size() : closeEnd + 1;
  }
  if (pos < html.size()) out.append(html.substr(pos));
  return out;
}

std::string TextToHtml(std::string_view text) {
  std::string out = "<html><body><pre>";
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\r': break;
      default: out += c;
    }
  }
  out += "</pre></body></html>";
  return out;
}

bool ReadWebArchive(std::string_view bytes, BodyDocument& document, std::string& error) {
  document = BodyDocument{};
  std::vector<Leaf> leaves;
  std::string startId;
  CollectLeaves(bytes, 0, leaves, startId);
  if (leaves.empty()) {
    error = "The body file is not a web archive.";
    return false;
  }
  // The root: the part the "start" parameter names, else the first HTML part, else the first text.
  std::size_t root = leaves.size();
  if (!startId.empty())
    for (std::size_t i = 0; i < leaves.size() && root == leaves.size(); ++i)
      if (leaves[i].contentId == startId) root = i;
  for (std::size_t i = 0; i < leaves.size() && root == leaves.size(); ++i)
    if (leaves[i].type.value == "text/html") root = i;
  for (std::size_t i = 0; i < leaves.size() && root == leaves.size(); ++i)
    if (StartsWithNoCase(leaves[i].type.value, "text/")) root = i;
  if (root == leaves.size()) {
    error = "The web archive holds no page.";
    return false;
  }
  const Leaf& page = leaves[root];
  std::string charset = page.type.params.count("charset") ? page.type.params.at("charset") : std::string();
  if (page.type.value == "text/html") {
    if (charset.empty()) charset = MetaCharset(page.data);
    document.html = ToUtf8(page.data, charset);
  } else {
    document.html = TextToHtml(ToUtf8(page.data, charset));
  }
  document.baseLocation = page.contentLocation;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    if (i == root) continue;
    document.parts.push_back(
        BodyPart{leaves[i].type.value, leaves[i].contentId, leaves[i].contentLocation, std::move(leaves[i].data)});
  }
  return true;
}

bool LoadBodyFile(const std::string& path, BodyDocument& document, std::string& error) {
  document = BodyDocument{};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The body file \"" + path + "\" cannot be read.";
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxBodyFileSize) {
    error = "The body of this item is too large to be shown here (" +
            std::to_string((static_cast<uint64_t>(st.st_size) + (1u << 20) - 1) >> 20) + " MB; the preview shows up to " +
            std::to_string(kMaxBodyFileSize >> 20) + " MB). Save the item to read it.";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = "The body file \"" + path + "\" cannot be read.";
    return false;
  }
  // A web archive begins with its header lines; a page or a text does not.
  Entity entity;
  if (SplitEntity(bytes, entity) && entity.headers.count("content-type")) {
    std::string archiveError;
    if (ReadWebArchive(bytes, document, archiveError)) return true;
  }
  if (LooksLikeHtml(bytes)) {
    document.html = ToUtf8(bytes, MetaCharset(bytes));
    char* real = ::realpath(FolderOf(path).c_str(), nullptr);
    if (real) {
      document.folder = real;
      std::free(real);
    }
    return true;
  }
  document.html = TextToHtml(ToUtf8(bytes, std::string()));
  return true;
}

void TakeInlinePictures(BodyDocument& document) {
  static constexpr std::string_view kScheme = "data:";
  const std::string& html = document.html;
  std::string out;
  std::size_t copied = 0;
  std::size_t taken = 0;
  for (std::size_t at = 0; at + kScheme.size() <= html.size() && document.parts.size() < kMaxParts;) {
    if ((html[at] != 'd' && html[at] != 'D') || !StartsWithNoCase(std::string_view(html).substr(at), kScheme)) {
      ++at;
      continue;
    }
    // Only an attribute's or a style's whole value: the URI ends where its quote or bracket does.
    std::size_t end = at + kScheme.size();
    while (end < html.size() && html[end] != '"' && html[end] != '\'' && html[end] != ')' && html[end] != '>' &&
           html[end] != ' ' && html[end] != '\t' && html[end] != '\r' && html[end] != '\n')
      ++end;
    const std::string_view uri = std::string_view(html).substr(at + kScheme.size(), end - at - kScheme.size());
    const std::size_t comma = uri.find(',');
    const std::string header = comma == std::string_view::npos ? std::string() : Lower(uri.substr(0, comma));
    const std::size_t semicolon = header.find(';');
    const std::string type = header.substr(0, semicolon);
    std::string data;
    if (semicolon != std::string::npos && header.substr(semicolon) == ";base64" && StartsWithNoCase(type, "image/") &&
        type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./") == std::string::npos &&
        win::Base64Decode(uri.substr(comma + 1), data, win::Base64Input::Lenient) && !data.empty()) {
      const std::string id = "inline" + std::to_string(++taken) + "@preview";
      out.append(html, copied, at - copied);
      out += "cid:" + id;
      copied = end;
      document.parts.push_back(BodyPart{type, id, std::string(), std::move(data)});
    }
    at = end;
  }
  if (taken == 0) return;
  out.append(html, copied, std::string::npos);
  document.html = std::move(out);
}

const BodyPart* FindBodyPart(const BodyDocument& document, const std::string& url) {
  const std::string target = WithoutFragment(win::Trim(url));
  if (target.empty()) return nullptr;
  if (StartsWithNoCase(target, "cid:")) {
    const std::string id = StripAngles(win::PercentDecode(target.substr(4)));
    for (const auto& part : document.parts)
      if (!part.contentId.empty() && part.contentId == id) return &part;
    return nullptr;
  }
  const std::string absolute = Resolve(document.baseLocation, target);
  for (const auto& part : document.parts) {
    if (part.contentLocation.empty()) continue;
    if (part.contentLocation == target || part.contentLocation == absolute ||
        Resolve(document.baseLocation, part.contentLocation) == absolute)
      return &part;
  }
  return nullptr;
}

std::string LocalResourcePath(const BodyDocument& document, const std::string& url) {
  if (document.folder.empty()) return std::string();
  const std::string target = win::PercentDecode(WithoutFragment(win::Trim(url)));
  if (target.empty() || HasScheme(target) || target[0] == '/' || target.find('\\') != std::string::npos)
    return std::string();
  char* real = ::realpath((document.folder + "/" + target).c_str(), nullptr);
  if (!real) return std::string();
  std::string resolved = real;
  std::free(real);
  // Links are resolved first, so a link inside the folder cannot point outside it.
  if (resolved.rfind(document.folder + "/", 0) != 0) return std::string();
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
  return resolved;
}

}  // namespace ui
