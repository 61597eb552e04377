/*
 * Drives the preview pane: one item object is read into the property, attachment and recipient
 * grids in turn, and the change listener is then told once. The mail header takes two steps,
 * stored first and copied to the shown texts when a body arrives. The attachment part holds a
 * reference to this object's desktop_, so that member has to be built before it and stay in place.
 * The focused pane is remembered when an item is shown or the attachment tab is entered, and given
 * back when another tab becomes active.
 */
#include "restore_console/preview/PreviewView.h"

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"

// --- Item Body header

void CDlgItemPriviewLogic::SetPreviewHeader(const std::string& subject, const std::string& sender,
                                            const std::string& recipients, const std::string& date,
                                            const std::list<std::string>& attachmentNames) {
  subject_ = subject;
  sender_ = sender;
  recipients_ = recipients;
  date_ = date;
  attachmentNames_ = attachmentNames;
  // The captions do not wait for ShowPreviewBody as the texts do, and nothing here turns them off
  // again.
  captionsShown_ = true;
}

void CDlgItemPriviewLogic::ShowPreviewBody(const std::string& path, const std::string& note) {
  // A note alone passes this test and sets bodyFile_ to empty, so the former item's file does not
  // stay beside the new note.
  if (path.empty() && note.empty()) return;
  shownSubject_ = subject_;
  shownSender_ = sender_;
  shownDate_ = date_;
  bodyFile_ = path;
  bodyNote_ = note;
}

// --- Recipient tab

CDlgPriviewRecipientLogic::CDlgPriviewRecipientLogic() : grid_(std::make_shared<ui::GridModel>()) {
  grid_->InsertColumn({"Name", 100});
  grid_->InsertColumn({"Address Type", 80});
  grid_->InsertColumn({"Email Address", 150});
  grid_->InsertColumn({"Type", 70});
}

void CDlgPriviewRecipientLogic::ShowItemRecipients(COleDispatchDriver& item) {
  // Emptied before the first test, so an item that cannot be read does not leave the former item's
  // recipients on show.
  grid_->RemoveAllRows();
  if (item.m_lpDispatch == nullptr) return;
  COleDispatchDriver collection;
  // The call may succeed and still hand back no object, hence the second test.
  if (!CallForObject(item, rdo::Item::Recipients, DISPATCH_PROPERTYGET, collection) || collection.m_lpDispatch == nullptr)
    return;
  int32_t count = 0;
  // A failed count leaves 0, and the loop below then adds no rows.
  CallAndCatch([&] { collection.InvokeHelper(rdo::Recipients::Count, DISPATCH_PROPERTYGET, VT_I4, &count); });
  for (int32_t position = 1; position <= count; ++position) {
    COleDispatchDriver recipient;
    if (!CallForObject(collection, rdo::Recipients::Item, DISPATCH_PROPERTYGET, recipient, {position}) ||
        recipient.m_lpDispatch == nullptr)
      continue;
    std::string name, addressType = "SMTP", address;
    const auto text = [&](DISPID dispid, std::string& into) {
      // Read into a local first, so a failed call leaves the caller's start value as it was.
      std::string value;
      if (CallAndCatch([&] { recipient.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_BSTR, &value); })) into = value;
    };
    text(rdo::Recipient::Name, name);
    text(rdo::Recipient::SmtpAddress, address);
    // Reached both when the recipient has no SMTP address and when reading it failed; the row then
    // says "EX", even if the native address turns out empty too.
    if (address.empty()) {
      addressType = "EX";
      text(rdo::Recipient::Address, address);
    }
    int32_t type = 0;
    CallAndCatch([&] { recipient.InvokeHelper(rdo::Recipient::Type, DISPATCH_PROPERTYGET, VT_I4, &type); });
    // Everything but 2 and 3 counts as "TO", including the 0 left by a failed read.
    const char* typeText = type == 2 ? "CC" : type == 3 ? "BCC" : "TO";
    grid_->AddRow({ui::Cell(name), ui::Cell(addressType), ui::Cell(address), ui::Cell(std::string(typeText))}, false);
    ReleaseDispatchSafe(recipient);
  }
  ReleaseDispatchSafe(collection);
  // One notice covers all the rows added in the loop.
  grid_->NotifyChanged();
}

