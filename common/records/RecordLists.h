#pragma once
// The owned record lists of the store files. A holder owns its list and every record in it, in file
// order; taking a record off the list hands its ownership to the caller.
#include <list>
#include <memory>

template <typename T>
using RecordList = std::list<std::unique_ptr<T>>;

// A list whose records others may go on holding: whoever keeps a reference to a record (the live
// target's chosen mailbox, a row of a mapping grid) keeps it as a std::shared_ptr, so a holder that
// replaces or empties its list never leaves such a reference pointing at a freed record. The list
// still owns its records in file order; a record outlives it only while someone else holds it.
template <typename T>
using SharedRecordList = std::list<std::shared_ptr<T>>;

// The head record of the list, taken off the list; the caller owns it from then on. Holders empty
// their lists with it. An empty list gives no record rather than undefined behaviour.
template <typename T>
std::unique_ptr<T> RemoveListHead(RecordList<T>& list) {
  if (list.empty()) return nullptr;
  std::unique_ptr<T> head = std::move(list.front());
  list.pop_front();
  return head;
}
