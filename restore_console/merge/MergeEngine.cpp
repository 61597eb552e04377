/*
 * Opens a PST file through an rdo session and copies items into folders found or made in it. Logon
 * creates the session, gets the store and then its top folder. OpenOrCreateFolderPath starts from
 * that folder and leaves the folder it reaches in m_helper, where CopyItemToCurrentFolder puts its
 * copies, so the calls have to come in that order. COM failures arrive as call outcomes, which are
 * either reported to the caller or passed over where the step is optional. Close gives everything
 * back, from the folders up to the session.
 */
#include "restore_console/merge/MergeEngine.h"

#include <utility>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "common/session/FolderPath.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

constexpr uint32_t kMessageFlagsTag = 0x0E070003;
// MSGFLAG_READ | MSGFLAG_UNSENT and nothing else: a draft, which a post item would turn into mail.
constexpr int32_t kReadUnsentDraft = 9;

// The outcome is dropped: a session setting that cannot be written does not stop the logon.
void Put(COleDispatchDriver& on, DISPID dispid, const com::Variant& value, VARTYPE type) {
  CallAndCatch([&] { on.SetProperty(dispid, type, value); });
}

std::string ReadText(COleDispatchDriver& on, DISPID dispid) {
  std::string text;
  // A name that cannot be read counts as empty, so one unreadable folder does not end a search.
  if (!CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &text); })) text.clear();
  return text;
}

// The text before the first separator, the rest kept after it; false when there is none.
bool TakeLevel(std::string& path, std::string& level) {
  const std::size_t at = path.find(kMergeFolderTag);
  if (at == std::string::npos) return false;
  level = path.substr(0, at);
  // sizeof counts the closing zero of the tag, hence the - 1. With <tag> as the separator,
  // "A<tag>B<tag>" gives level "A" and leaves "B<tag>".
  path.erase(0, at + sizeof(kMergeFolderTag) - 1);
  return true;
}

// The first folder of the collection whose name is `name` without regard to letter case.
bool FindSubFolder(COleDispatchDriver& folders, const std::string& name, COleDispatchDriver& found) {
  COleDispatchDriver folder;
  CallForObject(folders, rdo::Folders::GetFirst, DISPATCH_METHOD, folder);
  while (folder.m_lpDispatch != nullptr) {
    // Leading blanks are trimmed here because WalkFolderPath trims them from the wanted name as
    // well; otherwise a folder named " A" would not be found again.
    if (win::EqualsNoCase(win::TrimLeft(ReadText(folder, rdo::Folder::Name)), name)) {
      found = folder;
      return true;
    }
    COleDispatchDriver next;
    // A failed step ends the search as "not found", and the caller then goes on to create the
    // folder.
    if (!CallForObject(folders, rdo::Folders::GetNext, DISPATCH_METHOD, next)) break;
    folder = next;
  }
  return false;
}

}  // namespace

CMergeEngine::~CMergeEngine() { Close(); }

bool CMergeEngine::LogonPSTFile(const std::string& path, const std::string& displayName, const std::string& password,
                                std::string& error, int32_t parentWindow) {
  return Logon(path, displayName, password, error, parentWindow, Open::CreateWhenMissing);
}

bool CMergeEngine::LogonPSTFileReadOnly(const std::string& path, std::string& error, int32_t parentWindow,
                                        const restore::PstPasswordAsk& askPassword) {
  // Opens without a display name or password; a password is obtained through askPassword if the
  // file needs one.
  return Logon(path, std::string(), std::string(), error, parentWindow, Open::ReadExisting, askPassword);
}

