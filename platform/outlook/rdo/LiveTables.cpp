// MAPI tables of a live mailbox: a folder's items and its sub-folders, queried with the SQL of
// Sql.h into the same recordsets as the tables of PST files.
//
// Item rows come from listing rows (imap::Mailbox::FetchItemHeaders: header fields, size, flags,
// internal date and structure, never the content), converted as the item itself is, so that a row
// shows what the item's members show. A column such a row does not give (a body, the recipients, a
// property the headers do not carry) is read from the message, as PST tables read a column their
// contents table does not hold; that happens only for rows the condition keeps.
#include <map>
#include <optional>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/rdo/ItemView.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/outlook/rdo/Sql.h"
#include "platform/outlook/rdo/Values.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;

using ValueOfColumn = std::function<Variant(const DaslName& column)>;

// Runs a query over rows handed one by one to `rows`, which calls `emit` with the row's values.
com::Ref<com::Dispatch> RunQuery(const std::string& text,
                                 const std::function<void(const std::function<void(const ValueOfColumn&)>&)>& rows) {
  sql::Query query;
  std::string error;
  if (!sql::Parse(text, query, error)) ThrowMapi(MAPI_E_TOO_COMPLEX, "The query is not supported: " + error);
  std::map<std::string, DaslName> columns;
  auto resolve = [&](const std::string& name) {
    if (columns.count(name) != 0) return;
    DaslName dasl;
    std::string why;
    if (!ParseDasl(name, dasl, why)) {
      ThrowMapi(MAPI_E_INVALID_PARAMETER, "The query names an unknown property \"" + name + "\": " + why);
    }
    columns.emplace(name, std::move(dasl));
  };
  for (const std::string& name : query.columns) resolve(name);
  std::vector<std::string> conditionColumns;
  if (query.where) sql::ConditionColumns(*query.where, conditionColumns);
  for (const std::string& name : conditionColumns) resolve(name);

  std::vector<ado::Recordset::Row> kept;
  rows([&](const ValueOfColumn& valueOf) {
    // Each column once per row: a value read from the server is not read twice.
    std::map<std::string, Variant> seen;
    auto value = [&](const std::string& name) -> Variant {
      auto it = seen.find(name);
      if (it == seen.end()) it = seen.emplace(name, valueOf(columns.at(name))).first;
      return it->second;
    };
    if (query.where && !sql::Matches(*query.where, value)) return;
    ado::Recordset::Row row;
    for (const std::string& name : query.columns) row.push_back(value(name));
    kept.push_back(std::move(row));
  });
  return com::MakeObject<ado::Recordset>(query.columns, std::move(kept));
}

Variant OrNull(Variant value) { return value.IsEmpty() ? Variant::Null() : value; }

// A named property's value in a message with its names.
Variant NamedValue(const mapi::ItemMessage& message, const DaslName& column) {
  for (const auto& [id, name] : message.names) {
    if (!(name == column.name)) continue;
    const mapi::PropValue* value = LookupProperty(message.data.props, mapi::MakeTag(id, column.type));
    return value ? ToVariant(*value) : Variant::Null();
  }
  return Variant::Null();
}

// What only the structure of a message tells; without it these come from the message.
bool NeedsStructure(uint32_t tag) {
  const uint16_t id = mapi::TagId(tag);
  return id == mapi::TagId(mapi::PidTagMessageClass) || id == mapi::TagId(mapi::PidTagHasAttachments) ||
         id == mapi::TagId(mapi::PidTagMessageFlags);
}

