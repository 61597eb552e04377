#pragma once
// The two save dialogs of the item list and the search results, as plain classes over the list
// frame (ListActionDialog.h): "List Attacment Save" writes every attachment of the selected items
// into files, "List Item Save" writes each selected item as one file of a chosen type. Both write
// below a target folder, optionally in levels named by the item's folder and date (attachments:
// and subject).
//
// Names come from the backed-up mailbox and are not trusted: every folder name, subject and
// attachment name becomes one cleaned level or file name made directly below the level above it
// (DiskSaveNames.h: separators and the characters a name cannot hold removed, a name of nothing
// or of dots only becomes "Unknown", a level that would not lie below its parent is not used),
// and every file is created exclusively without following a link, so nothing outside the target
// is written and no file is ever written over.
#include <cstdint>
#include <string>
#include <vector>

#include "restore_console/listactions/ListActionDialog.h"

// A name from a mailbox as one level or one file name base: cleaned, and "Unknown" when nothing,
// or nothing but dots, is left.
std::string ListSaveName(const std::string& name);
// An attachment's own name for its file: cleaned, its base "Unknown" when the base is empty or
// made of dots, the extension kept.
std::string ListAttachmentName(const std::string& fileName);
// The levels of `path` (names joined by `separator`) below `base`, one level per name, each made
// when missing. The last level's path; empty when `path` holds no name or a level cannot be made.
std::string MakeListFolderLevels(const std::string& base, const std::string& path, const std::string& separator);

// What the two save dialogs share: the target folder, the hierarchy options, the date-pattern
// preview and the run folder.
class CListSaveDialog : public CListActionDialog {
 public:
  using CListActionDialog::CListActionDialog;

  // Options (the controls' values; the view writes them before Start).
  std::string m_strTargetFolder;       // edit 1061
  int32_t m_nByFolderName = 1;         // check 1065 "Folder Name"
  int32_t m_nByMessageDate = 0;        // check 1066 "Message Date"
  std::string m_strDatePattern = kListDatePatterns[0];  // list 1067

  // Edit 1068: the opening time in the chosen pattern.
  std::string GetDatePreview() const;
  // List 1067 is enabled only while "Message Date" is checked.
  bool IsDatePatternEnabled() const { return ControlsEnabled() && m_nByMessageDate == 1; }
  // The folder below which the current (or last) run writes.
  const std::string& GetRunFolder() const { return m_strRunFolder; }

 protected:
  bool CheckOptions() override;
  void PrepareRun() override;
  // Worker thread: the item's folder below the run folder: in search mode with "Folder Name", the
  // row's folder path; then, with "Message Date", the date level.
  std::string ItemFolder(const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) const;

  std::string m_strRunFolder;
  // False when the target folder could not be made: nothing can be written then.
  bool m_bRunFolderMade = false;
};

// "List Attacment Save" (template 174).
class CListAttachmentSaveLogic : public CListSaveDialog {
 public:
  static constexpr int kTemplateId = 174;
  CListAttachmentSaveLogic(const restore::ListActionRequest& request, restore::IRestoreFrame* frame);

  int32_t m_nBySubject = 0;  // check 1069 "Subject Name"

  // Static 1064: "<<S>> Attachment Saved".
  const std::string& GetAttachmentText() const { return m_strAttachmentText; }
  int32_t GetAttachmentsSaved() const { return m_nShownSaved; }

 protected:
  void OnRunStarting() override;
  bool BeginWork() override { return m_bRunFolderMade; }
  bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) override;
  void PostRowsDone(int32_t done) override;
  void OnCounts(win::WPARAM wParam, win::LPARAM lParam) override;
  std::string FailureDetails() const override;

 private:
  // Worker-side counts of the run; the dialog learns them through WM_EDB_COUNTS and the end.
  int32_t m_nSaved = 0;
  int32_t m_nAttachmentsFailed = 0;
  int32_t m_nShownSaved = 0;
  std::string m_strAttachmentText;
};

// "List Item Save" (template 173).
class CListItemSaveLogic : public CListSaveDialog {
 public:
  static constexpr int kTemplateId = 173;
  CListItemSaveLogic(const restore::ListActionRequest& request, restore::IRestoreFrame* frame);

  int32_t m_nSaveType = 0;  // combo 1064, preset by the command

 protected:
  bool BeginWork() override;
  bool WriteItem(COleDispatchDriver& item, const ST_RDO_ITEM_INFORMATION& header, ui::RowId row) override;

 private:
  int32_t m_nFormatCode = 0;
  std::string m_strExtension;
};
