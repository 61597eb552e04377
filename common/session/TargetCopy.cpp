#include "common/session/TargetCopy.h"

#include <utility>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/mapi/PropertyName.h"
#include "platform/outlook/rdo/Dasl.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"
#include "platform/win/Guid.h"

namespace {

constexpr int kStampAttempts = 5;

// A text value that is not empty; anything else gives "".
std::string NonEmptyText(const com::Variant& value) { return value.vt() == VT_BSTR ? value.ToText() : std::string(); }

// Runs one call; a dispatch failure's text becomes the error text. True when the call returned.
template <class Call>
bool Step(std::string& error, Call&& call) {
  const CallOutcome outcome = CallAndCatch(std::forward<Call>(call));
  outcome.KeepDispatchText(&error);
  return outcome.ok();
}

void StampRidadoId(COleDispatchDriver& item, const std::string& ridadoValue, std::string& error) {
  if (ridadoValue.empty()) return;
  const std::string set = win::GuidToText(mapi::PSETID_Common);
  for (int attempt = 0; attempt < kStampAttempts; ++attempt) {
    const bool stamped = Step(error, [&] {
      int32_t tag = 0;
      item.InvokeHelper(rdo::Item::NamedPropertyTag, DISPATCH_METHOD, VT_I4, &tag,
                        {com::Variant(set), com::Variant(kRidadoIdName)});
      item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                        {com::Variant(static_cast<int32_t>(static_cast<uint32_t>(tag) | 0x001F)),
                         com::Variant(ridadoValue)});
    });
    if (stamped) return;
  }
}

// The restore side's temporary message files: a Unicode message file, else an 8-bit one, else an
// Internet message.
constexpr TempFileAttempt kRestoreFileAttempts[] = {
    {".msg", rdo::kFormatMsgUnicode}, {".msg", rdo::kFormatMsgAnsi}, {".msg.eml", rdo::kFormatEml}};

}  // namespace

std::string RidadoIdDaslName() { return rdo::StringDasl(mapi::PSETID_Common, kRidadoIdName); }

std::string SourceEntryIdDaslName() {
  static const std::string name = [] {
    win::Guid publicStrings{};
    win::ParseGuidText("{00020329-0000-0000-C000-000000000046}", publicStrings);
    return rdo::StringDasl(publicStrings, kSourceEntryIdName);
  }();
  return name;
}

std::string ReadSourceEntryId(COleDispatchDriver& item) {
  if (item.m_lpDispatch == nullptr) return std::string();
  com::Variant value;
  CallAndCatch([&] {
    item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYGET, VT_VARIANT, &value,
                      {com::Variant(SourceEntryIdDaslName())});
  });
  return NonEmptyText(value);
}

void BuildDuplicateIndex(CRDOFolderHelper& helper) {
  helper.m_ridadoIds.clear();
  helper.m_messageIds.clear();
  if (!helper.GetCurrentFolderItems()) return;
  COleDispatchDriver table;
  CallForObject(helper.m_currentItems, rdo::Items::Table, DISPATCH_PROPERTYGET, table);
  if (table.m_lpDispatch == nullptr) return;
  const std::string sql =
      "SELECT \"" + RidadoIdDaslName() + "\", \"" + rdo::PropTagDasl(kInternetMessageIdTag) + "\" from Table";
  com::Ref<ado::Recordset> recordset;
  CallAndCatch([&] {
    LPDISPATCH result = nullptr;
    table.InvokeHelper(rdo::Table::RunSQL, DISPATCH_METHOD, VT_DISPATCH, &result, {sql});
    COleDispatchDriver holder(result);
    recordset = ado::QueryRecordset(holder.m_lpDispatch);
  });
  if (recordset) {
    // A failure while a row is read ends the walk; the rows read so far stay.
    CallAndCatch([&] {
      if (recordset->RecordCount() <= 0 || recordset->IsEOF()) return;
      for (recordset->MoveFirst(); !recordset->IsEOF(); recordset->MoveNext()) {
        const std::string ridado = NonEmptyText(recordset->FieldValue(com::Variant(int16_t{0})));
        if (!ridado.empty()) helper.m_ridadoIds.insert(ridado);
        const std::string messageId = NonEmptyText(recordset->FieldValue(com::Variant(int16_t{1})));
        if (!messageId.empty()) helper.m_messageIds.insert(messageId);
      }
    });
  }
  CloseRecordsetSafe(recordset);
  ReleaseDispatchSafe(table);
}

