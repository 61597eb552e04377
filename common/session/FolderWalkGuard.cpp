/*
 * Decides from a set of entry ids whether a folder walk may go into a folder, and builds one
 * sentence about the damage met. Start has to run before each walk, since it empties the set and
 * seeds it with the root and the top. Refusals by Enter and levels reported through NoteUnreadable
 * both end in NoteDamage, which keeps the first place and counts the others for DamageText.
 */
#include "common/session/FolderWalkGuard.h"

#include "common/session/CallAndCatch.h"
#include "platform/outlook/rdo/Rdo.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

void CFolderWalkGuard::Start(COleDispatchDriver& store, COleDispatchDriver& top) {
  entered_.clear();
  firstPlace_.clear();
  places_ = 0;
  if (store.m_lpDispatch != nullptr) {
    COleDispatchDriver root;
    if (CallForObject(store, rdo::Store::RootFolder, DISPATCH_PROPERTYGET, root)) {
      if (std::string id = EntryIdOf(root); !id.empty()) entered_.insert(std::move(id));
    }
  }
  // The top may be the root itself; the second insert then changes nothing.
  if (std::string id = EntryIdOf(top); !id.empty()) entered_.insert(std::move(id));
}

bool CFolderWalkGuard::Enter(const std::string& entryId, const std::string& parentPath, const std::string& name) {
  // The insert tests and records in one step: its second is false when the id was there already.
  // Empty ids are not stored, so folders without a readable id do not block one another.
  if (entryId.empty() || entered_.insert(entryId).second) return true;
  const std::string lister = parentPath.empty() ? std::string("the top folder") : Quoted(parentPath);
  const std::string listed = name.empty() ? std::string("a folder") : "the folder " + Quoted(name);
  NoteDamage(lister + " lists " + listed + " again (a folder above it, or one listed before); each folder is taken once");
  return false;
}

bool CFolderWalkGuard::Enter(COleDispatchDriver& folder, const std::string& parentPath, const std::string& name) {
  return Enter(EntryIdOf(folder), parentPath, name);
}

void CFolderWalkGuard::NoteUnreadable(const std::string& path, const std::string& why) {
  std::string place = "the folders in " + (path.empty() ? std::string("the top folder") : Quoted(path)) +
                      " cannot be read";
  if (!why.empty()) place += " (" + why + ")";
  NoteDamage(place);
}

void CFolderWalkGuard::NoteDamage(const std::string& place) {
  if (places_++ == 0) firstPlace_ = place;
}

std::string CFolderWalkGuard::DamageText() const {
  if (places_ == 0) return std::string();
  std::string text = "The folder tree of this PST file is damaged: " + firstPlace_;
  // The first place is named and the rest are counted: 2 places add "1 more place", 3 add "2 more
  // places".
  if (places_ > 1) {
    text += " (and " + std::to_string(places_ - 1) + (places_ == 2 ? " more place" : " more places") + ")";
  }
  return text + ".";
}

std::string CFolderWalkGuard::EntryIdOf(COleDispatchDriver& folder) {
  std::string id;
  if (folder.m_lpDispatch == nullptr) return id;
  if (!CallAndCatch([&] { folder.InvokeHelper(rdo::Folder::EntryId, DISPATCH_PROPERTYGET, VT_BSTR, &id); })) id.clear();
  return id;
}

std::string CFolderWalkGuard::Below(const std::string& parentPath, const std::string& name) {
  return parentPath.empty() ? name : parentPath + "\\" + name;
}
