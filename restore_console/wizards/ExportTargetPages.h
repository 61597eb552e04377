#pragma once
// The target pages of the three restore wizards without a display: export into PST files, save the
// items as files, save the attachments as files. Each page keeps what its controls show in its
// fields, tells its window which controls are enabled, and checks its entries on Next in a fixed
// order, showing the first refusal and staying. What the status page hands to the worker is one
// small options struct per page, named as the workers name the options (RestoreRunOptions.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/OleDateTime.h"
#include "restore_console/export/run/RestoreRunOptions.h"
#include "restore_console/wizards/RestorePageView.h"

namespace restore {

inline constexpr char kTargetNoPstFile[] = "Please select a PST file.";
inline constexpr char kTargetNoNewFolder[] = "Please select the folder path to save file.";
inline constexpr char kTargetNoPassword[] = "Please enter a password to protect the PST file.";
inline constexpr char kTargetSplitMb[] = "PST Split size must be in between of \"100 MB\" to \"51200 MB\".";
inline constexpr char kTargetSplitGb[] = "PST Split size must be in between of \"1 GB\" to \"50 GB\".";
inline constexpr char kTargetNoSaveFolder[] = "Please Select Folder Path";
inline constexpr char kTargetFolderTitle[] = "Please select the target folder";
inline constexpr char kTargetPstFilter[] = "*.PST|*.PST";
// Longest folder path the folder Browse takes, in characters.
inline constexpr std::size_t kTargetFolderMaxPath = 260;

// A Browse button's chooser: true with the chosen path, false when the user cancelled.
using ChooseTargetPath = std::function<bool(std::string& path)>;

// ---- Export into PST files ----

// Which controls of the export target page are enabled and checked.
struct ExportTargetControls {
  bool existingRadioEnabled = true;
  bool existingRadioChecked = false;
  bool newRadioChecked = true;
  bool existingControlsEnabled = false;  // its group box, the file box and its Browse
  bool newControlsEnabled = true;        // its group box, the folder box, Browse, Unicode and password boxes
  bool passwordEditEnabled = false;
  bool splitControlsEnabled = false;     // the size box and its unit list
};

inline constexpr int kSplitUnitMb = 0;
inline constexpr int kSplitUnitGb = 1;

class CExportTargetPage {
 public:
  uint8_t MultipleSourcesChecked = 0;
  std::string ExistingPSTPath;
  std::string TargetFolderPath;
  int32_t ExportMode = 1;  // 0 into the existing file, 1 new files
  std::string PSTPassword;
  std::string SplitSizeText = "0";  // the size box as it reads
  int32_t SplitSizeValue = 0;
  int32_t SplitPSTEnabled = 0;
  int32_t PasswordEnabled = 0;
  int64_t SplitPSTSizeBytes = 0;
  int32_t CreateUnicodePST = 1;
  int32_t SplitSizeUnit = kSplitUnitMb;

  // Every activation: takes the source page's flag and opens in new-file mode again.
  void OnSetActive(bool multipleSourcesChecked);
  void OnExistingModeClicked() { ExportMode = 0; }
  void OnNewModeClicked() { ExportMode = 1; }
  void OnPasswordCheckClicked() { PasswordEnabled = PasswordEnabled ? 0 : 1; }
  void OnSplitCheckClicked() { SplitPSTEnabled = SplitPSTEnabled ? 0 : 1; }
  // The two Browse buttons; the path boxes take nothing else. True when the path changed.
  bool OnBrowseExistingPST(const ChooseTargetPath& choose);
  bool OnBrowseTargetFolder(const ChooseTargetPath& choose);

  ExportTargetControls Controls() const;
  // kRestoreNextGoOn, or kRestoreNextStay with the first refusal shown. An empty size box reads
  // "0" afterwards.
  int OnWizardNext(IRestorePageView& view);

  std::string GetExistingPSTPath() const { return ExportMode == 0 ? ExistingPSTPath : std::string(); }
  std::string GetTargetFolderPath() const { return TargetFolderPath; }
  std::string GetPSTPassword() const;
  ExportPstTargetOptions Options() const;
};

// ---- The folder hierarchy group of the two save pages ----

// The date-folder formats, in list order (strftime conventions).
const std::vector<std::string>& HierarchyDateFormats();

// The target folder, the "Folder Name" and "Message Date" levels and the date format with its
// preview, as both save pages (and the item-list save dialogs) show them.
class CFolderHierarchyGroup {
 public:
  int32_t HierarchyByFolderName = 1;
  int32_t HierarchyByMessageDate = 0;
  std::string HierarchyDateFormat;
  std::string TargetFolderPath;
  COleDateTime PreviewTime;
  int dateFormatIndex = 0;  // the list's selection

  // Creation: the preview keeps this moment (whole seconds) for as long as the page lives.
  void OnInitDialog(const COleDateTime& now);
  // The date list is enabled exactly while "Message Date" is checked.
  bool IsDateFormatEnabled() const { return HierarchyByMessageDate == 1; }
  std::string DatePreview() const;
  bool OnBrowseTargetFolder(const ChooseTargetPath& choose);

 protected:
  // Reads the date list into HierarchyDateFormat (checked or not) and refuses an empty folder.
  int CheckTargetFolder(IRestorePageView& view);
};

// ---- Save items as files ----

// The save type a command of the folder tree opens the save-items wizard with: its sub-commands
// give their type, every other command (the plain "Item" included) "Msg Unicode".
int PresetSaveTypeOfCommand(int command);

class CSaveTargetPage : public CFolderHierarchyGroup {
 public:
  int32_t InitialSaveType = 0;  // the opener's preset, selected at creation
  int32_t SaveType = 0;
  int saveTypeIndex = 0;        // the list's selection

  // The save-type list, in save-type order.
  static std::vector<std::string> SaveTypeNames();
  void OnInitDialog(const COleDateTime& now);
  int OnWizardNext(IRestorePageView& view);
  SaveItemsTargetOptions Options() const;
};

// ---- Save attachments as files ----

class CSaveAttachTargetPage : public CFolderHierarchyGroup {
 public:
  int32_t HierarchyBySubject = 0;

  int OnWizardNext(IRestorePageView& view) { return CheckTargetFolder(view); }
  SaveAttachTargetOptions Options() const;
};

}  // namespace restore
