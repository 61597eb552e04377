// The directory of a live session's server: the registered provider, the address book with its two
// lists, address entries, and the store directory that maps legacy DNs to store entry ids.
#include <algorithm>
#include <mutex>

#include "platform/outlook/imap/EntryId.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/MapiErrors.h"
#include "platform/win/Text.h"

namespace rdo {

namespace {

// Made on first use and not deleted, so the mutex is still there for code that runs while the
// process shuts down.
std::mutex& ProviderLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Hands out a reference to the one provider of the process, so a caller must hold ProviderLock for
// as long as it uses that reference.
DirectoryProvider& Provider() {
  static auto* provider = new DirectoryProvider;
  return *provider;
}

}  // namespace

// Replaces the provider for the whole process. A LiveDirectory that has already read its entries
// keeps them; one that has not yet read uses whichever provider is set at its first successful
// read.
void SetDirectoryProvider(DirectoryProvider provider) {
  std::lock_guard guard(ProviderLock());
  Provider() = std::move(provider);
}

namespace detail {

namespace {

using com::Args;
using com::Variant;

// The characters of the local part of an address made from a legacy DN: RFC 5322's atext and dots,
// so that a DN can never make an address that says more than a mailbox name.
bool IsLocalPart(const std::string& text) {
  // The empty test comes first because front() and back() need at least one character.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    // The ranges are spelled out so that the answer does not depend on the locale; a byte outside
    // ASCII, such as part of a UTF-8 letter, fits none of them and is refused.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

LiveDirectory::LiveDirectory(std::string server, std::string user, std::string password, std::string domain)
    : server_(std::move(server)), user_(std::move(user)), password_(std::move(password)), domain_(std::move(domain)) {}

LiveDirectory::~LiveDirectory() { Close(); }

// Takes the same lock as Entries, so it waits for a directory read in progress. A second call, as
// from the destructor after a logoff, finds an empty password and changes nothing.
void LiveDirectory::Close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  // Overwritten before clear(), while the length still covers the characters: clear() by itself
  // just sets the length to zero.
  std::fill(password_.begin(), password_.end(), '\0');
  password_.clear();
}

// Reads the directory once and then answers from entries_. The lock is held through the provider
// call, so two threads asking at the same time cause one read and the second gets its result.
// Callers receive a copy and can walk it without the lock.
std::vector<DirectoryEntry> LiveDirectory::Entries() {
  std::lock_guard guard(lock_);
  // Tested before read_, so that entries read earlier are refused as well once the session is
  // closed.
  if (closed_) ThrowMapi(MAPI_E_INVALID_OBJECT, "The session is no longer logged on");
  if (read_) return entries_;
  DirectoryProvider provider;
  {
    // The provider is copied under its lock and called after that lock is released; a slow
    // directory read then does not hold up SetDirectoryProvider or the directories of other
    // sessions.
    std::lock_guard providerGuard(ProviderLock());
    provider = Provider();
  }
  // Filled apart from entries_: when the provider fails, the throw leaves entries_ and read_ as
  // they were, and the next call tries again.
  std::vector<DirectoryEntry> entries;
  if (provider) {
    std::string error;
    if (!provider(server_, user_, password_, entries, error)) {
      ThrowMapi(MAPI_E_CALL_FAILED, "The directory of " + server_ + " cannot be read: " + error);
    }
  }
  entries_ = std::move(entries);
  // Also set when no provider is registered: this directory then stays empty, even if a provider
  // is set later.
  read_ = true;
  return entries_;
}

// Looks the DN up among the directory's entries, ignoring case, and failing that builds an address
// from the DN's last name and the session's domain. The result is in lower case, or empty when
// neither way gives one.
std::string LiveDirectory::AddressOfLegacyDn(const std::string& dn) {
  const std::string wanted = win::Trim(dn);
  if (wanted.empty()) return {};
  try {
    for (const DirectoryEntry& entry : Entries()) {
      // An entry without an e-mail address is passed over, so its DN goes on to the address built
      // below. With duplicate DNs the first entry that has an address wins.
      if (!entry.emailAddress.empty() && win::EqualsNoCase(entry.legacyDN, wanted)) return win::ToLower(entry.emailAddress);
    }
  } catch (COleDispatchException* e) {
    e->Delete();  // a directory that cannot be read: the DN's own name still says which mailbox
  }
  const std::string lower = win::ToLower(wanted);
  // The last "/cn=" counts: "/o=org/ou=site/cn=recipients/cn=jdoe" gives "jdoe". The 4 added below
  // is the length of "/cn=".
  const std::size_t at = lower.rfind("/cn=");
  if (at == std::string::npos) return {};
  const std::string name = lower.substr(at + 4);
  if (!IsLocalPart(name) || domain_.empty()) return {};
  return name + "@" + win::ToLower(domain_);
}

std::string MailboxStoreEntryId(const std::string& address) {
  imap::EntryId id;
  id.type = imap::EntryType::Store;
  id.store = imap::StoreKind::Primary;
  // Lower case, so that one mailbox gets the same entry id however its address was typed.
  id.mailbox = win::ToLower(address);
  return imap::EntryIdToHex(imap::EncodeEntryId(id));
}

namespace {

// Holds its own copy of the entry, so its properties can still be read after the directory is
// closed. "Address" gives the legacy DN, "SMTPAddress" the e-mail address.
class AddressEntryObject : public com::DispatchObject<AddressEntryObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAddressEntry";
  static std::span<const com::Member<AddressEntryObject>> Members() {
    using M = com::Member<AddressEntryObject>;
    // Static, because the returned span merely points at the table. The two numbers after a name
    // are the fewest and the most arguments a call may pass.
    static const M table[] = {
        {AddressEntry::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](AddressEntryObject& self, const Args&, Variant& result) { result = self.entry_.displayName; }},
        {AddressEntry::EmailAddress, DISPATCH_PROPERTYGET, "SMTPAddress", 0, 0,
         [](AddressEntryObject& self, const Args&, Variant& result) { result = self.entry_.emailAddress; }},
        {AddressEntry::Address, DISPATCH_PROPERTYGET, "Address", 0, 0,
         [](AddressEntryObject& self, const Args&, Variant& result) { result = self.entry_.legacyDN; }},
    };
    return table;
  }
  explicit AddressEntryObject(DirectoryEntry entry) : entry_(std::move(entry)) {}

