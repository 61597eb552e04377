// The items of a live mailbox: a folder's item collection (read ahead) and the live item back end.
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/outlook/pst/messaging/PropTags.h"
#include "platform/outlook/rdo/Internal.h"
#include "platform/outlook/rdo/ItemView.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/KeptThreads.h"
#include "platform/win/Text.h"

namespace rdo::detail {

namespace {

using com::Args;
using com::Variant;
using Names = std::map<uint16_t, mapi::PropertyName>;

class LiveItemData : public ItemData {
 public:
  // An item read from the server.
  LiveItemData(LiveStorePtr store, imap::Item item)
      : store_(std::move(store)), folder_(item.folder), entryId_(std::move(item.entryId)) {
    read_ = std::make_shared<mapi::MessageData>(std::move(item.message.data));
    names_ = std::make_shared<const Names>(std::move(item.message.names));
  }
  // An item read ahead as the server sent it: converted when first used, on the thread that uses
  // it, so that the item threads of a backup convert side by side.
  LiveItemData(LiveStorePtr store, const std::string& folder, uint32_t uidValidity, imap::RawItem raw)
      : store_(std::move(store)), folder_(folder), uidValidity_(uidValidity), names_(std::make_shared<const Names>()) {
    entryId_ = store_->Mailbox().ItemEntryId(folder, uidValidity, raw.summary.uid);
    raw_ = std::make_unique<imap::RawItem>(std::move(raw));
  }
  // A new item of a folder, appended to it by Save.
  LiveItemData(LiveStorePtr store, std::string folder)
      : store_(std::move(store)), folder_(std::move(folder)), names_(std::make_shared<const Names>()) {}

  win::CAdaptiveRecursiveMutex& CallLock() override { return lock_; }
  void CheckAlive() override { store_->Mailbox(); }

  // Each message given is made here as an object of its own (not a const one): a copy may take it
  // whole (ReadsAgain).
  MessagePtr Read() override {
    if (raw_) {
      imap::Item item;
      store_->Mailbox().ConvertRawItem(folder_, uidValidity_, std::move(*raw_), item);
      raw_.reset();
      names_ = std::make_shared<const Names>(std::move(item.message.names));
      return std::make_shared<mapi::MessageData>(std::move(item.message.data));
    }
    if (read_) return std::exchange(read_, nullptr);
    if (entryId_.empty()) return std::make_shared<mapi::MessageData>();  // a new item
    // Read and given away before: read from the server again.
    imap::Item item;
    std::string error;
    if (!store_->Mailbox().OpenItemByEntryId(entryId_, item, error)) ThrowImap("The item cannot be read", error);
    names_ = std::make_shared<const Names>(std::move(item.message.names));
    return std::make_shared<mapi::MessageData>(std::move(item.message.data));
  }
  // A message of the server is read again by its entry id.
  bool ReadsAgain() const override { return !entryId_.empty(); }

  std::string EntryIdText() override { return entryId_.empty() ? std::string() : imap::EntryIdToHex(entryId_); }
  mapi::Bytes EntryIdBytes() override { return mapi::Bytes(entryId_.begin(), entryId_.end()); }

  // A live item numbers its named properties itself: the message carries their names, and the
  // server keeps none.
  uint16_t NamedId(const mapi::PropertyName& name, bool adding) override {
    uint16_t highest = mapi::kFirstNamedPropId - 1;
    for (const auto& [id, known] : *names_) {
      highest = std::max(highest, id);
      if (known == name) return id;
    }
    if (!adding) return 0;
    if (highest == 0xFFFE) ThrowMapi(MAPI_E_CALL_FAILED, "The item holds too many named properties");
    // A copy: attachment objects may still convert with the names as they were.
    auto names = std::make_shared<Names>(*names_);
    (*names)[static_cast<uint16_t>(highest + 1)] = name;
    names_ = std::move(names);
    return static_cast<uint16_t>(highest + 1);
  }
  bool NameOf(uint16_t id, mapi::PropertyName& name) override {
    auto it = names_->find(id);
    if (it == names_->end()) return false;
    name = it->second;
    return true;
  }

