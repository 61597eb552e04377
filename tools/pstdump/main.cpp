// pstdump [--full] [--folders [--password-stdin]] FILE: what a PST file (Unicode or ANSI)
// holds, through the engine's own layers.
// By default, for each node of the node tree: its NID and type, parent, data and sub-node blocks,
// and what its data is (a property context with every tag, type and value; a table context with
// its columns and rows; other heaps or raw bytes); then its sub-nodes, nested. With --folders,
// the folder tree as the messaging layer reads it, with each folder's messages (subject, sender,
// recipients, attachments); a store with a password needs it, given as the first line of standard
// input with --password-stdin (never on the command line, where others can read it). 8-bit texts
// are shown in the code page their item names, else Windows-1252. Long values are cut unless
// --full. A sub-node tree is shown once per node: entries that lead to it again say so, and
// entries that loop end the node's dump with an error (exit status 1), so that a damaged file
// gives a dump of bounded length.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/pst/ltp/Ltp.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/pst/ndb/NdbFile.h"
#include "platform/win/Codec.h"

namespace {

using namespace pst;

// Set by main while it parses the arguments, before anything is dumped. It lifts the limits of 48
// bytes in HexBytes and 200 bytes in Quote.
bool g_full = false;

// How the dump reads 8-bit texts: in the code page an item or row names, else Windows-1252.
LtpReadOptions ReadOptions() {
  LtpReadOptions options;
  options.codePageTags = TextCodePageTags();
  return options;
}

// Prints the whole 64-bit value in spite of the name, without leading zeros: 33 gives "0x21". The
// longest result, 18 characters and the terminator, fits the buffer.
std::string Hex32(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, v);
  return text;
}

// The number in brackets is the full size even when the bytes are cut: 100 bytes give "[100] ",
// the first 48 in hex and "...".
std::string HexBytes(const Bytes& bytes) {
  const std::size_t shown = g_full ? bytes.size() : std::min<std::size_t>(bytes.size(), 48);
  std::string out = win::ToHex(std::span<const uint8_t>(bytes.data(), shown), true);
  if (shown < bytes.size()) out += "...";
  return "[" + std::to_string(bytes.size()) + "] " + out;
}

// The limit counts bytes of the input, so escapes can make the quoted text longer than 200
// characters.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  const std::size_t limit = g_full ? text.size() : 200;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    char c = text[i];
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"') out += "\\\"";
    else if (static_cast<unsigned char>(c) < 0x20) out += "\\x" + Hex32(static_cast<unsigned char>(c)).substr(2);
    else out += c;
  }
  if (text.size() > limit) out += "...";
  return out + "\"";
}

// Ticks are units of 100 nanoseconds since 1601, and 11644473600 is the number of seconds from
// then to 1970. So 116444736000000000 ticks give second 0, shown as 1970-01-01 00:00:00Z. Zero is
// shown as "0" rather than as a date in 1601.
std::string FileTimeText(uint64_t ticks) {
  if (ticks == 0) return "0";
  const int64_t unixSeconds = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm {};
  // gmtime_r returns null for a time it cannot represent; the raw tick count is shown then.
  if (!gmtime_r(&t, &tm)) return Hex32(ticks);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &tm);
  return text;
}

