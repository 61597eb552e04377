/*
 * Picks the wizard sheet that belongs to a command, builds it as a local object with its status
 * page and runs it modally. The live-store table is asked first, then the single commands, then
 * the general test for save commands; a command that matches none of them does nothing. Two of the
 * sheets also receive a callback that shows the custom folder selection and hands back the choice.
 */
#include "restore_console/app/wx/RestoreWizardLaunch.h"

#include <wx/window.h>

#include "platform/ui/wx/Dialogs.h"
#include "restore_console/app/VexmoorLogic.h"
#include "restore_console/export/ExportKinds.h"
#include "restore_console/folders/wx/SelectionDialogs.h"
#include "restore_console/live/wx/LiveExportWizard.h"
#include "restore_console/multi/wx/MultiWizard.h"
#include "restore_console/tree/TreeCommands.h"
#include "restore_console/wizards/wx/ExportWizards.h"

namespace restore {

namespace {

// The custom folder selection of the source page, in its own dialog.
RunCustomFolderSelection CustomFolderDialog(wxWindow* parent) {
  return [parent](const std::vector<std::string>& all, const std::vector<std::string>& selected,
                  CustomFolderChoice& out) {
    CDlgCustomFolderSelection dialog(parent, all, selected);
    if (ui::ShowModalDialog(dialog) != wxID_OK) return false;
    // Reached only after OK, so a cancelled dialog leaves the caller's earlier choice untouched.
    // The reset keeps old folders or mailboxes from mixing with the new ones.
    out = CustomFolderChoice{};
    out.mode = dialog.Choice();
    dialog.GetSelection(out.folders, out.mailboxes);
    return true;
  };
}

CRunStatusPageWnd* StatusPage(RestoreSheetKind kind) {
  return new CRunStatusPageWnd(kind, RestoreExportWorkerKinds(), ApplyRestoreRunOptions);
}

}  // namespace

void RunRestoreWizardOfCommand(wxWindow* parent, IRestoreFrame& frame, ui::TreeModel& mainTree, int command) {
  // A null caption means that the command is not in the live-store table.
  if (const LiveWizardOpener opener = FindLiveWizardOpener(command); opener.caption) {
    CExportInLiveExchangeSheet sheet(&frame, &mainTree,
                                     new CExportInLiveExchangeStatusPageWnd(RestoreExportWorkerKinds(), ApplyLiveRunOptions),
                                     opener.caption, GetVexmoorProductPageAddress());
    // The mode has to be set before the modal run, which returns only when the wizard has ended.
    sheet.SetExportMode(opener.mode);
    sheet.RunModal();
  } else if (command == kCmdExportMultiplePst) {
    CExportSheet sheet(&frame, &mainTree, StatusPage(RestoreSheetKind::ExportPst), CustomFolderDialog(parent));
    sheet.RunModal();
  } else if (command == kCmdExportMultipleO365 || command == kCmdExportMultipleLive) {
    CExportMultipleMailboxInLiveSheet sheet(&frame, &mainTree, RestoreExportWorkerKinds(), ApplyLiveRunOptions,
                                            GetVexmoorProductPageAddress(), CustomFolderDialog(parent));
    sheet.RunModal();
  } else if (command == kCmdSaveAttachment) {
    CSaveAttachSheet sheet(&frame, &mainTree, StatusPage(RestoreSheetKind::SaveAttachments));
    sheet.RunModal();
  } else if (IsRestoreWizardCommand(command)) {
    // This test comes after the single commands, so those keep their own sheets even where it
    // would accept them too.
    CSaveSheet sheet(&frame, &mainTree, StatusPage(RestoreSheetKind::SaveItems), PresetSaveTypeOfCommand(command));
    sheet.RunModal();
  }
}

}  // namespace restore
