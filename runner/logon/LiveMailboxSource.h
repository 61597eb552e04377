#pragma once
// One mailbox of a job seen as a source of items: on the job's logged-on session it opens, by the
// kind of the mailbox entry, the user's primary mailbox store, the online archive store or the
// public-folder store, together with the root folder the folder walk starts from, and it fetches
// single items by entry identifier.
//
// The session holder is borrowed from the job's session and never released here. Each mailbox
// worker makes its own source; the session objects lock inside, so several workers (and their
// item threads, which use the items handed out) call the one session at the same time.
#include <string>

#include "common/records/MailboxDetail.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"

class CLiveMailboxSource {
 public:
  explicit CLiveMailboxSource(COleDispatchDriver* session);
  ~CLiveMailboxSource() { ReleaseStores(); }
  CLiveMailboxSource(const CLiveMailboxSource&) = delete;
  CLiveMailboxSource& operator=(const CLiveMailboxSource&) = delete;

  // Opens the store of the entry's kind and its root folder; true when the root folder is held.
  // May be called again: every attempt first lets go of the root folder and the store it opens.
  bool OpenSourceMailbox(std::string& error, int32_t parentWindow, const ST_MAILBOX_DETAIL* mailbox);

  // The item with that entry identifier from the opened store, into `item` (empty when it cannot
  // be had). A failure's text goes into `error`, its code into `errorCode` (when given).
  void GetSourceItem(COleDispatchDriver& item, const std::string& entryId, std::string& error,
                     SCODE* errorCode = nullptr);

  // Root folder, archive store, public-folder store, primary store, store collection, in this order.
  void ReleaseStores();

  COleDispatchDriver& RootFolder() { return m_rootFolder; }
  const std::string& StoreName() const { return m_strStoreName; }

 private:
  bool OpenPrimaryMailboxStore(std::string& error);
  bool OpenSharedMailboxStore(std::string& error);
  bool OpenArchiveMailboxStore(std::string& error);
  bool OpenPublicFolderStore(std::string& error);
  bool FindPublicFolderStore();
  std::string OpenSourceRootFolder(std::string& error);
  std::string OpenPrimaryRootFolder(std::string& error);
  std::string OpenArchiveRootFolder(std::string& error);
  std::string OpenPublicRootFolder(std::string& error);
  // The root-folder rule on one store: the top folder, else the store's root, each only with a
  // name that can be read and is not empty; returns that name (empty: no root held).
  std::string OpenRootFolderOf(COleDispatchDriver& store, bool nameFromStore, std::string& error);
  std::string GetSourceStoreName();
  void RefreshSourceStoreName();
  bool EnsureStoreCollection(std::string* error);
  bool HasSession() const { return m_pSession != nullptr && m_pSession->m_lpDispatch != nullptr; }

  COleDispatchDriver* m_pSession;
  COleDispatchDriver m_archiveStore;
  COleDispatchDriver m_primaryStore;
  COleDispatchDriver m_publicStore;
  COleDispatchDriver m_rootFolder;
  COleDispatchDriver m_stores;
  CRDOFolderHelper m_helper;
  std::string m_strStoreName;
  std::string m_strCachedStoreName;
  const ST_MAILBOX_DETAIL* m_pMailbox = nullptr;
};
