#pragma once
// What the mapping page's tests stand in for: the target list page (its list, its kind and its
// logged-on target), the source folder page with a check tree of backup PST files, and the page's
// window (messages, questions, wizard buttons, controls) recorded as it is told.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/records/MailboxDetail.h"
#include "common/targets/LiveMailboxTarget.h"
#include "platform/ui/logic/TreeModel.h"
#include "restore_console/mapping/MailboxMappingPage.h"
#include "restore_console/mapping/MapMailboxes.h"
#include "restore_console/wizards/SourceFolderPage.h"

namespace mapping_test {

using namespace restore;

inline std::shared_ptr<ST_MAILBOX_DETAIL> Mailbox(const std::string& name, const std::string& address,
                                                  const std::string& fifth = std::string()) {
  auto record = std::make_shared<ST_MAILBOX_DETAIL>();
  record->strDisplayName = name;
  record->strEmailAddress = address;
  record->strReserved5 = fifth;
  return record;
}

inline std::unique_ptr<ST_EXCHANGE> Entry(const std::string& name,
                                          std::vector<std::shared_ptr<ST_MAILBOX_DETAIL>> mailboxes) {
  auto entry = std::make_unique<ST_EXCHANGE>();
  entry->strName = name;
  for (auto& mailbox : mailboxes) entry->mailboxes.push_back(std::move(mailbox));
  return entry;
}

class FakeTargetPage : public IMailboxTargetListPage {
 public:
  int32_t kind = kTargetListFromProfile;
  bool serverList = false;
  std::unique_ptr<ExchangeList> list = std::make_unique<ExchangeList>();
  ST_EXCHANGE* current = nullptr;
  CLiveMailboxTarget* live = nullptr;

  int32_t GetTargetListKind() override { return kind; }
  bool HasServerList() override { return serverList; }
  ExchangeList* GetTargetExchangeList() override { return list.get(); }
  ST_EXCHANGE* GetCurrentTargetExchange() override { return current; }
  CLiveMailboxTarget* GetLiveTarget() override { return live; }
  // Grants are recorded (each call's addresses) and fail for the addresses in `refuse`.
  std::vector<std::vector<std::string>> grants;
  std::map<std::string, std::string> refuse;
  FullAccessRefusals GrantFullAccess(const std::vector<std::shared_ptr<const ST_MAILBOX_DETAIL>>& mailboxes) override {
    FullAccessRefusals refused;
    grants.emplace_back();
    for (const auto& mailbox : mailboxes) {
      grants.back().push_back(mailbox->strEmailAddress);
      if (refuse.count(mailbox->strEmailAddress)) refused[mailbox.get()] = refuse.at(mailbox->strEmailAddress);
    }
    return refused;
  }
};

// A source folder page whose check tree holds a backup directory with one PST file per name,
// each with an Inbox; the files named in `checked` have their Inbox checked.
class FakeSourcePage {
 public:
  FakeSourcePage(const std::vector<std::string>& files, const std::vector<std::string>& checked) : page(tree) {
    page.sourceKind = 17;
    const ui::TreeItem root = tree.InsertItem("Backups", 0, 0);
    int64_t mainItem = 1000;
    for (const std::string& file : files) {
      const ui::TreeItem item = tree.InsertItem(file, 1, 1, root);
      tree.SetItemData(item, ++mainItem);
      const ui::TreeItem inbox = tree.InsertItem("Inbox", 2, 2, item);
      for (const std::string& c : checked)
        if (c == file) tree.SetCheck(inbox, true);
      items.push_back(item);
    }
  }
  ui::TreeModel tree;
  CSourceFolderPage page;
  std::vector<ui::TreeItem> items;
};

class RecordingView : public IMappingPageView {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<bool> answers;  // taken in order; No once they run out
  std::vector<uint32_t> buttons;
  std::vector<std::pair<bool, std::string>> cancels;
  std::vector<bool> closes;
  std::vector<bool> controls;
  int serverChanges = 0;
  // Runs the map-mailboxes dialog: the test picks a name (empty: cancelled).
  std::function<bool(CDlgMapMailboxes&)> mapMailboxes;
  // Told when the page disables its controls for a validation (before the thread starts).
  std::function<void()> onValidationStart;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Told of every question before it is answered.
  std::function<void(const std::string&)> onAsk;

  bool AskConfirmation(const std::string& text) override {
    questions.push_back(text);
    if (onAsk) onAsk(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void PostWizardButtons(uint32_t flags) override { buttons.push_back(flags); }
  void SetWizardCancel(bool enabled, const std::string& text) override { cancels.emplace_back(enabled, text); }
  void EnableWizardClose(bool enable) override { closes.push_back(enable); }
  void EnableMappingControls(bool enable) override {
    controls.push_back(enable);
    if (!enable && onValidationStart) onValidationStart();
  }
  void ServerChoiceChanged() override { ++serverChanges; }
  bool RunMapMailboxes(CDlgMapMailboxes& dialog) override { return mapMailboxes ? mapMailboxes(dialog) : false; }
};

// A page wired to the fakes, as the wizard wires it.
struct PageRig {
  PageRig(const std::vector<std::string>& files, const std::vector<std::string>& checked)
      : source(files, checked), page(view) {
    page.sourcePage = [this] { return &source.page; };
    page.targetPage = [this] { return &target; };
    page.OnInitDialog();
  }
  ui::GridModel& Model() { return page.Grid().Model(); }
  ui::RowId Row(const std::string& source) { return Model().FindRow({{kColMapSource, source}}); }
  std::string Target(const std::string& source) { return Model().GetText(Row(source), kColMapTarget); }
  std::string Validation(const std::string& source) { return Model().GetText(Row(source), kColMapValidation); }

  FakeSourcePage source;
  FakeTargetPage target;
  RecordingView view;
  CExportMultipleMailboxInLiveMappingPage page;
};

}  // namespace mapping_test
