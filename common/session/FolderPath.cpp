/*
 * Walks a folder path one level at a time, with a `folders` driver holding the collection in which
 * the next name is looked up. For each level the helper is asked for an entry id, and
 * OpenSubFolder makes that folder the helper's current one and returns the collection below it;
 * CreateSubFolder does the same for a level that has to be made. The steps share the helper's
 * m_currentFolder and m_currentItems and release them before moving on, so the last folder reached
 * is what remains. An empty collection is how a failed level stops the walk.
 */
#include "common/session/FolderPath.h"

#include <utility>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

// A get or method call with an object result into `into`; false when it fails or gives none. A
// dispatch failure's text goes to `error` when one is given, else it is dropped.
bool GetObjectInto(COleDispatchDriver& on, DISPID dispid, uint16_t kind, COleDispatchDriver& into,
                   std::initializer_list<com::Variant> args = {}, std::string* error = nullptr,
                   SCODE* code = nullptr) {
  const CallOutcome outcome = CallForObject(on, dispid, kind, into, args);
  // KeepDispatchText is true for a dispatch failure even when error is null, so a caller can ask
  // for the code alone. An OLE failure leaves both untouched.
  if (outcome.KeepDispatchText(error) && code != nullptr) *code = outcome.code;
  // A call that returned without an object counts as a failure too, and into is then empty.
  return outcome && into.m_lpDispatch != nullptr;
}

std::string BlankToUnknown(std::string name) {
  // Only the test uses the trimmed name: " Inbox " is returned with its blanks, while a name of
  // blanks alone becomes "Unknown".
  return win::Trim(name).empty() ? std::string("Unknown") : name;
}

void ReleaseCurrent(CRDOFolderHelper& helper) {
  ReleaseDispatchSafe(helper.m_currentFolder);
  ReleaseDispatchSafe(helper.m_currentItems);
}

// The text before the first separator, the rest kept after it; false when there is none.
bool TakeLevel(std::string& path, const std::string& separator, std::string& level) {
  // With "|" as separator, "Inbox|Projects|" gives the level "Inbox" and leaves "Projects|" in
  // path. When no separator is left, path and level stay as they were.
  const std::size_t at = path.find(separator);
  if (at == std::string::npos) return false;
  level = path.substr(0, at);
  path.erase(0, at + separator.size());
  return true;
}

}  // namespace

