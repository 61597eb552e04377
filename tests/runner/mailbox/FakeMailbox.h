/*
 * Plays a mailbox as a chain of dispatch objects: the session gives stores, a store its top
 * folder, a folder its subfolders and items. Each step builds a new object over the same World, so
 * what a test changes there shows in objects already handed out. The objects hold plain references
 * into that World and its vectors, so it must outlive them, and the item and folder lists must not
 * be resized while they are in use. Scripted failures leave as dispatch exceptions whose text
 * tells their kind. Copying an item sets fields on the target but does not save it; that is left
 * to the caller.
 */
#pragma once
// A live mailbox played by small objects behind the job session: a store with a folder tree whose
// items copy themselves onto the real items of the backup PST. What each item does when it is
// read or copied is chosen per test; every object call holds the world's lock, as the real objects
// do, since item threads call them at the same time.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"

namespace fake_mailbox {

using com::Args;
using com::Variant;

struct ItemSetup {
  ItemSetup() = default;
  ItemSetup(std::string id, std::string text) : entryId(std::move(id)), subject(std::move(text)) {}

  std::string entryId;
  std::string subject;
  std::string messageClass = "IPM.Note";
  std::string body = "Text";
  // A day count with the time of day as its fraction, so .25 is six in the morning.
  double received = 45000.25;
  // Each copy attempt takes the next text as its failure; when they are used up, copies work.
  std::vector<std::string> copyFailures;
  // Looked at only when the item is fetched by position; the store's lookup by entry id still
  // hands it out.
  bool unreadable = false;  // reading it from its folder fails
};

struct FolderSetup {
  FolderSetup() = default;
  explicit FolderSetup(std::string folderName, std::string cls = "IPF.Note", std::vector<ItemSetup> content = {})
      : name(std::move(folderName)), folderClass(std::move(cls)), items(std::move(content)) {}

  std::string name;
  std::string folderClass = "IPF.Note";
  std::vector<ItemSetup> items;
  // The type may hold a vector of itself because std::vector accepts an element type that is still
  // incomplete here.
  std::vector<FolderSetup> folders;
  // Only the name fails: the folder class, items and subfolders still answer.
  bool nameUnreadable = false;  // reading its name fails
};

struct World {
  // Recursive, so a thread that already holds it can call another fake object without blocking
  // itself.
  std::recursive_mutex lock;
  std::string storeName = "anna.berg@corp.lan";
  // Empty means there is no second mailbox. Both names open the same top folder, so an item copied
  // through one counts in the other's attempts too.
  std::string otherStoreName;  // a second mailbox with the same folders
  FolderSetup top{"Oberste Ebene"};
  // Failed attempts count as well, since the number also picks the next entry of copyFailures.
  // Reading an id not yet seen through the index operator adds it with zero.
  std::map<std::string, int> copyAttempts;              // by entry id
  // One entry for each attempt, failed or not, in the order the attempts took the lock.
  std::vector<std::chrono::steady_clock::time_point> copyTimes;
  std::atomic<int> copies{0};                            // copy attempts that worked
  // Called after each copy that worked, outside the lock (tests stop or pause the run there).
  std::function<void(const std::string& entryId)> afterCopy;
  // While set, every read of folders and items fails as a server that cannot be reached does.
  std::atomic<bool> serverAway{false};
  // Raised by each read that was refused, so a test can see how often the code under test asked
  // while the server was gone.
  std::atomic<int> readsWhileAway{0};

  // Searches depth first, a folder's own items before its subfolders, so the first match wins when
  // an entry id occurs twice. The result points into the folder's vector and is null when nothing
  // matches. It takes no lock itself; the store's lookup holds the lock around the call.
  ItemSetup* FindItem(FolderSetup& folder, const std::string& entryId) {
    for (ItemSetup& item : folder.items)
      if (item.entryId == entryId) return &item;
    for (FolderSetup& sub : folder.folders)
      if (ItemSetup* found = FindItem(sub, entryId)) return found;
    return nullptr;
  }
};

// The error code is the general E_FAIL, so only the text marks this as a lost connection; keep the
// MAPI name in it.
inline void ThrowIfServerAway(World& world) {
  if (!world.serverAway.load()) return;
  ++world.readsWhileAway;
  com::ThrowDispatchException(E_FAIL, "The connection to the mail server is lost: MAPI_E_NETWORK_ERROR (0x80040115)");
}

// Sets a field as a property with an argument: first the tag, then the value. The tag travels as a
// signed 32-bit number, so a target that keys by it sees 0x0037001F as 3604511.
inline void Put(COleDispatchDriver& item, uint32_t tag, const std::string& value) {
  item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                    {Variant(static_cast<int32_t>(tag)), Variant(value)});
}

