/*
 * Passes operations on Exchange database items to exports of a library, looking each one up by
 * name at every call. Nothing here loads a module, and FindExport answers null for a null one, so
 * each method falls through to its default: no action, 0, false or an empty text. Item bags,
 * attachments and texts stay the caller's and go across as pointers. The public-folder flag is the
 * one piece of state these methods change during use, and they only clear it.
 */
#include "restore_console/bindings/HastrelWrapper.h"

#include "common/records/ItemInformation.h"
#include "restore_console/bindings/LibraryBinding.h"

using restore_bindings::FindExport;
using TextList = std::vector<std::string>;

CHastrelWrapper::~CHastrelWrapper() {
  // Must come before the release, because the export is looked up in the module that is about to
  // go.
  CloseAllEDBFile();
  if (m_hModule != nullptr) win::FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

void CHastrelWrapper::ReleseEDBAllData(ST_ITEM_INFORMATION* itemBag, TextList& texts) {
  // The name has to match the library's export letter for letter, odd spelling included; a changed
  // one compiles, finds nothing and turns the call into a silent no-op. Without the export, texts
  // keeps what the caller had in it.
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*, TextList*)>(m_hModule, "ReleseEDBAllData")) f(itemBag, &texts);
}

void CHastrelWrapper::ReleseEDBData(ST_ITEM_INFORMATION* itemBag) {
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*)>(m_hModule, "ReleseEDBData")) f(itemBag);
}

void CHastrelWrapper::CloseAllEDBFile() {
  if (auto f = FindExport<void (*)()>(m_hModule, "CloseAllEDBFile")) f();
}

bool CHastrelWrapper::IsEDBPublicFolderEDB() {
  // Cleared ahead of the lookup, so the flag is reset even when no library answers.
  m_bPublicFolder = 0;
  // Exports return a truth value as one byte; comparing with 0 makes any other value, 2 as well as
  // 1, count as true.
  if (auto f = FindExport<uint8_t (*)()>(m_hModule, "IsEDBPublicFolderEDB")) return f() != 0;
  return false;
}

void CHastrelWrapper::SetEDBStopProcessFlag(int32_t state) {
  // The state goes on unchecked; keeping to 0, 1 or 2 is up to the caller.
  if (auto f = FindExport<void (*)(int32_t)>(m_hModule, "SetEDBStopProcessFlag")) f(state);
}

int32_t CHastrelWrapper::GetEDBEDBVersion() {
  if (auto f = FindExport<int32_t (*)()>(m_hModule, "GetEDBEDBVersion")) return f();
  // Also what a caller sees without a library, so 0 cannot be read as a version the library
  // reported.
  return 0;
}

void CHastrelWrapper::ResetEDBMsgEmlAttachmentFlag() {
  if (auto f = FindExport<void (*)()>(m_hModule, "ResetEDBMsgEmlAttachmentFlag")) f();
}

void CHastrelWrapper::SetEDBAttachmentDataTime(ST_ATTACHMENT_INFORMATION* attachment) {
  // The null test is made only for this call; the other methods hand their pointers on as given.
  if (attachment == nullptr) return;
  if (auto f = FindExport<void (*)(ST_ATTACHMENT_INFORMATION*)>(m_hModule, "SetEDBAttachmentDataTime")) f(attachment);
}

int32_t CHastrelWrapper::GetEDBAttachmentInformation(ST_ITEM_INFORMATION* itemBag, int64_t value) {
  using Fn = int32_t (*)(ST_ITEM_INFORMATION*, int64_t);
  if (auto f = FindExport<Fn>(m_hModule, "GetEDBAttachmentInformation")) return f(itemBag, value);
  return 0;
}

bool CHastrelWrapper::GetEDBItemInformation(int64_t item, ST_ITEM_INFORMATION* itemBag, uint8_t flag) {
  using Fn = uint8_t (*)(int64_t, ST_ITEM_INFORMATION*, uint8_t);
  if (auto f = FindExport<Fn>(m_hModule, "GetEDBItemInformation")) return f(item, itemBag, flag) != 0;
  // The bag has not been touched in this case, so its fields must not be read as the item's data.
  return false;
}

void CHastrelWrapper::FillEDBItemFromData(ST_ITEM_INFORMATION* itemBag) {
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*)>(m_hModule, "FillEDBItemFromData")) f(itemBag);
}

void CHastrelWrapper::FillEDBRecipientsProp(ST_ITEM_INFORMATION* itemBag, int64_t value) {
  // Returns nothing, so the caller cannot tell from the call whether the bag was filled.
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*, int64_t)>(m_hModule, "FillEDBRecipientsProp"))
    f(itemBag, value);
}

void CHastrelWrapper::FillEDBItemBody(ST_ITEM_INFORMATION* itemBag, int64_t value) {
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*, int64_t)>(m_hModule, "FillEDBItemBody")) f(itemBag, value);
}

void CHastrelWrapper::ShowTable(int32_t value) {
  if (auto f = FindExport<void (*)(int32_t)>(m_hModule, "ShowTable")) f(value);
}