 protected:
  ~AddressEntryObject() override = default;

 private:
  DirectoryEntry entry_;
};

// A snapshot of the entries taken when the object was made: Count and Item agree with each other
// whatever happens to the directory afterwards.
class AddressEntriesObject : public com::DispatchObject<AddressEntriesObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAddressEntries";
  static std::span<const com::Member<AddressEntriesObject>> Members() {
    using M = com::Member<AddressEntriesObject>;
    static const M table[] = {
        {AddressEntries::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](AddressEntriesObject& self, const Args&, Variant& result) {
           result = static_cast<int32_t>(self.entries_.size());
         }},
        {AddressEntries::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1,
         [](AddressEntriesObject& self, const Args& args, Variant& result) {
           const int32_t position = args.Int(0);
           // Positions start at 1: with three entries, 1 to 3 are valid and 3 reads index 2. Zero
           // needs the first test, as it would pass the second and then read index -1.
           if (position < 1 || static_cast<std::size_t>(position) > self.entries_.size()) {
             ThrowMapi(MAPI_E_NOT_FOUND, "There is no address entry at position " + std::to_string(position));
           }
           result = MakeAddressEntry(self.entries_[static_cast<std::size_t>(position - 1)]);
         }},
    };
    return table;
  }
  explicit AddressEntriesObject(std::vector<DirectoryEntry> entries) : entries_(std::move(entries)) {}

 protected:
  ~AddressEntriesObject() override = default;

 private:
  std::vector<DirectoryEntry> entries_;
};