class FakeItem : public com::DispatchObject<FakeItem> {
 public:
  static constexpr std::string_view kTypeName = "FakeItem";
  FakeItem(World& world, ItemSetup& setup) : world_(world), setup_(setup) {}
  static std::span<const com::Member<FakeItem>> Members() {
    using M = com::Member<FakeItem>;
    // Static, because the returned span only points at the table and must stay valid after the
    // call.
    static const M table[] = {
        {rdo::Item::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
         [](FakeItem& self, const Args&, Variant& result) { result = self.Locked([&] { return self.setup_.entryId; }); }},
        {rdo::Item::Field, DISPATCH_PROPERTYGET, "Fields", 1, 1,
         [](FakeItem& self, const Args& args, Variant& result) {
           // The message's size by its tag, as a live item has it from the server.
           if (args[0].vt() == VT_I4 && static_cast<uint32_t>(args.Int(0)) == 0x0E080003) {
             std::lock_guard guard(self.world_.lock);
             // With the default body "Text" and the subject "Angebot" this gives 512 + 7 + 4 =
             // 523.
             result = static_cast<int32_t>(512 + self.setup_.subject.size() + self.setup_.body.size());
           } else if (args.Text(0) == rdo::PropTagDasl(0x0037001F)) {
             // The subject is read by its DASL name here, whereas CopyTo writes it to the target
             // by its numeric tag.
             result = self.Locked([&] { return self.setup_.subject; });
           } else {
             // Any other field reads as empty text and does not fail.
             result = std::string();
           }
         }},
        {rdo::Item::MessageClass, DISPATCH_PROPERTYGET, "MessageClass", 0, 0,
         [](FakeItem& self, const Args&, Variant& result) {
           result = self.Locked([&] { return self.setup_.messageClass; });
         }},
        {rdo::Item::ReceivedTime, DISPATCH_PROPERTYGET, "ReceivedTime", 0, 0,
         [](FakeItem& self, const Args&, Variant& result) { result = Variant::Date(self.setup_.received); }},
        {rdo::Item::SentTime, DISPATCH_PROPERTYGET, "SentOn", 0, 0,
         [](FakeItem&, const Args&, Variant& result) { result = Variant::Date(0.0); }},
        {rdo::Item::CreationTime, DISPATCH_PROPERTYGET, "CreationTime", 0, 0,
         [](FakeItem&, const Args&, Variant& result) { result = Variant::Date(0.0); }},
        {rdo::Item::CopyTo, DISPATCH_METHOD, "CopyTo", 1, 1, &FakeItem::CopyTo},
        {rdo::Item::SaveToFile, DISPATCH_METHOD, "SaveAs", 2, 2,
         [](FakeItem&, const Args&, Variant&) { com::ThrowDispatchException(E_FAIL, "no item files here"); }},
    };
    return table;
  }

