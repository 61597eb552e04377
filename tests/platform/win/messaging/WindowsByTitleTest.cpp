#include "platform/win/messaging/WindowsByTitle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win/RuntimeFolder.h"
#include "platform/win/messaging/MessageLoop.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Each test gets runtime folder of its own, so titles never meet those of real programs; the
// peers inherit it, and run without a display, as the hidden programs do.
class WindowsByTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    for (pid_t pid : peers_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts the peer; for "serve" waits until its window is registered.
  pid_t StartPeer(std::vector<std::string> args) {
    args.insert(args.begin(), QV_MESSAGING_PEER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, QV_MESSAGING_PEER, nullptr, nullptr, argv.data(), environ), 0);
    peers_.push_back(pid);
    if (args[1] == "serve" || args[1] == "hidden") {
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!win::FindWindowByTitle(args[2]) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    }
    return pid;
  }

  int WaitPeer(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::erase(peers_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testing_support::TempDir runtime_;
  std::vector<pid_t> peers_;
};

class CountingWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM, win::LPARAM lParam) override {
    if (message != win::WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(lParam);
    lastCode = data->dwData;
    lastText.assign(static_cast<const char*>(data->lpData), data->cbData);
    return 77;
  }
  uintptr_t lastCode = 0;
  std::string lastText;
};

TEST_F(WindowsByTitle, AnotherProgramFindsTheWindowAndGetsTheHandlersResult) {
  const std::string title = "RIDADO_EXPORT_{6B29FC40-CA47-1067-B31D-00DD010662DA}_MAILBOX_MANAGER";
  pid_t server = StartPeer({"serve", title, "300"});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(win::GetWindowProcessId(hwnd), server);
  EXPECT_TRUE(win::IsWindow(hwnd));

  const std::string payload(2052, 'x');
  win::LRESULT result = 0;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(win::SendCopyData(hwnd, 1537, payload.data(), static_cast<uint32_t>(payload.size()), &result));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // synchronous: the handler took 300 ms
  EXPECT_EQ(result, 1537 * 1000 + 2052);  // the receiver saw the true length

  // A payload of a length no layout has is still handed over as it is.
  ASSERT_TRUE(win::SendCopyData(hwnd, 1536, "abc", 3, &result));
  EXPECT_EQ(result, 1536 * 1000 + 3);
  // A wParam of the sender's choosing reaches the receiver beside the code.
  ASSERT_TRUE(win::SendCopyData(hwnd, win::WPARAM{2070}, 2070, "\x0A\0\0\0", 4, &result));
  EXPECT_EQ(result, int64_t{2070} * 1000000 + 2070 * 1000 + 4);
  std::vector<uint8_t> huge(win::kMaxCopyDataSize + 1);
  EXPECT_FALSE(win::SendCopyData(hwnd, 1536, huge.data(), static_cast<uint32_t>(huge.size()), &result));

  // Once the program has ended, its title is gone.
  ASSERT_TRUE(win::SendCopyData(hwnd, 999, nullptr, 0, &result));
  EXPECT_EQ(WaitPeer(server), 0);
  EXPECT_FALSE(win::FindWindowByTitle(title));
  EXPECT_FALSE(win::IsWindow(hwnd));
  EXPECT_FALSE(win::SendCopyData(hwnd, 1536, "abc", 3, &result));
  EXPECT_FALSE(win::FindWindowByTitle("never registered"));
}