// The first list holds the directory's entries; the second is empty (the callers read it only
// when the first has none, and a server has one directory here).
class AddressListObject : public com::DispatchObject<AddressListObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAddressList";
  static std::span<const com::Member<AddressListObject>> Members() {
    using M = com::Member<AddressListObject>;
    static const M table[] = {
        {AddressList::Entries, DISPATCH_PROPERTYGET, "AddressEntries", 0, 0,
         [](AddressListObject& self, const Args&, Variant& result) {
           // The provider is first called here, not when the address book or the list is made, so
           // a directory that cannot be read shows its error at this property. The list without a
           // directory asks nothing and cannot fail that way.
           result = com::MakeObject<AddressEntriesObject>(self.directory_ ? self.directory_->Entries()
                                                                          : std::vector<DirectoryEntry>());
         }},
    };
    return table;
  }
  explicit AddressListObject(LiveDirectoryPtr directory) : directory_(std::move(directory)) {}

 protected:
  ~AddressListObject() override = default;

 private:
  LiveDirectoryPtr directory_;  // null: the empty list
};

class AddressBookObject : public com::DispatchObject<AddressBookObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOAddressBook";
  static std::span<const com::Member<AddressBookObject>> Members() {
    using M = com::Member<AddressBookObject>;
    static const M table[] = {
        {rdo::AddressBook::FirstAddressList, DISPATCH_PROPERTYGET, "GAL", 0, 0,
         [](AddressBookObject& self, const Args&, Variant& result) {
           result = com::MakeObject<AddressListObject>(self.directory_);
         }},
        {rdo::AddressBook::SecondAddressList, DISPATCH_PROPERTYGET, "DefaultAddressList", 0, 0,
         [](AddressBookObject&, const Args&, Variant& result) {
           // The null pointer is what marks the list as the empty one.
           result = com::MakeObject<AddressListObject>(LiveDirectoryPtr());
         }},
    };
    return table;
  }
  explicit AddressBookObject(LiveDirectoryPtr directory) : directory_(std::move(directory)) {}

 protected:
  ~AddressBookObject() override = default;

 private:
  LiveDirectoryPtr directory_;
};

class StoreDirectoryObject : public LiveObject<StoreDirectoryObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOExchangeMailboxStoreDirectory";
  static std::span<const com::Member<StoreDirectoryObject>> Members() {
    using M = com::Member<StoreDirectoryObject>;
    // The third argument is accepted but not read.
    static const M table[] = {
        {StoreDirectory::StoreEntryIdFromDN, DISPATCH_METHOD, "GetStoreEntryIDFromDN", 2, 3,
         [](StoreDirectoryObject& self, const Args& args, Variant& result) {
           // Called for its check that the store is still in use. Without it a closed session
           // could still get an answer, since AddressOfLegacyDn catches the error of Entries and
           // goes on with the DN's own name.
           self.store_->Mailbox();
           // The server's own DN names no server here: every mailbox of the session's server is
           // reached through the same logon.
           args.Text(0);
           const std::string address = self.store_->Directory()->AddressOfLegacyDn(args.Text(1));
           // A DN that gives no address yields empty text, not an error, so the caller has to test
           // for it. The id is made from the address alone; the server is not asked whether such a
           // mailbox exists.
           result = address.empty() ? std::string() : MailboxStoreEntryId(address);
         }},
    };
    return table;
  }
  explicit StoreDirectoryObject(LiveStorePtr store) : store_(std::move(store)) {}

 protected:
  ~StoreDirectoryObject() override = default;

 private:
  LiveStorePtr store_;
};

}  // namespace

com::Ref<com::Dispatch> MakeAddressEntry(DirectoryEntry entry) { return com::MakeObject<AddressEntryObject>(std::move(entry)); }

// A null directory is allowed and gives a book whose two lists are both empty.
com::Ref<com::Dispatch> MakeAddressBook(const LiveDirectoryPtr& directory) {
  return com::MakeObject<AddressBookObject>(directory);
}

// Unlike the directory of an address book, the store must not be null: the object's method uses it
// without a test.
com::Ref<com::Dispatch> MakeStoreDirectory(const LiveStorePtr& store) { return com::MakeObject<StoreDirectoryObject>(store); }

}  // namespace detail
}  // namespace rdo