 private:
  // Returns by value, so the text is copied while the lock is still held and the caller never
  // keeps a reference into the setup.
  template <class F>
  std::string Locked(F f) {
    std::lock_guard guard(world_.lock);
    return f();
  }
  // Takes what it needs under the lock, then fails or writes to the target without it, so copies
  // on several threads can overlap and a slow target does not hold up the other objects.
  void CopyTo(const Args& args, Variant&) {
    std::string failure;
    ItemSetup copy;
    {
      std::lock_guard guard(world_.lock);
      int& attempt = world_.copyAttempts[setup_.entryId];
      world_.copyTimes.push_back(std::chrono::steady_clock::now());
      // With the failures "a" and "b", attempts 0 and 1 take them in turn; the third finds 2 not
      // below the size 2, leaves the text empty and works. An empty text in the list lets that
      // attempt work too.
      if (static_cast<std::size_t>(attempt) < setup_.copyFailures.size()) failure = setup_.copyFailures[attempt];
      // Counted before the failure is thrown, or a retry would meet the same text forever.
      ++attempt;
      copy = setup_;
    }
    if (!failure.empty()) com::ThrowDispatchException(E_FAIL, failure);
    COleDispatchDriver target(args.Object(0).Detach());
    Put(target, 0x001A001F, copy.messageClass);
    Put(target, 0x0037001F, copy.subject);
    Put(target, 0x1000001F, copy.body);
    // Reached only when all three fields were set. The caller's save comes later, so a copy
    // counted here can still fail to be saved.
    ++world_.copies;
    if (world_.afterCopy) world_.afterCopy(copy.entryId);
  }

  World& world_;
  ItemSetup& setup_;
};

class FakeItems : public com::DispatchObject<FakeItems> {
 public:
  static constexpr std::string_view kTypeName = "FakeItems";
  FakeItems(World& world, FolderSetup& setup) : world_(world), setup_(setup) {}
  static std::span<const com::Member<FakeItems>> Members() {
    using M = com::Member<FakeItems>;
    static const M table[] = {
        {rdo::Items::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](FakeItems& self, const Args&, Variant& result) {
           std::lock_guard guard(self.world_.lock);
           result = static_cast<int32_t>(self.setup_.items.size());
         }},
        {rdo::Items::Item, DISPATCH_METHOD, "Item", 1, 1,
         [](FakeItems& self, const Args& args, Variant& result) {
           std::lock_guard guard(self.world_.lock);
           ThrowIfServerAway(self.world_);
           // Positions start at one: Item(1) is items[0]. Position 0 turns into a huge index,
           // which at() refuses with an exception.
           ItemSetup& item = self.setup_.items.at(static_cast<std::size_t>(args.Int(0) - 1));
           if (item.unreadable) com::ThrowDispatchException(E_FAIL, "The item cannot be read [MAPI_E_CORRUPT_DATA]");
           result = com::MakeObject<FakeItem>(self.world_, item);
         }},
    };
    return table;
  }

 private:
  World& world_;
  FolderSetup& setup_;
};

// Folders and their subfolder lists create each other, so the table of FakeFolders can only be
// defined once FakeFolder is complete.
class FakeFolder;

class FakeFolders : public com::DispatchObject<FakeFolders> {
 public:
  static constexpr std::string_view kTypeName = "FakeFolders";
  FakeFolders(World& world, FolderSetup& setup) : world_(world), setup_(setup) {}
  static std::span<const com::Member<FakeFolders>> Members();

 private:
  World& world_;
  FolderSetup& setup_;
};

class FakeFolder : public com::DispatchObject<FakeFolder> {
 public:
  static constexpr std::string_view kTypeName = "FakeFolder";
  FakeFolder(World& world, FolderSetup& setup) : world_(world), setup_(setup) {}
  static std::span<const com::Member<FakeFolder>> Members() {
    using M = com::Member<FakeFolder>;
    static const M table[] = {
        {rdo::Folder::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](FakeFolder& self, const Args&, Variant& result) {
           if (self.setup_.nameUnreadable) com::ThrowDispatchException(E_FAIL, "The folder cannot be read [MAPI_E_CORRUPT_DATA]");
           result = self.setup_.name;
         }},
        {rdo::Folder::FolderClass, DISPATCH_PROPERTYGET, "DefaultMessageClass", 0, 0,
         [](FakeFolder& self, const Args&, Variant& result) { result = self.setup_.folderClass; }},
        {rdo::Folder::Items, DISPATCH_PROPERTYGET, "Items", 0, 0,
         [](FakeFolder& self, const Args&, Variant& result) {
           // Fails already when the list is asked for, before any item is read.
           ThrowIfServerAway(self.world_);
           result = com::MakeObject<FakeItems>(self.world_, self.setup_);
         }},
        {rdo::Folder::Folders, DISPATCH_PROPERTYGET, "Folders", 0, 0,
         [](FakeFolder& self, const Args&, Variant& result) {
           ThrowIfServerAway(self.world_);
           result = com::MakeObject<FakeFolders>(self.world_, self.setup_);
         }},
    };
    return table;
  }

 private:
  World& world_;
  FolderSetup& setup_;
};