bool IsDuplicateItem(const CRDOFolderHelper& helper, const std::string& messageId, const std::string& ridadoValue) {
  if (!ridadoValue.empty()) return helper.m_ridadoIds.contains(ridadoValue);
  if (messageId.empty()) return false;
  return helper.m_messageIds.contains(messageId);
}

void RegisterCopiedItem(CRDOFolderHelper& helper, const std::string& messageId, const std::string& ridadoValue) {
  if (!ridadoValue.empty()) {
    helper.m_ridadoIds.insert(ridadoValue);
  } else if (!messageId.empty()) {
    helper.m_messageIds.insert(messageId);
  }
}

bool SaveItemToTempFileAs(COleDispatchDriver& item, const std::string& base, std::span<const TempFileAttempt> attempts,
                          std::string& path, int32_t& format) {
  if (item.m_lpDispatch == nullptr) return false;
  for (const TempFileAttempt& attempt : attempts) {
    path = base + attempt.suffix;
    format = attempt.format;
    if (CallAndCatch([&] {
          item.InvokeHelper(rdo::Item::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                            {com::Variant(path), com::Variant(format)});
        })) {
      return true;
    }
    DeleteFileIfExists(path);  // what a failed attempt left of the item
  }
  return false;
}

bool SaveItemToTempFile(CRDOFolderHelper& /*context*/, COleDispatchDriver& item, std::string& path, int32_t& format) {
  if (item.m_lpDispatch == nullptr) return false;
  const std::string folder = GetTempFolderPath();
  if (folder.empty()) return false;  // no private folder: an item's contents must not go to a shared one
  return SaveItemToTempFileAs(item, folder + "/" + CreateGUIDText(), kRestoreFileAttempts, path, format);
}

