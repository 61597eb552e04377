#pragma once
// The job run's Outlook session: made once per run on the run's worker thread, logged on with the
// project's user and password or through a named Outlook profile. A logon counts only when the
// session's default store and that store's root folder could be opened. Every mailbox thread of
// the run uses it; nothing logs it off.
#include <string>

#include "platform/com/DispatchDriver.h"
#include "runner/run/JobRun.h"

class CJobOutlookSession : public IJobSession {
 public:
  CJobOutlookSession() = default;
  ~CJobOutlookSession() override { ReleaseSessionObjects(); }

  bool LogonByCredentials(const std::string& userName, const std::string& password, std::string& error) override;
  bool LogonByProfile(const std::string& profileName, std::string& error) override;
  void ReleaseSession() override { ReleaseSessionObjects(); }

  // Root folder, default store, store collection, session, in this order; no logoff.
  void ReleaseSessionObjects();

  COleDispatchDriver& Session() { return m_session; }
  COleDispatchDriver& RootFolder() { return m_rootFolder; }
  const std::string& DefaultStoreName() const { return m_strDefaultStoreName; }
  const std::string& RootFolderName() const { return m_strRootFolderName; }

  // The parent window handle the profile logon passes on (the desktop's in the run).
  int32_t m_nParentWindow = 0;

 private:
  bool CreateSession(std::string& error);
  bool FinishLogon(bool loggedOn, std::string& error);
  void ApplySessionOptions();
  void ReadDefaultStoreName();
  bool OpenDefaultStore(std::string& error);
  std::string OpenDefaultRootFolder(std::string& error);

  COleDispatchDriver m_session;
  COleDispatchDriver m_stores;
  COleDispatchDriver m_defaultStore;
  COleDispatchDriver m_rootFolder;
  std::string m_strDefaultStoreName;
  std::string m_strRootFolderName;
};
