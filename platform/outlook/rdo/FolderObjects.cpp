// Folders, folder and item collections, and the MAPI tables over them with their SQL.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/pst/messaging/StoreLayout.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/outlook/rdo/Sql.h"
#include "platform/outlook/rdo/Values.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;

// Callers take a normal return as proof that the folder is there, and several call this for that
// alone, ignoring the result. It depends on Fail not returning, as do the other engine calls
// below: the code after them goes on as if the call had worked.
pst::FolderInfo ReadFolder(const StoreContext& store, pst::NID folder) {
  pst::FolderInfo info;
  std::string error;
  if (!store.Engine().GetFolder(folder, info, error)) store.Fail(MAPI_E_NOT_FOUND, "The folder cannot be read", error);
  return info;
}

// Called before the engine is asked to change anything, so that a read-only file is reported as
// MAPI_E_NO_ACCESS and not as a general failure of the call.
void CheckWritable(const StoreContext& store) {
  if (!store.Engine().Writable()) ThrowMapi(MAPI_E_NO_ACCESS, "The PST file is open for reading only");
}

// Holds only the store and the folder's node identifier and keeps no copy of the folder's
// properties. Each property is read from the engine when asked for, so a rename through one object
// shows in the others for the same folder.
class FolderObject : public Object<FolderObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolder";
  static std::span<const com::Member<FolderObject>> Members();

  FolderObject(StorePtr store, pst::NID nid) : store_(std::move(store)), nid_(nid) {}
  const StorePtr& Store() const { return store_; }
  pst::NID Nid() const { return nid_; }

 protected:
  ~FolderObject() override = default;

 private:
  // The new name goes to the engine at once; no later Save is needed to keep it.
  void Rename(const Args& args, Variant&) {
    const std::string name = args.Text(0);
    CheckWritable(*store_);
    std::string error;
    if (!store_->Engine().RenameFolder(nid_, name, error)) store_->Fail(MAPI_E_CALL_FAILED, "The folder cannot be renamed", error);
    // Reported only after the engine has succeeded. Item collections keep their message lists
    // until the file's generation moves, so a change that is not reported here could leave them
    // with an old list.
    store_->File().Changed();
  }

  // The comment is not taken from FolderInfo, as the name and class are, so this reads the
  // folder's whole property set.
  void Comment(const Args&, Variant& result) {
    mapi::PropertyMap props;
    std::string error;
    if (!store_->Engine().ReadFolderProperties(nid_, props, error)) {
      store_->Fail(MAPI_E_NOT_FOUND, "The folder cannot be read", error);
    }
    result = mapi::GetText(props, mapi::TagId(mapi::PidTagComment));
  }

  // The object outlives the folder and keeps its identifier. Later calls on it go to the engine
  // again and fail there once the folder can no longer be found.
  void Delete(const Args&, Variant&) {
    CheckWritable(*store_);
    std::string error;
    if (!store_->Engine().DeleteFolder(nid_, error)) store_->Fail(MAPI_E_CALL_FAILED, "The folder cannot be deleted", error);
    store_->File().Changed();
  }

  // Moves this folder, with nid_ left as it is, so the same object goes on standing for it under
  // its new parent.
  void MoveTo(const Args& args, Variant&) {
    StorePtr targetStore;
    pst::NID target = 0;
    // targetStore is filled only when FolderOfObject succeeds, so the path comparison must stay
    // second. Paths are compared rather than store pointers, so that two store objects over the
    // same file count as one store. An object that is no folder ends in the same error.
    if (!FolderOfObject(args.Object(0).get(), targetStore, target) || targetStore->CanonicalPath() != store_->CanonicalPath()) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "A folder moves only under a folder of its own store");
    }
    CheckWritable(*store_);
    std::string error;
    if (!store_->Engine().MoveFolder(nid_, target, error)) store_->Fail(MAPI_E_CALL_FAILED, "The folder cannot be moved", error);
    store_->File().Changed();
  }

  StorePtr store_;
  pst::NID nid_;
};

