/*
 * Builds the surroundings the preview tests run in: SetUp writes three messages into a new PST,
 * closes it, opens it again through a backup store session and lists its Inbox. The entry ids
 * caught from that listing go into grid rows, and those rows are what a test hands to the preview.
 * The fake frame then leads the preview from a row back to the session, while the fake desktop
 * records what would have reached the user. Tests steer both fakes by changing their public fields
 * between calls.
 */
#pragma once
// A backup PST with two mails for the preview tests, opened in a real backup store session, a frame
// that answers the preview's lookups from it, and an item-list row of each mail as the list shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/pst/messaging/PstStore.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/preview/PreviewView.h"
#include "restore_console/shell/RestoreShell.h"
#include "restore_console/store/BackupStoreSession.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"

namespace preview_test {

// The frame as the preview sees it: the selected folder's source kind and session, the focused pane
// and the item list's selected row.
class FakeFrame : public restore::IRestoreFrame {
 public:
  int GetFocusedPane() const override { return focused; }
  void SetFocusedPane(int pane) override { focused = pane; }
  // The tree item is ignored here and in GetStoreSessionOfItem, so one kind and one session stand
  // for whatever folder is selected.
  int GetSourceNodeType(ui::TreeItem) override { return sourceKind; }
  CBackupStoreSession* GetStoreSessionOfItem(ui::TreeItem) override { return session; }
  CAddSourceExchMailboxManeger* GetMailboxSourceOfItem(ui::TreeItem&, ui::TreeItem&, ui::TreeItem&, int&) override {
    return nullptr;
  }
  int GetSelectedStoreNode(ui::TreeItem&) override { return 0; }
  std::string GetSelectedFolderPath() override { return std::string(); }
  void ResetPreview() override {}
  void ResetItemList() override {}
  void SetCaptionBarText(const std::string&) override {}
  restore::ListRowRef GetSelectedListRow() override { return selectedRow; }
  void RefreshBackupList() override {}
  void RefreshBackupDirectory() override {}
  void LoadSubFolders(ui::TreeItem, std::string, bool) override {}
  void FillItemList(ui::TreeItem) override {}
  void PreviewItem(restore::ListRowRef) override {}
  void OpenListItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenItemInDefaultProgram(restore::ListRowRef) override {}
  void OpenAttachment(const std::string&, int) override {}
  void ShowNotAvailable(const std::string&) override {}

  int focused = restore::kPaneItemList;
  // The loader test loads items under 17 and switches to 16 to check that a row of another kind
  // leaves the pane as it was.
  int sourceKind = 17;
  // Not owned. SetUp points it at the fixture's session; a test sets it to null to get the empty
  // state.
  CBackupStoreSession* session = nullptr;
  restore::ListRowRef selectedRow;
};

// Records what the preview asks of the desktop and answers as told.
struct FakeDesktop {
  // The callbacks capture this object, so it must outlive each PreviewDesktop made from it. They
  // read the fields when called, which lets a test change openError or answerYes after Make().
  PreviewDesktop Make() {
    PreviewDesktop d;
    d.openDocument = [this](const std::string& path, std::string& error) {
      // Recorded before the outcome is decided, so a failed open counts in opened too.
      opened.push_back(path);
      error = openError;
      return openError.empty();
    };
    d.chooseFolder = [this](const std::string& title, std::string& folder) {
      chooserTitles.push_back(title);
      // An empty targetFolder plays a cancelled chooser: the title is still recorded, folder stays
      // untouched and the result is false.
      if (targetFolder.empty()) return false;
      folder = targetFolder;
      return true;
    };
    d.showMessage = [this](const std::string& text) { messages.push_back(text); };
    d.confirm = [this](const std::string& text) {
      questions.push_back(text);
      return answerYes;
    };
    return d;
  }
  std::vector<std::string> opened, chooserTitles, messages, questions;
  std::string targetFolder;
  std::string openError;  // not empty: the opener cannot start, with this text
  bool answerYes = false;
};

// Sets all four properties even when a text is empty, so an empty address is present as an empty
// string and not absent.
inline mapi::PropertyMap Recipient(const std::string& name, int32_t type, const std::string& addressType,
                                   const std::string& address) {
  mapi::PropertyMap r;
  r[mapi::PidTagDisplayName] = mapi::PropValue::Unicode(name);
  r[mapi::PidTagRecipientType] = mapi::PropValue::Long(type);
  r[mapi::PidTagAddressType] = mapi::PropValue::Unicode(addressType);
  r[mapi::PidTagEmailAddress] = mapi::PropValue::Unicode(address);
  return r;
}

inline mapi::Bytes Bytes(const std::string& text) { return mapi::Bytes(text.begin(), text.end()); }

// A 1x1 red PNG.
inline constexpr uint8_t kRedPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};

