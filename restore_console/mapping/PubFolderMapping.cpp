/*
 * Turns two lists of folder names into source and target pairs by way of a grid. OnInitDialog
 * reads the caller's names, so they have to be set before it runs, and gives each row a preset
 * target in the form the grid shows. OnOK reads the rows back after the user's changes and
 * restores the stored form of the targets. CopyPublicFolderMapping then hands the pairs to the
 * caller.
 */
#include "restore_console/mapping/PubFolderMapping.h"

#include <algorithm>

#include "platform/win/Text.h"
#include "restore_console/tree/FoldersTreeLogic.h"

namespace restore {

std::string CExportInLiveExchangePubMapping::FindDefaultTarget(const std::string& source,
                                                               const std::vector<std::string>& targets) {
  const std::string wanted = win::ToLower(win::Trim(source));
  for (const std::string& target : targets)
    if (win::ToLower(win::Trim(target)) == wanted) return target;
  // Lengths are counted in UTF-16 units, and the strict comparison keeps the earlier of two
  // equals: with no match, "ab", "abcd", "wxyz" gives "abcd". An empty target list gives an empty
  // string.
  const std::string* longest = nullptr;
  std::size_t longestLength = 0;
  for (const std::string& target : targets) {
    const std::size_t length = win::Utf16Length(target);
    if (!longest || length > longestLength) {
      longest = &target;
      longestLength = length;
    }
  }
  return longest ? *longest : std::string();
}

std::string CExportInLiveExchangePubMapping::ShownFolderName(const std::string& name) {
  return win::ReplaceAll(name, kFolderPathSeparator, "\\");
}

std::string CExportInLiveExchangePubMapping::StoredFolderName(const std::string& shown) {
  return win::ReplaceAll(shown, "\\", kFolderPathSeparator);
}

void CExportInLiveExchangePubMapping::OnInitDialog(int placeholderWidth) {
  // Clamped because a placeholder under 10 pixels would otherwise give a negative column width.
  const int half = std::max(placeholderWidth / 2 - 5, 0);
  grid_.RemoveAllRows();
  // The columns outlive RemoveAllRows, so a second call rebuilds the rows without adding the
  // columns again.
  if (grid_.GetColumnCount() == 0) {
    grid_.InsertColumn({"Source Folder", half});
    grid_.InsertColumn({"Target Folder", half});
    grid_.InsertColumn({"Actual Source Folder", 0, true});
    grid_.InsertColumn({"Actual Target Folder", 0, true});
  }

  std::vector<std::string> choices;
  for (const std::string& target : m_targetNames)
    if (!target.empty()) choices.push_back(ShownFolderName(target));
  for (const std::string& source : m_sourceNames) {
    if (source.empty()) continue;
    // One cell per column, so the two zero-width columns exist in the row but stay blank.
    std::vector<ui::Cell> cells(static_cast<std::size_t>(grid_.GetColumnCount()));
    cells[kColPubSourceFolder] = ui::Cell(source);
    // The source keeps its text: the result is whatever it holds at OK.
    cells[kColPubSourceFolder].readOnly = true;
    // The preset is shown as its drop-down offers it, so that it is one of the choices.
    ui::Cell target(ShownFolderName(FindDefaultTarget(source, m_targetNames)));
    target.choices = choices;
    cells[kColPubTargetFolder] = std::move(target);
    grid_.AddRow(std::move(cells), false);
  }
  grid_.NotifyChanged();
}

void CExportInLiveExchangePubMapping::OnOK() {
  // Cleared first, so that a second OK replaces the pairs instead of doubling them.
  m_mappedSources.clear();
  m_mappedTargets.clear();
  for (ui::RowId row : grid_.GetRows()) {
    m_mappedSources.push_back(grid_.GetText(row, kColPubSourceFolder));
    m_mappedTargets.push_back(StoredFolderName(grid_.GetText(row, kColPubTargetFolder)));
  }
}

void CExportInLiveExchangePubMapping::CopyPublicFolderMapping(std::vector<std::string>& sources,
                                                              std::vector<std::string>& targets) const {
  const std::size_t pairs = std::min(m_mappedSources.size(), m_mappedTargets.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    sources.push_back(m_mappedSources[i]);
    targets.push_back(m_mappedTargets[i]);
  }
}

}  // namespace restore