  mapi::ItemMessage ToItemMessage(const mapi::MessageData& data) override {
    return ToItemMessageGiven(mapi::MessageData(data));
  }
  mapi::ItemMessage ToItemMessageGiven(mapi::MessageData&& data) override {
    mapi::ItemMessage message;
    message.data = std::move(data);
    message.names = *names_;
    return message;
  }
  AttachedMessageConverter EmbeddedConverter() override {
    return [names = names_](const mapi::MessageData& embedded) {
      mapi::ItemMessage message;
      message.data = embedded;
      message.names = *names;
      return message;
    };
  }
  mapi::MessageData TakeIn(mapi::ItemMessage message) override {
    raw_.reset();  // replaced whole: what was read ahead is not wanted
    names_ = std::make_shared<const Names>(std::move(message.names));
    return std::move(message.data);
  }

  // A new item is appended to its folder. IMAP cannot change a stored message, so an item read
  // from the server is saved only when nothing of it was changed.
  MessagePtr Save(const MessagePtr& saving) override {
    imap::Mailbox& mailbox = store_->Mailbox();
    if (!entryId_.empty()) {
      ThrowMapi(MAPI_E_NO_SUPPORT, "A message stored on the mail server cannot be changed; add a new item instead");
    }
    const int32_t flags = mapi::GetLong(saving->props, mapi::PidTagMessageFlags, 0);
    imap::AppendOptions options;
    options.read = (flags & mapi::MSGFLAG_READ) != 0 || !mapi::FindProp(saving->props, mapi::PidTagMessageFlags);
    options.draft = (flags & mapi::MSGFLAG_UNSENT) != 0;
    options.flagged = mapi::GetLong(saving->props, mapi::PidTagFlagStatus, 0) == 2;
    // A message answered (last verb "reply to sender", as the reader maps \Answered) keeps its flag.
    options.answered = mapi::GetLong(saving->props, mapi::PidTagLastVerbExecuted, 0) == 102;
    const mapi::ItemMessage message = ToItemMessage(*saving);
    imap::Item appended;
    std::string error;
    if (!mailbox.AppendItem(folder_, message, options, &appended, error)) ThrowImap("The item cannot be saved", error);
    entryId_ = appended.entryId;
    if (appended.message.data.props.empty()) return saving;
    names_ = std::make_shared<const Names>(std::move(appended.message.names));
    return std::make_shared<const mapi::MessageData>(std::move(appended.message.data));
  }

  void Delete() override { ThrowMapi(MAPI_E_NO_SUPPORT, "Items of a mail server are not deleted through this layer"); }
  void Move(com::Dispatch*) override {
    ThrowMapi(MAPI_E_NO_SUPPORT, "Items of a mail server are not moved through this layer");
  }

 private:
  win::CAdaptiveRecursiveMutex lock_;
  LiveStorePtr store_;
  std::string folder_;
  std::string entryId_;  // binary; empty until appended
  uint32_t uidValidity_ = 0;
  MessagePtr read_;                     // the message as read, until the view takes it
  std::unique_ptr<imap::RawItem> raw_;  // read ahead and not converted yet
  std::shared_ptr<const Names> names_;
};

// The threads that read items ahead, kept for the next windows instead of a thread per window: a
// backup reads thousands of windows, and each new thread may take another of the allocator's
// heaps, each keeping its own high-water mark of message buffers, so that the runner's memory grew
// with the mailbox.
win::KeptThreads& ReadAheadThreads() {
  static auto* threads = new win::KeptThreads;  // never destroyed: its threads wait to the end
  return *threads;
}

class LiveItemsObject : public LiveObject<LiveItemsObject> {
 public:
  static constexpr std::string_view kTypeName = "RDOItems";
  static std::span<const com::Member<LiveItemsObject>> Members();

  LiveItemsObject(LiveStorePtr store, std::optional<imap::FolderInfo> folder)
      : store_(std::move(store)), folder_(std::move(folder)) {}

 protected:
  // A window still being read holds the store: it is waited for, as the store may be let go next.
  ~LiveItemsObject() override {
    for (auto& window : pending_) {
      if (window.items.valid()) window.items.wait();
    }
  }

 private:
  // The items in UID order as the folder held them when first asked; the positions stay stable.
  const imap::FolderItems& List() {
    imap::Mailbox& mailbox = store_->Mailbox();
    if (!listed_) {
      if (folder_ && folder_->selectable) {
        std::string error;
        if (!mailbox.ListItems(folder_->name, items_, error)) ThrowImap("The items of the folder cannot be listed", error);
      }
      listed_ = true;
    }
    return items_;
  }

