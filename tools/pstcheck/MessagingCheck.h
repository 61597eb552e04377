#pragma once
// The messaging checks of pstcheck (MS-PST 2.4), as far as the tables show them: the message store
// and the name-to-id map are there and sound; each folder's hierarchy, contents and associated
// contents tables list exactly the folder's child folders and messages, each row agreeing with the
// item's own property context on every column both hold; the folder's counts agree with its
// tables; attachment tables list exactly a message's attachments.
#include <cstdint>

#include "platform/outlook/pst/ndb/NdbFile.h"
#include "tools/pstcheck/NdbCheck.h"

namespace pstcheck {

struct MessagingStats {
  uint64_t folders = 0;
  uint64_t searchFolders = 0;
  uint64_t messages = 0;
  uint64_t unlistedMessages = 0;  // not in their folder's contents table yet (file not closed cleanly)
  uint64_t associatedMessages = 0;
  uint64_t attachments = 0;
};

void CheckMessaging(pst::NdbFile& file, const NdbModel& model, MessagingStats& stats);

}  // namespace pstcheck
