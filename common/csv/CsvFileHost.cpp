/*
 * Answers a CSV file object's requests with the kit's message box, file chooser and confirmation,
 * all raised on the owner window given to the constructor.
 */
#include "common/csv/CsvFileHost.h"

#include "platform/ui/wx/Dialogs.h"

void CKitCsvFileHost::ShowCsvMessage(const std::string& text) { ui::MessageBox(owner_, text); }

bool CKitCsvFileHost::ChooseCsvFile(bool save, std::string& path) {
  ui::ChooserRequest request;
  if (save) {
    request.kind = ui::ChooserRequest::SaveFile;
    request.filter = "CSV File(*.csv)|*.csv";
    // Covers only the name chosen here; ConfirmCsvReplace asks about a name lengthened afterwards.
    request.overwritePrompt = true;
  } else {
    request.kind = ui::ChooserRequest::OpenFile;
    // The desktop's file names tell letter case apart; the suite's pattern "*.CSV" meets both.
    request.filter = "*.CSV|*.CSV;*.csv";
    request.mustExist = true;
  }
  return ui::ChooseFile(owner_, request, path);
}

bool CKitCsvFileHost::ConfirmCsvReplace(const std::string& path) {
  return ui::AskConfirmation(owner_, CsvReplaceQuestion(path));
}
