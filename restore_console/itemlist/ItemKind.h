#pragma once
// The item kind code: the picture an item row shows in its "Icon" column, from the item's message
// class. The code is the picture's position in the row picture strip.
#include <cstdint>
#include <string>

enum ItemKindCode : int32_t {
  kItemKindUnread = 0,        // message or post not yet read
  kItemKindRead = 1,          // message or post read; also every class no other kind matches
  kItemKindAppointment = 7,   // appointment or meeting
  kItemKindJournal = 10,
  kItemKindStickyNote = 11,
  kItemKindTask = 14,
  kItemKindContact = 17,
  kItemKindDistList = 18,
};

// The kind of a message class. The class is matched anywhere, without regard to case, in a fixed
// order (contact, task, note or post, appointment, activity, sticky note, distribution list), so
// "REPORT.IPM.NOTE.NDR" is a note. `read`: the item's unread state is anything but 1.
int ItemKindFromMessageClass(std::string messageClass, bool read);
