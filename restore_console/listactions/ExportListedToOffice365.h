#pragma once
// "List Item Export in Office 365" (CDlgListItemExportInOffice365) without a display: its store
// choices, the checks of Start, the logon of a fresh live target with the typed credentials, and
// the per-item step that copies a listed item into the folder of the target store whose path
// repeats the item's source folder path. Nothing is created in the target: a folder that the
// store lacks leaves the item out ("Failed to access the folder.").
//
// The password is held only by the dialog for the logon that uses it; it reaches no text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/targets/LiveMailboxTarget.h"
#include "common/targets/Office365Credentials.h"
#include "platform/com/DispatchDriver.h"
#include "restore_console/listactions/ExportListedToPst.h"
#include "restore_console/listactions/ListActionDialog.h"

namespace restore {

inline constexpr char kUnableToLoginHosted[] = "Unable to login to the Hosted mailbox.";
inline constexpr char kInitializingSession[] = "Please wait while initializing Session for given Credential...";

// The texts of combo 1096, in their order.
const std::vector<std::string>& Office365StoreChoices();
// The target mode of a choice: 0 mailbox (1), 1 public folders (2), 2 online archive (3); no
// selection (or any other index) is the mailbox.
int32_t TargetModeOfStoreChoice(int index);

// The target of one run: made afresh at every logon.
class CListOffice365ExportTarget {
 public:
  CListOffice365ExportTarget();
  ~CListOffice365ExportTarget();
  // Logs a new target on with the user name as sign-in address and user, then opens the store of
  // the choice and its top folder. False with the text to show.
  bool Logon(const std::string& userName, const std::string& password, int storeChoice, std::string& error);
  // Makes the existing folder of the path current (names and classes joined by "<<VSFOLDERTag>>")
  // and copies the item into it. True when the copy was saved.
  bool WriteItem(COleDispatchDriver& item, const std::string& folderPath, const std::string& classPath,
                 std::string& error);
  void Close();
  CLiveMailboxTarget& Target() { return *m_target; }

 private:
  std::unique_ptr<CLiveMailboxTarget> m_target;
};

}  // namespace restore

// "List Item Export in Office 365" (template 339) over the common frame. Start logs a fresh target
// on, on the dialog's thread, while the controls are disabled; the run copies into it and its end
// logs it off.
class CListItemExportInOffice365Logic : public CListActionDialog {
 public:
  CListItemExportInOffice365Logic(const restore::ListActionRequest& request, restore::IRestoreFrame* frame,
                                  restore::CFoldersTreeLogic* tree);
  ~CListItemExportInOffice365Logic() override;

  // The controls' values; the view writes them before "Start". The password is used for the logon
  // of that Start only and is emptied once the logon is over.
  std::string m_strUserName;
  std::string m_strPassword;
  int m_nStoreChoice = 0;  // combo 1096; -1 for none

  // The logon notice (1114): the waiting text while the logon goes on, else empty.
  const std::string& LogonNotice() const { return m_strNotice; }
  bool IsLoggingOn() const { return m_bLoggingOn; }
  // "Start", the edits and the combo are enabled while neither a logon nor a run goes on.
  bool ControlsEnabled() const { return !IsRunning() && !m_bLoggingOn; }

 protected:
  void FillControls() override;
  bool CheckOptions() override;
  void PrepareRun() override;
  bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) override;
  void OnRunEnded() override;

 private:
  restore::CFoldersTreeLogic* m_pTree;
  ui::TreeItem m_hSelectedNode = 0;
  std::string m_strNotice;
  bool m_bLoggingOn = false;
  restore::CListOffice365ExportTarget m_target;
  restore::CListExportFolders m_folders;
};