// Each entry gives the dispatch number, the kind of call, the name, the least and most arguments
// and the handler. Name stands twice, once for reading and once for setting. Save writes nothing,
// because a rename is already stored; it only reads the folder and so fails when the folder is
// gone.
std::span<const com::Member<FolderObject>> FolderObject::Members() {
  using M = com::Member<FolderObject>;
  static const M table[] = {
      {Folder::Name, DISPATCH_PROPERTYGET, "Name", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) { result = ReadFolder(*self.store_, self.nid_).displayName; }},
      {Folder::Name, DISPATCH_PROPERTYPUT, "Name", 1, 1, &FolderObject::Rename},
      {Folder::Save, DISPATCH_METHOD, "Save", 0, 0,
       [](FolderObject& self, const Args&, Variant&) { ReadFolder(*self.store_, self.nid_); }},
      {Folder::FolderClass, DISPATCH_PROPERTYGET, "FolderClass", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) {
         result = ReadFolder(*self.store_, self.nid_).containerClass;
       }},
      {Folder::Text9, DISPATCH_PROPERTYGET, "Description", 0, 0, &FolderObject::Comment},
      {Folder::Items, DISPATCH_PROPERTYGET, "Items", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) {
         // Read only for its failure. MakeItems just stores the identifier, so without this a
         // missing folder would show up later, at the first use of the collection.
         ReadFolder(*self.store_, self.nid_);
         result = MakeItems(self.store_, self.nid_);
       }},
      {Folder::Folders, DISPATCH_PROPERTYGET, "Folders", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) {
         // As for Items: the check makes a missing folder fail here and not in the collection.
         ReadFolder(*self.store_, self.nid_);
         result = MakeFolders(self.store_, self.nid_);
       }},
      {Folder::Delete, DISPATCH_METHOD, "Delete", 0, 0, &FolderObject::Delete},
      {Folder::MoveTo, DISPATCH_METHOD, "MoveTo", 1, 1, &FolderObject::MoveTo},
      {Folder::EntryId, DISPATCH_PROPERTYGET, "EntryID", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) {
         // The text is built from the identifier alone, so the read is what keeps a deleted folder
         // from still giving one.
         ReadFolder(*self.store_, self.nid_);
         result = self.store_->EntryIdText(self.nid_);
       }},
      {Folder::CanAddItems, DISPATCH_PROPERTYGET, "CanAddItems", 0, 0,
       [](FolderObject& self, const Args&, Variant& result) {
         ReadFolder(*self.store_, self.nid_);
         // A read-only store raises MAPI_E_NO_ACCESS here, so a caller gets either true or an
         // error, not false.
         CheckWritable(*self.store_);
         result = true;
       }},
  };
  return table;
}

