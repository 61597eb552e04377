#pragma once
// The binding of the Exchange database (EDB) item library "Hastrel.Dll", the back end of the
// console's EDB source kind. Like CMirselWrapper it is never loaded: every operation gives its
// default and the source kind yields nothing. Text lists are the caller's std::vector of texts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/DynamicLibrary.h"

struct ST_ITEM_INFORMATION;
struct ST_ATTACHMENT_INFORMATION;

class CHastrelWrapper {
 public:
  CHastrelWrapper() = default;
  // CloseAllEDBFile, then the library is released when one was loaded.
  ~CHastrelWrapper();
  CHastrelWrapper(const CHastrelWrapper&) = delete;
  CHastrelWrapper& operator=(const CHastrelWrapper&) = delete;

  void ReleseEDBAllData(ST_ITEM_INFORMATION* itemBag, std::vector<std::string>& texts);
  void ReleseEDBData(ST_ITEM_INFORMATION* itemBag);
  void CloseAllEDBFile();
  bool IsEDBPublicFolderEDB();                // clears the public-folder flag first; false
  void SetEDBStopProcessFlag(int32_t state);  // 0 run, 1 stop, 2 pause
  int32_t GetEDBEDBVersion();                 // 0
  void ResetEDBMsgEmlAttachmentFlag();
  void SetEDBAttachmentDataTime(ST_ATTACHMENT_INFORMATION* attachment);              // a null record is not passed on
  int32_t GetEDBAttachmentInformation(ST_ITEM_INFORMATION* itemBag, int64_t value);  // 0
  bool GetEDBItemInformation(int64_t item, ST_ITEM_INFORMATION* itemBag, uint8_t flag);  // false
  void FillEDBItemFromData(ST_ITEM_INFORMATION* itemBag);
  void FillEDBRecipientsProp(ST_ITEM_INFORMATION* itemBag, int64_t value);
  void FillEDBItemBody(ST_ITEM_INFORMATION* itemBag, int64_t value);
  void ShowTable(int32_t value);
  void SetEDBFolder(int32_t folder);
  void SaveEDBEDBAttachmentsForDisplay(ST_ITEM_INFORMATION* itemBag, std::vector<std::string>& texts);  // empties texts
  int32_t SaveEDBEDBAttachments(ST_ITEM_INFORMATION* itemBag, const std::string& folder);               // 0
  void AddStringNodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType, const std::string& value,
                         int32_t extra, const std::string& first, const std::string& second);
  void AddLongNodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType, int32_t value, int32_t extra,
                       const std::string& first, const std::string& second);
  void AddInt64NodeProp(ST_ITEM_INFORMATION* itemBag, uint16_t propId, uint16_t propType, int64_t value, int32_t extra,
                        const std::string& first, const std::string& second);
  // A path other than the selected EDB file (exact comparison) clears the public-folder flag.
  void SelectedEDBFile(const std::string& path);
  bool CloseEDBFile(const std::string& path);  // false
  std::string GetEDBTempFolderName();
  bool GetEDBEDBMSGAttachmentData(ST_ITEM_INFORMATION* itemBag, ST_ATTACHMENT_INFORMATION* attachment);
  void SaveEDBAttachment(ST_ATTACHMENT_INFORMATION* attachment, const std::string& folder);

  bool IsPublicFolderFlagSet() const { return m_bPublicFolder != 0; }
  const std::string& GetSelectedEDBFile() const { return m_strSelectedEDBFile; }
  win::HMODULE GetModule() const { return m_hModule; }

 private:
  uint8_t m_bPublicFolder = 0;
  win::HMODULE m_hModule = nullptr;
  std::string m_strSelectedEDBFile;
};
