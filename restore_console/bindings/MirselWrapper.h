#pragma once
// The binding of the PST/OST item library "Mirsel.Dll", the back end of the console's PST/OST
// source kind. The console never loads it: nothing sets the module handle, so every operation
// gives its default (no folders, no items, no files) and the source kind yields nothing. The
// operations are here so that their callers can be built; each would call the export of its name.
#include <cstdint>
#include <string>

#include "platform/win/DynamicLibrary.h"
#include "platform/win/messaging/Messages.h"

struct ST_ITEM_INFORMATION;
struct ST_ATTACHMENT_INFORMATION;

class CMirselWrapper {
 public:
  CMirselWrapper() = default;
  // CloseAllPSTFile, then the library is released when one was loaded.
  ~CMirselWrapper();
  CMirselWrapper(const CMirselWrapper&) = delete;
  CMirselWrapper& operator=(const CMirselWrapper&) = delete;

  int32_t GetPSTItemTypeFlag(int32_t value, void* item);  // -1
  void RelesePSTData(ST_ITEM_INFORMATION* itemBag);
  void MapPSTNamedProperty(ST_ITEM_INFORMATION* itemBag);
  void SetPSTAttachmentDataTime(ST_ATTACHMENT_INFORMATION* attachment);  // a null record is not passed on
  void GetPSTMessageInformation(int64_t rowValue, int32_t rowFlags, int64_t value, ST_ITEM_INFORMATION* itemBag,
                                uint8_t flag);
  void FillAllPstFolderInTree(int64_t first, int64_t second, void* statusText, void* reference);
  void FillAllOstFolderInTree(int64_t first, int64_t second, void* statusText, void* reference);
  void GetAllPSTItemFromFolder(int64_t folder);                                            // sends no item message
  void SetPSTParentGUI(int64_t value, win::HWND parent);                                   // stores the window first
  void SetPSTStopProcessFlag(int32_t state);                                               // 0 run, 1 stop, 2 pause
  int32_t SaveAllPSTAttachments(ST_ITEM_INFORMATION* itemBag, const std::string& folder);  // 0
  void SelectedPSTFile(const std::string& path);                                           // the path is not remembered
  void CloseAllPSTFile();
  bool ClosePSTFile(const std::string& path);  // false
  std::string GetPSTTempFolderPath();
  std::string SavePSTAttachmentForPriview(const std::string& folder, ST_ATTACHMENT_INFORMATION* attachment);
  std::string GetPSTTempFolderName();
  bool GetPSTEmbededAttachmentInfo(ST_ATTACHMENT_INFORMATION* attachment, ST_ITEM_INFORMATION* itemBag);
  std::string SavePSTAttachment(const std::string& folder, ST_ATTACHMENT_INFORMATION* attachment);

  // A copy of the selected file: always empty here.
  std::string GetSelectedPSTFile() const { return m_strSelectedFile; }
  win::HWND GetParentWindow() const { return m_hParentWnd; }
  win::HMODULE GetModule() const { return m_hModule; }

 private:
  std::string m_strSelectedFile;
  win::HMODULE m_hModule = nullptr;
  win::HWND m_hParentWnd{};
};