// Offers two ways through the sub-folders. Count and Item ask the engine afresh on each call,
// while GetFirst and GetNext walk a list of identifiers taken once. The walk's place belongs to
// this object, so two loops over the same object disturb each other, and two objects for the same
// parent do not.
class FoldersObject : public Object<FoldersObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOFolders";
  static std::span<const com::Member<FoldersObject>> Members();

  FoldersObject(StorePtr store, pst::NID parent) : store_(std::move(store)), parent_(parent) {}

 protected:
  ~FoldersObject() override = default;

 private:
  // Nothing is kept between calls: a loop over Count and Item lists the folders again at every
  // step, and positions can shift when a folder is added or removed in between.
  std::vector<pst::FolderInfo> Children() const {
    std::vector<pst::FolderInfo> children;
    std::string error;
    if (!store_->Engine().ListSubfolders(parent_, children, error)) {
      store_->Fail(MAPI_E_NOT_FOUND, "The folders cannot be read", error);
    }
    return children;
  }

  // The checks run from the arguments to the file: name, write access, collision, room. The engine
  // creates the folder only after all of them, so a refused call leaves the store as it was.
  void Add(const Args& args, Variant& result) {
    const std::string name = args.Text(0);
    std::string containerClass = args.Has(1) ? args.Text(1) : std::string();
    // An empty class counts the same as one left out.
    if (containerClass.empty()) containerClass = "IPF.Note";
    // Trimming serves only this test. The name goes to the engine with its spaces: " A " passes
    // and is searched for and created as " A ".
    if (win::Trim(name).empty()) ThrowMapi(MAPI_E_INVALID_PARAMETER, "A folder needs a name");
    CheckWritable(*store_);
    pst::PstStore& engine = store_->Engine();
    pst::NID existing = 0;
    std::string error;
    if (!engine.FindSubfolder(parent_, name, existing, error)) store_->Fail(MAPI_E_NOT_FOUND, "The folders cannot be read", error);
    // FindSubfolder succeeds with 0 when there is no such folder; a false result means that the
    // search itself failed. The two cases therefore give different errors.
    if (existing != 0) ThrowMapi(MAPI_E_COLLISION, "A folder of that name exists already");
    store_->CheckRoom(4096);
    pst::NID folder = 0;
    if (!engine.CreateFolder(parent_, name, containerClass, folder, error)) {
      store_->Fail(MAPI_E_CALL_FAILED, "The folder cannot be created", error);
    }
    store_->File().Changed();
    result = MakeFolder(store_, folder);
  }

  // The end of the walk is a null object and not an error, which is what a script's loop tests
  // for. The cursor stops at the end, so further calls give null again, as does a GetNext before
  // any GetFirst, when the snapshot is still empty.
  void Next(Variant& result) {
    if (cursor_ < snapshot_.size()) {
      result = MakeFolder(store_, snapshot_[cursor_++]);
    } else {
      result = static_cast<com::Dispatch*>(nullptr);
    }
  }

  void GetFirst(const Args&, Variant& result) {
    // Cleared before the read: if Children throws, a later GetNext finds an empty list and gives
    // null instead of going on with the old walk.
    snapshot_.clear();
    // Keeping identifiers and not positions lets a caller delete or add folders during the walk
    // without skipping any of those listed. A folder deleted meanwhile is still handed out, and
    // the calls on its object then fail.
    for (const pst::FolderInfo& info : Children()) snapshot_.push_back(info.nid);
    cursor_ = 0;
    Next(result);
  }

  void Item(const Args& args, Variant& result) {
    // Text is taken as a name even when it looks like a number: "2" finds a folder named 2, and
    // the number 2 finds the second folder.
    if (args[0].vt() == VT_BSTR) {
      pst::NID child = 0;
      std::string error;
      if (!store_->Engine().FindSubfolder(parent_, args.Text(0), child, error)) {
        store_->Fail(MAPI_E_NOT_FOUND, "The folders cannot be read", error);
      }
      if (child == 0) ThrowMapi(MAPI_E_NOT_FOUND, "There is no folder of that name");
      result = MakeFolder(store_, child);
      return;
    }
    const int32_t position = args.Int(0);
    const std::vector<pst::FolderInfo> children = Children();
    // Positions start at 1: with three folders, 1 to 3 are valid and 3 reads children[2]. The test
    // for less than 1 is needed for 0, which would pass the size test and then index before the
    // start.
    if (position < 1 || static_cast<std::size_t>(position) > children.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no folder at position " + std::to_string(position));
    }
    result = MakeFolder(store_, children[static_cast<std::size_t>(position - 1)].nid);
  }

  StorePtr store_;
  pst::NID parent_;
  std::vector<pst::NID> snapshot_;  // GetFirst's view of the folders, walked by GetNext
  std::size_t cursor_ = 0;
};

std::span<const com::Member<FoldersObject>> FoldersObject::Members() {
  using M = com::Member<FoldersObject>;
  static const M table[] = {
      {Folders::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](FoldersObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.Children().size()); }},
      {Folders::Add, DISPATCH_METHOD, "Add", 1, 2, &FoldersObject::Add},
      {Folders::GetFirst, DISPATCH_METHOD, "GetFirst", 0, 0, &FoldersObject::GetFirst},
      {Folders::GetNext, DISPATCH_METHOD, "GetNext", 0, 0,
       [](FoldersObject& self, const Args&, Variant& result) {
         // Next looks only at the snapshot, so without this call GetNext would not go through the
         // store's file at all. The result is not used.
         self.store_->File();
         self.Next(result);
       }},
      {Folders::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &FoldersObject::Item},
      {Folders::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](FoldersObject& self, const Args&, Variant& result) {
         // Fails now for a missing parent, since making the table reads nothing. The false asks
         // for rows of sub-folders instead of messages.
         ReadFolder(*self.store_, self.parent_);
         result = MakeTable(self.store_, self.parent_, false);
       }},
  };
  return table;
}