inline std::span<const com::Member<FakeFolders>> FakeFolders::Members() {
  using M = com::Member<FakeFolders>;
  static const M table[] = {
      {rdo::Folders::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](FakeFolders& self, const Args&, Variant& result) {
         // The count still answers while the server is away; fetching a folder from the list does
         // not.
         result = static_cast<int32_t>(self.setup_.folders.size());
       }},
      {rdo::Folders::Item, DISPATCH_METHOD, "Item", 1, 1,
       [](FakeFolders& self, const Args& args, Variant& result) {
         ThrowIfServerAway(self.world_);
         result = com::MakeObject<FakeFolder>(self.world_, self.setup_.folders.at(static_cast<std::size_t>(args.Int(0) - 1)));
       }},
  };
  return table;
}

class FakeStore : public com::DispatchObject<FakeStore> {
 public:
  static constexpr std::string_view kTypeName = "FakeStore";
  FakeStore(World& world, std::string name) : world_(world), name_(std::move(name)) {}
  static std::span<const com::Member<FakeStore>> Members() {
    using M = com::Member<FakeStore>;
    static const M table[] = {
        {rdo::Store::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) { result = self.name_; }},
        {rdo::Store::TopFolder, DISPATCH_PROPERTYGET, "IPMRootFolder", 0, 0,
         [](FakeStore& self, const Args&, Variant& result) {
           result = com::MakeObject<FakeFolder>(self.world_, self.world_.top);
         }},
        {rdo::Store::GetItemByEntryId, DISPATCH_METHOD, "GetMessageFromID", 2, 2,
         [](FakeStore& self, const Args& args, Variant& result) {
           // Held from the search until the object is built, since the search hands back a pointer
           // into the shared tree.
           std::lock_guard guard(self.world_.lock);
           ThrowIfServerAway(self.world_);
           ItemSetup* item = self.world_.FindItem(self.world_.top, args.Text(0));
           if (item == nullptr) com::ThrowDispatchException(E_FAIL, "The item cannot be found [MAPI_E_NOT_FOUND]");
           result = com::MakeObject<FakeItem>(self.world_, *item);
         }},
    };
    return table;
  }

 private:
  World& world_;
  std::string name_;
};

class FakeStores : public com::DispatchObject<FakeStores> {
 public:
  static constexpr std::string_view kTypeName = "FakeStores";
  explicit FakeStores(World& world) : world_(world) {}
  static std::span<const com::Member<FakeStores>> Members() {
    using M = com::Member<FakeStores>;
    static const M table[] = {
        {rdo::Stores::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
         [](FakeStores&, const Args&, Variant& result) { result = int32_t{1}; }},
        {rdo::Stores::Item, DISPATCH_PROPERTYGET, "Item", 1, 1,
         [](FakeStores& self, const Args& args, Variant& result) {
           const std::string name = args.Text(0);
           // The empty name is refused first; otherwise it would match otherStoreName whenever no
           // second mailbox is set.
           if (name.empty() || (name != self.world_.storeName && name != self.world_.otherStoreName)) {
             com::ThrowDispatchException(E_FAIL, "[MAPI_E_NOT_FOUND]");
           }
           result = com::MakeObject<FakeStore>(self.world_, name);
         }},
    };
    return table;
  }

 private:
  World& world_;
};

// The root a test hands to the code under test; everything else is reached from its stores.
class FakeSession : public com::DispatchObject<FakeSession> {
 public:
  static constexpr std::string_view kTypeName = "FakeSession";
  explicit FakeSession(World& world) : world_(world) {}
  static std::span<const com::Member<FakeSession>> Members() {
    using M = com::Member<FakeSession>;
    static const M table[] = {
        {rdo::Session::Stores, DISPATCH_PROPERTYGET, "Stores", 0, 0,
         [](FakeSession& self, const Args&, Variant& result) { result = com::MakeObject<FakeStores>(self.world_); }},
    };
    return table;
  }

 private:
  World& world_;
};

}  // namespace fake_mailbox
