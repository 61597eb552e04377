/*
 * Passes operations on PST and OST files to exports of a library, each looked up by name when
 * called. The handle starts null and nothing here loads a module, so the methods return their
 * defaults: no action, -1, 0, false or an empty text. Records and strings belong to the caller and
 * are lent to the library by address. The parent window is kept here too, whether or not the
 * library is there to receive it.
 */
#include "restore_console/bindings/MirselWrapper.h"

#include "common/records/ItemInformation.h"
#include "restore_console/bindings/LibraryBinding.h"

using restore_bindings::FindExport;

CMirselWrapper::~CMirselWrapper() {
  // Needs the module still loaded, so it stays ahead of the release.
  CloseAllPSTFile();
  if (m_hModule != nullptr) win::FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

int32_t CMirselWrapper::GetPSTItemTypeFlag(int32_t value, void* item) {
  if (auto f = FindExport<int32_t (*)(int32_t, void*)>(m_hModule, "GetPSTItemTypeFlag")) return f(value, item);
  // The default is -1 here, unlike the 0 of SaveAllPSTAttachments, so callers must not treat every
  // nonzero value as a type found.
  return -1;
}

void CMirselWrapper::RelesePSTData(ST_ITEM_INFORMATION* itemBag) {
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*)>(m_hModule, "RelesePSTData")) f(itemBag);
}

void CMirselWrapper::MapPSTNamedProperty(ST_ITEM_INFORMATION* itemBag) {
  if (auto f = FindExport<void (*)(ST_ITEM_INFORMATION*)>(m_hModule, "MapPSTNamedProperty")) f(itemBag);
}

void CMirselWrapper::SetPSTAttachmentDataTime(ST_ATTACHMENT_INFORMATION* attachment) {
  // A null record stops here; the other methods forward their pointers without a test.
  if (attachment == nullptr) return;
  if (auto f = FindExport<void (*)(ST_ATTACHMENT_INFORMATION*)>(m_hModule, "SetPSTAttachmentDataTime")) f(attachment);
}

void CMirselWrapper::GetPSTMessageInformation(int64_t rowValue, int32_t rowFlags, int64_t value,
                                              ST_ITEM_INFORMATION* itemBag, uint8_t flag) {
  using Fn = void (*)(int64_t, int32_t, int64_t, ST_ITEM_INFORMATION*, uint8_t);
  // There is no result to test: without the export the bag simply keeps its earlier contents.
  if (auto f = FindExport<Fn>(m_hModule, "GetPSTMessageInformation")) f(rowValue, rowFlags, value, itemBag, flag);
}

void CMirselWrapper::FillAllPstFolderInTree(int64_t first, int64_t second, void* statusText, void* reference) {
  using Fn = void (*)(int64_t, int64_t, void*, void*);
  // The two void pointers go through untyped, so the compiler will not notice if statusText and
  // reference are swapped.
  if (auto f = FindExport<Fn>(m_hModule, "FillAllPstFolderInTree")) f(first, second, statusText, reference);
}

void CMirselWrapper::FillAllOstFolderInTree(int64_t first, int64_t second, void* statusText, void* reference) {
  using Fn = void (*)(int64_t, int64_t, void*, void*);
  // Same signature as the PST variant; only the export name decides which kind of file is walked.
  if (auto f = FindExport<Fn>(m_hModule, "FillAllOstFolderInTree")) f(first, second, statusText, reference);
}

void CMirselWrapper::GetAllPSTItemFromFolder(int64_t folder) {
  if (auto f = FindExport<void (*)(int64_t)>(m_hModule, "GetAllPSTItemFromFolder")) f(folder);
}

void CMirselWrapper::SetPSTParentGUI(int64_t value, win::HWND parent) {
  // Stored before the lookup, so the window is remembered even when no export receives it.
  m_hParentWnd = parent;
  if (auto f = FindExport<void (*)(int64_t, win::HWND)>(m_hModule, "SetPSTParentGUI")) f(value, parent);
}

void CMirselWrapper::SetPSTStopProcessFlag(int32_t state) {
  if (auto f = FindExport<void (*)(int32_t)>(m_hModule, "SetPSTStopProcessFlag")) f(state);
}

int32_t CMirselWrapper::SaveAllPSTAttachments(ST_ITEM_INFORMATION* itemBag, const std::string& folder) {
  using Fn = int32_t (*)(ST_ITEM_INFORMATION*, const std::string*);
  // The count or code is the library's own; the 0 below only says that no export answered, and a
  // library may return 0 too.
  if (auto f = FindExport<Fn>(m_hModule, "SaveAllPSTAttachments")) return f(itemBag, &folder);
  return 0;
}

void CMirselWrapper::SelectedPSTFile(const std::string& path) {
  if (auto f = FindExport<void (*)(const std::string*)>(m_hModule, "SelectedPSTFile")) f(&path);
}

void CMirselWrapper::CloseAllPSTFile() {
  if (auto f = FindExport<void (*)()>(m_hModule, "CloseAllPSTFile")) f();
}

bool CMirselWrapper::ClosePSTFile(const std::string& path) {
  // The one-byte answer is compared with 0, so any nonzero value becomes true.
  if (auto f = FindExport<uint8_t (*)(const std::string*)>(m_hModule, "ClosePSTFile")) return f(&path) != 0;
  return false;
}

namespace {

// Serves exports whose only parameter is a text to fill. The library writes into a std::string of
// the console, so both sides must share its layout and allocator; a missing export yields an empty
// text.
std::string CallText(win::HMODULE module, const char* name) {
  std::string text;
  if (auto f = FindExport<void (*)(std::string*)>(module, name)) f(&text);
  return text;
}

}  // namespace

std::string CMirselWrapper::GetPSTTempFolderPath() { return CallText(m_hModule, "GetPSTTempFolderPath"); }

std::string CMirselWrapper::SavePSTAttachmentForPriview(const std::string& folder,
                                                        ST_ATTACHMENT_INFORMATION* attachment) {
  std::string path;
  using Fn = void (*)(const std::string*, ST_ATTACHMENT_INFORMATION*, std::string*);
  // The path comes back through the third parameter, so an empty result is the only sign of
  // failure the caller gets.
  if (auto f = FindExport<Fn>(m_hModule, "SavePSTAttachmentForPriview")) f(&folder, attachment, &path);
  return path;
}

std::string CMirselWrapper::GetPSTTempFolderName() { return CallText(m_hModule, "GetPSTTempFolderName"); }

bool CMirselWrapper::GetPSTEmbededAttachmentInfo(ST_ATTACHMENT_INFORMATION* attachment, ST_ITEM_INFORMATION* itemBag) {
  using Fn = uint8_t (*)(ST_ATTACHMENT_INFORMATION*, ST_ITEM_INFORMATION*);
  // The attachment comes first and the bag second. FindExport casts the address to whatever type
  // Fn names, so a swapped order would still compile and hand the library the wrong records.
  if (auto f = FindExport<Fn>(m_hModule, "GetPSTEmbededAttachmentInfo")) return f(attachment, itemBag) != 0;
  return false;
}

std::string CMirselWrapper::SavePSTAttachment(const std::string& folder, ST_ATTACHMENT_INFORMATION* attachment) {
  std::string path;
  using Fn = void (*)(const std::string*, ST_ATTACHMENT_INFORMATION*, std::string*);
  // Differs from SavePSTAttachmentForPriview in the export alone. The folder comes before the
  // attachment, whereas CHastrelWrapper::SaveEDBAttachment takes them the other way round.
  if (auto f = FindExport<Fn>(m_hModule, "SavePSTAttachment")) f(&folder, attachment, &path);
  return path;
}
