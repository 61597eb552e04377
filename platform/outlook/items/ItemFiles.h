#pragma once
// Item files: one item (an ItemMessage) saved to a file in the format the save-as code names, and
// a file read back into an item. The item object's "save to file" and "import file" members call
// these; docs/item-files.md lists every code with its format, extension and limits.
//
// Saving writes exactly the file named: nothing else is created beside it (attachments travel
// inside the file, the pictures of a web page as data: URIs or, in a web archive, as its parts). The file is written under a
// temporary name in the same folder and renamed when complete, with mode 0600 because it holds
// private mail; an existing file of that name is replaced only by a complete new one.
//
// Importing looks at the file's content first: a full-transfer file, an MSG (compound) file or an
// EMLX file is read as what it is whatever the code says, because the callers import ".msg" and
// ".emlx" files with the EML code. Otherwise the code decides: the EML code reads any bytes as an
// Internet message (damaged mail is kept whole, see mime::MimeToMessage); the MSG and
// full-transfer codes read a file that starts like an Internet message as one, and refuse anything
// else. Attachment file names that come from a file are cleaned to one path component.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/outlook/mapi/ItemMessage.h"

namespace items {

// Item files carry the model's message with the names of its named properties.
using mapi::ItemMessage;

// The format codes the callers pass.
enum ItemFormat : int {
  kFormatRtf = 1,           // ".rtf": the RTF body
  kFormatMsgAnsi = 3,       // ".msg", 8-bit texts
  kFormatVCard = 6,         // ".vcard": a contact as vCard 4.0
  kFormatVCalendar = 7,     // ".vcal": an appointment, meeting or task as vCalendar 1.0
  kFormatICalendar = 8,     // ".cal": the same as iCalendar
  kFormatMsgUnicode = 9,    // ".msg", Unicode texts
  kFormatEml = 1024,        // ".eml": an Internet message
  kFormatHtml = 1028,       // ".html": the item as one web page; ".mht", ".mhtml": the page as a web archive
  kFormatFullTransfer = 1034,  // ".fts": every property, recipient and attachment (docs/fts.md)
};

// Largest file an import reads; larger ones are refused before anything is read.
constexpr uint64_t kMaxItemFileBytes = 1024ull * 1024 * 1024;

// What the pictures of a web page (1028) may bring the page to: pictures that would take it past
// this keep their cid: references. The preview reads body files of up to this size.
constexpr std::size_t kMaxWebPageBytes = 64u * 1024 * 1024;

// Whether a code can be saved, or imported.
bool IsSaveFormat(int formatCode);
bool IsImportFormat(int formatCode);

// Writes the item to `path` in the format of `formatCode`; the web page (1028) goes into a web
// archive when the path ends in ".mht" or ".mhtml", as the preview's body files do. False, with a
// readable error, for an
// unknown code, an item the format cannot hold (a vCard of something that is no contact, a
// calendar of something that is no appointment, meeting or task) or a file that cannot be written;
// nothing is left at `path` then (an earlier file of that name stays as it was).
bool SaveItem(const ItemMessage& item, int formatCode, const std::string& path, std::string& error);

// The same into memory.
bool SaveItemBytes(const ItemMessage& item, int formatCode, std::string& bytes, std::string& error);

// Reads `path` into `item` (see above for how the code and the content decide). On failure the
// item is left empty and `error` says why.
bool ImportItem(const std::string& path, int formatCode, ItemMessage& item, std::string& error);
bool ImportItemBytes(std::span<const uint8_t> bytes, int formatCode, ItemMessage& item, std::string& error);

// What a file's first bytes say it holds.
enum class ItemFileKind { FullTransfer, Msg, Emlx, InternetMessage, Unknown };
ItemFileKind DetectItemFileKind(std::span<const uint8_t> head);

// A file name that is one path component: the part after the last "/" or "\", without control
// characters, never "", "." or ".." (those become "attachment"), at most 255 bytes of UTF-8 with
// the extension kept.
std::string CleanAttachmentFileName(std::string_view name);

}  // namespace items