class PreviewTest : public rdo_test::RdoTest {
 protected:
  // The ASSERT macros return from SetUp at the first failure, and googletest then skips the test
  // body, so a test can count on the rows and the session being ready.
  void SetUp() override {
    const std::string path = Path("Backup.pst");
    std::string error;
    {
      // The block ends the writer's life before the session opens the same path below.
      auto store = pst::PstStore::Create(path, "Backup", error);
      ASSERT_TRUE(store) << error;
      pst::NID inbox = 0;
      ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) << error;
      mapi::MessageData full;
      full.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Quarterly figures");
      full.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      full.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Ann Sender");
      full.props[mapi::PidTagBody] = mapi::PropValue::Unicode("The figures are attached.");
      full.recipients.push_back(Recipient("Bob", mapi::MAPI_TO, "SMTP", "bob@example.org"));
      // Carol has only the directory address, so the recipient tab has to show that one as it
      // stands.
      full.recipients.push_back(Recipient("Carol", mapi::MAPI_CC, "EX", "/o=Org/cn=carol"));
      // A directory entry that also carries an SMTP address, blind-copied.
      mapi::PropertyMap dave = Recipient("Dave", mapi::MAPI_BCC, "EX", "/o=Org/cn=dave");
      dave[mapi::PidTagSmtpAddress] = mapi::PropValue::Unicode("dave@example.org");
      full.recipients.push_back(dave);
      // Neither address, and a type that is none of To, Cc, Bcc.
      full.recipients.push_back(Recipient("Erin", 0, "EX", ""));
      // The two "notes.txt" hold 11 and 12 bytes. With equal names, only the position and that one
      // byte tell them apart, which shows whether a size belongs to its own attachment.
      full.attachments.push_back(mapi::MakeFileAttachment("notes.txt", Bytes("first notes")));
      full.attachments.push_back(mapi::MakeFileAttachment("setup.exe", Bytes("MZ not really")));
      full.attachments.push_back(mapi::MakeFileAttachment("notes.txt", Bytes("second notes")));
      full.attachments.push_back(mapi::MakeFileAttachment("report.final.pdf", Bytes("%PDF")));
      // Filled by each AddMessage call but not used afterwards; the rows take their entry ids from
      // the listing instead.
      pst::NID nid = 0;
      ASSERT_TRUE(store->AddMessage(inbox, full, nid, error)) << error;
      mapi::MessageData bare;  // no subject, no sender: the header takes the row's texts
      bare.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      // Mail is untrusted: a script and a picture from the network, which the preview must refuse.
      bare.props[mapi::PidTagHtml] = mapi::PropValue::Binary(
          Bytes("<html><body><p>Bare body.</p><script>document.write('ran')</script>"
                "<img src=\"http://tracker.example.net/pixel.png\"></body></html>"));
      ASSERT_TRUE(store->AddMessage(inbox, bare, nid, error)) << error;
      // One picture of its own named three times, and an "&" in the sender's name.
      mapi::MessageData pictured;
      pictured.props[mapi::PidTagSubject] = mapi::PropValue::Unicode("Pictures");
      pictured.props[mapi::PidTagMessageClass] = mapi::PropValue::Unicode("IPM.Note");
      pictured.props[mapi::PidTagSenderName] = mapi::PropValue::Unicode("Ann & Bob");
      pictured.props[mapi::PidTagHtml] = mapi::PropValue::Binary(
          Bytes("<html><body><p>Our logo:</p><img src=\"cid:logo@x\" width=\"40\" height=\"40\">"
                "<img src=\"cid:logo@x\" width=\"20\" height=\"20\"><img src=\"CID:Logo@X\"></body></html>"));
      // The content id "logo@x" is what the cid: links above refer to. The third link differs in
      // letter case, and the panel test expects all three to be shown.
      mapi::AttachmentData logo = mapi::MakeFileAttachment(
          "logo.png", mapi::Bytes(std::begin(kRedPixelPng), std::end(kRedPixelPng)), "image/png", "logo@x");
      logo.props[mapi::PidTagAttachmentHidden] = mapi::PropValue::Boolean(true);
      pictured.attachments.push_back(logo);
      ASSERT_TRUE(store->AddMessage(inbox, pictured, nid, error)) << error;
      ASSERT_TRUE(store->Close(error)) << error;
    }
    ASSERT_TRUE(session_.AddBackupStore(path, error)) << error;
    ASSERT_TRUE(session_.OpenBackupStore(error, 0, path)) << error;