// Keeps the folder's message identifiers between calls, so that a loop over Count and Item does
// not list the contents at each step. The list is tied to the generation number of the file;
// positions are places in that list.
class ItemsObject : public Object<ItemsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOItems";
  static std::span<const com::Member<ItemsObject>> Members();

  ItemsObject(StorePtr store, pst::NID folder) : store_(std::move(store)), folder_(folder) {}

 protected:
  ~ItemsObject() override = default;

 private:
  // The folder's messages, read again only when the store changed through this layer since.
  const std::vector<pst::NID>& Messages() {
    // Taken before the listing and stored after it. A change that comes during the read then
    // leaves the older number here, and the next call reads again.
    const uint64_t generation = store_->File().Generation();
    // loaded_ is needed besides the number because generation_ starts at 0, which a file's
    // generation might equal before anything was read.
    if (!loaded_ || generation != generation_) {
      std::vector<pst::TableRow> rows;
      std::string error;
      if (!store_->Engine().ListContents(folder_, rows, error)) {
        store_->Fail(MAPI_E_NOT_FOUND, "The items of the folder cannot be read", error);
      }
      // The old list is replaced only once the new one is complete. After a failed read the stored
      // generation is still the old one, so the next call tries again.
      messages_.clear();
      for (const pst::TableRow& row : rows) messages_.push_back(row.rowId);
      generation_ = generation;
      loaded_ = true;
    }
    return messages_;
  }

  void Item(const Args& args, Variant& result) {
    const int32_t position = args.Int(0);
    const std::vector<pst::NID>& messages = Messages();
    // With no messages every position is refused. Otherwise position 1 is messages[0], and the
    // test for less than 1 keeps 0 from indexing before the start.
    if (position < 1 || static_cast<std::size_t>(position) > messages.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no item at position " + std::to_string(position));
    }
    result = MakeStoredItem(store_, messages[static_cast<std::size_t>(position - 1)]);
  }

  void Add(const Args& args, Variant& result) {
    // The folder is looked up with the family lock let go (the engine locks itself), so that a
    // thread adding an item never waits for the file while holding the others' objects.
    const std::shared_ptr<PstFile> file = store_->SharedFile();
    // Copied, like the file pointer, because other threads may use this family's objects while the
    // lock is let go: the unlocked part works on locals only. The shared pointer keeps the file
    // object alive through it.
    const pst::NID folder = folder_;
    std::string error;
    bool found = false;
    {
      // The inner braces end the release before store_ is used again, so the failure report and
      // the new item are made with the family lock held.
      FamilyLockReleased released;
      found = file->Engine().HasFolder(folder, error);
    }
    // A folder that is not there and a lookup that failed both arrive as false; the engine's text
    // in error is passed on in either case.
    if (!found) store_->Fail(MAPI_E_NOT_FOUND, "The folder cannot be read", error);
    std::string messageClass = args.Has(0) ? args.Text(0) : std::string();
    if (messageClass.empty()) messageClass = "IPM.Note";
    result = MakeNewItem(store_, folder_, messageClass);
  }

  StorePtr store_;
  pst::NID folder_;
  std::vector<pst::NID> messages_;
  uint64_t generation_ = 0;
  bool loaded_ = false;
};

std::span<const com::Member<ItemsObject>> ItemsObject::Members() {
  using M = com::Member<ItemsObject>;
  static const M table[] = {
      {Items::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](ItemsObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.Messages().size()); }},
      {Items::Add, DISPATCH_METHOD, "Add", 0, 1, &ItemsObject::Add},
      {Items::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &ItemsObject::Item},
      {Items::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](ItemsObject& self, const Args&, Variant& result) {
         ReadFolder(*self.store_, self.folder_);
         result = MakeTable(self.store_, self.folder_, true);
       }},
  };
  return table;
}

