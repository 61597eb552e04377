#pragma once
// The target mailbox lists of the multi-mailbox export and their cache files.
//
// A list is held as std::unique_ptr<ExchangeList>: the holder's "no list" is a null pointer, and
// the pages hand each other the holder, so a list that one page replaces is seen by the others.
// The records and their archive form are the suite's (common/records/MailboxDetail.h).
//
// A fetched list is kept in "<program folder>/MBList/user-<uid>/<key>.dat", one file per list source
// and name, so that the next fetch of the same source can offer it. The folder is the user's own
// (mode 0700, never a link); a file is written whole through a temporary file and a rename, and a
// file that is short, garbled or holds counts its bytes cannot carry is refused as a whole.
// No password ever enters a key or a file name: a key is made of a user or profile name and
// the fixed text of its source.
#include <functional>
#include <memory>
#include <string>

#include "common/records/MailboxDetail.h"

class CArchive;

namespace restore {

// Where a target mailbox list comes from; the key's second part and the question asked before an
// old list is used differ by it.
enum class MailboxListSourceKind { Office365, ProfileMailboxes, ProfileAddressList };

// The text put in place of an empty key part.
inline constexpr char kEmptyKeyPartTag[] = "RidadoTempTag";
// The longest key part, in characters, that a key is built of; a longer name gets no cache.
inline constexpr std::size_t kMaxCacheKeyPart = 511;

// An empty list.
std::unique_ptr<ExchangeList> NewExchangeList();
// Frees the list with every entry and record; the holder is null afterwards. Nothing for a null holder.
void FreeExchangeList(std::unique_ptr<ExchangeList>& list);
// Frees the list and puts a new empty one in its place.
void ResetExchangeList(std::unique_ptr<ExchangeList>& list);
// Reads or writes a whole list; a null holder gets a new empty list first. Archive and memory
// failures propagate; a read stops at the first damaged count or string.
void ReadWriteExchangeList(std::unique_ptr<ExchangeList>& list, CArchive& ar);

// The entry whose name, trimmed and without regard to letter case, equals the text (trimmed);
// else the last entry; none for a missing or empty list.
ST_EXCHANGE* FindExchangeEntryByName(ExchangeList* list, const std::string& text);

// The key of two parts: an empty part becomes kEmptyKeyPartTag; the longer part (the first on
// equal lengths) gives the even characters, the other, repeated from its start, the odd ones.
// Characters are Unicode characters, never parts of one. Empty when a part is longer than
// kMaxCacheKeyPart characters.
std::string BuildMailboxListCacheKey(const std::string& first, const std::string& second);
// "Office365", "OutlookProfile" or "ProfileAL".
const char* MailboxListCacheKeySuffix(MailboxListSourceKind source);
// The question before an old list of this source is used (line breaks LF CR, as they are shown).
const char* MailboxListCacheQuestion(MailboxListSourceKind source);
// The key of a source: the administrator's name (as the page trimmed it) or the profile name,
// with the source's suffix.
std::string MakeMailboxListCacheKey(MailboxListSourceKind source, const std::string& name);

// "<program folder>/MBList/user-<uid>", made when missing and checked to be the user's own. Empty,
// and then no cache is read or written, when it cannot be had.
std::string GetMailboxListCacheFolder();
// The folder, "/", the key with the characters a file name cannot hold replaced by "_", ".dat".
// Empty for an empty key or without the folder.
std::string GetMailboxListCachePath(const std::string& key);

// Before a fetch: when a cache file of the path exists, asks `askUseOld` the source's question
// (true for Yes) and on Yes reads the file into `list`. True when the list read is to be used. A
// file that cannot be read leaves `list` empty (not null) and gives false, without a message.
bool OfferMailboxListCache(const std::string& path, MailboxListSourceKind source,
                           const std::function<bool(const std::string& question)>& askUseOld,
                           std::unique_ptr<ExchangeList>& list);
// After a fetch that succeeded (an empty list too): writes the list to the path. A failure is
// passed over; the fetched list is used all the same. False when nothing was written.
bool WriteMailboxListCache(const std::string& path, const ExchangeList* list);

}  // namespace restore