void CHastrelWrapper::SetEDBFolder(int32_t folder) {
  if (auto f = FindExport<void (*)(int32_t)>(m_hModule, "SetEDBFolder")) f(folder);
}

void CHastrelWrapper::SaveEDBEDBAttachmentsForDisplay(ST_ITEM_INFORMATION* itemBag, TextList& texts) {
  // Emptied before the lookup so that texts from an earlier item are not shown again when the
  // export is missing; ReleseEDBAllData, in contrast, leaves the list alone.
  texts.clear();
  using Fn = void (*)(ST_ITEM_INFORMATION*, TextList*);
  if (auto f = FindExport<Fn>(m_hModule, "SaveEDBEDBAttachmentsForDisplay")) f(itemBag, &texts);
}

int32_t CHastrelWrapper::SaveEDBEDBAttachments(ST_ITEM_INFORMATION* itemBag, const std::string& folder) {
  using Fn = int32_t (*)(ST_ITEM_INFORMATION*, const std::string*);
  // The folder crosses as the address of a std::string, so the library must be built with the same
  // string layout as the console.
  if (auto f = FindExport<Fn>(m_hModule, "SaveEDBEDBAttachments")) return f(itemBag, &folder);
  return 0;
}

namespace {

// Shared body of the three Add...NodeProp methods, which differ only in export name and value
// type. Value becomes part of the function pointer type that the address is cast to, so it must be
// exactly what the export takes; the compiler cannot check this. As first and second are
// references, an absent text reaches the library as an empty string, not as null.
template <typename Value>
void AddNodeProp(win::HMODULE module, const char* name, ST_ITEM_INFORMATION* itemBag, uint16_t propId,
                 uint16_t propType, Value value, int32_t extra, const std::string& first, const std::string& second) {
  using Fn = void (*)(ST_ITEM_INFORMATION*, uint16_t, uint16_t, Value, int32_t, const std::string*, const std::string*);
  if (auto f = FindExport<Fn>(module, name)) f(itemBag, propId, propType, value, extra, &first, &second);
}

}  // namespace

void CHastrelWrapper::AddStringNodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType,
                                        const std::string& value, int32_t extra, const std::string& first,
                                        const std::string& second) {
  // The text travels by address, unlike the two number variants, which pass the value itself.
  AddNodeProp<const std::string*>(m_hModule, "AddStringNodeProp", itemBag, propId, propType, &value, extra, first,
                                  second);
}

void CHastrelWrapper::AddLongNodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType, int32_t value,
                                      int32_t extra, const std::string& first, const std::string& second) {
  AddNodeProp<int32_t>(m_hModule, "AddLongNodeProp", itemBag, propId, propType, value, extra, first, second);
}

void CHastrelWrapper::AddInt64NodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType, int64_t value,
                                       int32_t extra, const std::string& first, const std::string& second) {
  // Value is named explicitly to keep all 64 bits: with int32_t here, 4294967297 would arrive as
  // 1.
  AddNodeProp<int64_t>(m_hModule, "AddInt64NodeProp", itemBag, propId, propType, value, extra, first, second);
}

void CHastrelWrapper::SelectedEDBFile(const std::string& path) {
  // The comparison is case-sensitive, so "D:/a.edb" and "D:/A.edb" count as different files.
  if (path != m_strSelectedEDBFile) m_bPublicFolder = 0;
  if (auto f = FindExport<void (*)(const std::string*)>(m_hModule, "SelectedEDBFile")) f(&path);
}

bool CHastrelWrapper::CloseEDBFile(const std::string& path) {
  if (auto f = FindExport<uint8_t (*)(const std::string*)>(m_hModule, "CloseEDBFile")) return f(&path) != 0;
  return false;
}

std::string CHastrelWrapper::GetEDBTempFolderName() {
  std::string text;
  // The library writes into the local text; without the export it stays empty, which is the
  // default.
  if (auto f = FindExport<void (*)(std::string*)>(m_hModule, "GetEDBTempFolderName")) f(&text);
  return text;
}

bool CHastrelWrapper::GetEDBEDBMSGAttachmentData(ST_ITEM_INFORMATION* itemBag, ST_ATTACHMENT_INFORMATION* attachment) {
  using Fn = uint8_t (*)(ST_ITEM_INFORMATION*, ST_ATTACHMENT_INFORMATION*);
  // The item bag goes first and the attachment second, the reverse of
  // CMirselWrapper::GetPSTEmbededAttachmentInfo.
  if (auto f = FindExport<Fn>(m_hModule, "GetEDBEDBMSGAttachmentData")) return f(itemBag, attachment) != 0;
  return false;
}

void CHastrelWrapper::SaveEDBAttachment(ST_ATTACHMENT_INFORMATION* attachment, const std::string& folder) {
  using Fn = void (*)(ST_ATTACHMENT_INFORMATION*, const std::string*);
  if (auto f = FindExport<Fn>(m_hModule, "SaveEDBAttachment")) f(attachment, &folder);
}
