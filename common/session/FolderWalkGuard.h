#pragma once
// What every walk of a store's folder tree keeps, so that a damaged file cannot send it round for
// good: the folders it has entered, by entry id, and the places where the tree is damaged.
//
// A damaged hierarchy can list a folder again below itself, below one of its sub-folders or below
// a second parent (a backup whose hierarchy row points at the store's root, the top of the personal
// folders or a parent). A walk that descends wherever a folder says it has sub-folders would then
// go round without end, making tree nodes or target folders at every turn. With the guard a folder
// met again is not entered: the walk goes on with the rest, every folder is taken once, and the
// walk ends with a text that names the place (as the engine's own walk does). Levels whose folders
// cannot be read are damage of the same kind: the walk goes on and the text names them too.
#include <cstddef>
#include <string>
#include <unordered_set>

#include "platform/com/DispatchDriver.h"

class CFolderWalkGuard {
 public:
  // A new walk below `top` of `store`: the store's root folder and the top count as entered, since
  // a folder that lists either of them leads back to where the walk began.
  void Start(COleDispatchDriver& store, COleDispatchDriver& top);

  // True when the walk may enter the folder: the first time its entry id is met. False for a folder
  // entered before, and that place is kept for the text. `parentPath` is the path of the folder that
  // lists it, as the user sees paths ("Inbox\Projects"; empty for the top), `name` its own name. An
  // empty entry id names nothing the walk could meet again: it is let in.
  bool Enter(const std::string& entryId, const std::string& parentPath, const std::string& name);
  // The same with the folder's entry id read from the folder.
  bool Enter(COleDispatchDriver& folder, const std::string& parentPath, const std::string& name);

  // The sub-folders of `path` could not be read (`why`): they are missing from the walk.
  void NoteUnreadable(const std::string& path, const std::string& why);
  // Any other damage the walk met on its way, as a place ("the items of "Inbox" cannot be read").
  void NoteDamage(const std::string& place);

  bool Damaged() const { return places_ != 0; }
  // "The folder tree of this PST file is damaged: ..." with the first place met and how many more
  // there were; empty while the tree was whole.
  std::string DamageText() const;

  // The folder's entry id; empty when it cannot be read.
  static std::string EntryIdOf(COleDispatchDriver& folder);
  // A path of names as the user sees it: the levels of a walk joined with "\".
  static std::string Below(const std::string& parentPath, const std::string& name);

 private:
  std::unordered_set<std::string> entered_;
  std::string firstPlace_;
  std::size_t places_ = 0;
};