namespace {

// The error text of one copy and the code of the failure it tells of.
struct CopyError {
  std::string& text;
  SCODE code = S_OK;
  template <class Call>
  bool Guarded(Call&& call) {
    const CallOutcome outcome = CallAndCatch(std::forward<Call>(call));
    if (outcome.KeepDispatchText(&text)) code = outcome.code;
    return outcome.ok();
  }
};

bool Stopped(const ItemCopySteps& steps) {
  return steps.runState != nullptr && steps.runState->load(std::memory_order_relaxed) == 1;
}

COleDispatchDriver AddItem(COleDispatchDriver& items, const char* messageClass, CopyError& error) {
  COleDispatchDriver item;
  error.Guarded([&] {
    LPDISPATCH created = nullptr;
    items.InvokeHelper(rdo::Items::Add, DISPATCH_METHOD, VT_DISPATCH, &created, {com::Variant(messageClass)});
    item.AttachDispatch(created, true);
  });
  return item;
}

bool MarkAndSave(const ItemCopySteps& steps, COleDispatchDriver& item, CopyError& error) {
  if (steps.mark) CallAndCatch([&] { steps.mark(item); });
  return error.Guarded([&] { item.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
}

ItemCopyOutcome Copy(const ItemCopySteps& steps, COleDispatchDriver& item, COleDispatchDriver& items, CopyError& error) {
  ItemCopyOutcome outcome;
  if (item.m_lpDispatch == nullptr || items.m_lpDispatch == nullptr || Stopped(steps)) return outcome;

  // The direct copy onto a new item.
  COleDispatchDriver newItem = AddItem(items, "IPM.Post", error);
  if (Stopped(steps)) {
    ReleaseDispatchSafe(newItem);
    return outcome;
  }
  if (newItem.m_lpDispatch != nullptr && error.Guarded([&] {
        item.InvokeHelper(rdo::Item::CopyTo, DISPATCH_METHOD, VT_EMPTY, nullptr, {com::Variant(newItem.m_lpDispatch)});
      })) {
    outcome.copied = true;
    outcome.saved = MarkAndSave(steps, newItem, error);
    ReleaseDispatchSafe(newItem);
    return outcome;
  }
  ReleaseDispatchSafe(newItem);

  // Through a temporary message file.
  if (Stopped(steps)) return outcome;
  const std::string fileFolder = steps.fileFolder ? steps.fileFolder() : std::string();
  if (fileFolder.empty()) return outcome;
  std::string path;
  int32_t format = 0;
  const bool written =
      SaveItemToTempFileAs(item, fileFolder + "/" + CreateGUIDText(), steps.fileAttempts, path, format);
  COleDispatchDriver note;
  if (written && !Stopped(steps)) note = AddItem(items, "IPM.NOTE", error);
  if (note.m_lpDispatch != nullptr && !Stopped(steps) && error.Guarded([&] {
        note.InvokeHelper(rdo::Item::ImportFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                          {com::Variant(path), com::Variant(format)});
      })) {
    outcome.copied = true;
    error.Guarded([&] { note.SetProperty(rdo::Item::Sent, VT_BOOL, com::Variant(true)); });
    outcome.saved = MarkAndSave(steps, note, error);
  }
  ReleaseDispatchSafe(note);
  if (!path.empty()) DeleteFileIfExists(path);
  return outcome;
}

}  // namespace

ItemCopyOutcome CopyItemIntoItems(const ItemCopySteps& steps, COleDispatchDriver& item, COleDispatchDriver& items,
                                  std::string& error) {
  CopyError copyError{error};
  ItemCopyOutcome outcome = Copy(steps, item, items, copyError);
  outcome.failureCode = copyError.code;
  // Whether the copy met a full store or a lost connection: by the failure's code, or, for a text
  // without one (the caller's own, or a component that names the code only in its description),
  // by the codes the text names.
  outcome.storeError = outcome.copied && (IsStoreFullOrNetworkCode(copyError.code) ||
                                          (!error.empty() && IsStoreFullOrNetworkText(error)));
  return outcome;
}

bool CreateItemInTarget(CRDOFolderHelper& /*context*/, const std::string& ridadoValue, COleDispatchDriver& item,
                        COleDispatchDriver& targetFolder, std::string& error, SCODE* failureCode) {
  if (failureCode != nullptr) *failureCode = S_OK;
  if (item.m_lpDispatch == nullptr || targetFolder.m_lpDispatch == nullptr) return false;
  COleDispatchDriver items;
  const CallOutcome listed = CallForObject(targetFolder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
  if (items.m_lpDispatch == nullptr) {
    if (listed.KeepDispatchText(&error) && failureCode != nullptr) *failureCode = listed.code;
    return false;
  }
  ItemCopySteps steps;
  steps.fileAttempts = kRestoreFileAttempts;
  // No private folder: an item's contents must not go to a shared one, so there is no copy through a file.
  steps.fileFolder = GetTempFolderPath;
  steps.mark = [&](COleDispatchDriver& newItem) { StampRidadoId(newItem, ridadoValue, error); };
  const ItemCopyOutcome outcome = CopyItemIntoItems(steps, item, items, error);
  if (failureCode != nullptr) *failureCode = outcome.failureCode;
  ReleaseDispatchSafe(items);
  // An unsaved item is not in the target; a copy that met a full store or a lost connection is
  // tried again later rather than counted.
  return outcome.saved && !outcome.storeError;
}