// One column of a query, resolved once for the whole query.
struct Column {
  DaslName name;
  bool known = true;  // a named property the store has no name for gives no value in any row
  // Stays 0 for the DAV: names, which are answered by their kind before the tag is looked at.
  uint32_t tag = 0;
};

// Separates two cases: text that is no valid property name stops the whole query with an error,
// while a valid named property that the store does not have only marks the column as unknown, and
// its values are null.
Column ResolveColumn(const StoreContext& store, const std::string& text) {
  Column column;
  std::string error;
  if (!ParseDasl(text, column.name, error)) {
    ThrowMapi(MAPI_E_INVALID_PARAMETER, "The query names an unknown property \"" + text + "\": " + error);
  }
  if (column.name.kind == DaslName::Kind::Tag) column.tag = column.name.tag;
  if (column.name.kind == DaslName::Kind::Named) column.known = ResolveDaslTag(store, column.name, column.tag);
  return column;
}

// Runs queries over one folder: its messages when contents_ is true, its sub-folders otherwise.
// Nothing is kept between queries, so each one reads the current state.
class TableObject : public Object<TableObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOMAPITable";
  static std::span<const com::Member<TableObject>> Members();

  TableObject(StorePtr store, pst::NID folder, bool contents) : store_(std::move(store)), folder_(folder), contents_(contents) {}

 protected:
  ~TableObject() override = default;

 private:
  // Parses the query, resolves every property it names, then lets one of the two row readers call
  // emit for each row. The readers supply a function that values a column; the filter and the
  // choice of columns are done here, in the same way for both.
  void RunSQL(const Args& args, Variant& result) {
    sql::Query query;
    std::string error;
    if (!sql::Parse(args.Text(0), query, error)) ThrowMapi(MAPI_E_TOO_COMPLEX, "The query is not supported: " + error);
    std::map<std::string, Column> columns;
    // Resolves each spelling once, however often the query uses it. The returned reference stays
    // valid as more columns are added, since std::map does not move its entries.
    auto resolve = [&](const std::string& text) -> const Column& {
      auto it = columns.find(text);
      if (it == columns.end()) it = columns.emplace(text, ResolveColumn(*store_, text)).first;
      return it->second;
    };
    for (const std::string& text : query.columns) resolve(text);
    std::vector<std::string> conditionColumns;
    if (query.where) sql::ConditionColumns(*query.where, conditionColumns);
    // Columns used only in the condition must be in the map too, because emit looks them up with
    // at(), which throws for a missing key. Resolving them before the rows also makes a bad name
    // fail when the folder is empty.
    for (const std::string& text : conditionColumns) resolve(text);

    std::vector<ado::Recordset::Row> rows;
    // The condition is tried first, so a row it rejects never has its selected columns valued.
    // That matters because valuing a column can mean reading a whole folder or message.
    auto emit = [&](const std::function<Variant(const Column&)>& valueOf) {
      if (query.where && !sql::Matches(*query.where, [&](const std::string& text) { return valueOf(columns.at(text)); })) {
        return;
      }
      ado::Recordset::Row row;
      // Values follow the query's own column order, which is also the order of the names given to
      // the Recordset; the map's sorted order must not be used here.
      for (const std::string& text : query.columns) row.push_back(valueOf(columns.at(text)));
      rows.push_back(std::move(row));
    };
    if (contents_) {
      // Only the columns the query names (and the message flags, which answer the attachment
      // flag) are decoded from the table.
      std::vector<uint16_t> ids{mapi::TagId(mapi::PidTagMessageFlags)};
      for (const auto& [text, column] : columns) {
        if (column.name.kind == DaslName::Kind::EntryId || column.name.kind == DaslName::Kind::HasSubfolders) continue;
        // Only the identifier half of the tag is asked for: 0x3001001F gives 0x3001. Unknown
        // columns have no usable tag and are left out.
        if (column.known) ids.push_back(mapi::TagId(column.tag));
      }
      ContentsRows(emit, ids);
    } else {
      HierarchyRows(emit);
    }
    // A query that matches nothing still gives a Recordset, with its columns and no rows.
    result = com::MakeObject<ado::Recordset>(query.columns, std::move(rows));
  }

  using Emit = std::function<void(const std::function<Variant(const Column&)>&)>;

  // Answers what it can from the FolderInfo that the listing already brought, and reads a folder's
  // full properties only when a column needs more.
  void HierarchyRows(const Emit& emit) {
    pst::PstStore& engine = store_->Engine();
    std::vector<pst::FolderInfo> children;
    std::string error;
    if (!engine.ListSubfolders(folder_, children, error)) store_->Fail(MAPI_E_NOT_FOUND, "The folders cannot be read", error);
    for (const pst::FolderInfo& info : children) {
      // Filled at the first column that needs it and shared by the condition and the selected
      // columns, so a folder is read at most once per query.
      std::optional<mapi::PropertyMap> props;
      emit([&](const Column& column) -> Variant {
        switch (column.name.kind) {
          case DaslName::Kind::EntryId: return store_->EntryIdText(info.nid);
          case DaslName::Kind::HasSubfolders: return info.hasSubfolders;
          default: break;
        }
        if (!column.known) return Variant::Null();
        const uint16_t type = mapi::TagType(column.tag);
        // Type 0 means that the query left the type open, so it matches here and in the cases
        // below.
        const bool text = type == mapi::PT_UNICODE || type == mapi::PT_STRING8 || type == 0;
        // A known property asked for with another type breaks out of the switch instead of giving
        // a value of the wrong type. For example, 0x30010003 wants the display name as a number
        // and goes on to the lookup in the folder's properties.
        switch (mapi::TagId(column.tag)) {
          case mapi::TagId(mapi::PidTagDisplayName): if (text) return info.displayName; break;
          case mapi::TagId(mapi::PidTagContainerClass): if (text) return info.containerClass; break;
          case mapi::TagId(mapi::PidTagContentCount): if (type == mapi::PT_LONG || type == 0) return info.contentCount; break;
          case mapi::TagId(mapi::PidTagContentUnreadCount): if (type == mapi::PT_LONG || type == 0) return info.unreadCount; break;
          case mapi::TagId(mapi::PidTagSubfolders): if (type == mapi::PT_BOOLEAN || type == 0) return info.hasSubfolders; break;
          default: break;
        }
        if (!props) {
          props.emplace();
          std::string readError;
          // A folder that cannot be read ends the whole query, unlike an unreadable message in
          // ContentsRows, which keeps its row.
          if (!engine.ReadFolderProperties(info.nid, *props, readError)) {
            store_->Fail(MAPI_E_NOT_FOUND, "A folder cannot be read", readError);
          }
        }
        const mapi::PropValue* value = LookupProperty(*props, column.tag);
        return value ? ToVariant(*value) : Variant::Null();
      });
    }
  }

  // Values a column from the cheapest source that can answer: the table row, then the message
  // flags for the attachment flag, then the message itself. columnIds limits what the engine
  // decodes, so a property that valueOf needs from the row must be among them.
  void ContentsRows(const Emit& emit, const std::vector<uint16_t>& columnIds) {
    pst::PstStore& engine = store_->Engine();
    std::vector<pst::TableRow> rows;
    std::string error;
    if (!engine.ListContents(folder_, rows, error, columnIds)) {
      store_->Fail(MAPI_E_NOT_FOUND, "The items cannot be read", error);
    }
    // Properties the contents table holds need no read of the message: a row without one has none.
    std::set<uint16_t> tableColumns;
    for (mapi::PropTag tag : pst::ContentsTemplateColumns()) tableColumns.insert(mapi::TagId(tag));
    for (const pst::TableRow& row : rows) {
      // Adds the columns found in any row to those of the template. If one row holds a property,
      // its absence from another row is then taken as null without opening that message.
      for (const auto& cell : row.values) tableColumns.insert(mapi::TagId(cell.first));
    }
    for (const pst::TableRow& row : rows) {
      // One message and one failure mark per row: however many columns need the message, it is
      // read once, and a failed read is not tried again.
      std::optional<mapi::MessageData> message;
      bool unreadable = false;
      emit([&](const Column& column) -> Variant {
        if (column.name.kind == DaslName::Kind::EntryId) return store_->EntryIdText(row.rowId);
        // Messages have no sub-folders, so that column is null here and not false.
        if (column.name.kind == DaslName::Kind::HasSubfolders || !column.known) return Variant::Null();
        if (const mapi::PropValue* value = LookupProperty(row.values, column.tag)) return ToVariant(*value);
        // The attachment flag of a row without the property comes from the row's message flags,
        // which carry it for every stored message: the message is read only when they are missing.
        if (mapi::TagId(column.tag) == mapi::TagId(mapi::PidTagHasAttachments)) {
          const uint16_t type = mapi::TagType(column.tag);
          const mapi::PropValue* flags = LookupProperty(row.values, mapi::PidTagMessageFlags);
          const int32_t* bits = flags ? flags->Get<int32_t>() : nullptr;
          // Flags of 0x11 have the attachment bit 0x10 set and give true; 0x01 gives false. Flags
          // that are missing or not a 32-bit number leave bits null, and the message has to
          // answer.
          if (bits && (type == mapi::PT_BOOLEAN || type == 0)) return Variant((*bits & mapi::MSGFLAG_HASATTACH) != 0);
        }
        // The attachment flag is excepted because its absence from a row does not mean the message
        // lacks it: when the flags could not answer either, the message is read.
        if (tableColumns.count(mapi::TagId(column.tag)) != 0 && mapi::TagId(column.tag) != mapi::TagId(mapi::PidTagHasAttachments)) {
          return Variant::Null();
        }
        if (!message && !unreadable) {
          message.emplace();
          std::string readError;
          if (!engine.ReadMessage(row.rowId, *message, readError)) {
            unreadable = true;
            // Drops whatever the failed read may have filled in; the mark set above is what later
            // columns of this row go by.
            message.reset();
          }
        }
        // A message the table lists but that cannot be read (the file is damaged there) keeps its
        // row, with error values where its own properties would be, as a damaged store's table
        // gives them: the other rows are not lost with it.
        if (unreadable) return Variant::Error(MAPI_E_CORRUPT_DATA);
        Variant value = ItemValue(*store_, row.rowId, *message, column.tag);
        // An absent property becomes null, as it does on the other paths, so conditions and
        // callers meet one form of missing value.
        return value.IsEmpty() ? Variant::Null() : value;
      });
    }
  }

  StorePtr store_;
  pst::NID folder_;
  bool contents_;
};