    // The item list's rows, with the entry ids the listing sends.
    ListWindow window;
    // The window is local to SetUp, so it is registered for this one listing and taken out again
    // before it is destroyed.
    session_.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
    ASSERT_TRUE(session_.ListStoreFolderItems("Inbox", kStoreFolderSeparator, error)) << error;
    session_.SetStoreSessionWindows(win::HWND{}, win::HWND{});
    // Checked straight after the call, so the records must have been delivered by the time
    // ListStoreFolderItems returns.
    ASSERT_EQ(window.entryIds.size(), 3u);
    for (int i = 0; i < 8; ++i) list_.InsertColumn({"c" + std::to_string(i), 50});
    // Finds the id by subject, so the order of the listing does not matter. The bare mail is
    // looked up by its empty subject; a subject that is not listed gives an empty id.
    const auto entryOf = [&](const std::string& subject) {
      for (std::size_t i = 0; i < window.subjects.size(); ++i)
        if (window.subjects[i] == subject) return window.entryIds[i];
      return std::string();
    };
    // These texts differ from the mail's own subject and sender, so a test can tell whether a
    // header came from the item or from the row.
    full_ = AddRow("List subject", "List sender", {45000.5, true}, entryOf("Quarterly figures"));
    bare_ = AddRow("Row subject", "Row sender", {45001.25, true}, entryOf(""));
    pictured_ = AddRow("Pictures", "Ann & Bob", {45002.5, true}, entryOf("Pictures"));
    frame_.session = &session_;
  }

  // Builds a row with the eight cells the columns above provide and fills just sender, subject,
  // date and entry id, at 3, 4, 5 and 7. The returned reference points into list_ and is good only
  // while the fixture lives.
  restore::ListRowRef AddRow(const std::string& subject, const std::string& from, ui::GridDate date,
                             const std::string& entryId) {
    std::vector<ui::Cell> cells(8);
    cells[3] = ui::Cell(from);
    cells[4] = ui::Cell(subject);
    cells[5] = ui::Cell(date);
    cells[7] = ui::Cell(entryId);
    return {&list_, list_.AddRow(std::move(cells))};
  }

  // Only puts the path together and creates nothing. The user id is part of it, and an empty name
  // leaves a trailing slash, which one test cuts off.
  std::string TempFolder(const std::string& name) const { return Path("quorvast-temp-" + std::to_string(::getuid())) + "/" + name; }

  // Collects the listing's records. Both vectors grow together, so one index gives the subject and
  // the entry id of the same item.
  struct ListWindow : win::CMessageWindow {
    ListWindow() { Create(); }
    ~ListWindow() override { DestroyWindow(); }
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
      if (message == WM_EXPORT_ITEM && wParam == kExportItemRecord) {
        const auto* record = reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam);
        // The record is reached through a pointer in the message, so its texts are kept as strings
        // of the window's own.
        entryIds.push_back(record->strEntryId);
        subjects.push_back(record->strSubject);
      }
      return 0;
    }
    std::vector<std::string> entryIds, subjects;
  };

  // Members are destroyed in reverse order, so the frame goes before the session it points to.
  CBackupStoreSession session_;
  ui::GridModel list_;
  restore::ListRowRef full_, bare_, pictured_;
  FakeFrame frame_;
  FakeDesktop desktop_;
};

}  // namespace preview_test
