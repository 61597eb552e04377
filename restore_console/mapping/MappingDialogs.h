#pragma once
// "Public Folder Mapping" on the kit: a thin window over CExportInLiveExchangePubMapping
// (PubFolderMapping.h). OK takes the grid's pairs; Esc and the title bar's close end the dialog
// with no pairs.
#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "restore_console/mapping/PubFolderMapping.h"

class wxStaticText;

namespace ui {
class ReportGrid;
}

namespace restore {

class CExportInLiveExchangePubMappingWnd : public wxDialog {
 public:
  // The source entries and the target's top public folder names, as the caller fills them.
  CExportInLiveExchangePubMappingWnd(wxWindow* parent, std::vector<std::string> sourceNames,
                                     std::vector<std::string> targetNames);
  ~CExportInLiveExchangePubMappingWnd() override;

  CExportInLiveExchangePubMapping& Logic() { return *logic_; }
  ui::ReportGrid* Grid() const { return grid_; }
  // After the dialog: the pairs OK took (none after Esc or Close).
  void CopyPublicFolderMapping(std::vector<std::string>& sources, std::vector<std::string>& targets) const {
    logic_->CopyPublicFolderMapping(sources, targets);
  }
  // OK: an edit still open in the grid is taken first.
  void OnOK();
  // Esc and the title bar's close: no mapping.
  void OnCancel();

 private:
  ui::ReportGrid* grid_ = nullptr;
  wxStaticText* header_ = nullptr;
  std::unique_ptr<CExportInLiveExchangePubMapping> logic_;
};

}  // namespace restore
