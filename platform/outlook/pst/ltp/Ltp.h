#pragma once
// The LTP layer of the PST engine: lists, tables and properties over the nodes of the NDB.
//
// Design note
// -----------
// Structures (MS-PST 2.3):
// - Heap-on-node (Heap.h): a node's blocks are the heap's pages, each at most kMaxBlockData bytes.
//   Page 0 starts with HNHDR (12 bytes: ibHnpm, bSig 0xEC, bClientSig, hidUserRoot, 8 fill levels);
//   pages 8, 136, 264, ... with HNBITMAPHDR (66 bytes: ibHnpm, 128 fill levels); the others with
//   HNPAGEHDR (ibHnpm). Items follow the header back to back; the HNPAGEMAP (cAlloc, cFree,
//   rgibAlloc[cAlloc + 1]) ends the page, on a 2-byte boundary. A HID is hidIndex (1-based) and
//   hidBlockIndex; an HNID with non-zero low 5 bits is a sub-node NID instead.
// - BTree-on-heap (Bth.h): BTHHEADER (bType 0xB5, cbKey, cbEnt, bIdxLevels, hidRoot) and items of
//   sorted records; index levels hold (first key, HID) records.
// - Property context (PropertyContext.h): bClientSig 0xBC; hidUserRoot is a BTH of 2-byte property
//   ids with 6 bytes of data (wPropType, dwValueHnid).
// - Table context (TableContext.h): bClientSig 0x7C; hidUserRoot is TCINFO (bType 0x7C, cCols,
//   rgib[4], hidRowIndex, hnidRows, hidIndex 0, TCOLDESCs by tag); the row index is a BTH of
//   dwRowID (4 bytes) to dwRowIndex (4 bytes); the row matrix holds fixed-size rows.
// - Values (PropValue.h): the MS-OXCDATA types of PSTs; texts are UTF-8 in memory, UTF-16LE for
//   PT_UNICODE and a code page (default Windows-1252) for PT_STRING8 on disk. Readers take the
//   code page from LtpReadOptions, or from a code page property of the context or row itself
//   (LtpReadOptions::codePageTags).
// - ANSI files: the structures are the same; only their blocks are larger (8180 data bytes: for
//   readers INodeSource::MaxBlockData(), for writers LtpWriteOptions::blockData), which bounds
//   heap pages and cuts large values and row matrices, and their row indexes may hold 16-bit row
//   positions (the writer gives them 16 bits where the rows fit, LtpWriteOptions::narrowRowIndex).
//   Below, kMaxBlockData stands for the file's block size.
//
// Limits: a heap item holds at most 3580 bytes; a page at most 2047 items (11-bit hidIndex); a heap
// at most 65536 pages (16-bit hidBlockIndex); a table at most 255 columns including the row id and
// row version; a row at most kMaxBlockData bytes. Readers follow at most kMaxBthIndexLevels index
// levels and refuse a BTH item reached twice, so damaged input ends in an error text, never a loop
// or an allocation larger than the node's own data.
//
// What the writers choose:
// - Heap: one pass, each item into the last page if it fits with its page map, else a new page;
//   cFree 0; fill levels from the room left up to kMaxBlockData.
// - BTH: leaf items filled to the item limit in key order, index levels built above them until one
//   item is the root; bIdxLevels counts those index levels.
// - PC: BTHHEADER is the first item (hidUserRoot 0x20). PT_SHORT, PT_LONG, PT_FLOAT, PT_ERROR and
//   PT_BOOLEAN sit in dwValueHnid; empty texts, binaries and empty multi-valued lists are HNID 0
//   (as Outlook writes them); other values up to 3580 bytes are heap items, larger ones sub-nodes
//   of NID_TYPE_LTP (from LtpWriteOptions::firstSubnodeNid, 0x801F by default) split into
//   kMaxBlockData blocks. PT_OBJECT is a heap item of its 8-byte (NID, size) reference; the object's
//   sub-node is added by the caller.
// - TC: TCINFO is the first item. The row holds dwRowID at 0 and the row version at 4 (bits 0 and
//   1), then the 8-byte cells, the 4-byte cells (including every HNID cell: texts, binaries,
//   CLSIDs, objects, multi-valued), the 2-byte and the 1-byte cells in the caller's column order,
//   and the cell existence bitmap (bit i is 0x80 >> i % 8 of byte i / 8); iBit follows that order.
//   The row index lists rows by id. A matrix of at most 3580 bytes is a heap item (none for no
//   rows), a larger one a sub-node whose blocks hold RowsPerBlock = floor(kMaxBlockData / row size)
//   rows each, every block but the last padded to kMaxBlockData. Rows are laid out as they are
//   added, so a table of 100,000 rows is built in one pass in memory proportional to it.
// - Readers take an INodeSource; writers return NodeContent (blocks and sub-nodes) for the NDB.
#include "platform/outlook/pst/ltp/Bth.h"
#include "platform/outlook/pst/ltp/Heap.h"
#include "platform/outlook/pst/ltp/LtpNode.h"
#include "platform/outlook/pst/ltp/PropValue.h"
#include "platform/outlook/pst/ltp/PropertyContext.h"
#include "platform/outlook/pst/ltp/TableContext.h"
