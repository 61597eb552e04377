#pragma once
// The restore wizards as the console opens them from the Backup List's commands: the sheet of the
// command (export into PST files, the multi-mailbox export into Office 365 mailboxes, save items
// with the command's preset type, save attachments, export into one live store in the command's
// mode), its status page running the console's worker kinds, shown modally over the console.
class wxWindow;

namespace ui {
class TreeModel;
}

namespace restore {

class IRestoreFrame;

// The selection of `mainTree` lies in a backup directory (the tree command checked it).
void RunRestoreWizardOfCommand(wxWindow* parent, IRestoreFrame& frame, ui::TreeModel& mainTree, int command);

}  // namespace restore
