#pragma once
// The "Item Preview" pane (`CQZPreviewView`) without its window: which of start page and tabs is
// shown, the "Item Body" tab's header and body file, the rows of the "Item Property", "Recipient"
// and "Attachment" tabs, the active tab, and the focused pane it keeps in step with the attachment
// tab. The window (wx/PreviewPanel.h) draws this state and reports tab changes and clicks; the
// frame and the preview loader call the operations below. Everything runs on the UI thread.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/com/DispatchDriver.h"
#include "platform/ui/logic/GridModel.h"
#include "restore_console/preview/PriviewAttach.h"
#include "restore_console/preview/PriviewFiledsLogic.h"
#include "restore_console/shell/RestoreShell.h"

// Tabs, in the order they are added.
enum PreviewTab : int { kTabItemBody = 0, kTabItemProperty = 1, kTabRecipient = 2, kTabAttachment = 3 };
inline constexpr const char* const kPreviewTabLabels[] = {"Item Body", "Item Property", "Recipient", "Attachment"};
inline constexpr const char kPreviewPaneCaption[] = "Item Preview";
inline constexpr int kPreviewPaneId = 32804;

// The "Item Body" tab's header (`CDlgItemPriview`): what SetPreviewHeader stores appears only with
// the next ShowPreviewBody. The recipients text and the attachment names are kept, never shown.
// A note given with the body file is shown in the body's place (a body that could not be written).
class CDlgItemPriviewLogic {
 public:
  void SetPreviewHeader(const std::string& subject, const std::string& sender, const std::string& recipients,
                        const std::string& date, const std::list<std::string>& attachmentNames);
  // An empty path (without a note) changes nothing.
  void ShowPreviewBody(const std::string& path, const std::string& note = std::string());

  bool CaptionsShown() const { return captionsShown_; }  // "Sent:" and "Date:"
  const std::string& ShownSubject() const { return shownSubject_; }
  const std::string& ShownSender() const { return shownSender_; }
  const std::string& ShownDate() const { return shownDate_; }
  const std::string& Recipients() const { return recipients_; }
  const std::list<std::string>& AttachmentNames() const { return attachmentNames_; }
  const std::string& BodyFile() const { return bodyFile_; }
  const std::string& BodyNote() const { return bodyNote_; }

 private:
  std::string subject_, sender_, recipients_, date_;
  std::list<std::string> attachmentNames_;
  std::string shownSubject_, shownSender_, shownDate_;
  std::string bodyFile_;
  std::string bodyNote_;
  bool captionsShown_ = false;
};

// The "Recipient" tab: name, address type ("SMTP" or "EX"), address, type ("TO", "CC", "BCC"), one
// row per recipient in the collection's order. The SMTP address wins; without one the native
// address is shown as "EX". A field that cannot be read keeps its start value ("", "SMTP", "",
// "TO"); a recipient that cannot be read has no row.
class CDlgPriviewRecipientLogic {
 public:
  CDlgPriviewRecipientLogic();
  void ShowItemRecipients(COleDispatchDriver& item);
  void ClearItemRecipients() { grid_->RemoveAllRows(); }
  ui::GridModel& Grid() { return *grid_; }
  std::shared_ptr<ui::GridModel> SharedGrid() { return grid_; }

 private:
  std::shared_ptr<ui::GridModel> grid_;
};

class CQZPreviewView : public restore::IPreviewPane {
 public:
  CQZPreviewView(restore::IRestoreFrame& frame, PreviewDesktop desktop);
  CQZPreviewView(const CQZPreviewView&) = delete;
  CQZPreviewView& operator=(const CQZPreviewView&) = delete;

  // --- what the frame and the preview loader call
  // Fills the property, attachment and recipient tabs, in that order, and shows the tabs.
  void ShowRDOItem(COleDispatchDriver& item, int sourceKind);
  void SetItemHeader(const std::string& subject, const std::string& sender, const std::string& toText,
                     const std::string& date, const std::list<std::string>& attachmentNames);
  // `note`: shown instead of the body (why it cannot be shown).
  void ShowItemBody(const std::string& path, const std::string& note = std::string());
  // Only ever called with no item: empties the three tabs and shows the start page.
  void ShowPSTItem(const void* item);

  // --- restore::IPreviewPane
  void ShowDefaultPage() override;
  int CountCheckedAttachments(int& selected) override;
  bool HasCheckedAttachment() override;
  void ExecuteAttachmentCommand(int command) override;

  // --- what the window reports
  // The tab window's new active tab.
  void OnChangeActiveTab(int tab);
  int GetActiveTab() const { return activeTab_; }
  bool IsStartPageShown() const { return startPageShown_; }

  CDlgItemPriviewLogic& Body() { return body_; }
  CDlgPriviewFiledsLogic& Properties() { return properties_; }
  // The property rows as the grid shows them (cell texts), rebuilt after each fill.
  ui::GridModel& PropertyGrid() { return *propertyGrid_; }
  std::shared_ptr<ui::GridModel> SharedPropertyGrid() { return propertyGrid_; }
  CQZPriviewAttach& Attachments() { return attachments_; }
  CDlgPriviewRecipientLogic& Recipients() { return recipients_; }
  const PreviewDesktop& Desktop() const { return desktop_; }

  // Told after every change of what the pane shows.
  void SetChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  void RebuildPropertyGrid();
  void Changed();

  restore::IRestoreFrame& frame_;
  PreviewDesktop desktop_;
  CDlgItemPriviewLogic body_;
  CDlgPriviewFiledsLogic properties_;
  std::shared_ptr<ui::GridModel> propertyGrid_;
  CQZPriviewAttach attachments_;
  CDlgPriviewRecipientLogic recipients_;
  int savedFocusedPane_ = 0;
  int activeTab_ = kTabItemBody;
  bool startPageShown_ = true;
  std::function<void()> listener_;
};
