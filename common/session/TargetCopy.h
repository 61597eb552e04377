#pragma once
// Items copied into a target folder (a live mailbox, an archive, public folders, a PST file), each
// stamped with the caller's identity for it in the string named property "RidadoID", and the
// duplicate index that lets a later run skip what a target already holds.
//
// The index lives in the target's folder helper: it is read once per target folder with one table
// query over two columns ("RidadoID" and the internet message id), tested for each source item on
// the thread that walks the source, and grows only by items whose copy succeeded, so an item
// whose copy failed is tried again by the next run (or by a later item of the same identity).
//
// The copy runs on copy workers, several at a time into one target folder; each passes a helper
// of its own (used only for failure texts) and its own error text. It copies directly onto a new
// item of the folder; a store that refuses that gets the item through a temporary message file in
// the user's private temporary folder, which is removed again before the copy returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

inline constexpr const char* kRidadoIdName = "RidadoID";
// The internet message id, read from the target's items for the index.
inline constexpr uint32_t kInternetMessageIdTag = 0x1035001F;

// The DASL name under which a table query reads "RidadoID".
std::string RidadoIdDaslName();

// The backup runner stamps every item it backs up with the entry id of the mailbox item it came
// from (a string named property of PS_PUBLIC_STRINGS): the same in every backup of that item and in
// every PST exported from one, where the item's own entry id is the backup file's.
inline constexpr const char* kSourceEntryIdName = "RidadoSourceEntryID";
// Its DASL name.
std::string SourceEntryIdDaslName();
// The source entry id an item carries; empty when it carries none (or it cannot be read).
std::string ReadSourceEntryId(COleDispatchDriver& item);

// Rebuilds the helper's duplicate index from the items of its current folder. No items, table or
// query: the index stays empty and every item is copied.
void BuildDuplicateIndex(CRDOFolderHelper& helper);
// Whether an item of that identity is in the index: by its "RidadoID" value when it has one (the
// message id is then not looked at), else by its message id; neither gives false. Tests only.
bool IsDuplicateItem(const CRDOFolderHelper& helper, const std::string& messageId, const std::string& ridadoValue);
// Adds a copied item's identity to the index, by the same rule as the test. Called by the walking
// thread once the item's copy has succeeded.
void RegisterCopiedItem(CRDOFolderHelper& helper, const std::string& messageId, const std::string& ridadoValue);

// One attempt at writing an item to a temporary message file: how the file's name ends and the
// format it is written in.
struct TempFileAttempt {
  const char* suffix;
  int32_t format;
};

// Writes the item to "<base><suffix>" in each format in turn until one works; true with the path
// and format of that attempt, false with those of the last. A failed attempt leaves no file behind.
// An empty driver gives false and leaves both outputs as they are.
bool SaveItemToTempFileAs(COleDispatchDriver& item, const std::string& base, std::span<const TempFileAttempt> attempts,
                          std::string& path, int32_t& format);

// The one way an item is copied into a target folder, for the backup runner and for the restore
// side alike: onto a new item of the folder's items ("IPM.Post"); when the store refuses that, the
// item is written to a temporary file and imported into a new "IPM.NOTE", which is marked sent.
// The caller's mark goes on the new item right before its save on either way. A save that fails
// after a direct copy is not tried again through a file: the same store would refuse it the same
// way. The temporary file is deleted on every return after it was written.
struct ItemCopySteps {
  std::span<const TempFileAttempt> fileAttempts;
  // Where the temporary file goes, asked only when a copy goes through a file (making sure of a
  // private folder costs a few system calls, which a copy that needs no file should not pay);
  // none, or an empty answer: no copy through a file.
  std::function<std::string()> fileFolder;
  const std::atomic<int32_t>* runState = nullptr;  // read between the steps; a value of 1 stops the copy
  std::function<void(COleDispatchDriver& newItem)> mark;
};
struct ItemCopyOutcome {
  bool copied = false;  // the item reached a new item of the folder (by copy or import)
  bool saved = false;   // and that item's save returned
  bool storeError = false;  // some step met a full store or a lost connection
  SCODE failureCode = S_OK;  // the code of the failure whose text `error` holds (S_OK: the caller's own)
};
// `error` is the caller's text; a dispatch failure of any step replaces it.
ItemCopyOutcome CopyItemIntoItems(const ItemCopySteps& steps, COleDispatchDriver& item, COleDispatchDriver& items,
                                  std::string& error);

// Writes the item to a new file in the private temporary folder named by a new GUID: "<GUID>.msg"
// as a Unicode message file (format 9), else as an 8-bit one (3), else "<GUID>.msg.eml" as an
// Internet message (1024). True with the path and format that worked; a failed attempt leaves no
// file behind. False when nothing could be written (or there is no private temporary folder).
bool SaveItemToTempFile(CRDOFolderHelper& context, COleDispatchDriver& item, std::string& path, int32_t& format);

// Copies `item` into `targetFolder` as a new saved item whose "RidadoID" is `ridadoValue` (none
// when empty). True only when the new item was saved and no step met a full store or a lost
// connection; `error` holds the text of the last failure of any step (pass an empty text: it is
// not emptied here). A failure to stamp the property in five attempts does not fail the copy.
// `failureCode` (when given) receives the code of the failure `error` tells of (S_OK: none, or the
// caller's own), so that a caller can tell a full disk (MAPI_E_NOT_ENOUGH_DISK) from a bad item.
bool CreateItemInTarget(CRDOFolderHelper& context, const std::string& ridadoValue, COleDispatchDriver& item,
                        COleDispatchDriver& targetFolder, std::string& error, SCODE* failureCode = nullptr);