// The first three fields of a GUID are stored little-endian, so their bytes are printed in
// reverse, and the last eight in stored order. Stored bytes 00 01 02 03 at the start print as
// 03020100.
std::string ClsidText(const Clsid& c) {
  char text[48];
  const auto& b = c.bytes;
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// Picks the text form by the C++ type the value holds. The two checks on the property type must
// come first: a time is held as a plain uint64_t and would otherwise be printed as a bare tick
// number by the generic branch below.
std::string ValueText(const PropValue& value) {
  const auto& data = value.data();
  if (value.type() == PT_SYSTIME) return FileTimeText(*value.Get<uint64_t>());
  if (value.type() == PT_ERROR) return "error " + Hex32(*value.Get<uint32_t>());
  if (auto* v = std::get_if<int16_t>(&data)) return std::to_string(*v);
  if (auto* v = std::get_if<int32_t>(&data)) return std::to_string(*v) + " (" + Hex32(static_cast<uint32_t>(*v)) + ")";
  if (auto* v = std::get_if<float>(&data)) return std::to_string(*v);
  if (auto* v = std::get_if<double>(&data)) return std::to_string(*v);
  if (auto* v = std::get_if<int64_t>(&data)) return std::to_string(*v);
  if (auto* v = std::get_if<uint64_t>(&data)) return std::to_string(*v);
  if (auto* v = std::get_if<bool>(&data)) return *v ? "true" : "false";
  if (auto* v = std::get_if<std::string>(&data)) return Quote(*v);
  if (auto* v = std::get_if<Bytes>(&data)) return HexBytes(*v);
  if (auto* v = std::get_if<Clsid>(&data)) return ClsidText(*v);
  if (auto* v = std::get_if<ObjectRef>(&data)) return "object nid " + Hex32(v->nid) + " size " + std::to_string(v->size);
  // Single values have returned by now. The variant holds one alternative at a time, so at most
  // one of the tests below adds items; an empty list, or a type none of them matches, gives "[]".
  std::string out = "[";
  auto list = [&](const auto& items, auto&& text) {
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + text(items[i]);
  };
  if (auto* v = std::get_if<std::vector<int16_t>>(&data)) list(*v, [](auto x) { return std::to_string(x); });
  if (auto* v = std::get_if<std::vector<int32_t>>(&data)) list(*v, [](auto x) { return std::to_string(x); });
  if (auto* v = std::get_if<std::vector<float>>(&data)) list(*v, [](auto x) { return std::to_string(x); });
  if (auto* v = std::get_if<std::vector<double>>(&data)) list(*v, [](auto x) { return std::to_string(x); });
  if (auto* v = std::get_if<std::vector<int64_t>>(&data)) list(*v, [](auto x) { return std::to_string(x); });
  // Lists of uint64_t are shown as times whatever the property type says, unlike single values,
  // where PT_SYSTIME decides.
  if (auto* v = std::get_if<std::vector<uint64_t>>(&data)) list(*v, [](auto x) { return FileTimeText(x); });
  if (auto* v = std::get_if<std::vector<std::string>>(&data)) list(*v, [](const auto& x) { return Quote(x); });
  if (auto* v = std::get_if<std::vector<Bytes>>(&data)) list(*v, [](const auto& x) { return HexBytes(x); });
  if (auto* v = std::get_if<std::vector<Clsid>>(&data)) list(*v, [](const auto& x) { return ClsidText(x); });
  return out + "]";
}

std::string TypeText(uint16_t type) {
  switch (type) {
    case PT_SHORT: return "PT_SHORT";
    case PT_LONG: return "PT_LONG";
    case PT_FLOAT: return "PT_FLOAT";
    case PT_DOUBLE: return "PT_DOUBLE";
    case PT_CURRENCY: return "PT_CURRENCY";
    case PT_APPTIME: return "PT_APPTIME";
    case PT_ERROR: return "PT_ERROR";
    case PT_BOOLEAN: return "PT_BOOLEAN";
    case PT_OBJECT: return "PT_OBJECT";
    case PT_I8: return "PT_I8";
    case PT_STRING8: return "PT_STRING8";
    case PT_UNICODE: return "PT_UNICODE";
    case PT_SYSTIME: return "PT_SYSTIME";
    case PT_CLSID: return "PT_CLSID";
    case PT_BINARY: return "PT_BINARY";
    case PT_MV_LONG: return "PT_MV_LONG";
    case PT_MV_UNICODE: return "PT_MV_UNICODE";
    case PT_MV_BINARY: return "PT_MV_BINARY";
    // Types without a case of their own, among them the multi-valued ones other than the three
    // above, are shown by number; ValueText can still print their values.
    default: return Hex32(type);
  }
}

// When the name lookup gives the same text as the hex form, the tag is printed once instead of
// twice.
std::string TagLabel(PropTag tag) {
  std::string name = PropTagName(tag);
  std::string hex = TagText(tag);
  return name == hex ? hex : name + " " + hex;
}

// The width argument pads an empty string, which makes the indent: depth 3 gives six spaces, depth
// 0 none.
void Line(int depth, const std::string& text) { std::printf("%*s%s\n", depth * 2, "", text.c_str()); }

void DumpProperties(int depth, const PropertyMap& props) {
  for (const auto& [tag, value] : props) {
    Line(depth, TagLabel(tag) + " " + TypeText(TagType(tag)) + " = " + ValueText(value));
  }
}

// Reads the table afresh through its own reader instead of the heap DumpContent has parsed. Errors
// become lines of the dump and do not reach the exit status, since nothing is returned.
void DumpTable(int depth, INodeSource& node) {
  TableReader reader;
  std::string error;
  if (!reader.Open(node, error, ReadOptions())) {
    Line(depth, "table context: ERROR " + error);
    return;
  }
  Line(depth, "table context: " + std::to_string(reader.ColumnDescs().size()) + " columns, row size " +
                  std::to_string(reader.RowSize()) + ", " + std::to_string(reader.RowCount()) + " rows");
  for (const auto& desc : reader.ColumnDescs()) {
    Line(depth + 1, "column " + TagLabel(desc.tag) + " " + TypeText(TagType(desc.tag)) + " ib " +
                        std::to_string(desc.ibData) + " cb " + std::to_string(desc.cbData) + " bit " +
                        std::to_string(desc.iBit));
  }
  for (std::size_t i = 0; i < reader.RowCount(); ++i) {
    TableRow row;
    // A row that cannot be read costs just its own line; the rows after it are still tried.
    if (!reader.ReadRow(i, row, error)) {
      Line(depth + 1, "row " + std::to_string(i) + ": ERROR " + error);
      continue;
    }
    // In a folder's contents table the row id is the NID of the message, which is how DumpFolders
    // uses it.
    Line(depth + 1, "row " + std::to_string(i) + " id " + Hex32(row.rowId) + " version " +
                        std::to_string(row.rowVersion));
    DumpProperties(depth + 2, row.values);
  }
}

// Judges the data by what it contains, not by the node's type: a heap signature first, then the
// client signature inside the heap. Whatever does not parse as a heap falls through to the raw
// dump.
void DumpContent(int depth, INodeSource& node) {
  std::vector<Bytes> blocks;
  std::string error;
  if (!node.ReadBlocks(blocks, error)) {
    Line(depth, "data: ERROR " + error);
    return;
  }
  std::size_t total = 0;
  for (const auto& b : blocks) total += b.size();
  Line(depth, "data: " + std::to_string(blocks.size()) + " blocks, " + std::to_string(total) + " bytes");
  if (blocks.empty()) return;
  Heap heap;
  std::string heapError;
  // The order of the tests matters: the size check guards the read of byte 2, and Parse runs only
  // on data that carries the signature. Raw data may have that byte by chance; when Parse then
  // fails, heapError is not shown and the bytes are dumped as raw.
  const bool isHeap = blocks[0].size() >= kHnHdrSize && blocks[0][2] == kHnSignature &&
                      heap.Parse(blocks, heapError, node.MaxBlockData());
  // The parsed heap serves here only to tell the kind. ReadPropertyContext goes back to the node
  // itself, because values may lie in sub-nodes outside the heap.
  if (isHeap && heap.ClientSig() == bTypePC) {
    PropertyMap props;
    if (ReadPropertyContext(node, props, error, ReadOptions())) {
      Line(depth, "property context:");
      DumpProperties(depth + 1, props);
    } else {
      Line(depth, "property context: ERROR " + error);
    }
  } else if (isHeap && heap.ClientSig() == bTypeTC) {
    DumpTable(depth, node);
  } else if (isHeap) {
    // A heap of a kind this layer does not interpret: its items as they are.
    Line(depth, "heap with client signature " + Hex32(heap.ClientSig()) + ", user root " + Hex32(heap.UserRoot()));
    for (std::size_t page = 0; page < heap.PageCount(); ++page) {
      // Item indexes within a HID start at 1 while heap pages start at 0, hence the different
      // bounds of the two loops.
      for (std::size_t index = 1; index <= heap.ItemCount(page); ++index) {
        const HID hid = MakeHid(static_cast<uint32_t>(page), static_cast<uint32_t>(index));
        std::span<const uint8_t> item;
        if (heap.Item(hid, item, error)) Line(depth + 1, "item " + Hex32(hid) + " " + HexBytes(Bytes(item.begin(), item.end())));
      }
    }
  } else {
    // The blocks are joined before the cut, so the size shown is that of the whole data and the 48
    // bytes can run across a block boundary.
    Bytes all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    Line(depth, "raw " + HexBytes(all));
  }
}

// The sub-node trees of one node as they are dumped: those on the path down to the sub-node
// being shown, and those shown already. Sub-node entries that lead back up (a loop) or many
// times to the same tree would otherwise make the dump grow without end.
struct SubnodeTrees {
  // Holds the trees whose entries are being walked right now. DumpNode adds one before its loop
  // and takes it out after, so meeting a member again means a loop.
  std::set<BID> onPath;
  // Grows throughout the dump of one node and is not reduced, so a tree reached twice by different
  // ways is expanded once.
  std::set<BID> shown;
};

// False when the node's sub-nodes loop: the dump of the node ends there.
bool DumpNode(int depth, INodeSource& node, NdbFile& file, BID subBid, SubnodeTrees& trees) {
  // Comes before the checks on the sub-nodes, so a node's own data is shown even when its sub-node
  // tree loops or cannot be read.
  DumpContent(depth, node);
  // A BID of 0 means that the node has no sub-node tree.
  if (subBid == 0) return true;
  // Must be tested before shown: a tree on the path is in both sets, and the other test would pass
  // a loop off as a harmless repeat. If an entry of tree A names A as its own sub-node tree, the
  // nested call finds A here and returns false.
  if (trees.onPath.count(subBid)) {
    Line(depth, "sub-nodes: ERROR sub-node tree " + Hex32(subBid) +
                    " is one this sub-node lies in: the sub-node entries loop");
    return false;
  }
  // insert reports false when the tree was there already. Sharing a tree is not an error, so the
  // caller goes on with its next entry.
  if (!trees.shown.insert(subBid).second) {
    Line(depth, "sub-nodes: sub-node tree " + Hex32(subBid) + ", shown above");
    return true;
  }
  std::vector<SubnodeEntry> entries;
  std::string error;
  if (!file.ReadSubnodeTree(subBid, entries, error)) {
    Line(depth, "sub-nodes: ERROR " + error);
    return false;
  }
  trees.onPath.insert(subBid);
  bool ok = true;
  for (const SubnodeEntry& entry : entries) {
    Line(depth, "sub-node " + Hex32(entry.nid) + " (" + NidTypeName(entry.nid & 0x1F) + ")");
    // A sub-node is opened through the node that holds it, since its NID has a meaning only within
    // that node's tree. If this fails, the entry is reported and the next one is tried, but the
    // result stays false.
    auto sub = node.OpenSubnode(entry.nid, error);
    if (!sub) {
      Line(depth + 1, "ERROR " + error);
      ok = false;
      continue;
    }
    // A false result from below, be it a loop, an unreadable tree or a sub-node that would not
    // open, ends this level too. It so travels up to main, which bounds the output for a damaged
    // node.
    if (!DumpNode(depth + 1, *sub, file, entry.subBid, trees)) {
      ok = false;
      break;
    }
  }
  // Reached after the break as well, so the path holds only the trees above when control returns
  // to the caller.
  trees.onPath.erase(subBid);
  return ok;
}

// Calls itself for embedded messages, two levels deeper, so that they appear below their
// attachment's line.
void DumpMessage(int depth, const MessageData& m) {
  Line(depth, "subject " + Quote(SubjectText(GetText(m.props, TagId(PidTagSubject)))) + ", from " +
                  Quote(GetText(m.props, TagId(PidTagSenderName))) + ", size " +
                  std::to_string(GetLong(m.props, PidTagMessageSize)));
  for (const auto& r : m.recipients) {
    Line(depth + 1, "recipient " + std::to_string(GetLong(r, PidTagRecipientType)) + " " +
                        Quote(GetText(r, TagId(PidTagDisplayName))) + " <" + GetText(r, TagId(PidTagEmailAddress)) + ">");
  }
  for (const auto& a : m.attachments) {
    std::string name = GetText(a.props, TagId(PidTagAttachLongFilename));
    if (name.empty()) name = GetText(a.props, TagId(PidTagDisplayName));
    // Gives two sizes that can differ: the bytes actually read for the attachment, and the size
    // its own property records.
    Line(depth + 1, "attachment " + Quote(name) + " method " + std::to_string(GetLong(a.props, PidTagAttachMethod)) +
                        ", " + std::to_string(a.data.size()) + " bytes, size " +
                        std::to_string(GetLong(a.props, PidTagAttachSize)));
    if (a.embedded) DumpMessage(depth + 2, *a.embedded);
  }
}

// Returns 1 when anything could not be read, but carries on past a bad folder or message so that
// the rest is still shown. A store that does not open ends it at once.
int DumpFolders(const std::string& path, const OpenOptions& options) {
  std::string error;
  OpenError why = OpenError::kNone;
  auto store = PstStore::Open(path, options, why, error);
  if (!store) {
    std::fprintf(stderr, "pstdump: %s\n", error.c_str());
    return 1;
  }
  std::printf("store %s%s%s\n", Quote(store->DisplayName()).c_str(), store->IsAnsi() ? " (ANSI)" : "",
              store->HasPassword() ? " (password)" : "");
  int status = 0;
  const bool walked = store->WalkFolders(
      store->RootFolder(),
      [&](const FolderInfo& f, int depth) {
        Line(depth + 1, "folder " + Hex32(f.nid) + " " + Quote(f.displayName) + " class " + Quote(f.containerClass) +
                            " count " + std::to_string(f.contentCount) + " unread " + std::to_string(f.unreadCount) +
                            (f.hasSubfolders ? " has sub-folders" : ""));
        std::vector<TableRow> rows;
        // A search folder refers to messages that live in other folders, so its contents are not
        // listed here; rows stays empty and the loop below does nothing.
        if (!f.searchFolder && !store->ListContents(f.nid, rows, error)) {
          Line(depth + 2, "ERROR " + error);
          status = 1;
        }
        for (const auto& row : rows) {
          MessageData m;
          if (!store->ReadMessage(row.rowId, m, error)) {
            Line(depth + 2, "message " + Hex32(row.rowId) + ": ERROR " + error);
            status = 1;
            continue;
          }
          Line(depth + 2, "message " + Hex32(row.rowId));
          DumpMessage(depth + 3, m);
        }
        // True keeps the walk going, even after an error in this folder; status remembers the
        // error.
        return true;
      },
      error);
  // Concerns the walk of the folder tree itself. Errors within one folder have been printed in
  // place, on standard output.
  if (!walked) {
    std::fprintf(stderr, "pstdump: %s\n", error.c_str());
    status = 1;
  }
  store->Close(error);
  return status;
}

}  // namespace