bool CMergeEngine::Logon(const std::string& path, const std::string& displayName, const std::string& password,
                         std::string& error, int32_t parentWindow, Open open,
                         const restore::PstPasswordAsk& askPassword) {
  // An empty path is turned down before Close, so a file that is already open stays open.
  if (path.empty()) return false;
  Close();
  if (!CreateDispatchWithText(m_session, rdo::kSessionProgId, error)) {
    ReleaseDispatchSafe(m_session);
    return false;
  }

  CallOutcome opened;
  // The two ways differ in who finds the store: after OpenPSTFile it is still unset and
  // LoadStoreInformation takes the session's default one, while the reading way fills m_stores and
  // m_store itself.
  if (open == Open::CreateWhenMissing) {
    opened = CallAndCatch([&] {
      m_session.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                             {com::Variant(path), com::Variant(rdo::kPstOpen), com::Variant(displayName),
                              com::Variant(password), com::Variant(int32_t{0})});
    });
  } else {
    // A reader of the file as it is: the store this gives is the session's only one, its default.
    opened = CallForObject(m_session, rdo::Session::Stores, DISPATCH_PROPERTYGET, m_stores);
    if (opened) {
      std::string refusal;
      restore::OpenAskingPstPassword(
          path, askPassword,
          [&](const std::string& given, std::string& why) {
            // Each try overwrites the outcome, so after the asking ends, opened tells how the last
            // try went. The text goes to why and the code is returned, which lets the asker judge
            // the try.
            opened = restore::AddPstReader(m_stores, path, given, m_store);
            opened.KeepDispatchText(&why);
            return opened ? S_OK : opened.code;
          },
          refusal);
    }
    // A store left over from a failed try must not be taken for an opened one.
    if (!opened) ReleaseDispatchSafe(m_store);
  }
  opened.KeepDispatchText(&error);
  Put(m_session, rdo::Session::ParentWindow, com::Variant(parentWindow), VT_I4);
  if (opened) {
    Put(m_session, rdo::Session::Setting2D, com::Variant(false), VT_BOOL);
    Put(m_session, rdo::Session::Setting29, com::Variant(false), VT_BOOL);
    Put(m_session, rdo::Session::ParentWindow, com::Variant(parentWindow), VT_I4);
    LoadStoreInformation();
    if (!m_strStoreName.empty()) LoadTopFolder(&error);
  }
  // Success is judged by the top folder and not by the open call: a file that opened but whose top
  // folder cannot be reached gives false.
  return m_topFolder.m_lpDispatch != nullptr;
}

// Fills only what is still missing, so a store set by the reading way is kept and not replaced by
// the default store. A failed Prepare is passed over.
void CMergeEngine::LoadStoreInformation() {
  if (m_session.m_lpDispatch == nullptr) return;
  if (m_stores.m_lpDispatch == nullptr) CallForObject(m_session, rdo::Session::Stores, DISPATCH_PROPERTYGET, m_stores);
  if (m_store.m_lpDispatch == nullptr && m_stores.m_lpDispatch != nullptr) {
    CallForObject(m_stores, rdo::Stores::DefaultStore, DISPATCH_PROPERTYGET, m_store);
  }
  if (m_store.m_lpDispatch == nullptr) return;
  std::string name;
  if (CallAndCatch([&] { m_store.InvokeHelper(rdo::Store::Name, DISPATCH_PROPERTYGET, VT_BSTR, &name); })) {
    m_strStoreName = name;
  }
  CallAndCatch([&] { m_store.InvokeHelper(rdo::Store::Prepare, DISPATCH_METHOD, VT_EMPTY, nullptr); });
}

// Does nothing once a top folder is held, so callers may ask for it each time they need it.
void CMergeEngine::LoadTopFolder(std::string* error) {
  if (m_session.m_lpDispatch == nullptr || m_topFolder.m_lpDispatch != nullptr) return;
  if (m_strStoreName.empty()) LoadStoreInformation();
  if (m_store.m_lpDispatch == nullptr) return;
  CallForObject(m_store, rdo::Store::TopFolder, DISPATCH_PROPERTYGET, m_topFolder).KeepDispatchText(error);
  if (m_topFolder.m_lpDispatch == nullptr) {
    // The first failure's text is dropped before the root folder is tried; otherwise a successful
    // second try would still leave an error behind.
    if (error != nullptr) error->clear();
    CallForObject(m_store, rdo::Store::RootFolder, DISPATCH_PROPERTYGET, m_topFolder).KeepDispatchText(error);
  }
}

// Loads the folder on first use. The driver returned holds no object when there is no session or
// the load failed.
COleDispatchDriver& CMergeEngine::GetTopFolder() {
  LoadTopFolder(nullptr);
  return m_topFolder;
}

