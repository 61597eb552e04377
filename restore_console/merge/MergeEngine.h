#pragma once
// The PST merge's access to one PST file: a session of its own, logged on directly to the file
// (no mail profile), the store's display name and top folder, a current folder reached by a path of
// folder names (levels found without regard to letter case, missing ones created), and the copy of
// one item of another engine's store into that folder.
//
// Two engines take part in a run: the target engine, logged on once to the new target PST, which
// is created by its logon, and the source engine, logged on to one source PST after another.
// Sources are opened as readers: a source is never created, locked or changed, so a source file
// that has gone since it was listed fails its logon instead of becoming a new, empty PST.
//
// Paths are folder names each followed by "<<VSFOLDERTag>>"; a class list of the same shape gives
// each level's class text (a source folder's class), from which a created level takes its container
// class. Every call into the session objects is guarded: nothing thrown leaves an engine, and only
// the logons report failure texts. An engine belongs to the thread that logs it on.
#include <cstdint>
#include <string>

#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"
#include "restore_console/store/PstPassword.h"

inline constexpr char kMergeFolderTag[] = "<<VSFOLDERTag>>";

class CMergeEngine {
 public:
  CMergeEngine() = default;
  ~CMergeEngine();
  CMergeEngine(const CMergeEngine&) = delete;
  CMergeEngine& operator=(const CMergeEngine&) = delete;

  // Logs a new session on to the PST file at `path` (closing the engine first), creating the file
  // with the display name and password when it does not exist. True when the store's top folder is
  // known; a false result can come with an empty error text. An empty path fails at once and
  // leaves `error` as it was.
  bool LogonPSTFile(const std::string& path, const std::string& displayName, const std::string& password,
                    std::string& error, int32_t parentWindow);
  // The same for a file that is only read: an existing file opened as a reader. A missing or
  // unreadable file fails with the store's text; nothing is ever created at `path`. A file
  // protected by a password opens with the one `askPassword` gets from the user (PstPassword.h).
  bool LogonPSTFileReadOnly(const std::string& path, std::string& error, int32_t parentWindow,
                            const restore::PstPasswordAsk& askPassword = {});

  // Logs the session off and lets every reference go; the store name stays.
  void Close();

  const std::string& GetStoreName() const { return m_strStoreName; }
  // The top of the personal folders (else the root folder), loaded when missing; empty without one.
  COleDispatchDriver& GetTopFolder();
  // The store the session opened; empty before a logon.
  COleDispatchDriver& GetStore() { return m_store; }

  // Makes the folder at `path` the current folder, creating missing levels. A path that is exactly
  // the store name and the separator names the top folder. False (current folder unchanged) for an
  // empty path or without a top folder; otherwise true exactly when a folder was reached.
  bool OpenOrCreateFolderPath(const std::string& path, const std::string& classes);
  // Copies `item` (of another engine's store) into the current folder as a new saved item. A copy
  // that failed says why in `error` and `code` (when given): a full disk is MAPI_E_NOT_ENOUGH_DISK.
  bool CopyItemToCurrentFolder(COleDispatchDriver& item, std::string* error = nullptr, SCODE* code = nullptr);
  // Why the last path operation reached no folder: the text and code of a level that could not be
  // made (S_OK and empty when it made what it had to).
  const std::string& FolderFailureText() const { return m_helper.m_errorText; }
  SCODE FolderFailureCode() const { return m_helper.m_errorCode; }

  // What the last path operation reached (tests look at it).
  COleDispatchDriver& CurrentFolder() { return m_helper.m_currentFolder; }

 private:
  enum class Open { CreateWhenMissing, ReadExisting };
  bool Logon(const std::string& path, const std::string& displayName, const std::string& password,
             std::string& error, int32_t parentWindow, Open open, const restore::PstPasswordAsk& askPassword = {});
  void LoadStoreInformation();
  void LoadTopFolder(std::string* error);
  void WalkFolderPath(std::string path, std::string classes, COleDispatchDriver& folders);

  CRDOFolderHelper m_helper;  // the current folder and its items
  COleDispatchDriver m_session;
  COleDispatchDriver m_stores;
  COleDispatchDriver m_store;
  COleDispatchDriver m_topFolder;
  std::string m_strStoreName;
};