// --- the pane

CQZPreviewView::CQZPreviewView(restore::IRestoreFrame& frame, PreviewDesktop desktop)
    : frame_(frame),
      desktop_(std::move(desktop)),
      propertyGrid_(std::make_shared<ui::GridModel>()),
      attachments_(frame, desktop_) {
  for (const ST_PROP_GRID_COLUMN& column : kPropGridColumns) propertyGrid_->InsertColumn({column.caption, column.width});
}

void CQZPreviewView::Changed() {
  if (listener_) listener_();
}

void CQZPreviewView::RebuildPropertyGrid() {
  propertyGrid_->RemoveAllRows();
  // Grid rows follow the order of properties_.Rows(), and each cell is turned into text here, so
  // this has to run again after every fill.
  for (std::size_t row = 0; row < properties_.Rows().size(); ++row) {
    std::vector<ui::Cell> cells;
    for (int column = 0; column < kPropColumnCount; ++column) cells.emplace_back(properties_.CellText(row, column));
    propertyGrid_->AddRow(std::move(cells), false);
  }
  propertyGrid_->NotifyChanged();
}

void CQZPreviewView::ShowRDOItem(COleDispatchDriver& item, int sourceKind) {
  savedFocusedPane_ = frame_.GetFocusedPane();
  properties_.FillFromRDOItem(item);
  RebuildPropertyGrid();
  attachments_.ShowItemAttachments(item, sourceKind);
  recipients_.ShowItemRecipients(item);
  startPageShown_ = false;
  Changed();
}

void CQZPreviewView::SetItemHeader(const std::string& subject, const std::string& sender, const std::string& toText,
                                   const std::string& date, const std::list<std::string>& attachmentNames) {
  body_.SetPreviewHeader(subject, sender, toText, date, attachmentNames);
}

void CQZPreviewView::ShowItemBody(const std::string& path, const std::string& note) {
  startPageShown_ = false;
  body_.ShowPreviewBody(path, note);
  Changed();
}

void CQZPreviewView::ShowPSTItem(const void* item) {
  savedFocusedPane_ = frame_.GetFocusedPane();
  properties_.FillFromPSTItem(item);
  RebuildPropertyGrid();
  // This also changes the source kind, which makes the open and save commands do nothing until an
  // item is shown again.
  attachments_.ClearItemAttachments();
  recipients_.ClearItemRecipients();
  startPageShown_ = true;
  Changed();
}

void CQZPreviewView::ShowDefaultPage() {
  startPageShown_ = true;
  Changed();
}

int CQZPreviewView::CountCheckedAttachments(int& selected) {
  // Set before the tab test, so a caller asking from another tab reads 0 and not its own old
  // value.
  selected = 0;
  if (activeTab_ != kTabAttachment) return 0;
  return CountCheckedGridRows(attachments_.Grid(), selected);
}

bool CQZPreviewView::HasCheckedAttachment() {
  // Row id 0 stands for no selected row.
  return activeTab_ == kTabAttachment && attachments_.Grid().GetFirstSelectedRow() != 0;
}

void CQZPreviewView::ExecuteAttachmentCommand(int command) {
  switch (command) {
    case ID_ATTACHMENTLIST_OPEN: attachments_.OpenCheckedAttachment(); break;
    case ID_ATTACHMENTLIST_SAVE: attachments_.SaveCheckedAttachments(); break;
    case ID_ATTACHMENTLIST_SELECTALL: attachments_.CheckAllRows(); break;
    // An unknown command leaves before the listener is told, as nothing changed.
    default: return;
  }
  // The ribbon's commands change the selection behind the tab's buttons: they are asked again.
  Changed();
}

void CQZPreviewView::OnChangeActiveTab(int tab) {
  // Set ahead of the focus calls, so that a frame asking about checked attachments during them is
  // answered for the new tab.
  activeTab_ = tab;
  if (tab == kTabAttachment) {
    savedFocusedPane_ = frame_.GetFocusedPane();
    frame_.SetFocusedPane(restore::kPaneAttachmentGrid);
  } else {
    frame_.SetFocusedPane(savedFocusedPane_);
  }
}
