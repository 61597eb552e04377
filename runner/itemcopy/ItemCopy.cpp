#include "runner/itemcopy/ItemCopy.h"

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"

namespace itemcopy {
namespace {

bool StopRequested(const std::atomic<int32_t>& runState) {
  return runState.load(std::memory_order_relaxed) == kRunStateStop;
}

// The error text of one copy and the code of the failure it tells of (S_OK while it is still the
// caller's own text).
struct CopyError {
  std::string& text;
  SCODE code = S_OK;

  // Runs one call on an object. A dispatch failure's text becomes the error text; any other
  // failure is dropped. True when the call returned.
  template <class Call>
  bool Guarded(Call&& call) {
    const CallOutcome outcome = CallAndCatch(std::forward<Call>(call));
    if (outcome.KeepDispatchText(&text)) code = outcome.code;
    return outcome.ok();
  }
};

// A new item of the collection with that message class; empty when none came back.
void AddItem(COleDispatchDriver& items, const char* messageClass, COleDispatchDriver& item, CopyError& error) {
  error.Guarded([&] {
    LPDISPATCH created = nullptr;
    items.InvokeHelper(ItemDispid::ItemsAdd, DISPATCH_METHOD, VT_DISPATCH, &created, {com::Variant(messageClass)});
    item.AttachDispatch(created, true);
  });
}

// Marks the new item for the caller, then saves it; true when the save returned.
bool MarkAndSave(COleDispatchDriver& item, CopyError& error, CopyExtras* extras) {
  if (extras != nullptr && extras->beforeSave) CallAndCatch([&] { extras->beforeSave(item); });
  const bool saved = error.Guarded([&] { item.InvokeHelper(ItemDispid::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  if (extras != nullptr) extras->saved = saved;
  return saved;
}

// Whether the copy met a full store or a lost connection: by the failure's code, or, for a text
// without one (the caller's own, or a component that names the code only in its description), by
// the codes the text names.
int32_t ClassifyCopied(const CopyError& error) {
  const bool storeError =
      IsStoreFullOrNetworkCode(error.code) || (!error.text.empty() && IsStoreFullOrNetworkText(error.text));
  return storeError ? kCopiedWithStoreError : kCopied;
}

}  // namespace

bool SaveItemToTempFile(COleDispatchDriver& sourceItem, std::string& path, int32_t& format) {
  if (sourceItem.m_lpDispatch == nullptr) return false;
  const std::string guidText = win::GuidToText(win::NewGuid());
  const std::string folder = win::GetTempFolder() + "/";
  const struct {
    const char* extension;
    int32_t format;
  } attempts[] = {{".fts", kTempFormatFullTransfer}, {".msg", kTempFormatUnicodeMsg}, {".eml", kTempFormatEml}};
  for (const auto& attempt : attempts) {
    path = folder + guidText + attempt.extension;
    format = attempt.format;
    if (CallAndCatch([&] {
          sourceItem.InvokeHelper(ItemDispid::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                  {com::Variant(path), com::Variant(format)});
        })) {
      return true;
    }
    // A failed attempt may have left part of the item behind; it must not stay in a shared folder.
    DeleteFileIfExists(path);
  }
  return false;
}

namespace {

int32_t CopyItem(const std::atomic<int32_t>& runState, COleDispatchDriver& sourceItem, COleDispatchDriver* targetItems,
                 CopyError& error, CopyExtras* extras) {
  if (sourceItem.m_lpDispatch == nullptr || targetItems == nullptr || targetItems->m_lpDispatch == nullptr) {
    return kNotCopied;
  }
  if (StopRequested(runState)) return kNotCopied;

  // The direct copy onto a new item of the target folder.
  int32_t result = kNotCopied;
  COleDispatchDriver newItem;
  AddItem(*targetItems, "IPM.Post", newItem, error);
  if (StopRequested(runState)) {
    ReleaseDispatchSafe(newItem);
    return kNotCopied;
  }
  if (newItem.m_lpDispatch != nullptr) {
    if (error.Guarded([&] {
          sourceItem.InvokeHelper(ItemDispid::CopyTo, DISPATCH_METHOD, VT_EMPTY, nullptr,
                                  {com::Variant(newItem.m_lpDispatch)});
        })) {
      result = kCopied;
    }
  }
  if (result == kCopied && newItem.m_lpDispatch != nullptr) {
    // A failed save keeps the result: the error text and the extras tell the caller what happened.
    MarkAndSave(newItem, error, extras);
  }
  ReleaseDispatchSafe(newItem);
  if (result == kCopied) return ClassifyCopied(error);

  // Through a temporary file.
  if (StopRequested(runState)) return kNotCopied;
  std::string path;
  int32_t format = 0;
  if (!SaveItemToTempFile(sourceItem, path, format)) {
    DeleteFileIfExists(path);
    return kNotCopied;
  }
  if (StopRequested(runState)) {
    DeleteFileIfExists(path);
    return kNotCopied;
  }
  COleDispatchDriver note;
  AddItem(*targetItems, "IPM.NOTE", note, error);
  if (note.m_lpDispatch == nullptr) {
    DeleteFileIfExists(path);
    return kNotCopied;
  }
  if (StopRequested(runState)) {
    ReleaseDispatchSafe(note);
    DeleteFileIfExists(path);
    return kNotCopied;
  }
  if (!error.Guarded([&] {
        note.InvokeHelper(ItemDispid::ImportFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                          {com::Variant(path), com::Variant(format)});
      })) {
    ReleaseDispatchSafe(note);
    DeleteFileIfExists(path);
    return kNotCopied;
  }
  result = kCopied;
  error.Guarded([&] { note.SetProperty(ItemDispid::ImportedFlag, VT_BOOL, com::Variant(true)); });
  MarkAndSave(note, error, extras);
  result = ClassifyCopied(error);
  ReleaseDispatchSafe(note);
  DeleteFileIfExists(path);
  return result;
}

}  // namespace

int32_t CopyItemToFolder(const std::atomic<int32_t>& runState, std::string /*entryId*/, COleDispatchDriver& sourceItem,
                         COleDispatchDriver* targetItems, std::string& errorText, CopyExtras* extras) {
  if (extras != nullptr) extras->saved = false;
  CopyError error{errorText};
  const int32_t result = CopyItem(runState, sourceItem, targetItems, error, extras);
  if (extras != nullptr) extras->failureCode = error.code;
  return result;
}

}  // namespace itemcopy