TEST_F(WindowsByTitle, APostedNoticeReachesAnotherProgramWholeWithoutWaitingForItsHandler) {
  const std::string title = "Ridado_JOB_{P}_Report_Manager";
  pid_t server = StartPeer({"serve", title, "300"});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  std::string payload(70000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(win::PostCopyData(hwnd, 1537, payload.data(), static_cast<uint32_t>(payload.size())));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);  // the handler takes 300 ms
  // The receiver handles it as a sent one: every byte arrives. Asking answers once it is handled.
  win::LRESULT received = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (received < static_cast<win::LRESULT>(payload.size()) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(win::SendCopyData(hwnd, 998, nullptr, 0, &received));
  }
  EXPECT_EQ(received, static_cast<win::LRESULT>(payload.size()));
  std::vector<uint8_t> huge(win::kMaxCopyDataSize + 1);
  EXPECT_FALSE(win::PostCopyData(hwnd, 1536, huge.data(), static_cast<uint32_t>(huge.size())));
  win::LRESULT ignored = 0;
  ASSERT_TRUE(win::SendCopyData(hwnd, 999, nullptr, 0, &ignored));
  EXPECT_EQ(WaitPeer(server), 0);
  EXPECT_FALSE(win::PostCopyData(hwnd, 1536, "abc", 3));  // the window is gone
}

TEST_F(WindowsByTitle, TheReceivingWindowsThreadHandlesDataFromAnotherProgram) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("Ridado_JOB_{A}_Report_Manager"));
  ASSERT_TRUE(window.IsTitleRegistered());
  // The peer's send blocks until this thread's loop handles it.
  pid_t sender = StartPeer({"send", "Ridado_JOB_{A}_Report_Manager", "1797", "job end, \"quoted\""});
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (window.lastCode == 0 && std::chrono::steady_clock::now() < deadline) win::PumpingSleep(20);
  EXPECT_EQ(window.lastCode, 1797u);
  EXPECT_EQ(window.lastText, "job end, \"quoted\"");
  EXPECT_EQ(WaitPeer(sender), 0);
}

TEST_F(WindowsByTitle, RenamedWindowMovesItsRegistration) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("first title"));
  ASSERT_TRUE(window.SetWindowText("second title"));
  EXPECT_EQ(window.GetWindowText(), "second title");
  pid_t oldTitle = StartPeer({"send", "first title", "1", "x"});
  EXPECT_EQ(WaitPeer(oldTitle), 3);  // not found
  pid_t newTitle = StartPeer({"send", "second title", "1", "x"});
  while (window.lastCode == 0) win::PumpingSleep(20);
  EXPECT_EQ(WaitPeer(newTitle), 0);
}

TEST_F(WindowsByTitle, ALiveTitleIsKeptAndADeadOneIsReplaced) {
  const std::string title = "quorvast_scheduler_window";
  pid_t first = StartPeer({"serve", title, "0"});
  ASSERT_TRUE(win::FindWindowByTitle(title));

  CountingWindow second;
  ASSERT_TRUE(second.Create(title));
  EXPECT_FALSE(second.IsTitleRegistered());  // the live window keeps its title
  second.DestroyWindow();

  ::kill(first, SIGKILL);
  WaitPeer(first);
  CountingWindow third;
  ASSERT_TRUE(third.Create(title));
  EXPECT_TRUE(third.IsTitleRegistered());  // the dead program's registration is replaced
  pid_t sender = StartPeer({"send", title, "5", "hi"});
  while (third.lastCode == 0) win::PumpingSleep(20);
  EXPECT_EQ(WaitPeer(sender), 0);
}

// Whether a window found before still holds its title is told without a round trip to it: a
// window that closes takes its socket away, and a killed program is gone even while nobody has
// reaped it yet (its socket is left behind).
TEST_F(WindowsByTitle, AWindowFoundIsSeenToGoWithoutAskingIt) {
  const std::string title = "Ridado_JOB_{7}_Report_Manager";
  pid_t closing = StartPeer({"serve", title, "0"});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  EXPECT_TRUE(win::WindowStillHoldsTitle(hwnd, title));
  EXPECT_FALSE(win::WindowStillHoldsTitle(hwnd, "Ridado_JOB_{8}_Report_Manager"));
  win::LRESULT result = 0;
  ASSERT_TRUE(win::SendCopyData(hwnd, 999, nullptr, 0, &result));
  EXPECT_EQ(WaitPeer(closing), 0);
  EXPECT_FALSE(win::WindowStillHoldsTitle(hwnd, title));

  pid_t killed = StartPeer({"serve", title, "0"});
  hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  EXPECT_TRUE(win::WindowStillHoldsTitle(hwnd, title));
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(killed), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  EXPECT_FALSE(win::WindowStillHoldsTitle(hwnd, title));
  WaitPeer(killed);

  CountingWindow local;
  ASSERT_TRUE(local.Create("local title"));
  const win::HWND own = win::FindWindowByTitle("local title");
  EXPECT_TRUE(win::WindowStillHoldsTitle(own, "local title"));
  local.DestroyWindow();
  EXPECT_FALSE(win::WindowStillHoldsTitle(own, "local title"));
  EXPECT_FALSE(win::WindowStillHoldsTitle(win::HWND{}, title));
}

