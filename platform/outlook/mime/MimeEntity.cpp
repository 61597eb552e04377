// The structure of a MIME message read in place (see MimeEntity.h).
#include "platform/outlook/mime/MimeEntity.h"

#include <array>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "platform/outlook/mime/MimePlainValues.h"
#include "platform/win/Text.h"

namespace mime::detail {
namespace {

// Levels of multiparts and embedded messages the parse follows; deeper content is kept as a leaf
// and reported. The conversion follows fewer (MimeRead.cpp); this bounds the parse's recursion.
constexpr int kMaxParseDepth = 128;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A line of the bytes: [start, end) without its line end, `next` after it.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

Line LineAt(std::string_view bytes, std::size_t at) {
  Line line;
  line.start = at;
  const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
  if (nl == nullptr) {
    line.end = line.next = bytes.size();
  } else {
    line.next = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
    line.end = line.next - 1;
  }
  if (line.end > line.start && bytes[line.end - 1] == '\r') --line.end;
  return line;
}

// The fields a message has at most once (RFC 5322 3.6) and the MIME fields: another value of one
// leaves it open which holds. Received on every hop, Comments, Keywords, Resent-* and the other
// fields may repeat.
constexpr std::string_view kOnceOnly[] = {"date", "from",       "sender",      "reply-to",  "to",     "cc",
                                          "bcc",  "message-id", "in-reply-to", "references", "subject"};
constexpr int kMimeField = static_cast<int>(std::size(kOnceOnly));
// The index of a field in kOnceOnly, kMimeField for a MIME field, -1 for one that may repeat.
int OnceOnlyKind(std::string_view name) {
  for (int i = 0; i < kMimeField; ++i) {
    if (EqualsAsciiNoCase(name, kOnceOnly[i])) return i;
  }
  return name.size() > 8 && EqualsAsciiNoCase(name.substr(0, 8), "content-") ? kMimeField : -1;
}

// The first occurrence of each field a message has once. MIME fields are looked up in a list
// while they are few, by their name in lower case once they are many (a header of thousands of
// them is checked in one pass).
class FirstFields {
 public:
  // The first field of that name before `field`; null for the first one.
  const HeaderField* Seen(const HeaderField& field, int kind) {
    if (kind < kMimeField) {
      const HeaderField*& first = fixed_[static_cast<std::size_t>(kind)];
      if (first) return first;
      first = &field;
      return nullptr;
    }
    if (byName_.empty()) {
      for (const HeaderField* seen : mime_) {
        if (EqualsAsciiNoCase(seen->name, field.name)) return seen;
      }
      mime_.push_back(&field);
      if (mime_.size() < kFew) return nullptr;
      for (const HeaderField* seen : mime_) byName_.emplace(win::AsciiLower(seen->name), seen);
      return nullptr;
    }
    const auto [first, added] = byName_.emplace(win::AsciiLower(field.name), &field);
    return added ? nullptr : first->second;
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::array<const HeaderField*, static_cast<std::size_t>(kMimeField)> fixed_{};
  std::vector<const HeaderField*> mime_;
  std::unordered_map<std::string, const HeaderField*> byName_;
};

// Where a delimiter line stops the scan.
struct Stop {
  int level = -1;        // index into the open boundaries; -1: the end of the bytes
  bool last = false;     // the closing delimiter ("--boundary--")
  std::size_t line = 0;  // where the delimiter line begins (the end of the bytes for none)
  std::size_t next = 0;  // after it
};

class Parser {
 public:
  Parser(std::string_view bytes, std::size_t base, GMimeParserOptions* options, WarningSink* sink)
      : bytes_(bytes), base_(base), options_(options), sink_(sink) {}

  // The entity at `at`; `stop` where its content ended. Null when its first line is no field and
  // `message` (a message must begin with one).
  std::unique_ptr<Entity> ParseEntityAt(std::size_t at, int depth, bool message, bool inDigest, Stop& stop);

 private:
  void Warn(std::size_t offset, GMimeParserWarning code, std::string_view item) {
    ReportWarning(sink_, offset == kNoOffset ? -1 : static_cast<gint64>(base_ + offset), code, item);
  }
  static constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

