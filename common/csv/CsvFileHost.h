#pragma once
// The CSV files' choosers, messages and replace question on the kit, for a window of either
// console: the kit's hooks answer them in the tests.
#include <wx/window.h>

#include <string>

#include "common/csv/CsvFile.h"

class CKitCsvFileHost : public ICsvFileHost {
 public:
  explicit CKitCsvFileHost(wxWindow* owner) : owner_(owner) {}
  void ShowCsvMessage(const std::string& text) override;
  bool ChooseCsvFile(bool save, std::string& path) override;
  bool ConfirmCsvReplace(const std::string& path) override;

 private:
  wxWindow* owner_;
};