TEST_F(WindowsByTitle, AReceiverThatDiesDoesNotHangTheSender) {
  const std::string title = "Ridado_Job_MB_{1}_Report_Manager";
  pid_t server = StartPeer({"serve", title, "5000"});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  std::thread killer([&] {
    std::this_thread::sleep_for(200ms);
    ::kill(server, SIGKILL);
  });
  win::LRESULT result = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(win::SendCopyData(hwnd, 1, "x", 1, &result));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  killer.join();
}

TEST_F(WindowsByTitle, ASenderThatDiesHalfWayDoesNotHurtTheReceiver) {
  const std::string title = "Pzphid_Lpunnxksv_focjlu507_Xzwlsq";
  StartPeer({"serve", title, "0"});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  // A request cut off after a few bytes, then one that claims more than it sends.
  std::string path = win::GetRuntimeFolder() + "/" + win::RuntimeFileName("w-", title, ".sock");
  for (std::size_t cut : {3u, 24u}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    std::string junk(cut, '\xff');
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ::close(fd);
  }
  win::LRESULT result = 0;
  ASSERT_TRUE(win::SendCopyData(hwnd, 2, "ok", 2, &result));
  EXPECT_EQ(result, 2002);
  // Senders that connect and then send nothing hold up no request after them (each is given
  // 10 s before the receiver lets it go).
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    silent.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    result = 0;
    ASSERT_TRUE(win::SendCopyData(hwnd, 2, "ok", 2, &result));
    EXPECT_EQ(result, 2002);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (int fd : silent) ::close(fd);
}

TEST_F(WindowsByTitle, LocalWindowsAreFoundFirstAndGetTheirOwnCopy) {
  CountingWindow window;
  ASSERT_TRUE(window.Create("local one"));
  win::HWND hwnd = win::FindWindowByTitle("local one");
  EXPECT_EQ(hwnd, window.m_hWnd);
  EXPECT_EQ(win::GetWindowProcessId(hwnd), ::getpid());
  win::LRESULT result = 0;
  ASSERT_TRUE(win::SendCopyData(hwnd, 2049, "keep", 4, &result));
  EXPECT_EQ(result, 77);
  EXPECT_EQ(window.lastText, "keep");
  window.DestroyWindow();
  EXPECT_FALSE(win::FindWindowByTitle("local one"));
}

TEST_F(WindowsByTitle, AHiddenProgramRunsWithoutADisplay) {
  const std::string title = "quorvast_check_job_window";
  pid_t hidden = StartPeer({"hidden", title});
  win::HWND hwnd = win::FindWindowByTitle(title);
  ASSERT_TRUE(hwnd);
  // Its timer ticks and its worker reports back through the window, with no display anywhere.
  win::LRESULT ticks = -1;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((ticks < 3) && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(win::SendCopyData(hwnd, 1, nullptr, 0, &ticks));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(ticks, 3);
  // A second instance finds the first one's mutex and leaves.
  pid_t second = StartPeer({"hidden", title});
  EXPECT_EQ(WaitPeer(second), 5);
  win::LRESULT result = 0;
  ASSERT_TRUE(win::SendCopyData(hwnd, 999, nullptr, 0, &result));
  EXPECT_EQ(WaitPeer(hidden), 0);
}

}  // namespace