// Exit status is 2 for wrong usage, 1 when something could not be read and 0 otherwise. Options
// may stand before or after the file name; a second name is a usage error.
int main(int argc, char** argv) {
  std::string path;
  bool folders = false;
  bool passwordStdin = false;
  bool usage = argc < 2;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--full") g_full = true;
    else if (arg == "--folders") folders = true;
    else if (arg == "--password-stdin") passwordStdin = true;
    else if (path.empty()) path = arg;
    else usage = true;
  }
  // A password is used only to open the store for the folder listing, so asking for one without
  // --folders is refused rather than ignored.
  if (usage || path.empty() || (passwordStdin && !folders)) {
    std::fprintf(stderr, "usage: pstdump [--full] [--folders [--password-stdin]] FILE\n");
    return 2;
  }
  if (folders) {
    OpenOptions options;
    if (passwordStdin) {
      // getline removes the line feed but not a carriage return before it. Input with CRLF line
      // ends would otherwise add that character to the password.
      std::getline(std::cin, options.password);
      if (!options.password.empty() && options.password.back() == '\r') options.password.pop_back();
    }
    return DumpFolders(path, options);
  }
  std::string error;
  auto file = NdbFile::Open(path, false, error);
  if (!file) {
    std::fprintf(stderr, "pstdump: %s\n", error.c_str());
    return 1;
  }
  const Header& h = file->GetHeader();
  std::printf("header: %s, wVer %u, wVerClient %u, crypt %u, ibFileEof %s, fAMapValid %u, bidNextB %s, bidNextP %s\n",
              h.format == FileFormat::kAnsi ? "ANSI" : "Unicode", h.wVer, h.wVerClient, static_cast<unsigned>(h.cryptMethod), Hex32(h.root.ibFileEof).c_str(),
              h.root.fAMapValid, Hex32(h.bidNextB).c_str(), Hex32(h.bidNextP).c_str());
  std::string counters;
  // There is one counter for each NID type, and a type has five bits, hence 32. Counters at zero
  // are left out.
  for (unsigned t = 0; t < 32; ++t) {
    if (h.rgnid[t] != 0) counters += " " + std::string(NidTypeName(t)) + "=" + Hex32(h.rgnid[t]);
  }
  std::printf("rgnid:%s\n", counters.c_str());
  std::vector<NodeEntry> nodes;
  // All entries are gathered before any is dumped. A node tree that cannot be walked thus ends the
  // program before the first node is printed, and the count can go ahead of the nodes.
  if (!file->ForEachNode([&](const NodeEntry& e) { nodes.push_back(e); return true; }, error)) {
    std::fprintf(stderr, "pstdump: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu nodes\n", nodes.size());
  int status = 0;
  for (const auto& e : nodes) {
    // The low five bits of a NID are its type: 0x21 & 0x1F gives type 1.
    std::printf("\nnode %s (%s) parent %s data %s sub %s\n", Hex32(e.nid).c_str(), NidTypeName(e.nid & 0x1F),
                Hex32(e.parentNid).c_str(), Hex32(e.dataBid).c_str(), Hex32(e.subBid).c_str());
    auto node = file->OpenNode(e.nid, error);
    if (!node) {
      Line(1, "ERROR " + error);
      status = 1;
      continue;
    }
    // Made anew for each node, so "shown above" refers to the same node's dump; a tree that two
    // nodes share is written out under both.
    SubnodeTrees trees;
    // A damaged node sets the exit status, and the nodes after it are still dumped.
    if (!DumpNode(1, *node, *file, e.subBid, trees)) status = 1;
  }
  file->Close(error);
  return status;
}