class LiveTableObject : public LiveObject<LiveTableObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOMAPITable";
  static std::span<const com::Member<LiveTableObject>> Members();

  LiveTableObject(LiveStorePtr store, std::optional<imap::FolderInfo> folder, bool contents)
      : store_(std::move(store)), folder_(std::move(folder)), contents_(contents) {}

 protected:
  ~LiveTableObject() override = default;

 private:
  void RunSQL(const Args& args, Variant& result) {
    const std::string text = args.Text(0);
    store_->Mailbox();
    result = RunQuery(text, [&](const auto& emit) {
      if (contents_) {
        ItemRows(emit);
      } else {
        FolderRows(emit);
      }
    });
  }

  void ItemRows(const std::function<void(const ValueOfColumn&)>& emit) {
    if (!folder_ || !folder_->selectable) return;  // the store's root and folders that hold only folders
    imap::Mailbox& mailbox = store_->Mailbox();
    imap::FolderItems listed;
    std::string error;
    if (!mailbox.ListItems(folder_->name, listed, error)) ThrowImap("The items of the folder cannot be listed", error);
    std::vector<uint32_t> uids;
    uids.reserve(listed.items.size());
    for (const imap::ItemSummary& item : listed.items) uids.push_back(item.uid);
    std::vector<imap::HeaderItem> rows;
    if (!mailbox.FetchItemHeaders(listed.folder, listed.uidValidity, uids, rows, error)) {
      ThrowImap("The items of the folder cannot be listed", error);
    }
    for (imap::HeaderItem& row : rows) {
      const uint32_t uid = row.summary.uid;
      const bool structureKnown = row.structureKnown;
      imap::Item item;
      mailbox.ConvertHeaderItem(listed.folder, listed.uidValidity, std::move(row), item);
      std::optional<imap::Item> whole;
      auto read = [&]() -> const imap::Item* {
        if (!whole) {
          whole.emplace();
          std::vector<imap::RawItem> fetched;
          std::string readError;
          if (!mailbox.FetchRawItems(listed.folder, listed.uidValidity, {uid}, fetched, readError)) {
            ThrowImap("An item of the folder cannot be read", readError);
          }
          if (fetched.empty()) return nullptr;  // gone since the listing
          mailbox.ConvertRawItem(listed.folder, listed.uidValidity, std::move(fetched.front()), *whole);
        }
        return whole->entryId.empty() ? nullptr : &*whole;
      };
      emit([&](const DaslName& column) -> Variant {
        switch (column.kind) {
          case DaslName::Kind::EntryId: return imap::EntryIdToHex(item.entryId);
          case DaslName::Kind::HasSubfolders: return Variant::Null();
          case DaslName::Kind::Named: {
            if (imap::Mailbox::HeaderItemHolds(column.name)) return NamedValue(item.message, column);
            const imap::Item* message = read();
            return message ? NamedValue(message->message, column) : Variant::Null();
          }
          case DaslName::Kind::Tag: break;
        }
        const imap::Item* from = &item;
        if (!imap::Mailbox::HeaderItemHolds(column.tag) || (!structureKnown && NeedsStructure(column.tag))) from = read();
        if (from == nullptr) return Variant::Null();
        const std::string& id = from->entryId;
        return OrNull(MessageValue(from->message.data, column.tag, [&] { return mapi::Bytes(id.begin(), id.end()); }));
      });
    }
  }

  void FolderRows(const std::function<void(const ValueOfColumn&)>& emit) {
    imap::Mailbox& mailbox = store_->Mailbox();
    for (const imap::FolderInfo& folder : ChildFolders(*store_, folder_)) {
      std::optional<imap::FolderCounts> counts;
      auto countsOf = [&]() -> const imap::FolderCounts& {
        if (!counts) {
          counts.emplace();
          std::string error;
          if (folder.selectable && !mailbox.GetFolderCounts(folder.name, *counts, error)) {
            ThrowImap("The folder " + folder.displayName + " cannot be counted", error);
          }
        }
        return *counts;
      };
      emit([&](const DaslName& column) -> Variant {
        switch (column.kind) {
          case DaslName::Kind::EntryId: return imap::EntryIdToHex(folder.entryId);
          case DaslName::Kind::HasSubfolders: return folder.hasChildren;
          case DaslName::Kind::Named: return Variant::Null();
          case DaslName::Kind::Tag: break;
        }
        const uint16_t type = mapi::TagType(column.tag);
        const bool text = type == mapi::PT_UNICODE || type == mapi::PT_STRING8 || type == 0;
        const bool number = type == mapi::PT_LONG || type == 0;
        switch (mapi::TagId(column.tag)) {
          case mapi::TagId(mapi::PidTagDisplayName): return text ? Variant(folder.displayName) : Variant::Null();
          case mapi::TagId(mapi::PidTagContainerClass): return text ? Variant(folder.containerClass) : Variant::Null();
          case mapi::TagId(mapi::PidTagContentCount):
            return number ? Variant(static_cast<int32_t>(countsOf().messages)) : Variant::Null();
          case mapi::TagId(mapi::PidTagContentUnreadCount):
            return number ? Variant(static_cast<int32_t>(countsOf().unseen)) : Variant::Null();
          case mapi::TagId(mapi::PidTagSubfolders):
            return type == mapi::PT_BOOLEAN || type == 0 ? Variant(folder.hasChildren) : Variant::Null();
          case mapi::TagId(mapi::PidTagEntryId):
            return type == mapi::PT_BINARY || type == 0 ? Variant(mapi::Bytes(folder.entryId.begin(), folder.entryId.end()))
                                                        : Variant::Null();
          default: return Variant::Null();
        }
      });
    }
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> folder_;  // items: the folder; folders: the parent (none: the top)
  bool contents_;
};

std::span<const com::Member<LiveTableObject>> LiveTableObject::Members() {
  using M = com::Member<LiveTableObject>;
  static const M table[] = {
      {Table::RunSQL, DISPATCH_METHOD, "ExecSQL", 1, 1, &LiveTableObject::RunSQL},
  };
  return table;
}

}  // namespace

com::Ref<com::Dispatch> MakeLiveItemTable(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder) {
  return com::MakeObject<LiveTableObject>(store, std::move(folder), true);
}

com::Ref<com::Dispatch> MakeLiveFolderTable(const LiveStorePtr& store, std::optional<imap::FolderInfo> parent) {
  return com::MakeObject<LiveTableObject>(store, std::move(parent), false);
}

}  // namespace rdo::detail
