#pragma once
// The messaging layer of the PST engine (MS-PST 2.4): the message store, folders, messages,
// recipients, attachments and named properties, over the LTP's property contexts and tables and
// the NDB's nodes.
//
// Design note
// -----------
// Files:
//   PropTags.h     property tags (MS-OXPROPS) and special NIDs (MS-PST 2.4.1), with names.
//   StoreLayout.h  the node set of a new store, as Outlook writes a blank Unicode PST; the
//                  template tables' columns; entry ids.
//   NameToIdMap.h  the name-to-id map of node 0x61 (MS-PST 2.4.7).
//   Message.h      messages, recipients and attachments in memory, and helpers to make them.
//   MessageNode.h  a message's node: property context, recipient and attachment tables,
//                  attachments, embedded messages; the PidTagMessageSize and PidTagAttachSize
//                  rules.
//   PstStore.h     the store: create, open, close; folders; adding and reading messages; named
//                  properties; the deferred contents tables and their rebuild after a crash.
//   PstSearch.h    finding a folder's messages by a property value (contents-table columns).
//   Body.h         RTF bodies, the body to show, and which RTF a stored message keeps.
//
// Tables and their rows:
//   - a folder's hierarchy table has one row per sub-folder (row id: its NID) holding the
//     sub-folder's own values for the table's columns; the writer keeps it in step with the
//     sub-folder's display name, counts and PidTagSubfolders;
//   - a folder's contents table has one row per message (row id: the message NID) holding the
//     message's own values for every column of the table (for folders this layer creates, the
//     contents-table template's columns), plus PidTagLtpRowId and PidTagLtpRowVer;
//   - a message's recipient table holds the recipients themselves (they have no other node);
//   - a message's attachment table holds, per attachment, the attachment's values for the
//     attachment-table template's columns (row id: the attachment's sub-node NID).
//
// What a new store holds beyond MS-PST's minimum (MS-PST 2.7): everything Outlook writes into a
// blank file (see StoreLayout.h), so that Outlook finds what it expects. What this layer does
// not maintain: the search folders' contents and the search queues (Outlook rebuilds its
// search state), and associated (FAI) messages.
#include "platform/outlook/pst/messaging/Body.h"
#include "platform/outlook/pst/messaging/Message.h"
#include "platform/outlook/pst/messaging/MessageNode.h"
#include "platform/outlook/pst/messaging/NameToIdMap.h"
#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
