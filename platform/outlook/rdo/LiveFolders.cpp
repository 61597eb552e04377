// The folders of a live mailbox and their sub-folder collections.
#include <optional>

#include "platform/outlook/imap/FolderNames.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;

// Folder entry ids of a store; the empty folder name stands for the store's root.
std::string FolderEntryId(const imap::StoreInfo& store, const std::string& mailbox, const std::string& folder) {
  imap::EntryId id;
  id.type = imap::EntryType::Folder;
  id.store = store.kind;
  // Lower case as in MailboxStoreEntryId, so that folder ids and store ids spell the mailbox
  // alike.
  id.mailbox = win::ToLower(mailbox);
  id.folder = folder;
  // The binary form; EntryIdText turns it into hex for callers.
  return imap::EncodeEntryId(id);
}

// The sub-folders of one parent, listed when first needed and then kept, so that Count, Item and
// GetNext work on the same list. GetFirst and Add drop that list, and the next use reads it again.
class LiveFoldersObject : public LiveObject<LiveFoldersObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolders";
  static std::span<const com::Member<LiveFoldersObject>> Members();

  LiveFoldersObject(LiveStorePtr store, std::optional<imap::FolderInfo> parent)
      : store_(std::move(store)), parent_(std::move(parent)) {}

 protected:
  ~LiveFoldersObject() override = default;

 private:
  // The reference points into children_ and its contents change at the first call after read_ was
  // reset, so it should not be kept across GetFirst or Add. If ChildFolders throws, read_ stays
  // false and the next call tries again.
  const std::vector<imap::FolderInfo>& Children() {
    if (!read_) {
      children_ = ChildFolders(*store_, parent_);
      read_ = true;
    }
    return children_;
  }

  // Finds a sub-folder by display name or by position. A name that is not there gives a null
  // object, while a position out of range throws, so callers must handle the two differently.
  void ItemOf(const Args& args, Variant& result) {
    const std::vector<imap::FolderInfo>& children = Children();
    // The argument's type decides, not its content: the text "3" looks for a folder named 3, the
    // number 3 for the third folder.
    if (args[0].vt() == VT_BSTR) {
      const std::string name = args.Text(0);
      for (const imap::FolderInfo& folder : children) {
        if (win::EqualsNoCase(folder.displayName, name)) {
          result = MakeLiveFolder(store_, folder, false);
          return;
        }
      }
      // The cast makes the result an object value that is null, which a script can test as an
      // object.
      result = static_cast<com::Dispatch*>(nullptr);
      return;
    }
    const int32_t position = args.Int(0);
    // Positions start at 1, so zero and negative numbers are refused before the subtraction below.
    if (position < 1 || static_cast<std::size_t>(position) > children.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no folder at position " + std::to_string(position));
    }
    result = MakeLiveFolder(store_, children[static_cast<std::size_t>(position - 1)], false);
  }

  // Gives the folder at cursor_ and moves on. With two folders, GetFirst gives the first, GetNext
  // the second, and further GetNext calls give null, since the cursor stays at the end. GetNext
  // without GetFirst starts at the first folder, as cursor_ begins at 0.
  void Next(Variant& result) {
    const std::vector<imap::FolderInfo>& children = Children();
    if (cursor_ >= children.size()) {
      result = static_cast<com::Dispatch*>(nullptr);
      return;
    }
    result = MakeLiveFolder(store_, children[cursor_++], false);
  }

  // Checks the name, creates the folder on the server, drops the lists that are now out of date
  // and returns the new folder. A failure before or during the creation leaves the lists alone.
  void Add(const Args& args, Variant& result) {
    const std::string name = args.Text(0);
    if (name.empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A folder needs a name");
    std::string level;
    // Called for its verdict alone: level is not used afterwards, and CreateFolder gets the name
    // as the caller wrote it.
    if (!imap::FolderLevelOfName(name, store_->Info().delimiter, level)) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "A folder name on this mail server cannot hold \"" +
                                              std::string(1, store_->Info().delimiter) + "\", which ends a level there");
    }
    // A class left out and an empty class both mean the note class.
    const std::string containerClass = args.Has(1) && !args.Text(1).empty() ? args.Text(1) : std::string(imap::kClassNote);
    imap::FolderInfo created;
    std::string error;
    // An empty parent name stands for the top of the store.
    if (!store_->Mailbox().CreateFolder(store_->Info().kind, parent_ ? parent_->name : std::string(), name, containerClass,
                                        created, error)) {
      ThrowImap("The folder cannot be created", error);
    }
    // Both steps come after the server has agreed: the store is told that its folders changed, and
    // this collection forgets its own copy. Other collection objects that have already read keep
    // their list until their own GetFirst or Add.
    store_->FoldersChanged();
    read_ = false;
    // Built from what CreateFolder filled in, so the folder list need not be read again to find
    // it.
    result = MakeLiveFolder(store_, created, false);
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> parent_;  // none: the top of the store
  bool read_ = false;
  std::vector<imap::FolderInfo> children_;
  // Index from 0 of the folder that the next GetNext gives. Add does not reset it, though the list
  // is read again after an Add.
  std::size_t cursor_ = 0;
};

std::span<const com::Member<LiveFoldersObject>> LiveFoldersObject::Members() {
  using M = com::Member<LiveFoldersObject>;
  static const M table[] = {
      {Folders::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.Children().size()); }},
      {Folders::Add, DISPATCH_METHOD, "Add", 1, 2, &LiveFoldersObject::Add},
      {Folders::GetFirst, DISPATCH_METHOD, "GetFirst", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) {
         self.read_ = false;  // a new walk sees the folders as they are now
         self.cursor_ = 0;
         self.Next(result);
       }},
      {Folders::GetNext, DISPATCH_METHOD, "GetNext", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) { self.Next(result); }},
      {Folders::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &LiveFoldersObject::ItemOf},
      {Folders::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](LiveFoldersObject& self, const Args&, Variant& result) {
         // Called for its check, so that a store no longer in use fails here and not later in the
         // table.
         self.store_->Mailbox();
         result = MakeLiveFolderTable(self.store_, self.parent_);
       }},
  };
  return table;
}

