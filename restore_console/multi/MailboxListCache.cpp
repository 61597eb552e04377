/*
 * Keeps fetched mailbox lists on disk, so that a later fetch from the same source can offer the
 * earlier list instead. A source and a name are woven into a key, the key becomes a file path in
 * the user's own folder, and that path goes to OfferMailboxListCache before a fetch and to
 * WriteMailboxListCache after it. An empty string stands for "no cache" along the whole way: a key
 * or folder that cannot be had gives an empty path, and both functions then return false. The list
 * helpers at the top own the freeing order and the replacement of a list in its holder.
 */
#include "restore_console/multi/MailboxListCache.h"

#include <unistd.h>

#include <vector>

#include "common/StoreFiles.h"
#include "common/paths/PathFunctions.h"
#include "platform/archive/Archive.h"
#include "platform/win/Files.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/Text.h"

namespace restore {

namespace {

// The text split into its characters (each a whole UTF-8 sequence).
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (char c : text) {
    // A UTF-8 continuation byte has the bits 10xxxxxx and joins the character before it; other
    // bytes start a new one. For C3 A9 the first byte masks to C0 and starts a character, the
    // second masks to 80 and is appended. A continuation byte at the very start has nothing to
    // join and becomes an element of its own.
    if (characters.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
      characters.emplace_back(1, c);
    else
      characters.back() += c;
  }
  return characters;
}

std::string KeyName(const std::string& name) { return win::ToLower(win::Trim(name)); }

}  // namespace

std::unique_ptr<ExchangeList> NewExchangeList() { return std::make_unique<ExchangeList>(); }

void FreeExchangeList(std::unique_ptr<ExchangeList>& list) {
  if (!list) return;
  // Entries go from the head, each with its records; a record that a target still holds lives on
  // in that holder alone.
  while (std::unique_ptr<ST_EXCHANGE> entry = RemoveListHead(*list)) {
    // RemoveListHead has already taken the entry off the list, so the loop ends once the list is
    // empty. The mailboxes are cleared while the entry still exists, then the entry itself goes.
    ClearExchangeMailboxes(*entry);
    FreeExchangeEntry(*entry);
  }
  list.reset();
}

void ResetExchangeList(std::unique_ptr<ExchangeList>& list) {
  FreeExchangeList(list);
  list = NewExchangeList();
}

void ReadWriteExchangeList(std::unique_ptr<ExchangeList>& list, CArchive& ar) {
  if (!list) list = NewExchangeList();
  SerializeExchangeList(*list, ar);
}

ST_EXCHANGE* FindExchangeEntryByName(ExchangeList* list, const std::string& text) {
  if (!list || list->empty()) return nullptr;
  const std::string wanted = KeyName(text);
  for (const auto& entry : *list)
    if (KeyName(entry->strName) == wanted) return entry.get();
  // Without a match the caller still gets an entry, and cannot tell it from a match except by
  // comparing the names itself.
  return list->back().get();
}

std::string BuildMailboxListCacheKey(const std::string& first, const std::string& second) {
  std::vector<std::string> a = Characters(first.empty() ? std::string(kEmptyKeyPartTag) : first);
  std::vector<std::string> b = Characters(second.empty() ? std::string(kEmptyKeyPartTag) : second);
  // Lengths are compared in characters, not bytes, and before any weaving; the empty key then
  // disables the cache for that name.
  if (a.size() > kMaxCacheKeyPart || b.size() > kMaxCacheKeyPart) return std::string();
  // After the swap a is the longer part, so the loop uses up every character of it, while b wraps
  // round. For "joe" and "Office365" the parts swap, and the key is "Ojfofeijcoee3j6o5e". Neither
  // part can be empty here, so the modulo never divides by zero.
  if (a.size() < b.size()) std::swap(a, b);
  std::string key;
  for (std::size_t i = 0; i < a.size(); ++i) {
    key += a[i];
    key += b[i % b.size()];
  }
  return key;
}

const char* MailboxListCacheKeySuffix(MailboxListSourceKind source) {
  switch (source) {
    case MailboxListSourceKind::Office365: return "Office365";
    case MailboxListSourceKind::ProfileMailboxes: return "OutlookProfile";
    case MailboxListSourceKind::ProfileAddressList: return "ProfileAL";
  }
  return "";
}

const char* MailboxListCacheQuestion(MailboxListSourceKind source) {
  switch (source) {
    case MailboxListSourceKind::Office365:
      return "The credentials you have entered has been used earlier.\n\r\n\rUsing these credentials, software "
             "fetched the mailboxes list.\n\r\n\rIn case all mailboxes have full access rights (no changes have been "
             "made in your Office 365 environment), please use the old list.\n\r\n\rDo you want to use old mailbox "
             "list to proceed further?";
    case MailboxListSourceKind::ProfileMailboxes:
      return "The profile you have selected, has been used earlier too.\n\r\n\rFrom this profile, software has "
             "fetched the mailboxes list earlier.\n\r\n\rIn case if no changes will be made in your profile, please "
             "use the old list accordingly.\n\r\n\rDo you want to use old mailbox list to proceed further?";
    case MailboxListSourceKind::ProfileAddressList:
      return "The profile you have selected, has been used earlier too.\n\r\n\rFrom this profile, software has "
             "fetched the Address (mailbox) list earlier.\n\r\n\rIn case if no changes will be made in your profile, "
             "please use the old list accordingly.\n\r\n\rDo you want to use old Address (mailbox) list to proceed "
             "further?";
  }
  return "";
}

std::string MakeMailboxListCacheKey(MailboxListSourceKind source, const std::string& name) {
  return BuildMailboxListCacheKey(name, MailboxListCacheKeySuffix(source));
}

std::string GetMailboxListCacheFolder() {
  const std::string shared = CreateFolderChain(GetExeFolderPath(), "MBList");
  if (shared.empty()) return std::string();
  // The keys name the administrators and profiles a user worked with: the files stay in a folder
  // of that user's own, which no one else may have planted names in.
  const std::string folder = win::JoinPath(shared, "user-" + std::to_string(::getuid()));
  // EnsurePrivateFolder reports through text: a result that is not empty counts as a failure.
  if (!win::EnsurePrivateFolder(folder).empty()) return std::string();
  return folder;
}

std::string GetMailboxListCachePath(const std::string& key) {
  if (key.empty()) return std::string();
  const std::string folder = GetMailboxListCacheFolder();
  if (folder.empty()) return std::string();
  // Only the key goes through the replacement; the folder's own separators must stay as they are.
  return folder + "/" + ReplaceInvalidFileChars(key) + ".dat";
}

bool OfferMailboxListCache(const std::string& path, MailboxListSourceKind source,
                           const std::function<bool(const std::string& question)>& askUseOld,
                           std::unique_ptr<ExchangeList>& list) {
  if (path.empty() || !win::PathExists(path)) return false;
  // A missing callback counts as No. Up to here list is untouched, so the caller keeps what it
  // had.
  if (!askUseOld || !askUseOld(MailboxListCacheQuestion(source))) return false;
  // Read into a list of its own, so that nothing of a file refused part-way reaches the page.
  std::unique_ptr<ExchangeList> read = NewExchangeList();
  std::string errorText;
  if (!ReadArchiveFile(path, [&](CArchive& ar) { ReadWriteExchangeList(read, ar); }, errorText)) {
    FreeExchangeList(read);
    ResetExchangeList(list);
    return false;
  }
  FreeExchangeList(list);
  list = std::move(read);
  return true;
}

bool WriteMailboxListCache(const std::string& path, const ExchangeList* list) {
  if (path.empty()) return false;
  // A null list is written as an empty one, so the file is made in that case too.
  const ExchangeList empty;
  std::string errorText;
  return SaveMailboxListFile(path, list ? *list : empty, errorText);
}

}  // namespace restore
