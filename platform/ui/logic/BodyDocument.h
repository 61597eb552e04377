#pragma once
// The item body the preview shows, read from the body file: a web archive (MHTML: a MIME message
// whose root is the page and whose other parts are its pictures), an HTML file or plain text.
//
// The preview never runs scripts and never loads anything from the network: a page's resources
// come only from the parts of its own archive (by Content-ID or Content-Location), from pictures
// the page carries itself (data: URIs), or, for a plain HTML file, from files inside that file's
// own folder. Every other address is refused.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct BodyPart {
  std::string contentType;      // "image/png"
  std::string contentId;        // without the angle brackets
  std::string contentLocation;
  std::string data;             // decoded bytes
};

struct BodyDocument {
  std::string html;              // the page, UTF-8
  std::vector<BodyPart> parts;   // the archive's other parts
  std::string baseLocation;      // the root part's Content-Location, against which others resolve
  std::string folder;            // an HTML file's folder; empty for archives and text
};

// Largest body file the preview reads.
inline constexpr std::size_t kMaxBodyFileSize = 64u * 1024u * 1024u;

// Reads a web archive. False (with an error text) when the bytes are not a MIME message.
bool ReadWebArchive(std::string_view bytes, BodyDocument& document, std::string& error);
// Reads a body file by its content: a web archive, an HTML page or plain text. False when the file
// cannot be read or is larger than kMaxBodyFileSize (the text then says that the body is too large
// to be shown).
bool LoadBodyFile(const std::string& path, BodyDocument& document, std::string& error);

// The archive part that a URL of the page names ("cid:…", or a Content-Location, also relative to
// the base), or null.
const BodyPart* FindBodyPart(const BodyDocument& document, const std::string& url);
// The local file that a relative URL of an HTML file names, when it lies inside the file's folder;
// empty otherwise (absolute URLs, "..", links, anything outside).
std::string LocalResourcePath(const BodyDocument& document, const std::string& url);

// The pictures the page carries as data: URIs (image types, base64) become parts of the document,
// and the page names each by a content id of its own ("cid:…"), so that they are shown as the
// archive's own pictures are. At most as many as a document has parts.
void TakeInlinePictures(BodyDocument& document);

// The page without its active and styling content: script, style, object, embed, applet, iframe and
// frame elements go with everything inside them (the preview would otherwise show their text).
std::string StripActiveContent(std::string_view html);
// Text as a page: escaped and kept as it is laid out.
std::string TextToHtml(std::string_view text);
// Bytes of a named charset as UTF-8; bytes that are not valid in it are replaced, never dropped.
std::string ToUtf8(std::string_view bytes, const std::string& charset);

}  // namespace ui