  void ItemAt(const Args& args, Variant& result) {
    const imap::FolderItems& list = List();
    const int32_t position = args.Int(0);
    if (position < 1 || static_cast<std::size_t>(position) > list.items.size()) {
      ThrowMapi(MAPI_E_NOT_FOUND, "There is no item at position " + std::to_string(position));
    }
    const std::size_t index = static_cast<std::size_t>(position - 1);
    const uint32_t uid = list.items[index].uid;
    std::optional<AheadItem> raw = TakeAhead(uid);
    if (!raw) {
      // Not read ahead (the first call, a jump, or a read ahead that failed): read from here on.
      std::vector<uint32_t> window = WindowFrom(index);
      std::vector<imap::RawItem> fetched;
      std::string error;
      if (!store_->Mailbox().FetchRawItems(list.folder, list.uidValidity, window, fetched, error)) {
        ThrowImap("The item cannot be read", error);
      }
      Keep(std::move(fetched));
      nextFetch_ = std::max(nextFetch_, index + window.size());
      raw = TakeAhead(uid);
      if (!raw) {
        ThrowMapi(MAPI_E_NOT_FOUND,
                  "The item cannot be read: the item " + std::to_string(uid) + " is no longer in folder " + list.folder);
      }
    }
    ReadAheadFrom(index + 1);
    if (auto* item = std::get_if<imap::Item>(&*raw)) {
      result = MakeLiveItem(store_, std::move(*item));
    } else {
      result = MakeItemView(std::make_unique<LiveItemData>(store_, list.folder, list.uidValidity,
                                                           std::move(std::get<imap::RawItem>(*raw))),
                            ItemStart::kReadWhenUsed);
    }
  }

  // Read ahead: a walk asks for the items of a folder one by one, in order, and hands each to a
  // thread of its own. Windows of them are fetched over several pooled connections while the
  // earlier ones are used, and converted by the thread that fetches them, each item as soon as it
  // has come while the server sends the rest; what is held is bounded by the window counts and
  // sizes. Items fetched when asked for are converted when first used. A window of the bench's
  // mail (32 items, about 1.2 MB) took some 14 ms to fetch and then convert, and varies; with three
  // in flight a quarter of them were not ready when the walk came to them. Six windows of small
  // items are in flight, and never more bytes than three full windows.
  static constexpr std::size_t kAheadItems = 32;
  static constexpr uint64_t kAheadBytes = uint64_t(4) << 20;
  static constexpr std::size_t kAheadWindows = 6;
  static constexpr uint64_t kAheadWindowBytes = 3 * kAheadBytes;

  using AheadItem = std::variant<imap::RawItem, imap::Item>;
  struct Ahead {
    std::vector<imap::Item> items;
    bool ok = false;
  };
  struct Pending {
    std::future<std::unique_ptr<Ahead>> items;
    uint64_t bytes = 0;  // the sizes of the window's items, as listed
  };

  // The UIDs of the window from `index`; `bytes`, when asked for, gets their sizes' sum.
  std::vector<uint32_t> WindowFrom(std::size_t index, uint64_t* bytes = nullptr) const {
    std::vector<uint32_t> uids;
    uint64_t sum = 0;
    for (std::size_t i = index; i < items_.items.size() && uids.size() < kAheadItems; ++i) {
      if (!uids.empty() && sum + items_.items[i].size > kAheadBytes) break;
      sum += items_.items[i].size;
      uids.push_back(items_.items[i].uid);
    }
    if (bytes) *bytes = sum;
    return uids;
  }

  void Keep(std::vector<imap::RawItem> fetched) {
    for (imap::RawItem& raw : fetched) {
      const uint32_t uid = raw.summary.uid;
      ahead_.insert_or_assign(uid, std::move(raw));
    }
  }
  void Keep(std::vector<imap::Item> converted) {
    for (imap::Item& item : converted) {
      const uint32_t uid = item.uid;
      ahead_.insert_or_assign(uid, std::move(item));
    }
  }

