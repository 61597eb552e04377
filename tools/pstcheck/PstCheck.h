#pragma once
// pstcheck: a strict validator of PST files, Unicode and ANSI (32-bit) alike. It stops at the
// first broken invariant and names the structure, its offset, BID or NID, and what is wrong.
// ANSI files get the same checks with their own layout (32-bit BIDs, offsets and entries, their
// trailers, a header with one CRC, map pages with four bytes of padding, tables' 16-bit row
// indexes), their FMaps included; an FPMap only a file past 0x7C004400 would need, whose place no
// file at hand shows, and that is not looked for.
//
// Errors and warnings: the first broken invariant ends the check as an error. What harms no
// reader or writer is a warning, collected on the way, and the file stays valid: an orphan block,
// a wrong cbAMapFree, a stale PidTagAssocContentCount. What Outlook itself writes is neither
// (docs/pst.md lists it): a search folder's contents table as an 0xAC heap, slack after a heap's
// page map, an unnamed search-folder row in the root's hierarchy, an ANSI file that ends inside
// an AMap interval, sub-nodes of type 0x0A.
//
// Checks, in this order (MS-PST sections in brackets):
//  1. Header [2.2.2.6]: magic, version, its CRCs, ROOT fields (ibFileEof at the end of an AMap
//     interval, or inside the last one in ANSI files, and equal to the file's size, ibAMapLast,
//     cbAMapFree, cbPMapFree), fAMapValid.
//  2. Pages [2.2.2.7.7]: every node and block tree page (trailer, cEnt/cEntMax/cbEnt/cLevel,
//     keys strictly ascending within the page and across the tree, each intermediate key at most
//     its child's first key, levels one less per step, no page reached twice).
//  3. Blocks [2.2.2.8]: every block-tree entry's block (place, trailer, CRC, size), the kind of
//     internal blocks (XBLOCK, XXBLOCK, SLBLOCK, SIBLOCK) against what refers to them, lcbTotal,
//     sub-node order, no loops, orphans (warned), cRef = referrers + 1 (as Outlook counts).
//  4. Allocation [2.2.2.7.2]: map pages at their places, no two pages or blocks overlapping,
//     everything used marked allocated, nothing allocated unused (a leak), cbAMapFree right
//     (warned).
//  5. Nodes [2.2.2.7.7.4, 2.4.1]: NID types, parents (folders and messages under normal
//     folders, folder parents leading to the root folder), rgnid[] and bidNextB/bidNextP ahead
//     of what is used.
//  6. LTP [2.3]: heaps (page maps, fill levels, every item used), BTHs, property contexts (every
//     value decodes, every LTP sub-node used), table contexts (layout, row index, rows).
//  7. Messaging [2.4]: message store, name-to-id map and root folder; hierarchy, contents and
//     associated contents tables against the nodes and the items' own values; folder counts;
//     search folder tables; attachment tables.
//
// A file whose maps are marked invalid (fAMapValid 0: not closed cleanly) gets every check but
// those of the maps' contents, and is then reported as such rather than as valid. In such a file
// a message that its folder's contents table does not list yet is what a writer killed between
// committing the message and committing the table leaves: it is counted, not failed; so are whole
// intervals past ibFileEof, which a writer killed while it grew the file leaves (the next writer
// cuts them off). In a file closed cleanly both are damage.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pstcheck/CheckCommon.h"

namespace pstcheck {

struct CheckSummary {
  uint64_t fileSize = 0;
  uint64_t nodes = 0;
  uint64_t subnodes = 0;
  uint64_t blocks = 0;
  uint64_t pages = 0;
  uint64_t freeBytes = 0;
  uint64_t heaps = 0;
  uint64_t propertyContexts = 0;
  uint64_t tables = 0;
  uint64_t folders = 0;
  uint64_t messages = 0;
  uint64_t attachments = 0;
};

struct CheckResult {
  Verdict verdict = Verdict::kValid;
  std::string message;  // the broken invariant; a summary line when valid
  // Findings that harm nothing (see "Errors and warnings" above): whatever the verdict, the
  // ones met before it.
  std::vector<std::string> warnings;
  CheckSummary summary;
};

CheckResult CheckPstFile(const std::string& path);

// Exit codes of the pstcheck program: 0 valid, 1 invalid, 2 cannot be checked, 3 maps invalid.
int ExitCode(Verdict verdict);

}  // namespace pstcheck
