#pragma once
// The dialogs the Backup List pane's commands open, which lie above the pane: "Insert PST Files"
// into the source manager's session, "Create Folder", "Rename Folder" and "Delete Folder", and the
// import of EML and MSG files. The console hands them to the pane's window, and so do the tests
// that drive the pane on the screen.
namespace restore {

class CQZFolderViewWindow;

// Sets the window's runners of those dialogs; each opens its dialog over the window.
void ConnectBackupListDialogs(CQZFolderViewWindow& window);

}  // namespace restore
