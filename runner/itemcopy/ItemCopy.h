#pragma once
// The runner's copy of one mailbox item into the target folder of the backup PST: a direct copy
// onto a new item of the target folder first; when that fails, the item saved into a temporary
// file (full-transfer, else Unicode MSG, else EML) and the file imported into a new item. The
// outcome tells the item worker whether to try again: 0 not copied, 1 copied, 2 copied (or
// imported) while the store reported that it is full or that the connection is lost.
//
// The copy itself is the one that the restore side uses too (common/session/TargetCopy); the
// runner adds its temporary formats, its run state and its mark. Each call on an item is wrapped
// on its own: a dispatch failure's text becomes the error text and any other failure is dropped.
// The temporary file lives in the user's private temporary folder and is deleted on every return
// after it was written, and the file of a failed save attempt before the next attempt, so no copy
// of an item stays behind.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/DispatchDriver.h"

namespace itemcopy {

// Member ids of the items collection and the item that the copy calls.
struct ItemDispid {
  static constexpr DISPID ItemsAdd = 4;      // items: method (message class) -> new item
  static constexpr DISPID CopyTo = 5;        // item: method (target item)
  static constexpr DISPID Save = 6;          // item: method
  static constexpr DISPID ImportedFlag = 56; // item: put (true) on an item filled by an import
  static constexpr DISPID ImportFile = 71;   // item: method (path, format)
  static constexpr DISPID SaveToFile = 72;   // item: method (path, format)
};

// The formats of the temporary file, in the order they are tried.
constexpr int32_t kTempFormatFullTransfer = 1034;
constexpr int32_t kTempFormatUnicodeMsg = 9;
constexpr int32_t kTempFormatEml = 1024;

// The run state value that asks every worker to stop.
constexpr int32_t kRunStateStop = 1;

enum CopyResult : int32_t { kNotCopied = 0, kCopied = 1, kCopiedWithStoreError = 2 };


// What a caller may add to a copy and learn from it beyond the result.
struct CopyExtras {
  // Called on the new item right before it is saved (after the copy or the import), to mark it;
  // whatever it throws is dropped and the save goes on.
  std::function<void(COleDispatchDriver& newItem)> beforeSave;
  // Set when the new item's save returned without failure: the result alone does not tell, since
  // a failed save leaves it at 1 (or 2).
  bool saved = false;
  // The code of the failure whose text the error text holds at the end (S_OK when it is still the
  // caller's own): a full disk (MAPI_E_NOT_ENOUGH_DISK) ends the mailbox rather than failing item
  // after item.
  SCODE failureCode = S_OK;
};

// Copies `sourceItem` into a new item of the items collection `targetItems`. `runState` is the
// runner's run state, read between the steps: a stop ends the copy with 0. `errorText` is the
// caller's text; a dispatch failure of any step replaces it. Whether the copy met a full store or
// a lost connection is decided by the code of the failure the text tells of, else by the codes the
// text names (the caller's own text when nothing failed). `entryId` is the item's
// identifier, kept for the caller's records; the copy does not need it.
int32_t CopyItemToFolder(const std::atomic<int32_t>& runState, std::string entryId, COleDispatchDriver& sourceItem,
                         COleDispatchDriver* targetItems, std::string& errorText, CopyExtras* extras = nullptr);

// Saves the item into a new file in the private temporary folder, named by a new GUID: as a full-transfer
// file (".fts", format 1034), else as a Unicode MSG (".msg", 9), else as EML (".eml", 1024). True
// with the path and format of the attempt that worked; false with those of the last attempt. An
// empty driver gives false and leaves both outputs as they are.
bool SaveItemToTempFile(COleDispatchDriver& sourceItem, std::string& path, int32_t& format);

}  // namespace itemcopy
