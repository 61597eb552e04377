#pragma once
// The structure of a MIME message read in place: header fields, multipart delimiters and embedded
// messages found by scanning the bytes, without an object per field or part. GMime still reads
// the values (content types and their parameters, dispositions, address lists, encoded words,
// dates), one call a value, except those in the plain forms MimePlainValues.h reads alike.
//
// The reading follows GMime's parser where mail is well formed, and reports what is not as that
// parser reports it (the same warnings, through the same callback, so the same texts):
// - Header fields run to the first empty line. A line that begins with a blank continues the
//   field before it; a line that is neither (no colon, or blanks or controls in the name) is
//   skipped and reported, and one that begins the message means nothing could be read. Indented
//   lines a message begins with are skipped and reported, a mailbox file's "From " line skipped.
// - Delimiter lines are "--" and the boundary, then "--" for the last, then only blanks, of the
//   innermost multipart first; the line end before one belongs to it, not to the content before.
// - A multipart without a boundary keeps its content as its preamble; one that the end of the
//   bytes cuts off, or a delimiter of an enclosing multipart, is reported as cut off or malformed.
// - A field a message has at most once (RFC 5322 3.6), or a MIME field, given again with another
//   value is reported as a conflict; a header field with 8-bit bytes that are not UTF-8 as
//   unencoded 8-bit text.
// Where a damaged structure could be read in more than one way, this reading may differ from
// GMime's: a delimiter is a delimiter also where a part's header fields are expected.
#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/outlook/mime/MimeInternal.h"

namespace mime::detail {

// One header field as it stands.
struct HeaderField {
  std::string_view name;   // as written, without blanks before the colon
  std::string_view raw;    // after the colon to the end of its last line: folding and line ends kept
  std::size_t offset = 0;  // of its first byte in the bytes parsed
};

struct Entity {
  std::vector<HeaderField> fields;
  std::string_view header;   // the header fields with their line ends (without the empty line)
  std::string_view content;  // a leaf's content as transfer-encoded; an embedded message's bytes
  bool hasContent = true;    // false: the fields ended where the content should have begun
  // Content-Type, lower case; its default where the field is missing (text/plain, and
  // message/rfc822 in multipart/digest), application/octet-stream where it cannot be read.
  std::string type;
  std::string subtype;
  // Its parameters: those of a plain value (MimePlainValues.h), else GMime's reading of the field
  // (null without the field).
  std::vector<std::pair<std::string, std::string>> typeParameters;
  GRef<GMimeContentType> contentType;
  GRef<GMimeContentDisposition> disposition;      // null without the field
  std::vector<std::unique_ptr<Entity>> parts;     // a multipart's parts
  std::string_view preamble;                      // a multipart's text before its first delimiter
  std::unique_ptr<Entity> message;                // an embedded message; null when it has no bytes

  bool IsMultipart() const { return type == "multipart"; }
  bool IsMessagePart() const;  // message/rfc822, message/news, message/global
  bool IsLeaf() const { return !IsMultipart() && !IsMessagePart(); }
  std::string MediaType() const { return type + "/" + subtype; }
  // The first field of that name (any case), or the last; null when there is none.
  const HeaderField* First(std::string_view name) const;
  const HeaderField* Last(std::string_view name) const;
  // A parameter of Content-Type or Content-Disposition; null when there is none.
  const char* TypeParameter(const char* name) const;
  const char* DispositionParameter(const char* name) const;
};

// A field's value as GMime gives it: unfolded, encoded words decoded, 8-bit text read in the
// fallback charsets; reports malformed encoded words through `options`.
std::string FieldValue(const HeaderField& field, GMimeParserOptions* options);

// What a parse gives. The entity reads the bytes parsed in place: those of ParseEntityInPlace's
// caller, or the copy ParseEntity keeps here.
struct Parsed {
  std::unique_ptr<WarningSink> sink;  // declared first: destroyed after the objects that report
  // Kept for the values read after the parse (addresses, texts), which report through them.
  std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options;
  std::unique_ptr<std::string> copy;  // ParseEntity's own bytes
  std::unique_ptr<Entity> entity;     // null only when nothing could be read (see above)
};
// The top-level entity of the bytes: a message, or a part (a header block followed by content).
Parsed ParseEntity(std::string_view bytes);
// The same without a copy: the bytes must outlive the result (a message's bytes, as large as its
// attachments, are not held twice).
Parsed ParseEntityInPlace(std::string_view bytes);

}  // namespace mime::detail
