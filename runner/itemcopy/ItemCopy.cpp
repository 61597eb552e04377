#include "runner/itemcopy/ItemCopy.h"

#include "common/paths/PathFunctions.h"
#include "common/session/TargetCopy.h"

namespace itemcopy {
namespace {

// The runner's temporary files: a full-transfer file keeps every property of the item; a Unicode
// message file or an Internet message are the fallbacks.
constexpr TempFileAttempt kRunnerFileAttempts[] = {
    {".fts", kTempFormatFullTransfer}, {".msg", kTempFormatUnicodeMsg}, {".eml", kTempFormatEml}};

}  // namespace

bool SaveItemToTempFile(COleDispatchDriver& sourceItem, std::string& path, int32_t& format) {
  if (sourceItem.m_lpDispatch == nullptr) return false;
  const std::string folder = GetTempFolderPath();
  if (folder.empty()) return false;  // a mail's contents never go to a shared folder
  return SaveItemToTempFileAs(sourceItem, folder + "/" + CreateGUIDText(), kRunnerFileAttempts, path, format);
}

int32_t CopyItemToFolder(const std::atomic<int32_t>& runState, std::string /*entryId*/, COleDispatchDriver& sourceItem,
                         COleDispatchDriver* targetItems, std::string& errorText, CopyExtras* extras) {
  if (extras != nullptr) extras->saved = false;
  if (targetItems == nullptr) return kNotCopied;
  ItemCopySteps steps;
  steps.fileAttempts = kRunnerFileAttempts;
  steps.fileFolder = GetTempFolderPath;
  steps.runState = &runState;
  if (extras != nullptr) steps.mark = extras->beforeSave;
  const ItemCopyOutcome outcome = CopyItemIntoItems(steps, sourceItem, *targetItems, errorText);
  if (extras != nullptr) {
    extras->saved = outcome.saved;
    extras->failureCode = outcome.failureCode;
  }
  // A failed save keeps the result: the error text and the extras tell the caller what happened.
  if (!outcome.copied) return kNotCopied;
  return outcome.storeError ? kCopiedWithStoreError : kCopied;
}

}  // namespace itemcopy
