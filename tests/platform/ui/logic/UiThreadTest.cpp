#include "platform/ui/logic/UiThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/win/messaging/MessageLoop.h"
#include "platform/win/messaging/Threads.h"

namespace {

// A headless user-interface thread: takes the role, runs its loop until told to quit.
class HeadlessUiThread : public win::CWinThread {
 public:
  ~HeadlessUiThread() override {
    Stop();
    Join();
  }
  void Stop() {
    if (m_nThreadID) PostThreadMessage(win::WM_USER + 9, 0, 0);
  }
  std::atomic<std::thread::id> id{};

 protected:
  bool InitInstance() override {
    id = std::this_thread::get_id();
    return ui::BecomeUiThread();
  }
  void OnThreadMessage(const win::MSG& msg) override {
    if (msg.message == win::WM_USER + 9) {
      ui::LeaveUiThread();
      win::PostQuitMessage(0);
    }
  }
};

// A window owned by a worker thread, so that the user-interface thread can send back to it.
class EchoWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM) override {
    return message == win::WM_USER + 1 ? static_cast<win::LRESULT>(wParam) * 2 : 0;
  }
};

class UiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_.CreateThread());
    for (int i = 0; i < 500 && !ui::HasUiThread(); ++i) win::PumpingSleep(2);
    ASSERT_TRUE(ui::HasUiThread());
  }
  void TearDown() override {
    ui_.Stop();
    EXPECT_EQ(ui_.Wait(5000), win::WAIT_OBJECT_0);
    EXPECT_FALSE(ui::HasUiThread());
  }
  HeadlessUiThread ui_;
};

TEST_F(UiThreadTest, SendRunsOnTheUiThreadAndWaits) {
  EXPECT_FALSE(ui::IsUiThread());
  std::thread::id ranOn;
  bool wasUi = false;
  ASSERT_TRUE(ui::SendToUiThread([&] {
    ranOn = std::this_thread::get_id();
    wasUi = ui::IsUiThread();
  }));
  EXPECT_EQ(ranOn, ui_.id.load());
  EXPECT_TRUE(wasUi);
}

TEST_F(UiThreadTest, ManyWorkersSendWhileTheUiThreadSendsBack) {
  // Each worker owns a window; inside its call the UI thread sends to that window, which only works
  // because the worker handles messages sent to it while it waits.
  std::atomic<int> sum{0};
  std::vector<std::thread> workers;
  for (int w = 1; w <= 4; ++w)
    workers.emplace_back([&, w] {
      EchoWindow echo;
      ASSERT_TRUE(echo.Create());
      for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(ui::SendToUiThread([&] { sum += static_cast<int>(win::SendMessage(echo.m_hWnd, win::WM_USER + 1, w, 0)); }));
      echo.DestroyWindow();
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(sum, 25 * 2 * (1 + 2 + 3 + 4));
}

TEST_F(UiThreadTest, AnExceptionReachesTheSender) {
  EXPECT_THROW(ui::SendToUiThread([] { throw std::runtime_error("bad"); }), std::runtime_error);
  // The loop goes on.
  EXPECT_TRUE(ui::SendToUiThread([] {}));
}

TEST_F(UiThreadTest, PostedCallsRunInOrder) {
  std::vector<int> order;
  win::CEvent done(true);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ui::PostToUiThread([&order, i] { order.push_back(i); }));
  ASSERT_TRUE(ui::PostToUiThread([&] { done.SetEvent(); }));
  ASSERT_EQ(win::WaitForEvent(done, 5000), win::WAIT_OBJECT_0);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(UiThreadRole, WithoutAUiThreadCallsAreRefused) {
  ASSERT_FALSE(ui::HasUiThread());
  EXPECT_TRUE(ui::IsUiThread());  // plain logic runs anywhere while no thread has the role
  EXPECT_FALSE(ui::SendToUiThread([] {}));
  EXPECT_FALSE(ui::PostToUiThread([] {}));
  ui::CheckUiThread("anything");  // passes
}

TEST(UiThreadRoleDeathTest, TouchingAControlOffTheUiThreadEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ASSERT_TRUE(ui::BecomeUiThread());
        std::thread other([] { ui::CheckUiThread("report grid"); });
        other.join();
      },
      "report grid was used off the user-interface thread");
}

}  // namespace