// Scripts call this by the name ExecSQL, with the query text as its one argument.
std::span<const com::Member<TableObject>> TableObject::Members() {
  using M = com::Member<TableObject>;
  static const M table[] = {
      {Table::RunSQL, DISPATCH_METHOD, "ExecSQL", 1, 1, &TableObject::RunSQL},
  };
  return table;
}

}  // namespace

// The classes above are private to this file, so other code makes them through these functions.
// None of them reads the store; a caller that wants a missing folder to fail at once must check
// first, as the member tables do.
com::Ref<com::Dispatch> MakeFolder(const StorePtr& store, pst::NID folder) {
  return com::MakeObject<FolderObject>(store, folder);
}
com::Ref<com::Dispatch> MakeFolders(const StorePtr& store, pst::NID parent) {
  return com::MakeObject<FoldersObject>(store, parent);
}
com::Ref<com::Dispatch> MakeItems(const StorePtr& store, pst::NID folder) {
  return com::MakeObject<ItemsObject>(store, folder);
}
// True for contents gives one row per message, false one row per direct sub-folder.
com::Ref<com::Dispatch> MakeTable(const StorePtr& store, pst::NID folder, bool contents) {
  return com::MakeObject<TableObject>(store, folder, contents);
}

// Recognises only this layer's own folder objects. A null pointer or any other object gives false
// and leaves store and folder untouched, so they may be used only after true.
bool FolderOfObject(com::Dispatch* object, StorePtr& store, pst::NID& folder) {
  auto* found = dynamic_cast<FolderObject*>(object);
  if (found == nullptr) return false;
  store = found->Store();
  folder = found->Nid();
  return true;
}

}  // namespace rdo::detail