  std::optional<AheadItem> TakeAhead(uint32_t uid) {
    auto found = ahead_.find(uid);
    while (found == ahead_.end() && !pending_.empty()) {
      std::unique_ptr<Ahead> done = pending_.front().items.get();
      pending_.pop_front();
      if (done->ok) Keep(std::move(done->items));
      found = ahead_.find(uid);
    }
    if (found == ahead_.end()) return std::nullopt;
    AheadItem raw = std::move(found->second);
    // What lies before this item was passed over: a walk does not ask for it again.
    ahead_.erase(ahead_.begin(), std::next(found));
    return raw;
  }

  // Starts fetching the windows after what is held or asked for, up to the bounds.
  void ReadAheadFrom(std::size_t index) {
    nextFetch_ = std::max(nextFetch_, index);
    while (pending_.size() < kAheadWindows && ahead_.size() <= kAheadItems && nextFetch_ < items_.items.size()) {
      uint64_t bytes = 0;
      std::vector<uint32_t> uids = WindowFrom(nextFetch_, &bytes);
      // An item larger than a window is fetched while no other window is: a folder of big
      // messages would otherwise hold several of them at once, each as its bytes and converted.
      if (bytes > kAheadBytes && !pending_.empty()) return;
      uint64_t inFlight = 0;
      for (const Pending& window : pending_) inFlight += window.bytes;
      if (!pending_.empty() && inFlight + bytes > kAheadWindowBytes) return;
      const std::size_t count = uids.size();
      LiveStorePtr store = store_;
      auto fetch = [store, folder = items_.folder, validity = items_.uidValidity, uids = std::move(uids)] {
        auto ahead = std::make_unique<Ahead>();
        try {
          std::string error;
          ahead->ok = store->Mailbox().FetchItems(folder, validity, uids, ahead->items, error);
        } catch (...) {  // the store was let go meanwhile: the item is read when asked for, and fails there
          ahead->ok = false;
        }
        return ahead;
      };
      auto task = std::make_shared<std::packaged_task<std::unique_ptr<Ahead>()>>(std::move(fetch));
      std::future<std::unique_ptr<Ahead>> window = task->get_future();
      if (!ReadAheadThreads().Post([task] { (*task)(); })) return;  // no thread: read when asked for
      pending_.push_back(Pending{std::move(window), bytes});
      nextFetch_ += count;
    }
  }

  void Add(const Args& args, Variant& result) {
    store_->Mailbox();
    if (!folder_ || !folder_->selectable) ThrowMapi(MAPI_E_NO_SUPPORT, "This folder holds no items");
    std::string messageClass = args.Has(0) ? win::Trim(args.Text(0)) : std::string();
    if (messageClass.empty()) messageClass = "IPM.Note";
    listed_ = false;  // the new item shows at the next listing
    result = MakeItemView(std::make_unique<LiveItemData>(store_, folder_->name), ItemStart::kNew, messageClass);
  }

  LiveStorePtr store_;
  std::optional<imap::FolderInfo> folder_;  // none: the store's root, which holds no items
  bool listed_ = false;
  imap::FolderItems items_;
  std::map<uint32_t, AheadItem> ahead_;                     // read ahead, by UID
  std::deque<Pending> pending_;                             // windows being fetched, in order
  std::size_t nextFetch_ = 0;                               // the first position not asked for yet
};

std::span<const com::Member<LiveItemsObject>> LiveItemsObject::Members() {
  using M = com::Member<LiveItemsObject>;
  static const M table[] = {
      {Items::Count, DISPATCH_PROPERTYGET, "Count", 0, 0,
       [](LiveItemsObject& self, const Args&, Variant& result) { result = static_cast<int32_t>(self.List().items.size()); }},
      {Items::Add, DISPATCH_METHOD, "Add", 0, 1, &LiveItemsObject::Add},
      {Items::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, "Item", 1, 1, &LiveItemsObject::ItemAt},
      {Items::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
       [](LiveItemsObject& self, const Args&, Variant& result) {
         self.store_->Mailbox();
         result = MakeLiveItemTable(self.store_, self.folder_);
       }},
  };
  return table;
}

}  // namespace

com::Ref<com::Dispatch> MakeLiveItems(const LiveStorePtr& store, std::optional<imap::FolderInfo> folder) {
  return com::MakeObject<LiveItemsObject>(store, std::move(folder));
}

com::Ref<com::Dispatch> MakeLiveItem(const LiveStorePtr& store, imap::Item item) {
  return MakeItemView(std::make_unique<LiveItemData>(store, std::move(item)), ItemStart::kReadWhenUsed);
}

}  // namespace rdo::detail