void CMergeEngine::Close() {
  // The current folder and its items live in this store: they go first.
  m_helper.ReleaseFolderReferences();
  // Released from the inside out, with the logoff after the store objects are let go. On a
  // repeated call there is no session left and the logoff is skipped.
  ReleaseDispatchSafe(m_topFolder);
  ReleaseDispatchSafe(m_store);
  ReleaseDispatchSafe(m_stores);
  if (m_session.m_lpDispatch != nullptr) {
    CallAndCatch([&] { m_session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
    ReleaseDispatchSafe(m_session);
  }
}

bool CMergeEngine::OpenOrCreateFolderPath(const std::string& path, const std::string& classes) {
  m_helper.m_errorText.clear();
  m_helper.m_errorCode = S_OK;
  if (path.empty()) return false;
  LoadTopFolder(nullptr);
  if (m_topFolder.m_lpDispatch == nullptr) return false;
  // A path of the store name alone stands for the top folder itself, so there is no level to walk.
  if (path == m_strStoreName + kMergeFolderTag) {
    m_helper.ReleaseFolderReferences();
    m_helper.m_currentFolder = m_topFolder;
    return true;
  }
  m_helper.ReleaseFolderReferences();
  COleDispatchDriver folders;
  CallForObject(m_topFolder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, folders);
  WalkFolderPath(path, classes, folders);
  return m_helper.m_currentFolder.m_lpDispatch != nullptr;
}

// Both strings are copies because TakeLevel eats them level by level. They run in step: path
// "A<tag>B<tag>" with classes "IPM.Contact<tag>" takes two rounds, A with IPM.Contact and B, whose
// class has run out, with IPM.Note.
void CMergeEngine::WalkFolderPath(std::string path, std::string classes, COleDispatchDriver& folders) {
  for (int levels = CountSubString(path, kMergeFolderTag); levels > 0; --levels) {
    std::string name;
    if (!TakeLevel(path, name) || name.empty()) break;  // the folder reached so far stays current
    std::string folderClass;
    if (!TakeLevel(classes, folderClass) || folderClass.empty()) folderClass = "IPM.Note";
    name = win::TrimLeft(name);
    // Only a name made of blanks gets here, as an empty one has already ended the walk. The search
    // below uses the replacement too, so later blank names at this level find the same "Unknown"
    // folder.
    if (name.empty()) name = "Unknown";

    if (folders.m_lpDispatch == nullptr) {
      // A level that could be neither found nor made: nothing below it either.
      m_helper.ReleaseFolderReferences();
      break;
    }
    COleDispatchDriver folder;
    if (FindSubFolder(folders, name, folder)) {
      // The previous folder's items go with it, so that copies are not added to the wrong folder.
      m_helper.ReleaseFolderReferences();
      m_helper.m_currentFolder = folder;
      COleDispatchDriver below;
      CallForObject(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, below);
      folders = below;
      continue;
    }
    // The new folder is looked for in m_helper afterwards, and the collection returned serves the
    // next level. Without a current folder the walk ends.
    folders = CreateSubFolder(m_helper, name, folders, com::Variant(GetFolderTypeFromClass(folderClass)),
                              m_helper.m_errorText);
    if (m_helper.m_currentFolder.m_lpDispatch == nullptr) break;
  }
  ReleaseDispatchSafe(folders);
}

bool CMergeEngine::CopyItemToCurrentFolder(COleDispatchDriver& item, std::string* error, SCODE* code) {
  // Always gives false, so that callers can return it directly. The code is set only when the
  // outcome had a text to keep.
  auto failed = [&](const CallOutcome& outcome) {
    if (outcome.KeepDispatchText(error) && code != nullptr) *code = outcome.code;
    return false;
  };
  // False with S_OK left in code means a failure without such a text, for example no item or no
  // current folder.
  if (code != nullptr) *code = S_OK;
  if (item.m_lpDispatch == nullptr || m_helper.m_currentFolder.m_lpDispatch == nullptr) return false;
  if (!m_helper.GetCurrentFolderItems()) return false;

  com::Variant flags;
  if (!CallAndCatch([&] {
        item.InvokeHelper(rdo::Item::Field, DISPATCH_PROPERTYGET, VT_VARIANT, &flags,
                          {com::Variant(static_cast<int32_t>(kMessageFlagsTag))});
      })) {
    // Flags that cannot be read make the item count as no draft, so it is copied as a post.
    flags = com::Variant();
  }
  // The whole value is compared, not single bits: 9 gives IPM.Note, while 1 (read and sent) and 25
  // (9 plus the attachment flag 16) give IPM.Post.
  const bool draft = flags.vt() == VT_I4 && flags.ToInt() == kReadUnsentDraft;
  COleDispatchDriver created;
  const CallOutcome added = CallForObject(m_helper.m_currentItems, rdo::Items::Add, DISPATCH_METHOD, created,
                                          {com::Variant(std::string(draft ? "IPM.Note" : "IPM.Post"))});
  if (created.m_lpDispatch == nullptr) return failed(added);
  const CallOutcome copied = CallAndCatch([&] {
    item.InvokeHelper(rdo::Item::CopyTo, DISPATCH_METHOD, VT_EMPTY, nullptr, {com::Variant(created.m_lpDispatch)});
  });
  if (!copied) {
    // The new item is let go without a Save when the copy into it failed.
    ReleaseDispatchSafe(created);
    return failed(copied);
  }
  // A copy whose save failed is not in the target: it counts as failed.
  const CallOutcome saved =
      CallAndCatch([&] { created.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  ReleaseDispatchSafe(created);
  return saved ? true : failed(saved);
}
