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

COleDispatchDriver AddItem(COleDispatchDriver& items, const char* messageClass, std::string& error) {
  COleDispatchDriver item;
  CallForObject(items, rdo::Items::Add, DISPATCH_METHOD, item, {com::Variant(messageClass)}).KeepDispatchText(&error);
  return item;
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

bool Save(COleDispatchDriver& item, std::string& error) {
  return Step(error, [&] { item.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
}

// A saved copy still fails when any step met a full store or a lost connection: the caller tries
// such an item again later rather than counting it.
bool Classify(bool ok, const std::string& error) { return ok && !(!error.empty() && IsStoreFullOrNetworkText(error)); }

}  // namespace

std::string RidadoIdDaslName() { return rdo::StringDasl(mapi::PSETID_Common, kRidadoIdName); }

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

bool SaveItemToTempFile(CRDOFolderHelper& /*context*/, COleDispatchDriver& item, std::string& path, int32_t& format) {
  if (item.m_lpDispatch == nullptr) return false;
  const std::string folder = GetTempFolderPath();
  if (folder.empty()) return false;  // no private folder: an item's contents must not go to a shared one
  const std::string base = folder + "/" + CreateGUIDText() + ".msg";
  const struct {
    const char* suffix;
    int32_t format;
  } attempts[] = {{"", rdo::kFormatMsgUnicode}, {"", rdo::kFormatMsgAnsi}, {".eml", rdo::kFormatEml}};
  for (const auto& attempt : attempts) {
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

bool CreateItemInTarget(CRDOFolderHelper& context, const std::string& ridadoValue, COleDispatchDriver& item,
                        COleDispatchDriver& targetFolder, std::string& error) {
  if (item.m_lpDispatch == nullptr || targetFolder.m_lpDispatch == nullptr) return false;
  COleDispatchDriver items;
  CallForObject(targetFolder, rdo::Folder::Items, DISPATCH_PROPERTYGET, items);
  if (items.m_lpDispatch == nullptr) return false;

  // The direct copy onto a new item.
  {
    COleDispatchDriver newItem = AddItem(items, "IPM.Post", error);
    bool copied = false;
    if (newItem.m_lpDispatch != nullptr) {
      copied = Step(error, [&] {
        item.InvokeHelper(rdo::Item::CopyTo, DISPATCH_METHOD, VT_EMPTY, nullptr, {com::Variant(newItem.m_lpDispatch)});
      });
    }
    if (copied) {
      StampRidadoId(newItem, ridadoValue, error);
      // An unsaved item is not in the target: the copy failed, and it is not tried again through
      // a file, which the same store would refuse the same way.
      const bool saved = Save(newItem, error);
      ReleaseDispatchSafe(newItem);
      ReleaseDispatchSafe(items);
      return Classify(saved, error);
    }
    ReleaseDispatchSafe(newItem);
  }

  // Through a temporary message file.
  std::string path;
  int32_t format = 0;
  bool ok = false;
  if (SaveItemToTempFile(context, item, path, format)) {
    COleDispatchDriver newItem = AddItem(items, "IPM.NOTE", error);
    if (newItem.m_lpDispatch != nullptr) {
      const bool imported = Step(error, [&] {
        newItem.InvokeHelper(rdo::Item::ImportFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                             {com::Variant(path), com::Variant(format)});
      });
      if (imported) {
        Step(error, [&] { newItem.SetProperty(rdo::Item::Sent, VT_BOOL, com::Variant(true)); });
        StampRidadoId(newItem, ridadoValue, error);
        ok = Classify(Save(newItem, error), error);
      }
    }
    ReleaseDispatchSafe(newItem);
  }
  ReleaseDispatchSafe(items);
  if (!path.empty()) DeleteFileIfExists(path);
  return ok;
}