  // The delimiter line among the open multiparts' that begins at `line`, innermost first.
  bool Delimiter(const Line& line, Stop& stop) const;
  // The first delimiter line at or after `at`.
  Stop NextStop(std::size_t at) const;
  // Where content that runs from `from` to the delimiter line at `line` ends: the line end before
  // the delimiter belongs to it.
  std::size_t ContentEnd(std::size_t from, std::size_t line) const;
  // Header fields from `at`; false when the first line is no field and `message`.
  bool ReadFields(Entity& entity, std::size_t& at, bool message, Stop& stop);
  void ReadContentType(Entity& entity, bool inDigest);

  std::string_view bytes_;
  std::size_t base_;  // the bytes' offset in what the caller parsed, for reports
  GMimeParserOptions* options_;
  WarningSink* sink_;
  std::vector<std::string> boundaries_;  // "--" and the boundary of each open multipart, outermost first
};

bool Parser::Delimiter(const Line& line, Stop& stop) const {
  if (line.end - line.start < 2 || bytes_[line.start] != '-' || bytes_[line.start + 1] != '-') return false;
  const std::string_view text = bytes_.substr(line.start, line.end - line.start);
  for (int level = static_cast<int>(boundaries_.size()) - 1; level >= 0; --level) {
    const std::string& boundary = boundaries_[static_cast<std::size_t>(level)];
    if (text.size() < boundary.size() || text.compare(0, boundary.size(), boundary) != 0) continue;
    std::string_view rest = text.substr(boundary.size());
    const bool last = rest.starts_with("--");
    if (last) rest.remove_prefix(2);
    bool blanks = true;
    for (char c : rest) blanks = blanks && (IsBlank(c) || c == '\r');
    if (!blanks) continue;
    stop.level = level;
    stop.last = last;
    stop.line = line.start;
    stop.next = line.next;
    return true;
  }
  return false;
}

Stop Parser::NextStop(std::size_t at) const {
  Stop stop;
  stop.line = stop.next = bytes_.size();
  if (boundaries_.empty()) return stop;
  while (at < bytes_.size()) {
    const Line line = LineAt(bytes_, at);
    if (Delimiter(line, stop)) return stop;
    at = line.next;
  }
  stop = Stop{};
  stop.line = stop.next = bytes_.size();
  return stop;
}

std::size_t Parser::ContentEnd(std::size_t from, std::size_t line) const {
  std::size_t end = line;
  if (end > from && line < bytes_.size() && bytes_[end - 1] == '\n') {
    --end;
    if (end > from && bytes_[end - 1] == '\r') --end;
  }
  return end;
}

bool Parser::ReadFields(Entity& entity, std::size_t& at, bool message, Stop& stop) {
  bool ended = false;  // by the empty line
  const std::size_t begin = at;
  std::size_t headerEnd = at;
  bool first = true;
  bool inField = false;  // the line before was a field or its continuation
  while (at < bytes_.size()) {
    const Line line = LineAt(bytes_, at);
    if (line.end == line.start) {  // the empty line
      at = line.next;
      ended = true;
      break;
    }
    if (!boundaries_.empty() && Delimiter(line, stop)) {
      // A delimiter where fields were expected: the part has no content.
      entity.hasContent = false;
      break;
    }
    const std::string_view text = bytes_.substr(line.start, line.end - line.start);
    if (message && first) {
      // A message saved from a mailbox file may begin with its separator ("From " and the
      // envelope sender): no field, and nothing of the message.
      if (line.start == 0 && text.starts_with("From ") && bytes_[line.next - 1] == '\n') {
        at = headerEnd = line.next;
        continue;
      }
      // Indented lines that continue no field: reported, and the fields after them read, as a
      // server's own envelope of the message reads them.
      if (IsBlank(text.front())) {
        Warn(line.start, GMIME_CRIT_INVALID_HEADER_NAME, text);
        at = headerEnd = line.next;
        continue;
      }
    }
    if (IsBlank(text.front())) {
      if (inField) {
        HeaderField& last = entity.fields.back();
        last.raw = bytes_.substr(static_cast<std::size_t>(last.raw.data() - bytes_.data()),
                                 line.next - static_cast<std::size_t>(last.raw.data() - bytes_.data()));
        headerEnd = line.next;
        at = line.next;
        first = false;
        continue;
      }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
      std::string_view name = text.substr(0, colon);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      bool valid = !name.empty();
      for (unsigned char c : name) valid = valid && c > 0x20 && c < 0x7F;
      if (valid) {
        HeaderField field;
        field.name = name;
        field.raw = bytes_.substr(line.start + colon + 1, line.next - (line.start + colon + 1));
        field.offset = line.start;
        entity.fields.push_back(field);
        headerEnd = line.next;
        at = line.next;
        first = false;
        inField = true;
        continue;
      }
    }
    // Neither a field nor a continuation.
    Warn(line.start, GMIME_CRIT_INVALID_HEADER_NAME, text);
    if (first && message) return false;
    first = false;
    inField = false;
    at = line.next;
    headerEnd = line.next;
  }
  entity.header = bytes_.substr(begin, headerEnd - begin);
  if (!ended && entity.hasContent) {
    // The bytes ended within the header fields.
    Warn(kNoOffset, GMIME_WARN_TRUNCATED_MESSAGE, {});
    entity.hasContent = false;
  }
  FirstFields firsts;
  for (const HeaderField& field : entity.fields) {
    if (!win::IsAscii(field.raw) && !IsValidUtf8(field.raw)) Warn(field.offset, GMIME_WARN_UNENCODED_8BIT_HEADER, field.name);
    const int kind = OnceOnlyKind(field.name);
    if (kind < 0) continue;
    const HeaderField* first = firsts.Seen(field, kind);
    if (first && Trim(first->raw) != Trim(field.raw)) Warn(field.offset, GMIME_CRIT_CONFLICTING_HEADER, field.name);
  }
  return true;
}

void Parser::ReadContentType(Entity& entity, bool inDigest) {
  const HeaderField* field = entity.First("Content-Type");
  PlainContentType plain;
  if (field && ReadPlainContentType(field->raw, plain)) {
    entity.type = win::AsciiLower(plain.type);
    entity.subtype = win::AsciiLower(plain.subtype);
    entity.typeParameters = std::move(plain.parameters);
  } else {
    if (field) {
      const std::string raw(field->raw);
      entity.contentType.reset(g_mime_content_type_parse(options_, raw.c_str()));
    }
    if (entity.contentType) {
      entity.type = win::AsciiLower(CopyCString(g_mime_content_type_get_media_type(entity.contentType.get())));
      entity.subtype = win::AsciiLower(CopyCString(g_mime_content_type_get_media_subtype(entity.contentType.get())));
    } else if (inDigest) {
      entity.type = "message";
      entity.subtype = "rfc822";
    } else {
      entity.type = "text";
      entity.subtype = "plain";
    }
  }
  if (const HeaderField* disposition = entity.First("Content-Disposition")) {
    const std::string raw(disposition->raw);
    entity.disposition.reset(g_mime_content_disposition_parse(options_, raw.c_str()));
  }
}

std::unique_ptr<Entity> Parser::ParseEntityAt(std::size_t at, int depth, bool message, bool inDigest, Stop& stop) {
  auto entity = std::make_unique<Entity>();
  const std::size_t begin = at;
  stop = Stop{};
  if (!ReadFields(*entity, at, message, stop)) return nullptr;
  ReadContentType(*entity, inDigest);
  if (!entity->hasContent) {
    if (stop.level < 0) stop.line = stop.next = bytes_.size();
    if (entity->fields.empty() && stop.level >= 0) Warn(begin, GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT, {});
    else if (stop.level >= 0) Warn(begin, GMIME_WARN_PART_WITHOUT_CONTENT, {});
    return entity;
  }
  const std::size_t contentBegin = at;
  if (entity->IsMultipart() && depth >= kMaxParseDepth) {
    Warn(begin, GMIME_CRIT_NESTING_OVERFLOW, {});
  } else if (entity->IsMultipart()) {
    const char* boundary = entity->TypeParameter("boundary");
    if (boundary == nullptr || *boundary == '\0') {
      Warn(contentBegin, GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY, entity->subtype);
      stop = NextStop(contentBegin);
      entity->preamble = bytes_.substr(contentBegin, ContentEnd(contentBegin, stop.line) - contentBegin);
      return entity;
    }
    boundaries_.push_back("--" + std::string(boundary));
    const int mine = static_cast<int>(boundaries_.size()) - 1;
    const bool digest = entity->subtype == "digest";
    stop = NextStop(contentBegin);
    entity->preamble = bytes_.substr(contentBegin, ContentEnd(contentBegin, stop.line) - contentBegin);
    while (stop.level == mine && !stop.last) {
      Stop partStop;
      std::unique_ptr<Entity> part = ParseEntityAt(stop.next, depth + 1, false, digest, partStop);
      // A delimiter straight after a delimiter is no part.
      if (part && !(part->fields.empty() && !part->hasContent)) entity->parts.push_back(std::move(part));
      stop = partStop;
    }
    boundaries_.pop_back();
    if (stop.level == mine) {
      // The closing delimiter; the epilogue runs to the next delimiter of an enclosing multipart.
      stop = NextStop(stop.next);
    } else if (stop.level < 0) {
      Warn(kNoOffset, GMIME_WARN_TRUNCATED_MESSAGE, {});
    } else {
      Warn(begin, GMIME_WARN_MALFORMED_MULTIPART, entity->subtype);
    }
    return entity;
  }
  stop = NextStop(contentBegin);
  const std::size_t contentEnd = ContentEnd(contentBegin, stop.line);
  entity->content = bytes_.substr(contentBegin, contentEnd - contentBegin);
  if (entity->IsMessagePart() && !entity->content.empty() && depth >= kMaxParseDepth) {
    Warn(begin, GMIME_CRIT_NESTING_OVERFLOW, {});
  } else if (entity->IsMessagePart() && !entity->content.empty()) {
    // The embedded message ends where its part ends: parsed on its own, its multiparts see no
    // delimiter of the enclosing ones.
    Parser inner(entity->content, base_ + contentBegin, options_, sink_);
    Stop innerStop;
    entity->message = inner.ParseEntityAt(0, depth + 1, false, false, innerStop);
  }
  return entity;
}

}  // namespace

bool Entity::IsMessagePart() const {
  return type == "message" && (subtype == "rfc822" || subtype == "news" || subtype == "global");
}

const HeaderField* Entity::First(std::string_view name) const {
  for (const HeaderField& field : fields) {
    if (EqualsAsciiNoCase(field.name, name)) return &field;
  }
  return nullptr;
}

const HeaderField* Entity::Last(std::string_view name) const {
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (EqualsAsciiNoCase(it->name, name)) return &*it;
  }
  return nullptr;
}

const char* Entity::TypeParameter(const char* name) const {
  for (const auto& [parameter, value] : typeParameters) {
    if (EqualsAsciiNoCase(parameter, name)) return value.c_str();
  }
  return contentType ? g_mime_content_type_get_parameter(contentType.get(), name) : nullptr;
}

const char* Entity::DispositionParameter(const char* name) const {
  return disposition ? g_mime_content_disposition_get_parameter(disposition.get(), name) : nullptr;
}

std::string FieldValue(const HeaderField& field, GMimeParserOptions* options) {
  if (std::string value; ReadPlainText(field.raw, value)) return value;
  const std::string raw(field.raw);
  char* unfolded = g_mime_utils_header_unfold(raw.c_str());
  std::string value = TakeGString(g_mime_utils_header_decode_text(options, unfolded));
  g_free(unfolded);
  return value;
}

namespace {

Parsed Parse(std::string_view bytes, std::unique_ptr<std::string> copy) {
  EnsureGMime();
  Parsed parsed;
  parsed.sink = std::make_unique<WarningSink>();
  parsed.options = ReaderOptions(parsed.sink.get());
  parsed.copy = std::move(copy);
  if (parsed.copy) bytes = *parsed.copy;
  if (bytes.empty()) return parsed;
  Parser parser(bytes, 0, parsed.options.get(), parsed.sink.get());
  Stop stop;
  parsed.entity = parser.ParseEntityAt(0, 0, true, false, stop);
  return parsed;
}

}  // namespace

Parsed ParseEntity(std::string_view bytes) { return Parse({}, std::make_unique<std::string>(bytes)); }

Parsed ParseEntityInPlace(std::string_view bytes) { return Parse(bytes, nullptr); }

}  // namespace mime::detail
