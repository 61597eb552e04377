/*
 * Holds the choices made on the target pages of the PST export and the two save wizards, and
 * checks them before the wizard moves on. Browse handlers and clicks fill a page's fields, Next
 * turns them into final values or shows one refusal and stays, and Options copies them into a
 * struct for the run. Options checks nothing itself, so read it after Next has let the page
 * through. Both save pages lean on the folder hierarchy group for their folder check and date
 * format.
 */
#include "restore_console/wizards/ExportTargetPages.h"

#include <limits>

#include "platform/win/Text.h"
#include "restore_console/preview/SaveTypeHelpers.h"
#include "restore_console/shell/RestoreShell.h"

namespace restore {

namespace {

constexpr int64_t kMb = int64_t{1} << 20;
constexpr int64_t kGb = int64_t{1} << 30;

// The size box holds digits only; a number too long for the field, or anything pasted that is
// not a number, reads as a value no range accepts, so it is refused instead of wrapping.
int32_t ReadSizeBox(const std::string& text) {
  // The sum is 64 bits wide and tested after each digit, so it can't overflow: it is at most
  // 2147483647 before the next multiplication by ten. "2147483648" is caught at its tenth digit
  // and reads as 2147483647, far above both upper limits. Empty text gives 0.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::numeric_limits<int32_t>::max();
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// A chosen folder counts only when it is a path the file system takes whole.
bool TakeChosenFolder(const ChooseTargetPath& choose, std::string& target) {
  // The path lands in a local first, so a cancel, an empty answer or an overlong path leaves the
  // earlier choice in target as it was.
  std::string path;
  if (!choose || !choose(path) || path.empty() || win::Utf16Length(path) > kTargetFolderMaxPath) return false;
  target = path;
  return true;
}

}  // namespace

// ---- Export into PST files ----

void CExportTargetPage::OnSetActive(bool multipleSourcesChecked) {
  // Only the flag and the mode are set on activation. Paths, password and split entries survive
  // going back and forth in the wizard.
  MultipleSourcesChecked = multipleSourcesChecked ? 1 : 0;
  ExportMode = 1;
}

bool CExportTargetPage::OnBrowseExistingPST(const ChooseTargetPath& choose) {
  std::string path;
  if (!choose || !choose(path) || path.empty()) return false;
  ExistingPSTPath = path;
  return true;
}

bool CExportTargetPage::OnBrowseTargetFolder(const ChooseTargetPath& choose) {
  return TakeChosenFolder(choose, TargetFolderPath);
}

ExportTargetControls CExportTargetPage::Controls() const {
  ExportTargetControls controls;
  controls.existingRadioEnabled = MultipleSourcesChecked != 1;
  controls.existingRadioChecked = ExportMode == 0;
  controls.newRadioChecked = ExportMode == 1;
  controls.existingControlsEnabled = ExportMode == 0;
  controls.newControlsEnabled = ExportMode == 1;
  controls.passwordEditEnabled = ExportMode == 1 && PasswordEnabled == 1;
  controls.splitControlsEnabled = SplitPSTEnabled == 1;
  return controls;
}

int CExportTargetPage::OnWizardNext(IRestorePageView& view) {
  // This runs before the checks, so the box shows "0" even when Next is refused or splitting is
  // off.
  if (SplitSizeText.empty()) SplitSizeText = "0";
  SplitSizeValue = ReadSizeBox(SplitSizeText);
  if (ExportMode == 0 && ExistingPSTPath.empty()) {
    view.ShowMessage(kTargetNoPstFile);
    return kRestoreNextStay;
  }
  if (ExportMode == 1) {
    if (TargetFolderPath.empty()) {
      view.ShowMessage(kTargetNoNewFolder);
      return kRestoreNextStay;
    }
    if (PasswordEnabled == 1 && PSTPassword.empty()) {
      view.ShowMessage(kTargetNoPassword);
      return kRestoreNextStay;
    }
  }
  // The split check applies in both export modes, just as Controls enables the size box without
  // looking at the mode.
  if (SplitPSTEnabled == 1) {
    if (SplitSizeUnit == kSplitUnitGb) {
      if (SplitSizeValue < 1 || SplitSizeValue > 50) {
        view.ShowMessage(kTargetSplitGb);
        return kRestoreNextStay;
      }
      // kGb is 64 bits wide, which widens the product: 50 GB is 53687091200 bytes, too much for an
      // int32_t.
      SplitPSTSizeBytes = SplitSizeValue * kGb;
    } else {
      // The upper limits of the two units are the same size, as 51200 MB is 50 GB; the lower ones
      // differ, 100 MB against 1 GB.
      if (SplitSizeValue < 100 || SplitSizeValue > 51200) {
        view.ShowMessage(kTargetSplitMb);
        return kRestoreNextStay;
      }
      SplitPSTSizeBytes = SplitSizeValue * kMb;
    }
  }
  return kRestoreNextGoOn;
}

std::string CExportTargetPage::GetPSTPassword() const {
  // A password typed earlier stays in its field after a switch to the existing file or after the
  // box is unchecked, so it is held back here.
  return ExportMode == 1 && PasswordEnabled == 1 ? PSTPassword : std::string();
}

ExportPstTargetOptions CExportTargetPage::Options() const {
  ExportPstTargetOptions options;
  options.ExistingPSTPath = GetExistingPSTPath();
  options.TargetFolderPath = GetTargetFolderPath();
  options.PSTPassword = GetPSTPassword();
  options.CreateUnicodePST = CreateUnicodePST != 0;
  options.SplitPSTEnabled = SplitPSTEnabled;
  // SplitPSTSizeBytes keeps the size of an earlier accepted Next after splitting is turned off, so
  // it is copied only while splitting is on.
  if (SplitPSTEnabled == 1) options.SplitPSTSizeBytes = SplitPSTSizeBytes;
  return options;
}

// ---- The folder hierarchy group ----

const std::vector<std::string>& HierarchyDateFormats() {
  static const std::vector<std::string> formats = {"%d-%m-%y", "%d-%m-%Y", "%m-%d-%y",
                                                   "%m-%d-%Y", "%A, %B %d, %Y", "%A, %B %d, %y"};
  return formats;
}

void CFolderHierarchyGroup::OnInitDialog(const COleDateTime& now) {
  PreviewTime = now;
  dateFormatIndex = 0;
}

std::string CFolderHierarchyGroup::DatePreview() const {
  const auto& formats = HierarchyDateFormats();
  // An index outside the list, such as -1 for no selection, gives an empty preview. The sign is
  // tested before the cast, which would turn -1 into a huge number.
  if (dateFormatIndex < 0 || static_cast<std::size_t>(dateFormatIndex) >= formats.size()) return std::string();
  return PreviewTime.Format(formats[static_cast<std::size_t>(dateFormatIndex)]);
}

bool CFolderHierarchyGroup::OnBrowseTargetFolder(const ChooseTargetPath& choose) {
  return TakeChosenFolder(choose, TargetFolderPath);
}

int CFolderHierarchyGroup::CheckTargetFolder(IRestorePageView& view) {
  const auto& formats = HierarchyDateFormats();
  // The format is stored before the folder is checked, so a refused Next updates it too. An index
  // outside the list keeps the format stored before.
  if (dateFormatIndex >= 0 && static_cast<std::size_t>(dateFormatIndex) < formats.size())
    HierarchyDateFormat = formats[static_cast<std::size_t>(dateFormatIndex)];
  if (TargetFolderPath.empty()) {
    view.ShowMessage(kTargetNoSaveFolder);
    return kRestoreNextStay;
  }
  return kRestoreNextGoOn;
}

// ---- Save items as files ----

int PresetSaveTypeOfCommand(int command) {
  // Only the folder tree's own sub-commands carry a type here; the item list's are not its.
  if (command >= 32894 && command <= 32901) return SaveTypeOfCommand(command);
  // Type 0 is also what CSaveTargetPage::OnInitDialog selects when a preset lies outside its list.
  return 0;
}

std::vector<std::string> CSaveTargetPage::SaveTypeNames() { return GetSaveTypeNames(); }

void CSaveTargetPage::OnInitDialog(const COleDateTime& now) {
  CFolderHierarchyGroup::OnInitDialog(now);
  const int count = static_cast<int>(SaveTypeNames().size());
  // InitialSaveType has to be set before this call, since later changes to it don't move the
  // selection.
  saveTypeIndex = InitialSaveType >= 0 && InitialSaveType < count ? InitialSaveType : 0;
}

int CSaveTargetPage::OnWizardNext(IRestorePageView& view) {
  // Options reads SaveType and not the list's selection, so a new selection counts only once Next
  // has run.
  SaveType = saveTypeIndex;
  return CheckTargetFolder(view);
}

SaveItemsTargetOptions CSaveTargetPage::Options() const {
  SaveItemsTargetOptions options;
  options.TargetFolderPath = TargetFolderPath;
  options.SaveType = SaveType;
  options.HierarchyByFolderName = HierarchyByFolderName;
  options.HierarchyByMessageDate = HierarchyByMessageDate;
  options.HierarchyDateFormat = HierarchyDateFormat;
  return options;
}

// ---- Save attachments as files ----

SaveAttachTargetOptions CSaveAttachTargetPage::Options() const {
  SaveAttachTargetOptions options;
  options.TargetFolderPath = TargetFolderPath;
  options.HierarchyByFolderName = HierarchyByFolderName;
  options.HierarchyBySubject = HierarchyBySubject;
  options.HierarchyByMessageDate = HierarchyByMessageDate;
  options.HierarchyDateFormat = HierarchyDateFormat;
  return options;
}

}  // namespace restore