int CountSubString(const std::string& text, const std::string& part) {
  // The test for an empty part also keeps the loop finite: an empty part matches at every position
  // and the search would not advance.
  if (text.empty() || part.empty()) return 0;
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string GetFolderTypeFromClass(const std::string& folderClass) {
  // Item and folder classes are brought to one form, so one set of tests serves both:
  // "IPM.Activity" becomes "IPF.ACTIVITY" and gives "IPF.Journal". The whole class must match;
  // "IPM.Contact.Custom" ends as "IPF.Note".
  const std::string upper = win::ReplaceAll(win::ToUpper(folderClass), "IPM.", "IPF.");
  if (upper == "IPF.ACTIVITY" || upper == "IPF.JOURNAL") return "IPF.Journal";
  if (upper == "IPF.STICKYNOTE") return "IPF.StickyNote";
  if (upper == "IPF.CONTACT") return "IPF.Contact";
  if (upper == "IPF.APPOINTMENT") return "IPF.Appointment";
  if (upper == "IPF.TASK") return "IPF.Task";
  return "IPF.Note";
}

void OpenOrCreateFolderPath(CRDOFolderHelper& helper, std::string path, std::string classPath,
                            const std::string& separator, COleDispatchDriver& folders) {
  helper.m_errorText.clear();
  helper.m_errorCode = S_OK;
  // The count is taken once, before TakeLevel starts to shorten path. A last name without a
  // separator after it is not counted: "A|B" walks A only.
  for (int levels = CountSubString(path, separator); levels > 0; --levels) {
    std::string name;
    if (!TakeLevel(path, separator, name) || name.empty()) break;
    std::string folderClass = "IPM.Note";
    std::string classLevel;
    // The class path is consumed in step with path, also for levels that exist already, so a
    // folder created further down gets the class of its own level.
    if (TakeLevel(classPath, separator, classLevel)) folderClass = win::ReplaceAll(classLevel, "IPF.", "IPM.");

    std::string entryId;
    if (helper.FindFolderEntryId(name, folders, entryId)) {
      // Also when nothing opens: the next level then finds no collection and ends the walk.
      folders = OpenSubFolder(helper, entryId, name, folders);
      continue;
    }
    // Only the value 1 allows creation. Otherwise the current folder is emptied as well, so that
    // copies cannot land in the parent reached so far.
    if (helper.m_createMissingFolders != 1) {
      ReleaseDispatchSafe(folders);
      ReleaseCurrent(helper);
      helper.m_errorText = "There's a problem to access the folder.";
      break;
    }
    if (folderClass.empty()) folderClass = "IPM.Note";
    // The assignment also drops the parent collection after a failed add, because CreateSubFolder
    // then returns an empty driver.
    folders = CreateSubFolder(helper, name, folders, com::Variant(GetFolderTypeFromClass(folderClass)),
                              helper.m_errorText);
    if (folders.m_lpDispatch == nullptr) break;
  }
  ReleaseDispatchSafe(folders);
}

COleDispatchDriver OpenSubFolder(CRDOFolderHelper& helper, const std::string& entryId, std::string name,
                                 COleDispatchDriver& folders) {
  const std::string wanted = win::ToUpper(BlankToUnknown(std::move(name)));
  COleDispatchDriver result;
  if (folders.m_lpDispatch == nullptr) return result;
  ReleaseCurrent(helper);

  // The entry id is tried first and needs a live session. If the folder does not open, or gives no
  // sub-folder collection, the search by name below starts afresh.
  if (!entryId.empty() && helper.m_sessionRef != nullptr && helper.m_sessionRef->m_lpDispatch != nullptr &&
      GetObjectInto(*helper.m_sessionRef, 8, DISPATCH_METHOD, helper.m_currentFolder,
                    {com::Variant(entryId), com::Variant(int32_t{16})})) {
    if (GetObjectInto(helper.m_currentFolder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, result)) return result;
    ReleaseCurrent(helper);
  }

  // The count is read as the walk has always read it; its value does not matter.
  CallAndCatch([&] {
    int32_t count = 0;
    folders.InvokeHelper(rdo::Folders::Count, DISPATCH_PROPERTYGET, VT_I4, &count);
  });
  GetObjectInto(folders, rdo::Folders::GetFirst, DISPATCH_METHOD, helper.m_currentFolder);
  while (helper.m_currentFolder.m_lpDispatch != nullptr) {
    std::string folderName;
    if (!CallAndCatch([&] {
          helper.m_currentFolder.InvokeHelper(rdo::Folder::Name, DISPATCH_PROPERTYGET, VT_BSTR, &folderName);
        })) {
      // An unreadable name is treated as empty and passed over; it cannot match, since
      // BlankToUnknown has made sure that wanted is not empty.
      folderName.clear();
    }
    if (win::ToUpper(folderName) == wanted) {
      if (GetObjectInto(helper.m_currentFolder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, result)) return result;
      // The first folder of that name decides: when its sub-folders cannot be had, a later one of
      // the same name is not tried.
      break;
    }
    ReleaseCurrent(helper);
    if (!GetObjectInto(folders, rdo::Folders::GetNext, DISPATCH_METHOD, helper.m_currentFolder)) break;
  }
  ReleaseCurrent(helper);
  return COleDispatchDriver();
}

COleDispatchDriver CreateSubFolder(CRDOFolderHelper& helper, std::string name, COleDispatchDriver& folders,
                                   const com::Variant& containerClass, std::string& error) {
  name = BlankToUnknown(std::move(name));
  COleDispatchDriver result;
  if (folders.m_lpDispatch == nullptr) return result;
  ReleaseCurrent(helper);
  if (!GetObjectInto(folders, rdo::Folders::Add, DISPATCH_METHOD, helper.m_currentFolder,
                     {com::Variant(name), containerClass}, &error, &helper.m_errorCode)) {
    // A failed add leaves the caller's collection as it is.
    return result;
  }
  const CallOutcome saved =
      CallAndCatch([&] { helper.m_currentFolder.InvokeHelper(rdo::Folder::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  // A failed save is recorded but does not end the work: the added folder stays current and its
  // sub-folders are still asked for.
  if (saved.KeepDispatchText(&error)) helper.m_errorCode = saved.code;
  ReleaseDispatchSafe(folders);
  // When this read fails only the returned driver is empty; the helper keeps the new folder as its
  // current one.
  GetObjectInto(helper.m_currentFolder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, result, {}, &error);
  return result;
}

void CRDOFolderHelper::OpenFolderByPath(std::string path, COleDispatchDriver& rootFolder, COleDispatchDriver& folder,
                                        const std::string& separator, std::string& error) {
  error.clear();
  ReleaseDispatchSafe(m_currentFolder);
  if (rootFolder.m_lpDispatch == nullptr) return;
  COleDispatchDriver folders;
  CallForObject(rootFolder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders).KeepDispatchText(&error);
  if (folders.m_lpDispatch == nullptr) return;
  int32_t count = 0;
  CallAndCatch([&] { folders.InvokeHelper(rdo::Folders::Count, DISPATCH_PROPERTYGET, VT_I4, &count); })
      .KeepDispatchText(&error);
  // A count that could not be read is still 0 and ends here like an empty collection, but with a
  // dispatch failure's text in error.
  if (count == 0) {
    ReleaseDispatchSafe(folders);
    return;
  }
  const int separators = CountSubString(path, separator);
  if (separators == 0) {
    // A single level: found by its name or not at all; the caller tests `folder`.
    folders = OpenSubFolder(*this, std::string(), path, folders);
  } else {
    // One turn more than there are separators, so "A|B" opens A and then B. For "A|B|" the third
    // turn gets an empty name and ends the loop.
    for (int level = 0; level <= separators; ++level) {
      std::string name;
      if (!TakeLevel(path, separator, name)) name = std::exchange(path, std::string());
      if (name.empty()) break;
      std::string entryId;
      if (!FindFolderEntryId(name, folders, entryId)) {
        ReleaseDispatchSafe(m_currentItems);
        ReleaseDispatchSafe(m_currentFolder);
        error = "Failed to access the folder.";
        break;
      }
      folders = OpenSubFolder(*this, entryId, name, folders);
    }
  }
  ReleaseDispatchSafe(folders);
  // The caller's folder is assigned only when a folder was reached; after a failure it keeps what
  // it held.
  if (m_currentFolder.m_lpDispatch != nullptr) folder = m_currentFolder;
}
