#pragma once
// "Public Folder Mapping" without a display: pairs each source folder entry of a restore into a
// public-folder store with one of the target store's top public folders. The caller (the
// live-store target page) fills the source and target names, shows the dialog once, and copies
// the pairs into the source folder page's check tree, which the export worker then applies to
// every folder path. The grid is the kit's grid model; the wx dialog shows it.
#include <string>
#include <vector>

#include "platform/ui/logic/GridModel.h"

namespace restore {

inline constexpr char kPubMappingTitle[] = "Public Folder Mapping";
inline constexpr char kPubMappingHeader[] = "Map Source with Target Public Folder";

enum PubMappingColumn {
  kColPubSourceFolder = 0,   // "Source Folder"
  kColPubTargetFolder = 1,   // "Target Folder": a drop-down of the target names
  kColPubActualSource = 2,   // "Actual Source Folder", never shown
  kColPubActualTarget = 3,   // "Actual Target Folder", never shown
};

class CExportInLiveExchangePubMapping {
 public:
  explicit CExportInLiveExchangePubMapping(ui::GridModel& grid) : grid_(grid) {}

  // Filled by the caller before the dialog is shown: the source entries, and the names of the
  // target's top public folders (folder paths with the folder path separator between levels).
  std::vector<std::string> m_sourceNames;
  std::vector<std::string> m_targetNames;
  // Filled by OnOK, one target per source; left empty when the dialog is closed any other way,
  // so that no mapping is made.
  std::vector<std::string> m_mappedSources;
  std::vector<std::string> m_mappedTargets;

  // The four columns ("Source Folder" and "Target Folder" as wide as half the placeholder's width
  // less 5 pixels each, the other two of width 0) and one row per source name that is not empty,
  // its target preset to the best match.
  void OnInitDialog(int placeholderWidth);
  // Every row's source text and its target text (with the folder path separator back in place of
  // each "\"), in grid order.
  void OnOK();
  // Appends the pairs (mapped source i, mapped target i) to the two lists, up to the end of the
  // shorter one.
  void CopyPublicFolderMapping(std::vector<std::string>& sources, std::vector<std::string>& targets) const;

  // The target preset for a source: the first target equal to it once both are trimmed and
  // lower-cased, else the longest target (the first of equal length).
  static std::string FindDefaultTarget(const std::string& source, const std::vector<std::string>& targets);
  // A folder path as the grid shows it ("\" between the levels), and back.
  static std::string ShownFolderName(const std::string& name);
  static std::string StoredFolderName(const std::string& shown);

 private:
  ui::GridModel& grid_;
};

}  // namespace restore
