#pragma once
// A project made against the private test server the way a user makes one: the create dialog
// fetches the server's users through the real Osterval (installed in the program folder by the
// caller). Needs the kit's GUI test main and the environment ./test.sh gives the GUI tests.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backup_console/projects/ConnectO365Page.h"
#include "common/office365/Office365MailboxFetcher.h"
#include "platform/ui/wx/Dialogs.h"
#include "platform/win/messaging/WindowsByTitle.h"
#include "tests/platform/ui/gui/GuiTest.h"
#include "tests/support/OstervalSettings.h"

#include <signal.h>

namespace projects_test {

// Fills `project` through the create dialog as the server's administrator, answering "No" to the
// dialog's one question (add mailboxes by hand?), so that the whole list is fetched; with
// `enterOnTheQuestion` the question is the box on the screen and a press of Enter answers it, as a
// newcomer does. `configHome` is the configuration folder the programs see, where Osterval's
// settings for the server go.
inline void MakeProjectOnTestServer(wxWindow* parent, const std::string& projectName, const std::string& configHome,
                                    ST_PROJECT_NAME& project, bool enterOnTheQuestion = false) {
  const std::string server = testing_support::WriteOstervalSettingsForTestServer(configHome);
  ASSERT_FALSE(server.empty()) << "the environment names no test server for Osterval";
  std::vector<std::string> boxes;
  ui::MessageBoxHook answerNo = [&](const ui::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return ui::IDNO;
  };
  auto previous = ui::SetMessageBoxHook(enterOnTheQuestion ? ui::MessageBoxHook() : answerNo);
  std::unique_ptr<gui_test::KeyForNextBox> enter;
  if (enterOnTheQuestion) enter = std::make_unique<gui_test::KeyForNextBox>("Confirmation", WXK_RETURN);
  {
    CDlgConnectOffice365 dialog(parent, project);
    dialog.ProjectNameEdit()->SetValue(projectName);
    dialog.UserNameEdit()->SetValue(std::getenv("QV_IMAP_ADMIN"));
    dialog.PasswordEdit()->SetValue(std::getenv("QV_IMAP_ADMIN_PASSWORD"));
    dialog.ServerCombo()->SetValue(server);
    dialog.Show();
    dialog.Logic().OnConnect(dialog.ReadControls());
    const bool idle = gui_test::RunUntil([&] { return dialog.Logic().IsIdle(); }, 30000);
    ui::SetMessageBoxHook(previous);
    ASSERT_TRUE(idle) << "the fetch did not end";
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
  }
  if (enter)
    EXPECT_TRUE(enter->Pressed()) << "the question of the fetch was not on the screen";
  else
    ASSERT_EQ(boxes.size(), 1u) << "only the question of the fetch: " << (boxes.empty() ? "" : boxes.back());
  ASSERT_TRUE(IsUsableProject(project));
  EXPECT_EQ(project.strServer, server);
}

// Ends the Osterval the dialog started (it stays for the console's later requests).
inline void EndOsterval() {
  if (win::HWND osterval = win::FindWindowByTitle(kOstervalWindowTitle)) {
    if (int pid = win::GetWindowProcessId(osterval); pid > 0) ::kill(pid, SIGTERM);
  }
}

}  // namespace projects_test
