#pragma once
// The header record of one message-store item as the item readers fill it, and the date text the
// item lists show and file items by.
#include <cstdint>
#include <string>

#include "platform/win/OleDateTime.h"

// Fields in declared order. Dates are OLE dates as the reader delivered them; 0 means no date.
struct ST_RDO_ITEM_INFORMATION {
  int32_t nAccess = 0;             // access flags, when read from a folder table
  int32_t nUnread = -1;            // 1 unread, 0 read, -1 not asked (the table readers never ask)
  std::string strEntryId;          // the key by which the item is found again
  std::string strSubject;
  std::string strSubjectPrefix;
  std::string strInternetMessageId;
  std::string strMessageClass;     // e.g. "IPM.Note"
  std::string strSenderName;
  bool bHasAttachments = false;
  int32_t nImportance = 1;         // 0 low, 1 normal, 2 high
  bool bDeleted = false;           // listed from a folder's deleted items
  double dtSentTime = 0.0;
  double dtReceivedTime = 0.0;
  double dtCreationTime = 0.0;
  double dtModificationTime = 0.0;
  bool bUnreadable = false;        // listed by its folder, but the item itself cannot be read (a damaged file)
};

inline void InitRDOItemInformation(ST_RDO_ITEM_INFORMATION& record) { record = ST_RDO_ITEM_INFORMATION(); }
inline void FreeRDOItemInformation(ST_RDO_ITEM_INFORMATION& record) { record = ST_RDO_ITEM_INFORMATION(); }

// The format used when none is given: "%a %m/%d/%Y %I:%M %p".
inline constexpr char kDefaultItemDateFormat[] = "%a %m/%d/%Y %I:%M %p";

// The display text of the item's date: the received time, else the sent time, else the creation
// time, the first that is not 0, formatted with `format` (strftime codes; empty = the default).
// That date also goes into `date` (valid status) and `raw`; with no date the text is empty and
// `date` and `raw` are left as they were. The modification time never counts. Returns `text`.
std::string GetItemDateText(const ST_RDO_ITEM_INFORMATION& record, std::string& text, COleDateTime& date,
                            double& raw, const std::string& format);

// The identity of an item across restores: what a restore stamps on its copy ("RidadoID") and what
// the item list, the search and the live exports compare. `key` is the internet message id when
// the item has one (and `dateText` is then empty). Without it, `key` is empty and `dateText` joins
// the four dates in record order (sent, received, creation, modification), each that is not
// negative as "%m%d%Y%H%M%S"; a date of 0 gives "12301899000000" like any other. An item that has
// neither a message id nor any date (every date 0 or negative: a record read for its subject only)
// would share that text with every item of its subject, so its source entry id stands in for the
// dates then, when the record holds one.
void BuildItemKey(const ST_RDO_ITEM_INFORMATION& record, std::string& key, std::string& dateText);
// The identity every caller builds from those: the key when there is one, else the date text
// followed by the subject prefix and the subject.
std::string BuildItemIdentity(const ST_RDO_ITEM_INFORMATION& record);
