#pragma once
// The live-mailbox target: a session of the Outlook side, its store collection, its default store
// and the folder of that store the target works in, with the further stores and folders a target
// may open and a folder helper of its own. The backup console uses it in its primary-mailbox mode
// only, to list the mail profiles and to prove a job's logon (ConsoleOutlookSession.h); the
// restore console's exports to live mailboxes build on the same class.
//
// An object belongs to the thread that made it; nothing here locks.
#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

struct ST_MAILBOX_DETAIL;

class CLiveMailboxTarget {
 public:
  // The logged-on user's own mailbox: the default store of the session.
  static constexpr int32_t kPrimaryMailboxMode = 1;

  // Everything empty, the primary-mailbox mode, no mailbox record.
  CLiveMailboxTarget();
  // Reset, then the folder helper's own clean-up. No logoff: releasing the session ends it.
  ~CLiveMailboxTarget();
  CLiveMailboxTarget(const CLiveMailboxTarget&) = delete;
  CLiveMailboxTarget& operator=(const CLiveMailboxTarget&) = delete;

  // Back to the empty state: both string lists emptied, the auxiliary objects released, then the
  // target folder, the further stores and folders, the default store, the store collection and
  // last the session. The store name is kept (a later logon of the same mailbox finds it there).
  void Reset();

  // Makes the session's default store the target's store: false when there is no session or a
  // target folder is held already; otherwise fetches the store collection and the default store
  // where they are not held and reads the store's name. True when all of that could be done. A
  // dispatch failure's text goes into `error`; other failures leave it alone.
  bool SelectDefaultStore(std::string& error);

  // Fetches the store collection and the default store where not held and reads the store's name;
  // every failure is dropped (the name stays as it was). The preparation before a store is chosen.
  void FetchDefaultStoreName();

  int32_t m_nMode = kPrimaryMailboxMode;
  const ST_MAILBOX_DETAIL* m_pMailbox = nullptr;  // none in the primary-mailbox mode

  COleDispatchDriver m_session;
  COleDispatchDriver m_stores;
  COleDispatchDriver m_defaultStore;
  COleDispatchDriver m_targetFolder;
  // The further stores (archive, public folders, another user's mailbox) and their folders that the
  // restore side opens; released by Reset, in this order.
  std::array<COleDispatchDriver, 6> m_otherStoresAndFolders;

  std::string m_strStoreName;        // the default store's name, as last read
  std::string m_strCachedStoreName;  // the copy kept across logons of the restore side
  uint8_t m_bBusy = 0;

  std::list<std::string> m_firstList;
  std::list<std::string> m_secondList;
  COleDispatchDriver m_firstAuxiliary;
  COleDispatchDriver m_secondAuxiliary;

  CRDOFolderHelper m_folderHelper;
};