// One folder, or the store's root when folder_ is empty. Its properties call Mailbox() even where
// the answer is already at hand, so that an object kept after its store was let go fails instead
// of giving old data.
class LiveFolderObject : public LiveObject<LiveFolderObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolder";
  static std::span<const com::Member<LiveFolderObject>> Members();

  LiveFolderObject(LiveStorePtr store, std::optional<imap::FolderInfo> folder, bool top)
      : store_(std::move(store)), folder_(std::move(folder)), top_(top) {}

 protected:
  ~LiveFolderObject() override = default;

 private:
  // A real folder has its display name. A root has none on the server, so one of four fixed names
  // is chosen by the kind of store and by top_.
  std::string Name() {
    store_->Mailbox();
    if (folder_) return folder_->displayName;
    const bool isPublic = store_->Info().kind == imap::StoreKind::PublicFolders;
    // The name is all that top_ decides: both forms of the root have the same entry id, items and
    // sub-folders.
    if (top_) return isPublic ? "All Public Folders" : "Top of Information Store";
    return isPublic ? "Public Root" : "Root Container";
  }

  // A folder brings its own id. For the root one is made: the mailbox name is taken out of the
  // store's entry id and encoded again as a folder id with an empty folder name.
  std::string EntryIdText() {
    store_->Mailbox();
    if (folder_) return imap::EntryIdToHex(folder_->entryId);
    const imap::StoreInfo& info = store_->Info();
    imap::EntryId id;
    std::string error;
    imap::DecodeEntryId(info.entryId, id, error);
    return imap::EntryIdToHex(FolderEntryId(info, id.mailbox, std::string()));
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> folder_;  // none: the store's root
  bool top_;
};

std::span<const com::Member<LiveFolderObject>> LiveFolderObject::Members() {
  using M = com::Member<LiveFolderObject>;
  // Two rows share the id of Name and are told apart by their kind, get or put.
  static const M table[] = {
      {Folder::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) { result = self.Name(); }},
      {Folder::Name, DISPATCH_PROPERTYPUT, "Name", 1, 1,
       [](LiveFolderObject&, const Args&, Variant&) {
         // Writing the name, deleting and moving each have a row that throws, so callers get a
         // MAPI error that says what is not supported.
         ThrowMapi(MAPI_E_NO_SUPPORT, "Folders of a mail server are not renamed through this layer");
       }},
      {Folder::Save, DISPATCH_METHOD, "Save", 0, 0, [](LiveFolderObject& self, const Args&, Variant&) { self.store_->Mailbox(); }},
      {Folder::FolderClass, DISPATCH_PROPERTYGET, "FolderClass", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // The root has no container class and gives empty text.
         result = self.folder_ ? self.folder_->containerClass : std::string();
       }},
      {Folder::Text9, DISPATCH_PROPERTYGET, "Description", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = std::string();
       }},
      {Folder::Items, DISPATCH_PROPERTYGET, "Items", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // For the root, folder_ is empty and the collection made here lists no items.
         result = MakeLiveItems(self.store_, self.folder_);
       }},
      {Folder::Folders, DISPATCH_PROPERTYGET, "Folders", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         // A new collection at every read, with its own list and cursor, so two walks do not
         // disturb each other. A caller has to keep the one object for GetFirst and GetNext:
         // reading Folders again starts over.
         result = com::MakeObject<LiveFoldersObject>(self.store_, self.folder_);
       }},
      {Folder::Delete, DISPATCH_METHOD, "Delete", 0, 0,
       [](LiveFolderObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Folders of a mail server are not deleted through this layer");
       }},
      {Folder::MoveTo, DISPATCH_METHOD, "MoveTo", 1, 1,
       [](LiveFolderObject&, const Args&, Variant&) {
         ThrowMapi(MAPI_E_NO_SUPPORT, "Folders of a mail server are not moved through this layer");
       }},
      {Folder::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) { result = self.EntryIdText(); }},
      {Folder::CanAddItems, DISPATCH_PROPERTYGET, "CanAddItems", 0, 0,
       [](LiveFolderObject& self, const Args&, Variant& result) {
         // A store's root holds no items of its own: a mailbox is asked for its INBOX; the top of
         // another store, and a folder that only holds folders, have nothing to ask.
         std::string folder;
         // Three cases: a selectable folder is asked by its name, a primary store's root goes on
         // with the name left empty, and the rest answer true without asking the server.
         if (self.folder_) {
           if (!self.folder_->selectable) {
             result = true;
             return;
           }
           folder = self.folder_->name;
         } else if (self.store_->Info().kind != imap::StoreKind::Primary) {
           result = true;
           return;
         }
         std::string error;
         // A refusal is thrown with the server's reason; the property does not give false, so
         // callers must expect an error instead.
         if (!self.store_->Mailbox().CheckCanAddItems(folder, error)) ThrowImap("No item can be added here", error);
         result = true;
       }},
  };
  return table;
}

}  // namespace

// Pass no folder for the store's root; top matters in that case alone, and the sub-folder
// collection passes false for it.
com::Ref<com::Dispatch> MakeLiveFolder(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder, bool top) {
  return com::MakeObject<LiveFolderObject>(store, std::move(folder), top);
}

}  // namespace rdo::detail
