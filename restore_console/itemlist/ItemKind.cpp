/*
 * Finds an item's row picture by substring tests on the upper-cased message class, where the first
 * hit wins.
 */
#include "restore_console/itemlist/ItemKind.h"

#include "platform/win/Text.h"

int ItemKindFromMessageClass(std::string messageClass, bool read) {
  messageClass = win::ToUpper(messageClass);
  const auto has = [&](const char* text) { return messageClass.find(text) != std::string::npos; };
  if (has("IPM.CONTACT")) return kItemKindContact;
  if (has("IPM.TASK")) return kItemKindTask;
  // Tested before the bare MEETING below, so "IPM.Note.Meeting" counts as a note, not as an
  // appointment.
  if (has("IPM.NOTE") || has("IPM.POST")) return read ? kItemKindRead : kItemKindUnread;
  if (has("IPM.APPO") || has("IPM.SCHEDULE") || has("MEETING")) return kItemKindAppointment;
  if (has("IPM.ACTIVITY")) return kItemKindJournal;
  if (has("IPM.STICK")) return kItemKindStickyNote;
  if (has("IPM.DIST")) return kItemKindDistList;
  return kItemKindRead;
}
